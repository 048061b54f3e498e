# Runs vornc in private folders with the arguments of a case folder and compares what it prints on
# standard output and its exit code with the case's expected files.
#   -DVORNC=program -DCASE=case folder -DWORK=scratch folder
# The case folder holds "args" (one argument a line; {case} stands for the case folder, {work} for
# the scratch folder), "expected.txt" (standard output) and "exit-code", and optionally "files":
# one line per file of the scratch folder, its name and "present" or "absent" after the run.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/appdata ${WORK}/tmp ${WORK}/run ${WORK}/hkcu ${WORK}/hklm ${WORK}/config)
file(CHMOD ${WORK}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(STRINGS ${CASE}/args args)
list(TRANSFORM args REPLACE "{case}" "${CASE}")
list(TRANSFORM args REPLACE "{work}" "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELD_COMMON_APPDATA=${WORK}/appdata VELD_TEMP_DIR=${WORK}/tmp
          VELD_RUNTIME_DIR=${WORK}/run VELD_HKCU_DIR=${WORK}/hkcu VELD_HKLM_DIR=${WORK}/hklm
          VELD_USER_CONFIG_DIR=${WORK}/config
          ${VORNC} ${args}
  OUTPUT_VARIABLE actual ERROR_VARIABLE complaints RESULT_VARIABLE rc TIMEOUT 60)
file(READ ${CASE}/expected.txt expected)
file(STRINGS ${CASE}/exit-code expectedRc LIMIT_COUNT 1)
if(NOT actual STREQUAL expected OR NOT rc STREQUAL expectedRc)
  file(WRITE ${WORK}/actual.txt "${actual}")
  message(FATAL_ERROR "vornc ${args}: exit ${rc} (expected ${expectedRc}), output differs from "
                      "${CASE}/expected.txt or is as expected:\n${actual}\nstandard error:\n${complaints}")
endif()
if(EXISTS ${CASE}/files)
  file(STRINGS ${CASE}/files checks)
  foreach(check IN LISTS checks)
    string(REPLACE " " ";" check "${check}")
    list(GET check 0 name)
    list(GET check 1 state)
    if(EXISTS ${WORK}/${name})
      set(found present)
    else()
      set(found absent)
    endif()
    if(NOT found STREQUAL state)
      message(FATAL_ERROR "vornc ${args}: ${name} is ${found}, expected ${state}")
    endif()
  endforeach()
endif()
