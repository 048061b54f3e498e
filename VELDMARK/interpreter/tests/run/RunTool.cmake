# Runs "veld-nc MODE" on a fresh copy of a machine folder in private folders and compares the
# output, followed by the exit status, with the expected file.
#   -DDRIVER=veld-nc -DMODE=run|verify|estimate -DMACHINE=folder -DPROGRAM=file -DEXPECTED=file
#   -DWORK=scratch folder [-DOPTIONS=options of the mode, separated by ';']
#   -DGENERATE=script (optional): a script that writes the program to ${OUT}; PROGRAM is then
#   that file, in the scratch folder.
#   -DTOOLS=file (optional): a tool library put into the machine folder's copy.
#   -DMACHINE_EDIT=script (optional): a script that changes the machine folder's copy, in
#   ${WORK}/machine, before the run.
#   -DPOSITION_TOLERANCE=N (optional): end positions within N units of their last digit.
#   -DSHORT_RUNTIME=ON (optional): the runtime folder, which holds the sockets of the programs the
#   run starts, is a new folder under /tmp (a socket's path is short), removed afterwards.
#   -DSTATE_FILE=name -DSTATE_KEYS=keys (optional): the lines of those keys in the machine's state
#   file (the file of that name in the machine folder's copy) as the run left it, each as
#   "state: KEY=VALUE" after the output.
include(${CMAKE_CURRENT_LIST_DIR}/RunMachine.cmake)
veld_nc_in_machine(${MODE} "${OPTIONS}" actual rc)
veld_nc_machine_done()
foreach(key ${STATE_KEYS})
  file(STRINGS ${WORK}/machine/${STATE_FILE} lines REGEX "^${key}=")
  foreach(line ${lines})
    string(APPEND actual "state: ${line}\n")
  endforeach()
endforeach()
string(APPEND actual "exit: ${rc}\n")
file(READ ${EXPECTED} expected)
# -DPOSITION_TOLERANCE=N (optional): the numbers of the "machine:" and "program:" lines may differ
# from the expected ones by up to N units of their last digit (a servo axis ends on the count
# nearest its demand); every other line and the rest of those lines must be the same.
if(POSITION_TOLERANCE AND NOT actual STREQUAL expected)
  cmake_policy(SET CMP0007 NEW)  # a list of lines keeps its empty ones
  string(REPLACE "\n" ";" actual_lines "${actual}")
  string(REPLACE "\n" ";" expected_lines "${expected}")
  list(LENGTH actual_lines count)
  list(LENGTH expected_lines expected_count)
  set(close ON)
  if(NOT count EQUAL expected_count)
    set(close OFF)
  endif()
  math(EXPR last "${count} - 1")
  foreach(n RANGE ${last})
    if(NOT close)
      break()
    endif()
    list(GET actual_lines ${n} a)
    list(GET expected_lines ${n} e)
    if(a STREQUAL e)
      continue()
    endif()
    string(REGEX REPLACE "-?[0-9]+\\.[0-9]+" "#" a_shape "${a}")
    string(REGEX REPLACE "-?[0-9]+\\.[0-9]+" "#" e_shape "${e}")
    if(NOT a MATCHES "^(machine|program):" OR NOT a_shape STREQUAL e_shape)
      set(close OFF)
      break()
    endif()
    string(REGEX MATCHALL "-?[0-9]+\\.[0-9]+" a_numbers "${a}")
    string(REGEX MATCHALL "-?[0-9]+\\.[0-9]+" e_numbers "${e}")
    foreach(a_number e_number IN ZIP_LISTS a_numbers e_numbers)
      # As whole units of the last digit: the whole part, then the places behind the point (given
      # a leading 1 and taking it off again, so that a leading 0 is no octal digit).
      foreach(v a_number e_number)
        string(REGEX MATCH "^(-?)([0-9]+)\\.([0-9]+)$" parts "${${v}}")
        string(LENGTH "${CMAKE_MATCH_3}" places)
        string(REPEAT "0" ${places} zeros)
        math(EXPR ${v} "${CMAKE_MATCH_2} * 1${zeros} + 1${CMAKE_MATCH_3} - 1${zeros}")
        if(CMAKE_MATCH_1)
          math(EXPR ${v} "0 - ${${v}}")
        endif()
      endforeach()
      math(EXPR difference "${a_number} - ${e_number}")
      if(difference LESS 0)
        math(EXPR difference "0 - ${difference}")
      endif()
      if(difference GREATER POSITION_TOLERANCE)
        set(close OFF)
      endif()
    endforeach()
  endforeach()
  if(close)
    set(actual "${expected}")
  endif()
endif()
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}")
  message(FATAL_ERROR "veld-nc ${MODE} ${PROGRAM} differs from ${EXPECTED}:\n${actual}")
endif()
