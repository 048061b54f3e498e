# Runs each program of a table (one a line, its lines separated by '|') through "veld-nc run",
# "verify" and "estimate" on a fresh copy of a machine folder (homed, the changer's configuration
# and safe state confirmed and every changer question answered "continue"), and compares where
# each stopped, with what status and where the machine and the program ended, with the expected
# file.
#   -DDRIVER=veld-nc -DMACHINE=folder -DTABLE=file -DEXPECTED=file -DWORK=scratch folder
file(STRINGS ${TABLE} programs REGEX "^[^#]")
set(actual "")
set(n 0)
foreach(program ${programs})
  string(REPLACE "|" "\n" text "${program}")
  foreach(mode run verify estimate)
    math(EXPR n "${n} + 1")
    set(work ${WORK}/${n})
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work}/appdata ${work}/tmp ${work}/run ${work}/hkcu ${work}/hklm ${work}/config)
    file(CHMOD ${work}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    file(COPY ${MACHINE}/ DESTINATION ${work}/machine)
    file(WRITE ${work}/program.nc "${text}\n")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env VELD_COMMON_APPDATA=${work}/appdata VELD_TEMP_DIR=${work}/tmp
              VELD_RUNTIME_DIR=${work}/run VELD_HKCU_DIR=${work}/hkcu VELD_HKLM_DIR=${work}/hklm
              VELD_USER_CONFIG_DIR=${work}/config
              ${DRIVER} ${mode} --home --atc-configured --atc-safe --atc-continue ${work}/machine ${work}/program.nc
      OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 120)
    string(REGEX MATCHALL "(stopped at|status:|machine:|program:)[^\n]*\n" kept "${out}")
    string(JOIN "" kept ${kept})
    string(APPEND actual "${mode} ${program}\n${kept}exit: ${rc}\n")
  endforeach()
endforeach()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}")
  message(FATAL_ERROR "the table's programs on ${MACHINE} differ from ${EXPECTED}:\n${actual}")
endif()
