# The interpreter's side of a run on the core's run thread.
target_sources(veld_interpreter PRIVATE src/produce/NcRunSteps.cpp)
target_link_libraries(veld_interpreter PUBLIC veld_run)
