# A fresh copy of a machine folder in private folders, and veld-nc run in it.
#   -DMACHINE=folder -DWORK=scratch folder -DDRIVER=veld-nc [-DTOOLS=file] [-DMACHINE_EDIT=script]
#   [-DGENERATE=script] [-DSHORT_RUNTIME=ON], as RunTool.cmake describes them.
# veld_nc_in_machine(MODE OPTIONS OUT RC) runs "veld-nc MODE OPTIONS machine PROGRAM" and sets OUT
# to its standard output and RC to its exit status; veld_nc_machine_line(TEXT OUT) sets OUT to the
# "machine:" line of an output (led by its line end); veld_nc_machine_done() removes what the runs
# left outside WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/appdata ${WORK}/tmp ${WORK}/hkcu ${WORK}/hklm ${WORK}/config)
set(runtime ${WORK}/run)
if(SHORT_RUNTIME)
  execute_process(COMMAND mktemp -d /tmp/veldnc-XXXXXX OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "no runtime folder under /tmp")
  endif()
endif()
file(MAKE_DIRECTORY ${runtime})
file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(COPY ${MACHINE}/ DESTINATION ${WORK}/machine)
# The files that replace the machine's are copied whatever their times: a copy of a checkout keeps
# its files' times to the second, so file(COPY) would take a replacement checked out in the same
# second as the file it replaces for that file and leave it.
if(TOOLS)
  get_filename_component(tools_name ${TOOLS} NAME)
  file(COPY_FILE ${TOOLS} ${WORK}/machine/${tools_name})
endif()
if(MACHINE_EDIT)
  include(${MACHINE_EDIT})
endif()
if(GENERATE)
  set(OUT ${WORK}/program.nc)
  include(${GENERATE})
  set(PROGRAM ${OUT})
endif()
function(veld_nc_in_machine mode options out rc)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELD_COMMON_APPDATA=${WORK}/appdata VELD_TEMP_DIR=${WORK}/tmp
            VELD_RUNTIME_DIR=${runtime} VELD_HKCU_DIR=${WORK}/hkcu VELD_HKLM_DIR=${WORK}/hklm
            VELD_USER_CONFIG_DIR=${WORK}/config
            ${DRIVER} ${mode} ${options} ${WORK}/machine ${PROGRAM}
    OUTPUT_VARIABLE text RESULT_VARIABLE status TIMEOUT 240)
  set(${out} "${text}" PARENT_SCOPE)
  set(${rc} "${status}" PARENT_SCOPE)
endfunction()
function(veld_nc_machine_done)
  if(SHORT_RUNTIME)
    file(REMOVE_RECURSE ${runtime})
  endif()
endfunction()
function(veld_nc_machine_line text out)
  string(REGEX MATCH "\nmachine: [^\n]*" line "${text}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
