# Run from Line past tool changes cuts where the whole run cuts: for each program of a table and
# each of its start lines, every move a run from that line makes from the start line on lies where
# the run from line 1 puts it (the machine positions of the moves, block by block; the approach
# ending where the start line starts), on a fresh machine and right after the run from line 1 on
# the same machine; the run ends where the run from line 1 ends; and the verify from that line
# draws those moves. Every run is homed first.
#   -DTABLE=file: one program a line, its lines separated by '|', then " @ " and its start lines
#   (lines starting with '#' are comments); -DROW=n (optional): only the table's nth program
#   (from 1); -DMODE_OPTIONS=options of every run and verify (';'-separated); and the definitions
#   of RunMachine.cmake (no -DPROGRAM: the table's).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RunMachine.cmake)

# The copy of the mill moves faster than the shipped one, and its four-station changer waits for
# none of its stations and its drawbar: where a move goes does not depend on how fast it goes, and
# every run of the table at the shipped mill's speeds would take minutes in real time. Rapids at
# 1000 in/min (five times as fast), feeds up to 1000 in/min, the start move at 100 in/min (ten
# times); the card's axes speed up and slow down five times as fast too (at twice these rapids and
# rates its Z fell behind its demand by more than the card's following-error limit).
function(speed_up file)
  if(NOT EXISTS ${file})
    return()
  endif()
  file(READ ${file} text)
  foreach(setting "RapidFeed=1000" "MaxFeed=1000" "DefaultRunFeed=100" "Accel=100 100 50" "Decel=100 100 50"
                  "Delay Raise:\t0" "Delay Release:\t0")
    string(REGEX MATCH "^[^=:]+[=:]" key "${setting}")
    string(REGEX REPLACE "(^|\n)${key}[^\r\n]*" "\\1${setting}" text "${text}")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
foreach(name TestCtl.ini VELD4K.INI ATC.CFG)
  speed_up(${WORK}/machine/${name})
endforeach()
file(COPY ${WORK}/machine/ DESTINATION ${WORK}/pristine)
set(PROGRAM ${WORK}/program.nc)

# Runs or verifies (MODE) the program from each of the start lines (OPTIONS: --start-line N, each
# a run after the one before in the same session) on a fresh copy of the machine folder; sets OUT
# to the output of each run, in order. Stops the script unless every run ended normally.
function(runs_from mode options out)
  file(REMOVE_RECURSE ${WORK}/machine)
  file(COPY ${WORK}/pristine/ DESTINATION ${WORK}/machine)
  veld_nc_in_machine(${mode} "${MODE_OPTIONS};--home;--blocks;${options}" text rc)
  string(REGEX MATCHALL "status: [^\n]*" statuses "${text}")
  list(REMOVE_ITEM statuses "status: 1 Normal Program Stop")
  if(NOT rc EQUAL 0 OR statuses)
    veld_nc_machine_done()
    message(FATAL_ERROR "${program}\n${mode} ${options}: exit ${rc}\n${text}")
  endif()
  string(REPLACE ";" "," text "${text}")
  set(runs "")
  while(TRUE)
    string(FIND "${text}" "\n--- ${mode} from line " next)
    if(next EQUAL -1)
      list(APPEND runs "${text}")
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${next} run)
    math(EXPR next "${next} + 1")
    string(SUBSTRING "${text}" ${next} -1 text)
    if(run MATCHES "^---")
      list(APPEND runs "${run}")
    endif()
  endwhile()
  set(${out} "${runs}" PARENT_SCOPE)
endfunction()

