# Runs the driver's "blocks" command on each program of a table (refusals.txt) and checks that it
# stops with the row's error code under the row's line, exit status 1, and nothing else gone
# wrong on the way (a sanitizer report ends the driver with another status).
#   -DDRIVER=veld-nc -DCOD=file -DTABLE=refusals.txt
file(STRINGS ${TABLE} rows)
set(failures "")
set(count 0)
foreach(row IN LISTS rows)
  if(row MATCHES "^#" OR row STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 code)
  list(GET fields 1 line)
  list(GET fields 2 program)
  string(REPLACE "|" ";" lines "${program}")
  execute_process(COMMAND ${DRIVER} blocks --cod ${COD} ${lines}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 1 OR NOT out MATCHES "(^|\n)${line} [^\n]*\n  (45|49): code ${code} ")
    string(APPEND failures "${program}: exit ${rc}, expected code ${code} at line ${line}\n${out}${err}\n")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0 OR NOT failures STREQUAL "")
  message(FATAL_ERROR "${count} rows\n${failures}")
endif()
