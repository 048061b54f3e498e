# veld_run: the run thread, runs of documents and program lines, verify runs on the substitute
# driver table and the run-time estimate.
add_library(veld_run STATIC
  src/run/CtlVerify.cpp
  src/run/CRunThread.cpp
  src/run/CtlRunServices.cpp
  src/run/CtlRunStart.cpp
  src/run/CtlRunEnd.cpp
  src/run/CtlRunDocument.cpp
  src/run/CtlEstimate.cpp
  src/run/EstimateAdder.cpp
  src/run/CtlCheckProgress.cpp)
target_include_directories(veld_run PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_run PUBLIC veld_state veld_ctl veld_blocks veld_core platform_sys)

vm_add_test(VeldRunTest LABEL VELDMARK
  SOURCES tests/run/VerifyTest.cpp
          tests/run/RunTest.cpp
          tests/run/EstimateAdderTest.cpp
  LIBS veld_run veld_sim veld_ctl_testing)
if(TARGET VeldRunTest)
  target_include_directories(VeldRunTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/run)
endif()
