# Shared build rules: one static library per folder, one ctest entry per test executable.

option(TALLYRA_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(TALLYRA_TSAN "Build with ThreadSanitizer" OFF)
# -O1: the sanitizers' checks cost least where the optimiser still keeps every access; any report
# ends the test, so none scrolls by in a passing run. Under the instrumentation GCC's
# may-be-uninitialized analysis reports the standard library's own code; the windows build keeps it.
set(TALLYRA_SANITIZER_ENV)
if(TALLYRA_SANITIZE)
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
                      -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
  set(TALLYRA_SANITIZER_ENV "UBSAN_OPTIONS=print_stacktrace=1")
elseif(TALLYRA_TSAN)
  add_compile_options(-O1 -fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
  set(TALLYRA_SANITIZER_ENV
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-suppressions.txt")
  # TSan takes no part of the address space a position-dependent executable wants.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# Test units are the most and the slowest objects of a build; what they test is built as shipped.
set(TALLYRA_TEST_FLAGS -O0 CACHE STRING "Compile options of the test units")

# Test units spend most of their time in the same headers (the test framework, the standard
# library, our own and the system's), so the units of one test executable compile together, a batch
# at a time; a helper in an anonymous namespace takes a name no other unit of its test uses.
option(TALLYRA_UNITY_TESTS "Compile each test executable's units together in batches" ON)
set(TALLYRA_UNITY_BATCH 16 CACHE STRING "Test units compiled together in one batch")
# A library's units share most of their headers too: compiled together they cost a third to a half
# of what they cost apart. A library that opts out (NO_BATCH) is one whose code shape is measured
# (the crypto library's timings and its constant-time check).
option(TALLYRA_UNITY_LIBRARIES "Compile each library's units together in batches" ON)
set(TALLYRA_UNITY_LIBRARY_BATCH 16 CACHE STRING "Library units compiled together in one batch")
include(${CMAKE_CURRENT_LIST_DIR}/TallyraCompile.cmake)
tallyra_compiler_cache(${CMAKE_SOURCE_DIR})

# Benchmarks need an unsanitized build; the bench preset builds them.
option(TALLYRA_BENCH "Build the benchmarks" ON)

option(TALLYRA_FUZZ "Build fuzz targets with libFuzzer (clang only)" OFF)
# The fuzz preset instruments every library for coverage; the fuzz targets add libFuzzer's main.
if(TALLYRA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  set(TALLYRA_BUILD_LABEL windows)
  # Large test and engine units exceed the default COFF section limit.
  add_compile_options(-Wa,-mbig-obj)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
else()
  set(TALLYRA_BUILD_LABEL host)
  # A sanitized test executable links in a third of the time with lld as with the default linker,
  # and a build links over a hundred of them.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TALLYRA_HAVE_LLD)
  if(TALLYRA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

set(TALLYRA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# The presets scripts/test builds set this, so a new warning fails the run instead of scrolling by.
option(TALLYRA_WERROR "Treat compiler warnings as errors" OFF)
if(TALLYRA_WERROR)
  list(APPEND TALLYRA_WARNINGS -Werror)
endif()
# The warning batched units switch off (below, where each says why) is GCC's alone: clang has no
# such option and warns of the unknown option instead.
set(TALLYRA_BATCH_WARNINGS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)

# Sources named *.Windows.cpp are the Windows halves of a unit; the host build leaves them out.
# Sources named *.Posix.cpp are the POSIX halves; the windows build leaves them out.
function(tallyra_filter_sources out)
  set(result)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "\\.Windows\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(src MATCHES "\\.Posix\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND result ${src})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tallyra_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_BATCH] [ALONE ...])
# The folder itself is the public include directory, so units include each other by unit name.
# ALONE names units that are compiled on their own even in a batched library: a helper of the same
# name as another unit's, or a unit that reads a name the system headers make a macro of where
# another unit included them first.
function(tallyra_library name)
  cmake_parse_arguments(A "NO_BATCH" "" "SOURCES;DEPS;PRIVATE_DEPS;ALONE" ${ARGN})
  tallyra_filter_sources(srcs ${A_SOURCES})
  set(batched OFF)
  if(TALLYRA_UNITY_LIBRARIES AND NOT A_NO_BATCH)
    tallyra_library_batches(srcs ${name} ALONE ${A_ALONE} SOURCES ${srcs})
    set(batched ON)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TALLYRA_WARNINGS})
  if(batched)
    target_compile_options(${name} PRIVATE ${TALLYRA_BATCH_WARNINGS})
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

# tallyra_test_target(<lib> <target>...): the targets join <lib>_all_tests, which builds everything
# that `ctest -L '^<lib>$'` runs. tallyra_test registers its executables; a library whose tests need
# other targets (an image checked after the build) registers those itself.
function(tallyra_test_target lib)
  if(NOT TARGET ${lib}_all_tests)
    add_custom_target(${lib}_all_tests)
  endif()
  add_dependencies(${lib}_all_tests ${ARGN})
endfunction()

# tallyra_test(<name> LIBRARY <lib> SOURCES ... [DEPS ...] [LABELS ...] [HOST_ONLY] [WINDOWS_ONLY]
#              [NO_MAIN] [TIMEOUT seconds])
# Labels: host or windows, the library name, and any extra (gui starts a virtual display under Wine).
# Every test links the test kit (testkit/); the engine's tests add testkit_lantra themselves.
function(tallyra_test name)
  cmake_parse_arguments(A "HOST_ONLY;WINDOWS_ONLY;NO_MAIN" "LIBRARY;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(A_HOST_ONLY AND WIN32)
    return()
  endif()
  if(A_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  tallyra_filter_sources(srcs ${A_SOURCES})
  if(TALLYRA_UNITY_TESTS)
    tallyra_unity_batches(srcs ${name} ${srcs})
  endif()
  add_executable(${name} ${srcs})
  tallyra_test_target(${A_LIBRARY} ${name})
  target_compile_options(${name} PRIVATE ${TALLYRA_WARNINGS} ${TALLYRA_TEST_FLAGS})
  if(TALLYRA_UNITY_TESTS)
    # A fixture in an anonymous namespace is a unit's own; in a batch GCC takes every unit for a
    # header and reports each test of such a fixture.
    target_compile_options(${name} PRIVATE ${TALLYRA_BATCH_WARNINGS})
  endif()
  if(A_NO_MAIN)
    set(gtest GTest::gtest GTest::gmock)
  else()
    set(gtest GTest::gtest_main GTest::gmock)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBRARY} ${A_DEPS} testkit ${gtest})
  # The checkout's paths live in one generated file per test, not on the command line, so that the
  # compiler cache serves every checkout (testkit/Testkit.Paths.h).
  set(paths ${CMAKE_CURRENT_BINARY_DIR}/${name}.paths.cpp)
  file(CONFIGURE OUTPUT ${paths} CONTENT [[
#include "Testkit.Paths.h"
const char* testkit::SourceDirectory() { return "@CMAKE_SOURCE_DIR@"; }
const char* testkit::TestDirectory() { return "@CMAKE_CURRENT_SOURCE_DIR@/tests"; }
]] @ONLY)
  target_sources(${name} PRIVATE ${paths})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-includeTestkit.Paths.h>)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(env "TALLYRA_BUILD_DIR=${CMAKE_BINARY_DIR}" ${TALLYRA_SANITIZER_ENV})
  if("gui" IN_LIST A_LABELS)
    list(APPEND env "TALLYRA_TEST_GUI=1")
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${TALLYRA_BUILD_LABEL};${A_LIBRARY};${A_LABELS}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()

