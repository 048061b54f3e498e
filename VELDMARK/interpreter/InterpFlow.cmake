# Flow control, sub-programs and their sources, and the text servers lines are read from.
target_sources(veld_interpreter PRIVATE
  src/text/CTextServerSubProgFile.cpp
  src/text/CTextServerSubProgSerial.cpp
  src/flow/NcInterpreterText.cpp
  src/flow/NcFlow.cpp
  src/flow/NcSubPrograms.cpp
  src/flow/NcSubSources.cpp
  src/flow/NcChainPort.cpp
  src/flow/NcChainSwitch.cpp)

vm_add_test(VeldFlowTest LABEL VELDMARK
  SOURCES tests/flow/NcFlowTest.cpp tests/flow/NcSubProgramsTest.cpp
          tests/flow/TextServerTest.cpp tests/flow/NcChainTest.cpp
  LIBS veld_interpreter veld_blocks_testing)
