# Runs RunTool.cmake ROUNDS times over (the same arguments), each round on a fresh copy of the
# machine folder: an outcome that depends on timing (where an axis stands when the run ends) must
# come out right in every round. The first round that differs fails the test.
#   -DROUNDS=N and the arguments of RunTool.cmake.
foreach(round RANGE 1 ${ROUNDS})
  message(STATUS "round ${round} of ${ROUNDS}")
  include(${CMAKE_CURRENT_LIST_DIR}/RunTool.cmake)
endforeach()
