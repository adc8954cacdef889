# How the main build and the stand-alone arm64 build of the crypto library compile: through the
# compiler cache, and in batches (TALLYRA_UNITY_BATCH test units to one, TALLYRA_UNITY_LIBRARY_BATCH
# library units).

# tallyra_compiler_cache(<top>): paths relative to the checkout's top and no working directory in
# the hash, so that every clone and worktree of the tree shares one cache.
macro(tallyra_compiler_cache top)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${top} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endmacro()

# tallyra_library_batches(<out> <library> ALONE <unit>... SOURCES <source>...): a library's sources
# in batches, but for the units named under ALONE (relative to the folder).
function(tallyra_library_batches out name)
  cmake_parse_arguments(B "" "" "ALONE;SOURCES" ${ARGN})
  set(unity_alone)
  foreach(src IN LISTS B_ALONE)
    get_filename_component(full ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND unity_alone ${full})
  endforeach()
  set(TALLYRA_UNITY_BATCH ${TALLYRA_UNITY_LIBRARY_BATCH})
  tallyra_unity_batches(srcs ${name} ${B_SOURCES})
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# tallyra_unity_batches(<out> <test> <source>...): the test's units of this folder are compiled
# through generated batch files that include them, in place of the units themselves, but for those
# the caller lists in unity_alone (absolute paths). A batch names
# its units relative to itself, not by absolute path, so that the compiler cache serves every
# checkout as it does for the units themselves.
function(tallyra_unity_batches out test)
  set(others)
  set(units)
  foreach(src IN LISTS ARGN)
    get_filename_component(full ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${full} NORMALIZE inside)
    if(src MATCHES "\\.cpp$" AND inside AND NOT full IN_LIST unity_alone)
      list(APPEND units ${full})
    else()
      list(APPEND others ${src})
    endif()
  endforeach()
  list(LENGTH units count)
  if(count LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(batch 0)
  set(content)
  set(in_batch 0)
  foreach(unit IN LISTS units)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${unit})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL TALLYRA_UNITY_BATCH)
      file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${test}.unity${batch}.cpp CONTENT "${content}" @ONLY)
      list(APPEND others ${CMAKE_CURRENT_BINARY_DIR}/${test}.unity${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(content)
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${test}.unity${batch}.cpp CONTENT "${content}" @ONLY)
    list(APPEND others ${CMAKE_CURRENT_BINARY_DIR}/${test}.unity${batch}.cpp)
  endif()
  set(${out} ${others} PARENT_SCOPE)
endfunction()
