# The SMTP client: replies, SASL, the mail message with its MIME rendering, and the client.
target_sources(wirrel_net PRIVATE
  Wirrel.Smtp.Protocol.h
  Wirrel.Smtp.Protocol.cpp
  Wirrel.Smtp.Message.cpp
  Wirrel.Smtp.Sync.h
  Wirrel.Smtp.Sync.cpp
)

tallyra_test(wirrel_net_smtp_tests LIBRARY wirrel_net DEPS testkit_wirrel
  SOURCES
    tests/Wirrel.Smtp.Protocol.test.cpp
    tests/Wirrel.Smtp.Message.test.cpp
    tests/Wirrel.Smtp.Sync.test.cpp
    tests/Wirrel.Smtp.Peer.test.cpp
  LABELS wirrel_net_smtp
)
