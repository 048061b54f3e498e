# veld_sim: the simulation control (driver table of control type 0, simulated clock, soft-limit
# geometry).
add_library(veld_sim STATIC
  src/sim/SimClock.cpp
  src/sim/SoftLimits.cpp
  src/sim/SimMotion.cpp
  src/sim/SimTable.cpp)
target_include_directories(veld_sim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_sim PUBLIC veld_state veld_ctl veld_blocks veld_core platform_sys)

vm_add_test(VeldSimTest LABEL VELDMARK
  SOURCES tests/sim/SimControlTest.cpp
          tests/sim/SoftLimitsTest.cpp
  LIBS veld_sim veld_ctl_testing)
if(TARGET VeldSimTest)
  target_compile_definitions(VeldSimTest PRIVATE VELD_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
endif()

# CControl (the application's owner of the core) and the jog monitor.
add_library(veld_control STATIC
  src/sim/CControl.cpp
  src/sim/JogMonitor.cpp
  src/sim/JogKeyState.cpp)
target_include_directories(veld_control PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_control PUBLIC veld_state veld_ctl veld_core platform_sys)

vm_add_test(VeldControlTest LABEL VELDMARK
  SOURCES tests/sim/CControlTest.cpp
          tests/sim/JogMonitorTest.cpp
  LIBS veld_control veld_sim veld_ctl_testing)