# tallyra_delay_imports(<target> <system library>...): the target binds these system DLLs on the
# first call of one of their functions instead of at its start. Delay-import libraries of the same
# names come first in the target's library path, so every library linked into it takes them
# without knowing; the executable links shell/Tallyra.DelayLoad.Windows.cpp, which answers a DLL
# that cannot be loaded. Only for DLLs whose every function reports failure by its result.
function(tallyra_delay_imports target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.delay)
  set(outputs)
  foreach(lib IN LISTS ARGN)
    find_library(import_lib NAMES ${lib} NO_CACHE REQUIRED)
    add_custom_command(OUTPUT ${dir}/lib${lib}.a
      COMMAND ${CMAKE_COMMAND} -DIMPORT_LIB=${import_lib} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
              -DOUTPUT=${dir}/lib${lib}.a -P ${CMAKE_SOURCE_DIR}/cmake/MakeDelayLib.cmake
      DEPENDS ${import_lib} ${CMAKE_SOURCE_DIR}/cmake/MakeDelayLib.cmake
      VERBATIM)
    list(APPEND outputs ${dir}/lib${lib}.a)
    unset(import_lib)
  endforeach()
  add_custom_target(${target}_delay_imports DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${outputs})
endfunction()

# tallyra_windows_image(<target>): sections start on page boundaries in the file too, so that Wine
# maps them from the file and pages in what is used; at the default 512 bytes it reads every
# section whole into private memory (4.6 MB of tallyra.exe's code, resident from the start).
function(tallyra_windows_image target)
  target_link_options(${target} PRIVATE -Wl,--file-alignment,0x1000)
endfunction()
