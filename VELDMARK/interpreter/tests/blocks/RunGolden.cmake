# Runs the driver's "blocks" command on one program and compares the output, followed by the exit
# status, with its golden file.
execute_process(COMMAND ${DRIVER} blocks --cod ${COD} -f ${PROGRAM}
                OUTPUT_VARIABLE actual RESULT_VARIABLE rc TIMEOUT 120)
string(APPEND actual "exit: ${rc}\n")
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  file(WRITE ${ACTUAL_OUT} "${actual}")
  message(FATAL_ERROR "block stream of ${PROGRAM} differs from ${EXPECTED} (written to ${ACTUAL_OUT})")
endif()
