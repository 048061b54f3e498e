# The interpreter's benchmark script on small programs: every workload and mode gives its figure.
#   -DSCRIPT=interp_bench.sh -DDRIVER=veld-nc
execute_process(COMMAND ${SCRIPT} ${DRIVER} 100 500
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 600)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCHALL "interpreter (estimate|blocks) [a-z]+ [0-9]+ lines\t[1-9][0-9]*\tlines/s\n" rates "${out}")
string(REGEX MATCHALL "interpreter (estimate|blocks) [a-z]+ peak memory 100 -> 500 lines\t[0-9.]+ -> [0-9.]+\tMiB\n"
       memory "${out}")
list(LENGTH rates rateCount)
list(LENGTH memory memoryCount)
# Four workloads, two sizes, two modes; and a memory row per workload and mode.
if(NOT rateCount EQUAL 16 OR NOT memoryCount EQUAL 8)
  message(FATAL_ERROR "${rateCount} rates and ${memoryCount} memory rows in\n${out}")
endif()
