# Runs the driver's "blocks" command on one program of a table (refusals.txt; the ROW-th row that
# is not a comment, from 0) and checks that it stops with the row's error code under the row's
# line, exit status 1 (a sanitizer report ends the driver with another status). M6 runs the
# control's manual tool change, as in a run; with CHANGER (a machine folder) T words and M6 go
# through that machine's tool changer and tool-life monitor instead.
#   -DDRIVER=veld-nc -DCOD=file -DTABLE=refusals.txt -DROW=n [-DCHANGER=folder]
file(STRINGS ${TABLE} rows REGEX "^[0-9]")
list(GET rows ${ROW} row)
string(REPLACE "\t" ";" fields "${row}")
list(GET fields 0 code)
list(GET fields 1 line)
list(GET fields 2 program)
string(REPLACE "|" ";" lines "${program}")
if(DEFINED CHANGER)
  set(road --changer ${CHANGER})
else()
  set(road --tool-change --cod ${COD})
endif()
execute_process(COMMAND ${DRIVER} blocks ${road} ${lines}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 1 OR NOT out MATCHES "(^|\n)${line} [^\n]*\n  (45|49): code ${code} ")
  message(FATAL_ERROR "${program}: exit ${rc}, expected code ${code} at line ${line}\n${out}${err}")
endif()
