# The TLS client engine, the TLS transport and the HTTPS client.
tallyra_filter_sources(wirrel_net_tls_sources
  Wirrel.Tls.Types.h
  Wirrel.Tls.Types.cpp
  Wirrel.Tls.Messages.h
  Wirrel.Tls.Messages.cpp
  Wirrel.Tls.RecordLayer.h
  Wirrel.Tls.RecordLayer.cpp
  Wirrel.Tls.Keys.h
  Wirrel.Tls.Keys.cpp
  Wirrel.Tls.Certificates.cpp
  Wirrel.Tls.TrustStore.Posix.cpp
  Wirrel.Tls.TrustStore.Windows.cpp
  Wirrel.Tls.h
  Wirrel.Tls.cpp
  Wirrel.Tls.Handshake13.cpp
  Wirrel.Tls.Handshake12.cpp
  Wirrel.Transport.Tls.h
  Wirrel.Transport.Tls.cpp
  Wirrel.Http.Tls.h
  Wirrel.Http.Tls.cpp
)
target_sources(wirrel_net PRIVATE ${wirrel_net_tls_sources})
target_link_libraries(wirrel_net PUBLIC wirrel_crypto)
if(WIN32)
  target_link_libraries(wirrel_net PUBLIC crypt32)
endif()

tallyra_test(wirrel_net_tls_tests LIBRARY wirrel_net DEPS testkit_wirrel
  SOURCES
    tests/Wirrel.Tls.Blocks.test.cpp
    tests/Wirrel.Tls.Engine.test.cpp
    tests/Wirrel.Tls.Handshake.test.cpp
    tests/Wirrel.Tls.Session.test.cpp
    tests/Wirrel.Transport.Tls.test.cpp
    tests/Wirrel.Tls.Peer.test.cpp
  LABELS wirrel_net_tls
)
