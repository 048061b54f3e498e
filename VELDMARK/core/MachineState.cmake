# veld_state: the machine configuration and state of the core (offsets, coordinate systems, I/O
# maps, reference point, macro variables), the spindle tracker and the core's random numbers.
add_library(veld_state STATIC
  src/state/CtlRandom.cpp
  src/state/ProfileLists.cpp
  src/state/MachineConfig.cpp
  src/state/MachineState.cpp
  src/state/MachineQueries.cpp
  src/state/SpindleTracker.cpp
  src/state/RefPointSequence.cpp)
target_include_directories(veld_state PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_state PUBLIC veld_ctl veld_core veld_math platform_profile platform_sys)

vm_add_test(VeldStateTest LABEL VELDMARK
  SOURCES tests/state/MachineStateTest.cpp
          tests/state/SpindleTrackerTest.cpp
          tests/state/RefPointSequenceTest.cpp
          tests/state/NcVarMapTest.cpp
  LIBS veld_state veld_ctl_testing)
