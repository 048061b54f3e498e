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
  src/build/NcBuildLine.cpp)
target_link_libraries(veld_interpreter PUBLIC veld_cutcomp)

vm_add_test(VeldBuildLineTest LABEL VELDMARK
  SOURCES tests/NcBuildLineTest.cpp
  LIBS veld_interpreter)
target_include_directories(VeldBuildLineTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
