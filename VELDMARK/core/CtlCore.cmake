# veld_ctl: the machine-control core object, the controller driver table, the motion nodes with
# the core step, and the position publisher.
add_library(veld_ctl STATIC
  src/ctl/CtlCore.cpp
  src/ctl/CtlStatusText.cpp
  src/ctl/CtlDriverTable.cpp
  src/ctl/CtlServices.cpp
  src/ctl/CtlInit.cpp
  src/ctl/CtlActions.cpp
  src/ctl/CtlNodePool.cpp
  src/ctl/CtlStep.cpp
  src/ctl/PosPublisher.cpp
  src/ctl/NcVarMap.cpp
  src/ctl/CtlTextSource.cpp)
target_include_directories(veld_ctl PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_ctl PUBLIC veld_core veld_blocks platform_sys)

# Test doubles of the core's neighbours (driver table, interpreter, shell, tooling) for the tests
# of the core and of the modules built on it.
if(VM_BUILD_TESTS)
  add_library(veld_ctl_testing STATIC testing/src/CtlFakes.cpp)
  target_include_directories(veld_ctl_testing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/include)
  target_link_libraries(veld_ctl_testing PUBLIC veld_ctl)
endif()

vm_add_test(VeldCtlTest LABEL VELDMARK
  SOURCES tests/ctl/CtlStatusTest.cpp
          tests/ctl/CtlDriverTableTest.cpp
          tests/ctl/CtlStepTest.cpp
          tests/ctl/CtlInitTest.cpp
          tests/ctl/PosPublisherTest.cpp
          tests/ctl/CtlWaitTest.cpp
          tests/ctl/CtlTextSourceTest.cpp
  LIBS veld_ctl veld_ctl_testing)
