# Run from Line past a tool change goes on as the program does: for each start line, the blocks a
# run takes from the start line on (after the change made for it) are those a verify from the
# same line draws, and the run ends where a run from line 1 ends; so too when the run from the
# line follows that run on the same machine (the tool asked for is then in the spindle already).
# Every other run starts on a fresh copy of the machine folder; each is homed first.
#   -DSTARTS=start lines -DMODE_OPTIONS=options of every run and verify (';'-separated), and the
#   definitions of RunMachine.cmake with -DPROGRAM=file.
include(${CMAKE_CURRENT_LIST_DIR}/RunMachine.cmake)
file(COPY ${WORK}/machine/ DESTINATION ${WORK}/pristine)

# One run or verify, on a fresh copy unless the options begin with "again" (or "fresh"); stops
# the script unless it ended normally.
function(run_fresh mode options out)
  set(again OFF)
  if(options MATCHES "^again;")
    set(again ON)
  endif()
  string(REGEX REPLACE "^(again|fresh);" "" options "${options}")
  if(NOT again)
    file(REMOVE_RECURSE ${WORK}/machine)
    file(COPY ${WORK}/pristine/ DESTINATION ${WORK}/machine)
  endif()
  veld_nc_in_machine(${mode} "${MODE_OPTIONS};--home;--blocks;${options}" text rc)
  if(NOT rc EQUAL 0 OR NOT text MATCHES "status: 1 Normal Program Stop")
    veld_nc_machine_done()
    message(FATAL_ERROR "${mode} ${options}: exit ${rc}\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The blocks from the start line's last marker to the end of the program; a verify names every
# axis of a move in its mask, so the masks are left out.
function(blocks_from text line out)
  string(REGEX MATCHALL "(^|\n)${line} [^\n]*\n" markers "${text}")
  list(GET markers -1 marker)
  string(FIND "${text}" "${marker}" at REVERSE)
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\nmessage: " end)
  string(SUBSTRING "${rest}" 0 ${end} rest)
  string(REGEX REPLACE " mask [0-9]+" "" rest "${rest}")
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

foreach(start ${STARTS})
  run_fresh(verify "--start-line;${start}" verify_text)
  blocks_from("${verify_text}" ${start} verify_blocks)
  run_fresh(run "" whole)
  veld_nc_machine_line("${whole}" whole_end)
  foreach(how again fresh)
    run_fresh(run "${how};--start-line;${start}" run_text)
    blocks_from("${run_text}" ${start} run_blocks)
    if(NOT run_blocks STREQUAL verify_blocks)
      veld_nc_machine_done()
      message(FATAL_ERROR "from line ${start} (${how}) the run takes\n${run_blocks}\nwhere the verify "
                          "draws\n${verify_blocks}\n(the run:\n${run_text})")
    endif()
    veld_nc_machine_line("${run_text}" run_end)
    if(NOT run_end STREQUAL whole_end)
      veld_nc_machine_done()
      message(FATAL_ERROR "from line ${start} (${how}) the run ends at${run_end}, from line 1 at${whole_end}\n"
                          "${run_text}")
    endif()
  endforeach()
endforeach()
veld_nc_machine_done()
