# Runs "veld-nc MODE" on a fresh copy of a machine folder in private folders and compares the
# output, followed by the exit status, with the expected file.
#   -DDRIVER=veld-nc -DMODE=run|verify|estimate -DMACHINE=folder -DPROGRAM=file -DEXPECTED=file
#   -DWORK=scratch folder [-DOPTIONS=options of the mode, separated by ';']
#   -DGENERATE=script (optional): a script that writes the program to ${OUT}; PROGRAM is then
#   that file, in the scratch folder.
#   -DTOOLS=file (optional): a tool library put into the machine folder's copy.
#   -DSHORT_RUNTIME=ON (optional): the runtime folder, which holds the sockets of the programs the
#   run starts, is a new folder under /tmp (a socket's path is short), removed afterwards.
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
if(TOOLS)
  file(COPY ${TOOLS} DESTINATION ${WORK}/machine)
endif()
if(GENERATE)
  set(OUT ${WORK}/program.nc)
  include(${GENERATE})
  set(PROGRAM ${OUT})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELD_COMMON_APPDATA=${WORK}/appdata VELD_TEMP_DIR=${WORK}/tmp
          VELD_RUNTIME_DIR=${runtime} VELD_HKCU_DIR=${WORK}/hkcu VELD_HKLM_DIR=${WORK}/hklm
          VELD_USER_CONFIG_DIR=${WORK}/config
          ${DRIVER} ${MODE} ${OPTIONS} ${WORK}/machine ${PROGRAM}
  OUTPUT_VARIABLE actual RESULT_VARIABLE rc TIMEOUT 240)
if(SHORT_RUNTIME)
  file(REMOVE_RECURSE ${runtime})
endif()
string(APPEND actual "exit: ${rc}\n")
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}")
  message(FATAL_ERROR "veld-nc ${MODE} ${PROGRAM} differs from ${EXPECTED}:\n${actual}")
endif()
