# expect(what rc wanted_rc output texts...): a driver's run ended with the wanted exit status and
# its output holds every text; otherwise the script stops with what differs.
function(expect what rc wanted_rc err)
  if(NOT rc EQUAL wanted_rc)
    message(FATAL_ERROR "${what}: exit ${rc}, expected ${wanted_rc}\n${err}")
  endif()
  foreach(text ${ARGN})
    string(FIND "${err}" "${text}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${what}: \"${text}\" missing from\n${err}")
    endif()
  endforeach()
endfunction()
