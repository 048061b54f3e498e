# Shared precompiled headers for the test programs of the test build (clang). Parsing the test
# framework and the standard headers was a third of a test file's compile time: each group of test
# programs that compiles with the same options loads them from one header compiled once, by the
# targets below.
#
#   vm_test_headers     test programs: the test framework and the standard headers
#   vm_qt_test_headers  test programs that use Qt's widgets: the same and the widget headers
#
# vm_qt_test_headers serves the test programs that define QT_NO_KEYWORDS: forced into every file of
# a target that keeps Qt's keyword macros, the widget headers would bring them to files that never
# include Qt and meet the core's headers (which name a member "slots"). A test program that keeps
# them takes vm_test_headers.
#
# The libraries and programs the release build makes (./run.sh, with g++) get no header forced into
# them in the test build either: every one of their files compiles with its own includes alone, as
# there, so a file that forgets one fails the test build too.
#
# A precompiled header only serves files compiled with its code generation options: every test
# program compiles as position-independent code, as Qt asks of the code that uses it. Macros a
# target defines beside those of its header are kept.

set(VM_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <vector>)
set(VM_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(VM_QT_HEADERS
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox>
  <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QMouseEvent>
  <QPainter> <QPointer> <QPushButton> <QRadioButton> <QString> <QTimer> <QToolBar> <QVBoxLayout>
  <QWidget>)

set(VM_SHARED_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND VM_BUILD_TESTS)
  set(VM_SHARED_PCH ON)
endif()

# vm_pch_target(<name> [TEST] LIBS <targets...> HEADERS <headers...>)
function(vm_pch_target name)
  cmake_parse_arguments(P "TEST" "" "LIBS;HEADERS" ${ARGN})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp
    CONTENT "// Compiles the precompiled header ${name}.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(P_LIBS MATCHES "Qt6::")
    target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
  endif()
  if(P_TEST)
    target_compile_options(${name} PRIVATE ${VM_TEST_COMPILE_OPTIONS})
  endif()
  # The header's time stamp stays out of it, so that the compiler cache can take the files that
  # use it.
  target_compile_options(${name} PRIVATE -Xclang -fno-pch-timestamp)
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

if(VM_SHARED_PCH)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  vm_pch_target(vm_test_headers TEST LIBS GTest::gtest GTest::gmock
    HEADERS ${VM_TEST_HEADERS} ${VM_STD_HEADERS})
  vm_pch_target(vm_qt_test_headers TEST LIBS GTest::gtest GTest::gmock Qt6::Widgets
    HEADERS ${VM_TEST_HEADERS} ${VM_STD_HEADERS} ${VM_QT_HEADERS})
endif()

# Sets <out> to TRUE when <target> compiles with the usage requirements of Qt's widgets: it links
# them, or a library it links passes them on (a private link of a library passes nothing on).
function(vm_compiles_with_qt_widgets target out)
  set(found FALSE)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^Qt6?::Widgets$")
      set(found TRUE)
      break()
    endif()
    if(lib IN_LIST seen OR lib MATCHES "^\\$<" OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(passed ${lib} INTERFACE_LINK_LIBRARIES)
    if(passed)
      foreach(next IN LISTS passed)
        if(NOT next MATCHES "^\\$<LINK_ONLY:")
          list(APPEND queue ${next})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives every test program under <dir> (marked VM_TEST by vm_add_test) its shared precompiled header
# (run once every target exists, since which one fits depends on what a target links). Test
# programs with code generation options of their own compile every file on its own.
function(vm_share_precompiled_headers dir)
  if(NOT VM_SHARED_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(test ${target} VM_TEST)
    if(NOT test)
      continue()
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(visibility)
      continue()
    endif()
    vm_compiles_with_qt_widgets(${target} qt)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT "QT_NO_KEYWORDS" IN_LIST definitions)
      set(qt FALSE)
    endif()
    if(qt)
      target_precompile_headers(${target} REUSE_FROM vm_qt_test_headers)
    else()
      target_precompile_headers(${target} REUSE_FROM vm_test_headers)
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    vm_share_precompiled_headers(${child})
  endforeach()
endfunction()
