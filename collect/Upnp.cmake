# XML reader, XPath subset and UPnP gateway discovery, and the remote traffic sources built on
# them and on the SNMP units (Snmp.cmake, included first): added to tallyra_collect here.
target_sources(tallyra_collect PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Struvel.Xml.h
  ${CMAKE_CURRENT_LIST_DIR}/Struvel.Xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Struvel.XPath.h
  ${CMAKE_CURRENT_LIST_DIR}/Struvel.XPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Struvel.XmlValues.h
  ${CMAKE_CURRENT_LIST_DIR}/Struvel.XmlValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.UPnP.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.UPnP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.RemoteDevices.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.RemoteDevices.cpp
)
target_link_libraries(tallyra_collect PUBLIC wirrel_net)

# xmllint is the oracle of well-formedness (host build); the fake gateway runs on 127.0.0.1.
tallyra_test(tallyra_collect_upnp_tests LIBRARY tallyra_collect LABELS upnp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Struvel.Xml.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Struvel.XPath.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.UPnP.test.cpp
)

# The three sources and their configuration texts, against a scripted agent, a gateway on
# 127.0.0.1 and a scratch database.
tallyra_test(tallyra_collect_remote_tests LIBRARY tallyra_collect LABELS remote
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.RemoteDevices.test.cpp
)
