# simvanta_generate_keyword_table(<output folder> <outputs...>)
# Runs the keyword-table generator over Simvanta/data. It writes KeywordTableData.cpp in the
# output folder and include/Simvanta/generated/KeywordHandlers.inc below it, each only when its
# text changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SIMVANTA_TOOLS ${CMAKE_CURRENT_LIST_DIR}/tools)
set(SIMVANTA_DATA ${CMAKE_CURRENT_LIST_DIR}/data)
file(GLOB SIMVANTA_DATA_FILES CONFIGURE_DEPENDS ${SIMVANTA_DATA}/*.tsv)

function(simvanta_generate_keyword_table out_dir)
  add_custom_command(
    OUTPUT ${ARGN}
    COMMAND Python3::Interpreter ${SIMVANTA_TOOLS}/generate_keyword_table.py ${SIMVANTA_DATA} ${out_dir}
    DEPENDS ${SIMVANTA_TOOLS}/generate_keyword_table.py ${SIMVANTA_DATA_FILES}
    COMMENT "Generating the simulated controller's keyword table"
    VERBATIM)
endfunction()
