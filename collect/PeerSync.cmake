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

# Instances in network namespaces of their own (Linux only): one program per instance, started
# by the test inside each namespace.
if(NOT WIN32)
  add_executable(tallyra_peersync_node tests/Core.PeerSync.Node.cpp)
  target_compile_options(tallyra_peersync_node PRIVATE ${TALLYRA_WARNINGS})
  target_link_libraries(tallyra_peersync_node PRIVATE tallyra_collect)

  tallyra_test(tallyra_collect_peersync_netns_tests LIBRARY tallyra_collect HOST_ONLY LABELS peersync
    SOURCES
      tests/Core.PeerSync.Netns.test.cpp
  )
  target_compile_definitions(tallyra_collect_peersync_netns_tests PRIVATE
    TALLYRA_PEERSYNC_NODE="$<TARGET_FILE:tallyra_peersync_node>")
  add_dependencies(tallyra_collect_peersync_netns_tests tallyra_peersync_node)
endif()
