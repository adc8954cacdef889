# SNMP: the protocol library's SNMP units (BER and messages, user-based security, the client)
# and the program's router query. Included from CMakeLists.txt.
target_sources(tallyra_collect PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Wirrel.Snmp.Protocol.h
  ${CMAKE_CURRENT_LIST_DIR}/Wirrel.Snmp.Protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Wirrel.Snmp.Usm.h
  ${CMAKE_CURRENT_LIST_DIR}/Wirrel.Snmp.Usm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Wirrel.Snmp.Sync.h
  ${CMAKE_CURRENT_LIST_DIR}/Wirrel.Snmp.Sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.Snmp.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.Snmp.cpp
)
target_link_libraries(tallyra_collect PUBLIC wirrel_crypto wirrel_net)

tallyra_test(tallyra_collect_snmp_tests LIBRARY tallyra_collect LABELS snmp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Wirrel.Snmp.TestUtil.h
    ${CMAKE_CURRENT_LIST_DIR}/tests/Wirrel.Snmp.FakeAgent.test.h
    ${CMAKE_CURRENT_LIST_DIR}/tests/Wirrel.Snmp.Protocol.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Wirrel.Snmp.Usm.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Wirrel.Snmp.Sync.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.Snmp.test.cpp
)

# Against Debian's snmpd, started by the test; the process helper is the network library's.
tallyra_test(tallyra_collect_snmp_peer_tests LIBRARY tallyra_collect LABELS snmp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.Snmp.Peer.test.cpp
    ${CMAKE_SOURCE_DIR}/wirrel/net/tests/TestProcess.Posix.cpp
    ${CMAKE_SOURCE_DIR}/wirrel/net/tests/TestProcess.Windows.cpp
)
if(TARGET tallyra_collect_snmp_peer_tests)
  target_include_directories(tallyra_collect_snmp_peer_tests PRIVATE ${CMAKE_SOURCE_DIR}/wirrel/net/tests)
endif()
