# Cutter compensation look-ahead and corners.

add_library(veld_cutcomp STATIC
  src/comp/CompLookahead.cpp
  src/comp/CompCorner.cpp)
target_include_directories(veld_cutcomp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_cutcomp PUBLIC veld_blocks veld_math veld_core)

vm_add_test(VeldCutterCompTest LABEL VELDMARK
  SOURCES tests/CutterCompTest.cpp
  LIBS veld_cutcomp)

# The block builder, part of the interpreter library.
target_sources(veld_interpreter PRIVATE
  src/build/NcBuildComp.cpp
  src/build/NcBuildLine.cpp
  src/build/NcBlockRange.cpp
  src/build/NcBlockText.cpp
  src/build/NcBuildText.cpp)
target_link_libraries(veld_interpreter PUBLIC veld_cutcomp)

vm_add_test(VeldBuildLineTest LABEL VELDMARK
  SOURCES tests/NcBuildLineTest.cpp tests/NcBlockTextTest.cpp
  LIBS veld_interpreter veld_blocks_testing)
if(TARGET VeldBuildLineTest)
  target_include_directories(VeldBuildLineTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()

# Golden block streams: each program in tests/blocks with its expected output.
if(VM_BUILD_TESTS)
  file(GLOB _veld_block_programs ${CMAKE_CURRENT_SOURCE_DIR}/tests/blocks/*.nc)
  foreach(program ${_veld_block_programs})
    get_filename_component(name ${program} NAME_WE)
    add_test(NAME VeldNcBlocks_${name}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
              -DCOD=${CMAKE_CURRENT_SOURCE_DIR}/data/testctl.cod -DPROGRAM=${program}
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/blocks/${name}.blocks
              -DACTUAL_OUT=${CMAKE_CURRENT_BINARY_DIR}/${name}.blocks
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/blocks/RunGolden.cmake)
    set_tests_properties(VeldNcBlocks_${name} PROPERTIES LABELS VELDMARK)
  endforeach()
  # Programs refused at a line: a test for each row of the table, so that they run side by side.
  set(_veld_refusals ${CMAKE_CURRENT_SOURCE_DIR}/tests/blocks/refusals.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_veld_refusals})
  file(STRINGS ${_veld_refusals} _veld_refusal_rows REGEX "^[0-9]")
  list(LENGTH _veld_refusal_rows _veld_refusal_count)
  math(EXPR _veld_refusal_last "${_veld_refusal_count} - 1")
  foreach(row RANGE ${_veld_refusal_last})
    add_test(NAME VeldNcBlocksRefusal_${row}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
              -DCOD=${CMAKE_CURRENT_SOURCE_DIR}/data/testctl.cod -DTABLE=${_veld_refusals} -DROW=${row}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/blocks/RunRefusals.cmake)
    set_tests_properties(VeldNcBlocksRefusal_${row} PROPERTIES LABELS VELDMARK)
    # A row with a tool word runs through the demonstration mills' changers too.
    list(GET _veld_refusal_rows ${row} _veld_row)
    if(_veld_row MATCHES "T[-+0-9.[]")
      foreach(_veld_changer DemoMill4Station DemoMillXT)
        add_test(NAME VeldNcBlocksRefusal_${row}_${_veld_changer}
          COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DTABLE=${_veld_refusals} -DROW=${row}
                  -DCHANGER=${PROJECT_SOURCE_DIR}/samples/machines/${_veld_changer}
                  -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/blocks/RunRefusals.cmake)
        set_tests_properties(VeldNcBlocksRefusal_${row}_${_veld_changer} PROPERTIES LABELS VELDMARK)
      endforeach()
    endif()
  endforeach()
endif()
