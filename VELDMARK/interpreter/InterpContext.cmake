# The interpreter context, coordinate resolution and transforms, canned cycles, arc preparation
# and the manual tool change.
target_sources(veld_interpreter PRIVATE
  src/ctx/NcContext.cpp
  src/ctx/NcContextAccess.cpp
  src/ctx/NcInterpHost.cpp
  src/ctx/NcResolve.cpp
  src/ctx/NcTransforms.cpp
  src/ctx/NcTransformBuild.cpp
  src/ctx/NcToolChange.cpp
  src/ctx/NcCycles.cpp
  src/ctx/NcArcs.cpp
  src/ctx/NcArcSegments.cpp
  src/ctx/NcContextParseEnv.cpp)

vm_add_test(VeldContextTest LABEL VELDMARK
  SOURCES tests/ctx/NcContextTest.cpp tests/ctx/NcResolveTest.cpp tests/ctx/NcToolChangeTest.cpp
          tests/ctx/NcCyclesTest.cpp tests/ctx/NcArcsTest.cpp tests/ctx/NcContextParseEnvTest.cpp
  LIBS veld_interpreter veld_blocks_testing)
target_link_libraries(veld_interpreter PUBLIC veld_state)
