# Per-application traffic: the history records, the process table and its custom ranges, the
# driver's device client and the process collector. Included from CMakeLists.txt.
target_sources(tallyra_collect PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Core.Traffic.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.Traffic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.Driver.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.Driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.h
  ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.Collector.cpp
)
if(WIN32)
  target_sources(tallyra_collect PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.Driver.Windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.cpp
  )
  target_link_libraries(tallyra_collect PRIVATE version)
else()
  target_sources(tallyra_collect PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.Driver.Posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Core.ProcessTrack.Windows.Posix.cpp
  )
endif()
target_link_libraries(tallyra_collect PUBLIC tallyra_driver_abi)

tallyra_test(tallyra_collect_proctrack_tests LIBRARY tallyra_collect
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.ProcessTrack.Fakes.h
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.Traffic.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.ProcessTrack.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.ProcessTrack.Driver.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.ProcessTrack.Collector.test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.ProcessTrack.Session.test.cpp
  DEPS
    tallyra_driver_harness
)

# The collector's system services against the real API.
tallyra_test(tallyra_collect_proctrack_windows_tests LIBRARY tallyra_collect WINDOWS_ONLY
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Core.ProcessTrack.Windows.test.cpp
)
