# vorn_generate_controller_api(<sequencer|dispatch|probes> <output folder> <outputs...>)
# Runs the generator of the controller API vocabulary over the data files. The generator writes
# the .inc files of an output set under <output folder>/include/VornControls/<protocol|api>/generated
# and its .cpp files in <output folder>; it rewrites a file only when its text changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VORN_API_TOOLS ${CMAKE_CURRENT_LIST_DIR}/tools)
set(VORN_API_DATA ${CMAKE_CURRENT_LIST_DIR}/data)
file(GLOB VORN_API_DATA_FILES CONFIGURE_DEPENDS ${VORN_API_DATA}/*.tsv ${VORN_API_DATA}/*.txt)

function(vorn_generate_controller_api what out_dir)
  add_custom_command(
    OUTPUT ${ARGN}
    COMMAND Python3::Interpreter ${VORN_API_TOOLS}/generate_controller_api.py ${VORN_API_DATA} ${out_dir} ${what}
    DEPENDS ${VORN_API_TOOLS}/generate_controller_api.py ${VORN_API_DATA_FILES}
    COMMENT "Generating the controller API (${what})"
    VERBATIM)
endfunction()
