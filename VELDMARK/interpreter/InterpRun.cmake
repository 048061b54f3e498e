# The interpreter's side of a run on the core's run thread.
target_sources(veld_interpreter PRIVATE src/produce/NcRunSteps.cpp)
target_link_libraries(veld_interpreter PUBLIC veld_run)

# The test driver's runs on the demonstration machine of the simulation control.
if(VM_BUILD_TESTS)
  foreach(case estimate-dwell verify-demo verify-pcode run-small)
    string(REGEX MATCH "^[a-z]+" mode ${case})
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=${mode}
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.nc
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endforeach()
  # Runs that also print the blocks the core took (the tool changers' cases among them).
  foreach(case blocks-toolchange)
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run -DOPTIONS=--blocks
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.nc
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endforeach()
endif()
