# The driver's own behaviour: without a mode it lists every mode; "blocks" refuses a program
# that does not end within its step limit, with a message and a failing exit status, and counts
# with --count the blocks it would print.
#   -DDRIVER=veld-nc -DCOD=code file
include(${CMAKE_CURRENT_LIST_DIR}/Expect.cmake)

execute_process(COMMAND ${DRIVER} ERROR_VARIABLE err RESULT_VARIABLE rc)
expect("no mode" "${rc}" 2 "${err}" "veld-nc parse" "veld-nc blocks" "veld-nc run|verify|estimate")
execute_process(COMMAND ${DRIVER} run ERROR_VARIABLE err RESULT_VARIABLE rc)
expect("run without its arguments" "${rc}" 2 "${err}" "veld-nc parse" "veld-nc blocks")
execute_process(COMMAND ${DRIVER} blocks --cod ${COD} --max-steps 1000 "WHILE [1]" "G0 X1" ENDWHILE
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
expect("a program without end" "${rc}" 1 "${err}" "did not end within 1000 steps")
# --count counts the very blocks that would be printed.
execute_process(COMMAND ${DRIVER} blocks --cod ${COD} "G0 X1" "G1 X2 F10" "G2 X3 R1" M30
                OUTPUT_VARIABLE printed ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
expect("blocks printed" "${rc}" 0 "${err}")
string(REGEX MATCHALL "\n" newlines "${printed}")
list(LENGTH newlines printedCount)
execute_process(COMMAND ${DRIVER} blocks --cod ${COD} --count "G0 X1" "G1 X2 F10" "G2 X3 R1" M30
                OUTPUT_VARIABLE counted ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
expect("blocks counted" "${rc}" 0 "${err}")
if(printedCount LESS 4 OR NOT counted STREQUAL "blocks: ${printedCount}\n")
  message(FATAL_ERROR "--count: \"${counted}\" for ${printedCount} printed blocks:\n${printed}")
endif()
# A program file is read as the same lines whatever its line ends: LF or CR LF, with or without a
# last line end (which closes the last line and adds no empty one), as the lines given as
# arguments are.
get_filename_component(work ${WORK_ANSWERS} DIRECTORY)
execute_process(COMMAND ${DRIVER} blocks --cod ${COD} "G0 X1" "(between)" "G1 X2 F10"
                OUTPUT_VARIABLE fromArguments ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
expect("lines as arguments" "${rc}" 0 "${err}")
set(lf "G0 X1\n(between)\nG1 X2 F10")
string(REPLACE "\n" "\r\n" crlf "${lf}")
foreach(form "${lf}\n" "${lf}" "${crlf}\r\n" "${crlf}")
  file(WRITE ${work}/lineends.nc "${form}")
  execute_process(COMMAND ${DRIVER} blocks --cod ${COD} -f ${work}/lineends.nc
                  OUTPUT_VARIABLE fromFile ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  expect("a program file" "${rc}" 0 "${err}")
  if(NOT fromFile STREQUAL fromArguments)
    string(REPLACE "\r" "<CR>" shown "${form}")
    message(FATAL_ERROR "\"${shown}\" read as\n${fromFile}\ninstead of\n${fromArguments}")
  endif()
endforeach()
# A machine folder of the real controller with the recording controller's answers: an answers
# file it cannot read is refused by line. (Without answers the run goes over the road to the card
# with the simulated controller: the card machine's runs.)
if(REAL_MACHINE)
  file(WRITE ${WORK_ANSWERS} "output getAAABuild 5600\nanswer everything\n")
  execute_process(COMMAND ${DRIVER} verify --controller ${WORK_ANSWERS} ${REAL_MACHINE} ${COD}
                  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  expect("answers it cannot read" "${rc}" 2 "${err}" ":2: expected")
endif()
