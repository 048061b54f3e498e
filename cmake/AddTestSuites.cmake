# Run by CTest before the tests (from the include file vm_add_test writes): lists the tests of one
# GoogleTest program and registers one CTest test per test suite, which runs every test of that
# suite in one process, in the program's order. The list is made again only when the program is
# newer than it.
#
# Inputs: VM_SUITES_PROGRAM, VM_SUITES_NAME (the program's name), VM_SUITES_FILE (the list to
# write), VM_SUITES_DIR (working folder), VM_SUITES_LABEL, VM_SUITES_TIMEOUT, VM_SUITES_SERIAL.

if(NOT EXISTS "${VM_SUITES_FILE}" OR "${VM_SUITES_PROGRAM}" IS_NEWER_THAN "${VM_SUITES_FILE}")
  # Listing allocates nothing to check: no leak scan at its end. (The options are CTest's own, and
  # go back as they were for the tests.)
  set(had_options FALSE)
  if(DEFINED ENV{ASAN_OPTIONS})
    set(had_options TRUE)
  endif()
  set(options "$ENV{ASAN_OPTIONS}")
  set(ENV{ASAN_OPTIONS} "${options}:detect_leaks=0")
  execute_process(
    COMMAND "${VM_SUITES_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${VM_SUITES_DIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(had_options)
    set(ENV{ASAN_OPTIONS} "${options}")
  else()
    unset(ENV{ASAN_OPTIONS})
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${VM_SUITES_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  # A suite line starts in the first column and its first word ends with a full stop; the tests
  # under it are indented. Anything after the first word is a type or value comment.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(test "${VM_SUITES_NAME}.${suite}")
      string(APPEND content
        "add_test([==[${test}]==] [==[${VM_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${VM_SUITES_DIR}]==]"
        " LABELS [==[${VM_SUITES_LABEL}]==] TIMEOUT ${VM_SUITES_TIMEOUT} RUN_SERIAL ${VM_SUITES_SERIAL})\n")
    endif()
  endforeach()
  file(WRITE "${VM_SUITES_FILE}" "${content}")
endif()
include("${VM_SUITES_FILE}")
