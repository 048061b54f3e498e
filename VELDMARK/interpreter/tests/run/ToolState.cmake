# "veld-nc run" starts and ends a run as the application does, on one copy of the demonstration
# mill run after run: the tool the first run left in the spindle is the tool the second starts
# with, a run can start at a line, the machine is homed first as the Home command does, and a
# state file that cannot be written back is named while the run's result stands.
#   -DDRIVER=veld-nc -DMACHINE=folder -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/appdata ${WORK}/tmp ${WORK}/run ${WORK}/hkcu ${WORK}/hklm ${WORK}/config ${WORK}/programs)
file(CHMOD ${WORK}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(COPY ${MACHINE}/ DESTINATION ${WORK}/machine)
set(env ${CMAKE_COMMAND} -E env VELD_COMMON_APPDATA=${WORK}/appdata VELD_TEMP_DIR=${WORK}/tmp
    VELD_RUNTIME_DIR=${WORK}/run VELD_HKCU_DIR=${WORK}/hkcu VELD_HKLM_DIR=${WORK}/hklm
    VELD_USER_CONFIG_DIR=${WORK}/config)

include(${CMAKE_CURRENT_LIST_DIR}/Expect.cmake)

# The program writes the tool in the spindle before and after its change into a file beside it.
set(log ${WORK}/programs/TOOLS.TXT)
file(WRITE ${WORK}/programs/change.nc "M22 (TOOLS.TXT,A) before @TL\nT2 M6\nM22 (TOOLS.TXT,A) after @TL\nM30\n")
foreach(pass 1 2)
  execute_process(COMMAND ${env} ${DRIVER} run ${WORK}/machine ${WORK}/programs/change.nc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  expect("tool change, run ${pass}" "${rc}" 0 "${out}${err}" "Insert Tool 2 now" "status: 1 Normal Program Stop")
endforeach()
file(READ ${log} tools)
# (a record begins with the blank after the parenthesis)
if(NOT tools STREQUAL " before 0\n after 2\n before 2\n after 2\n")
  message(FATAL_ERROR "the tools of two runs:\n${tools}")
endif()
file(STRINGS ${WORK}/machine/TestCtl.ini current REGEX "^Current Tool=")
if(NOT current STREQUAL "Current Tool=2")
  message(FATAL_ERROR "the state file keeps \"${current}\" as the tool in the spindle")
endif()

# Run from Line: the dwells of the lines before the start line are not run.
file(WRITE ${WORK}/programs/lines.nc "G4 P0.01\nG4 P0.02\nG4 P0.03\nM30\n")
execute_process(COMMAND ${env} ${DRIVER} run --blocks --start-line 3 ${WORK}/machine ${WORK}/programs/lines.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("run from line 3" "${rc}" 0 "${out}${err}" "  7: ms 30" "status: 1 Normal Program Stop")
string(REGEX MATCHALL "  7: ms" dwells "${out}")
list(LENGTH dwells dwellCount)
if(NOT dwellCount EQUAL 1)
  message(FATAL_ERROR "a run from line 3 dwelled ${dwellCount} times:\n${out}")
endif()
# Run from Line on a machine that stands elsewhere: the moves before the start line are not run,
# the operator is told, and the machine feeds to where the program expects it (here higher: up
# first, then across), in machine coordinates (the demonstration mill's work offset is -2 4 3).
# A fresh copy of the mill: it stands at machine zero.
file(COPY ${MACHINE}/ DESTINATION ${WORK}/fresh)
file(WRITE ${WORK}/programs/approach.nc "G0 X-1.99\nG0 Z3.02\nG4 P0.01\nM30\n")
execute_process(COMMAND ${env} ${DRIVER} run --blocks --start-line 3 ${WORK}/fresh ${WORK}/programs/approach.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("run from line 3 after moves" "${rc}" 0 "${out}${err}"
       "operator: The machine is in wrong position to start at this line."
       "  3: from (0 0 0 0) to (0 0 0.02 0) mode 2 mask 4"
       "  3: from (0 0 0.02 0) to (0.01 0 0.02 0) mode 2 mask 1"
       "status: 1 Normal Program Stop" "machine: X=0.0100 Y=0.0000 Z=0.0200")
string(REGEX MATCHALL "\n  [34]: " moves "${out}")
list(LENGTH moves moveCount)
if(NOT moveCount EQUAL 2)
  message(FATAL_ERROR "a run from line 3 made ${moveCount} moves, expected the two of the approach:\n${out}")
endif()
foreach(bad 0 -2 x 3x)
  execute_process(COMMAND ${env} ${DRIVER} run --start-line ${bad} ${WORK}/machine ${WORK}/programs/lines.nc
                  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  expect("--start-line ${bad}" "${rc}" 2 "${err}" "--start-line ${bad}: expected a line number")
endforeach()

# A run that leaves the machine's state as it was leaves its state file untouched: not replaced
# (the same file, the same time), so nothing is forced to the disk for nothing. (The tool change
# itself is no such run: on a machine that is not homed it lifts the head above where it stands.)
file(WRITE ${WORK}/programs/still.nc "M22 (TOOLS.TXT,A) still @TL\nM30\n")
execute_process(COMMAND ${env} ${DRIVER} run ${WORK}/machine ${WORK}/programs/change.nc
                OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
execute_process(COMMAND stat -c "%i %y" ${WORK}/machine/TestCtl.ini OUTPUT_VARIABLE before)
execute_process(COMMAND ${env} ${DRIVER} run ${WORK}/machine ${WORK}/programs/still.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("a run that changes nothing" "${rc}" 0 "${out}${err}" "status: 1 Normal Program Stop")
execute_process(COMMAND stat -c "%i %y" ${WORK}/machine/TestCtl.ini OUTPUT_VARIABLE after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a run that changed nothing rewrote the state file (${before} -> ${after})")
endif()

# The Home command before the run: a reference check (G27) runs only on a homed machine. The
# blocks printed are the program's. A start does not take the homed bit the state file keeps from
# the last run: the machine is not homed at the next start, as in the application.
file(WRITE ${WORK}/programs/check.nc "G27\nM30\n")
execute_process(COMMAND ${env} ${DRIVER} run --blocks ${WORK}/machine ${WORK}/programs/check.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("a reference check, not homed" "${rc}" 1 "${out}${err}" "status: 28 Reference Point Has Not Been Set!")
execute_process(COMMAND ${env} ${DRIVER} run --blocks --home ${WORK}/machine ${WORK}/programs/check.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("a reference check after --home" "${rc}" 0 "${out}${err}"
       "operator: Setting X-Axis Reference Position" "operator: Checking X-Axis Reference Position"
       "1 G27\n  55: value 1\n" "status: 1 Normal Program Stop")
string(FIND "${out}" "G28" homeBlocks)
if(NOT homeBlocks EQUAL -1)
  message(FATAL_ERROR "the blocks of the Home command were printed as the program's:\n${out}")
endif()
file(STRINGS ${WORK}/machine/TestCtl.ini flags REGEX "^Flags=")
string(REPLACE "Flags=" "" flags "${flags}")
math(EXPR homedBit "${flags} & 0x800000")
if(NOT homedBit)
  message(FATAL_ERROR "the state file's status word ${flags} lacks the homed bit the run ended with")
endif()
execute_process(COMMAND ${env} ${DRIVER} run ${WORK}/machine ${WORK}/programs/check.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("a reference check at the next start" "${rc}" 1 "${out}${err}" "status: 28 Reference Point Has Not Been Set!")

# A state file that cannot be written back (here: larger than the files this process may write)
# is named on standard error; the run's own result and exit status stand. The run changes the
# tool in the spindle, so the state must be written.
file(WRITE ${WORK}/programs/change3.nc "T3 M6\nM30\n")
list(REMOVE_AT env 0 1)  # the variables, given to the shell's env
execute_process(COMMAND sh -c "trap '' XFSZ; ulimit -f 1; exec env \"$@\"" sh ${env} ${DRIVER} run
                        ${WORK}/machine ${WORK}/programs/change3.nc
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
expect("a state file that cannot be written" "${rc}" 0 "${out}" "status: 1 Normal Program Stop")
expect("a state file that cannot be written" "${rc}" 0 "${err}"
       "${WORK}/machine/TestCtl.ini: the machine state could not be written")
