# A short run of the interpreter's benchmark script (the timed runs are ./bench.sh's): every
# workload and mode gives its figure on one small program each, without the peer interpreter.
#   -DSCRIPT=interp_bench.sh -DDRIVER=veld-nc
execute_process(COMMAND ${CMAKE_COMMAND} -E env INTERP_BENCH_PEER= ${SCRIPT} ${DRIVER} 50
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 600)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCHALL "interpreter (estimate|blocks|printed blocks) [a-z]+ 50 lines\t[1-9][0-9]*\tlines/s\n" rates
       "${out}")
list(LENGTH rates rateCount)
# Four workloads, three modes.
if(NOT rateCount EQUAL 12 OR out MATCHES "rs274")
  message(FATAL_ERROR "${rateCount} rates in\n${out}")
endif()
