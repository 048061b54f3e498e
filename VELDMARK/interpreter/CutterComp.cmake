# Cutter compensation look-ahead and corners.

add_library(veld_cutcomp STATIC
  src/comp/CompLookahead.cpp
  src/comp/CompCorner.cpp)
target_include_directories(veld_cutcomp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(veld_cutcomp PUBLIC veld_blocks veld_math veld_core)

vm_add_test(VeldCutterCompTest LABEL VELDMARK
  SOURCES tests/CutterCompTest.cpp
  LIBS veld_cutcomp)
