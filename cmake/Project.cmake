# Project-wide build settings and the helpers every folder uses.

# All programs and shared libraries land in one folder, which is the program folder at run time.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_program(VM_CCACHE ccache)
if(VM_CCACHE)
  # The cache takes files compiled with a precompiled header (PrecompiledHeaders.cmake) only when
  # told that the header's time stamps and definitions are part of its contents.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${VM_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

if(VM_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 12)
endif()

add_compile_options(-Wall -Wextra)
# Links: mold where it is installed (much faster on the large test programs); the linker of the
# toolchain otherwise, and always for builds that optimise across files (mold takes the compiler's
# link-time plug-in only in newer versions).
find_program(VM_MOLD mold)
if(VM_MOLD AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  add_link_options(-fuse-ld=mold)
endif()
# Release builds (those of ./bench.sh) optimise across files: a run's hot paths are many small
# functions of the interpreter and the core that call each other from file to file, for every
# block of a program.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT VM_IPO_SUPPORTED LANGUAGES C CXX)
  if(VM_IPO_SUPPORTED)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endif()
if(VM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# XML: pugixml is the document model; libxslt (with libxml2 under it) serves the one transform the
# XML wrapper offers. Both are found once here for every folder that reads XML.
find_package(pugixml REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(LibXslt REQUIRED)

# The compile options of test programs. The code under test keeps the build's optimisation and line
# tables; the tests themselves, long files of assertions that optimising gains nothing, build
# without either (a failed assertion names its own file and line): half the compile time of a test
# build. All of them compile as position-independent code, so that they share one precompiled
# header with the tests that use Qt (PrecompiledHeaders.cmake).
set(VM_TEST_COMPILE_OPTIONS -fPIC)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND VM_TEST_COMPILE_OPTIONS -O0 -g0)
endif()

if(VM_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestBuildOptimisation.cmake)

# Adds, in name order, every direct sub-folder of the current folder that has a CMakeLists.txt.
function(vm_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child MATCHES "^(build|\\..*)$")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vm_add_test(<name> LABEL <deliverable> SOURCES <files...> [LIBS <targets...>] [NO_UNITY] [RUN_SERIAL])
# A GoogleTest program registered with CTest under the deliverable's label, one CTest test per
# test suite, named <program>.<suite>: the tests of a suite run in one process, in order, so each
# test builds the state it needs and leaves none that breaks the next. (Starting a sanitizer
# process costs a third of a second of processor; one per test was a quarter of the suite's time.)
# It links the project's test main, which gives every test process its own temporary folders.
# RUN_SERIAL keeps CTest from running its tests beside any other test (for tests that need a fixed
# port).
function(vm_add_test name)
  if(NOT VM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "NO_UNITY;RUN_SERIAL" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vm_testmain GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE ${VM_TEST_COMPILE_OPTIONS})
  # Its precompiled header is chosen once every target exists (PrecompiledHeaders.cmake).
  set_target_properties(${name} PROPERTIES VM_TEST ON)
  if(T_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  set(serial FALSE)
  if(T_RUN_SERIAL)
    set(serial TRUE)
  endif()
  # The suites are listed when CTest starts, from the program as built (see AddTestSuites.cmake).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  set(VM_SUITES_PROGRAM [==[$<TARGET_FILE:${name}>]==])
  set(VM_SUITES_NAME [==[${name}]==])
  set(VM_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
  set(VM_SUITES_DIR [==[${CMAKE_BINARY_DIR}/bin]==])
  set(VM_SUITES_LABEL [==[${T_LABEL}]==])
  set(VM_SUITES_TIMEOUT 900)
  set(VM_SUITES_SERIAL ${serial})
  include([==[${PROJECT_SOURCE_DIR}/cmake/AddTestSuites.cmake]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The benchmark programs (every target whose name ends in "Bench") are built by ./bench.sh, by name;
# the default target leaves them out (the test build's sanitizers would only slow them down). The
# target "benchmarks" compiles them all: ./test.sh builds it, so that a benchmark program that no
# longer compiles fails the tests' build instead of the next ./bench.sh.
function(vm_leave_out_benchmarks dir)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(target MATCHES "Bench$")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      add_dependencies(benchmarks ${target})
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    vm_leave_out_benchmarks(${child})
  endforeach()
endfunction()
