# Peer synchronisation: added to tallyra_collect from its own list.
target_sources(tallyra_collect PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Core.PeerSync.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.PeerSync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.PeerSync.Wire.cpp
)
target_link_libraries(tallyra_collect PUBLIC wirrel_net)

tallyra_test(tallyra_collect_peersync_tests LIBRARY tallyra_collect LABELS peersync
  SOURCES
    tests/Core.PeerSync.test.cpp
)