# The moves from the start line's last marker to the end of the program, each under its line's
# marker, led by where the move before that marker ends (the approach of a run from the line). A
# verify names every axis of a move in its mask, and draws a change as a change by hand: the masks
# are left out, and with NO_CHANGES the moves of the lines with an M6.
function(moves_from text line out)
  string(FIND "${text}" "\nmessage: " end)
  string(SUBSTRING "${text}" 0 ${end} text)
  string(REGEX MATCHALL "(^|\n)${line} [^\n]*\n" markers "${text}")
  list(GET markers -1 marker)
  string(FIND "${text}" "${marker}" at REVERSE)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(REGEX MATCHALL "\n  [3-6]: [^\n]* to \\([^)]*\\)" before_moves "${before}")
  set(moves "approach ends:")
  if(before_moves)
    list(GET before_moves -1 last)
    string(REGEX REPLACE ".* to " " " last "${last}")
    string(APPEND moves "${last}")
  endif()
  string(APPEND moves "\n")
  set(skip OFF)
  string(REPLACE ";" "," rest "${rest}")
  string(REPLACE "\n" ";" rest_lines "${rest}")
  foreach(l ${rest_lines})
    if(l MATCHES "^[0-9]+ ")
      set(skip OFF)
      if(ARGN STREQUAL "NO_CHANGES" AND l MATCHES "M6([^0-9]|$)")
        set(skip ON)
      endif()
      string(APPEND moves "${l}\n")
    elseif(NOT skip AND l MATCHES "^  [3-6]: ")
      string(REGEX REPLACE " mask [0-9]+" "" l "${l}")
      string(APPEND moves "${l}\n")
    endif()
  endforeach()
  set(${out} "${moves}" PARENT_SCOPE)
endfunction()

file(STRINGS ${TABLE} rows REGEX "^[^#]")
if(ROW)
  math(EXPR index "${ROW} - 1")
  list(GET rows ${index} rows)
endif()
set(checked 0)
foreach(row ${rows})
  string(REGEX MATCH "^(.*) @ (.*)$" row_parts "${row}")
  set(program "${CMAKE_MATCH_1}")
  string(REPLACE " " ";" starts "${CMAKE_MATCH_2}")
  string(REPLACE "|" "\n" text "${program}")
  file(WRITE ${PROGRAM} "${text}\n")
  # The run from line 1, then from each start line in the same session, each after the run before
  # (which ended as the run from line 1 did); from each start line on a fresh machine; and the
  # verify from each.
  set(again_options "--start-line;1")
  set(verify_options "")
  foreach(start ${starts})
    list(APPEND again_options "--start-line" ${start})
    list(APPEND verify_options "--start-line" ${start})
  endforeach()
  runs_from(run "${again_options}" again_runs)
  list(POP_FRONT again_runs whole)
  veld_nc_machine_line("${whole}" whole_end)
  runs_from(verify "${verify_options}" verifies)
  foreach(start ${starts})
    moves_from("${whole}" ${start} whole_moves)
    moves_from("${whole}" ${start} whole_drawn NO_CHANGES)
    list(POP_FRONT verifies verify_text)
    moves_from("${verify_text}" ${start} verify_drawn NO_CHANGES)
    if(NOT verify_drawn STREQUAL whole_drawn)
      veld_nc_machine_done()
      message(FATAL_ERROR "${program}\nthe verify from line ${start} draws\n${verify_drawn}where the run from line 1 "
                          "moves\n${whole_drawn}(the verify:\n${verify_text})")
    endif()
    list(POP_FRONT again_runs again_run)
    runs_from(run "--start-line;${start}" fresh_run)
    foreach(how again fresh)
      set(run_text "${${how}_run}")
      # Right after another run the changer's stations hold the tools already, and its changes
      # take fewer moves: there the moves of the lines after the start line are compared.
      if(how STREQUAL "again")
        moves_from("${run_text}" ${start} run_moves NO_CHANGES)
        set(expected "${whole_drawn}")
      else()
        moves_from("${run_text}" ${start} run_moves)
        set(expected "${whole_moves}")
      endif()
      if(NOT run_moves STREQUAL expected)
        veld_nc_machine_done()
        message(FATAL_ERROR "${program}\nfrom line ${start} (${how}) the run moves\n${run_moves}where the run "
                            "from line 1 moves\n${expected}(the run:\n${run_text})")
      endif()
      veld_nc_machine_line("${run_text}" run_end)
      if(NOT run_end STREQUAL whole_end)
        veld_nc_machine_done()
        message(FATAL_ERROR "${program}\nfrom line ${start} (${how}) the run ends at${run_end}, from line 1 "
                            "at${whole_end}\n${run_text}")
      endif()
      math(EXPR checked "${checked} + 1")
    endforeach()
  endforeach()
endforeach()
veld_nc_machine_done()
if(checked EQUAL 0)
  message(FATAL_ERROR "${TABLE}: no program and start line")
endif()
message(STATUS "${checked} runs from a line as the runs from line 1")
