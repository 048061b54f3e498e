# The produce loop: the interpreter's block lists and the steps that fill them.
target_sources(veld_interpreter PRIVATE src/produce/NcProduce.cpp src/produce/NcStartMove.cpp
  src/produce/NcProduceLink.cpp src/produce/NcHandlerTables.cpp src/produce/NcExpand.cpp
  src/produce/NcMissingOutput.cpp)
# The reference-return expansion drives the machine state's reference-point sequence.
target_link_libraries(veld_interpreter PUBLIC veld_state)

vm_add_test(VeldProduceTest LABEL VELDMARK
  SOURCES tests/produce/NcProduceTest.cpp tests/produce/NcExpandTest.cpp
  LIBS veld_interpreter veld_blocks_testing)
if(TARGET VeldProduceTest)
  target_compile_definitions(VeldProduceTest PRIVATE
    VELD_NC_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
