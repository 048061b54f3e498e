# The interpreter's side of a run on the core's run thread.
target_sources(veld_interpreter PRIVATE src/produce/NcRunSteps.cpp)
target_link_libraries(veld_interpreter PUBLIC veld_run)

# The test driver's runs on the demonstration machine of the simulation control: each case is a
# program in tests/run whose name starts with the mode, and the output it gives.
if(VM_BUILD_TESTS)
  set(_veld_run_cases estimate-dwell verify-demo verify-pcode run-small run-messages
      run-subprogram run-softlimit run-overflow run-longline run-subfile verify-bigarc
      verify-column run-dupsub run-g92 estimate-feedunits estimate-setdata estimate-subfile
      estimate-subfile-missing estimate-repeat run-crlines run-nulline run-negdwell run-subfile-nul
      run-subfile-cr estimate-g40 run-subfile-stop verify-dwell)
  # (verify-dwell: a verify passes a dwell of 1000 s at once, well inside the case's time-out.)
  # One run of veld-nc on a machine folder of tests/run's PROGRAM.nc, compared with CASE.out;
  # further arguments are more definitions of RunTool.cmake.
  function(veld_nc_program_case case machine program mode options)
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=${mode} "-DOPTIONS=${options}"
              -DMACHINE=${machine} ${ARGN}
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${program}.nc
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endfunction()
  # One run of veld-nc of CASE.nc on the demonstration mill (or the machine folder given after the
  # options), compared with its expected output.
  function(veld_nc_run_case case mode options)
    set(machine ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3)
    if(ARGC GREATER 3)
      set(machine ${ARGV3})
    endif()
    veld_nc_program_case(${case} ${machine} ${case} ${mode} "${options}")
  endfunction()
  foreach(case ${_veld_run_cases})
    string(REGEX MATCH "^[a-z]+" mode ${case})
    veld_nc_run_case(${case} ${mode} "")
  endforeach()
  # The demonstration mill standing at machine X 3 (its state file's position, StandAway.cmake):
  # an estimate, a verify run and a run start from there, and the estimate is the distance the
  # run then travels.
  foreach(case estimate-standing verify-standing run-standing run-standing-g91)
    string(REGEX MATCH "^[a-z]+" mode ${case})
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=${mode} -DOPTIONS=--blocks
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3
              -DMACHINE_EDIT=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/StandAway.cmake
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.nc
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endforeach()
  # Programs refused at their line (tests/run/refused-at-line.txt) run, verified and estimated on
  # each demonstration mill of the simulation control, with and without a tool changer.
  foreach(mill DemoMill3 DemoMillXT DemoMill4Station)
    add_test(NAME VeldNcRun_refused-at-line-${mill}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/${mill}
              -DTABLE=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/refused-at-line.txt
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/refused-at-line.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-refused-at-line-${mill}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/EveryRoad.cmake)
    set_tests_properties(VeldNcRun_refused-at-line-${mill} PROPERTIES LABELS VELDMARK TIMEOUT 900)
  endforeach()
  # File sub-programs whose last lines end with a line feed, with none, with a lone carriage
  # return, with none after carriage returns and line feeds, and an empty file
  # (tests/run/subfile-ends.nc): each returns, and the program goes on to its end, in a run, a
  # verify and an estimate, on the demonstration mill of the simulation control and on that of the
  # card (whose positions are read back from the controller: 3 units of the last digit).
  foreach(mode run verify estimate)
    set(_veld_options --home)
    if(NOT mode STREQUAL "estimate")
      list(APPEND _veld_options --blocks)
    endif()
    veld_nc_program_case(${mode}-subfile-ends ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3 subfile-ends
                         ${mode} "${_veld_options}")
    add_test(NAME VeldNcRun_${mode}-subfile-ends-card
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=${mode} "-DOPTIONS=${_veld_options}"
              -DPOSITION_TOLERANCE=3 -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/subfile-ends.nc
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${mode}-subfile-ends-card.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${mode}-subfile-ends-card -DSHORT_RUNTIME=ON
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${mode}-subfile-ends-card PROPERTIES LABELS VELDMARK)
  endforeach()
  # An M6 that names no tool on the four-station mill (tests/run/refused-at-line-4station.txt).
  add_test(NAME VeldNcRun_refused-at-line-4station
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
            -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill4Station
            -DTABLE=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/refused-at-line-4station.txt
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/refused-at-line-4station.out
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-refused-at-line-4station
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/EveryRoad.cmake)
  set_tests_properties(VeldNcRun_refused-at-line-4station PROPERTIES LABELS VELDMARK TIMEOUT 900)
  # A start at the fifth line after Home, away from where the lines before it leave the program:
  # the operator reads the whole message about the move to the line's position.
  veld_nc_run_case(run-startline-away run "--home;--start-line;5")
  # Block Delete switched on: the lines starting with '/' make no blocks.
  veld_nc_run_case(run-blockdelete run "--block-delete;--blocks")
  # A skip move on an input the machine has not got (G31 watches input 32 by default) does not
  # move, and the next move starts where the machine stands; the operator is told why.
  veld_nc_run_case(run-skip-noinput run "--blocks")
  # A wait for an input (M66 on the second line) that never ends, stopped by the operator while
  # the interpreter has read the program to its end: the run stops at the wait's line, where the
  # machine is, not at the last line read.
  veld_nc_run_case(run-wait-stop run "--home")
  # The estimate leaves those skip moves out as the run does, and counts the distance the run
  # travels (2.1 + 4.5 + 0.2 in), the next moves starting where the machine stands.
  veld_nc_run_case(estimate-skip-noinput estimate "--blocks")
  # The machines with a tool changer run once the operator has confirmed the changer's
  # configuration (and the XT changer's safe state), and change a tool (T2 M6) as the operator at
  # the machine answers the changer (the four-station changer's reference tool taken out); a
  # run's error is its status text, not the changer's message box shown before it. The move
  # after the change (G0 Z-0.5) ends at machine Z -2.75 on both: tool 2's length (0.75) is in
  # force after the change. On the simulation control the XT changer changes tools by hand (its
  # own sequence needs the real controller) and nothing sets its tool-clamped input, so at the
  # end of the run the changer finds the spindle empty: the control then takes no tool, and the
  # program Z reads from the work offset alone (0.25, where the four-station mill reads -0.5).
  veld_nc_run_case(run-atc4station run "--home;--atc-configured;--atc-continue"
                   ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill4Station)
  veld_nc_run_case(run-atcxt run "--home;--atc-configured;--atc-safe;--atc-continue"
                   ${PROJECT_SOURCE_DIR}/samples/machines/DemoMillXT)
  veld_nc_run_case(run-atc-error run "--home;--atc-configured"
                   ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill4Station)
  # Tool changes begun with the head at several heights, among them within the new tool's length
  # below the changers' height (machine Z 0): the first move of each change lifts the head from
  # where it stands, and it travels between the work and a station only at Z 0. With the
  # reference tool in the spindle at the start, and with the spindle empty
  # (ChangerSpindleEmpty.cmake); the manual changes of the XT mill and of the demonstration mill
  # beside them.
  set(_veld_heights run-atc4station-heights)
  set(_veld_machines ${PROJECT_SOURCE_DIR}/samples/machines)
  veld_nc_program_case(run-atc4station-heights ${_veld_machines}/DemoMill4Station ${_veld_heights} run
                       "--home;--atc-configured;--atc-continue;--blocks")
  veld_nc_program_case(run-atc4station-heights-empty ${_veld_machines}/DemoMill4Station ${_veld_heights} run
                       "--home;--atc-configured;--blocks"
                       -DMACHINE_EDIT=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/ChangerSpindleEmpty.cmake)
  veld_nc_program_case(run-atcxt-heights ${_veld_machines}/DemoMillXT ${_veld_heights} run
                       "--home;--atc-configured;--atc-safe;--atc-continue;--blocks")
  veld_nc_program_case(run-heights ${_veld_machines}/DemoMill3 ${_veld_heights} run "--home;--blocks")
  # Run from Line past a tool change (tests/run/run-startline-change.nc), the lines before the
  # start moving X, Y and Z: the four-station mill makes the skipped change and then goes where
  # the skipped lines left the program, and its run and verify from line 7 go on alike
  # (StartPastChange.cmake checks that on every mill, below).
  veld_nc_program_case(run-atc4station-startline ${_veld_machines}/DemoMill4Station run-startline-change run
                       "--home;--atc-configured;--atc-continue;--blocks;--start-line;7")
  veld_nc_program_case(verify-atc4station-startline ${_veld_machines}/DemoMill4Station run-startline-change verify
                       "--home;--blocks;--start-line;7")
  # The same changers on a copy of the card's demonstration mill (CardChanger.cmake), a tool
  # change over the whole road (tests/run/run-toolchange-card.nc). The four-station changer as it
  # is: the card has no air pressure switch, and the changer's wait for air is named and, with
  # nobody at the machine, stopped by veld-nc's operator after the control's 20 s (which this case
  # waits out in real time). Wired (its switch and tool-in-position sensor on the card's "ready"
  # line): the change runs to its end. The XT changer: the changer reports the reference tool in
  # the spindle, and the operator's default answer stops the run, as on the simulation control.
  # (Further arguments: more definitions of RunTool.cmake, -DPROGRAM= for another program.)
  function(veld_nc_card_changer_case case changer settings wired options)
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run "-DOPTIONS=${options}"
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
              -DMACHINE_EDIT=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/CardChanger.cmake
              -DCHANGER=${changer} -DCHANGER_SETTINGS=${settings} -DWIRED=${wired}
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-toolchange-card.nc ${ARGN}
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case} -DSHORT_RUNTIME=ON
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endfunction()
  # A cold 45K spindle on a copy of the card's demonstration mill (CardSpindle45K.cmake): the
  # program's spindle start asks the operator to warm it, and the run goes on after the warm-up.
  add_test(NAME VeldNcRun_run-warmup-card
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run -DOPTIONS=--home
            -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
            -DMACHINE_EDIT=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/CardSpindle45K.cmake
            -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-warmup-card.nc
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-warmup-card.out
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-run-warmup-card -DSHORT_RUNTIME=ON
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
  set_tests_properties(VeldNcRun_run-warmup-card PROPERTIES LABELS VELDMARK)
  # The card's driver is told where the machine file puts the tool-height sensor (each of its two
  # cases starts the card's road as veld-nc does, the driver and its controller: some 10 s each).
  add_test(NAME VeldNcTool_card_tool_sensor
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
            -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/card-tool-sensor
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/CardToolSensor.cmake)
  set_tests_properties(VeldNcTool_card_tool_sensor PROPERTIES LABELS VELDMARK)
  # Probing and tool-height measurement on a copy of the card's demonstration mill given a touch
  # probe and a tool-height sensor (CardProbe.cmake): its support program latches the sensor's
  # contact, as the probing sequences expect of it. The captured place lies between the contact
  # and where the stop input's stop ends (up to 0.0133 in below it at the plunge feed), so the
  # machine's end position is compared within that (67 units of its last digit either side of the
  # middle). After a probing move and a digitised point, a measurement started over the sensor
  # takes the tool back up, and a second one checked against the stored length within 0.02 in runs
  # to its end; a check against the library's length stops with the check's message. Each case
  # homes the card's machine and moves it in real time (some 25 s each).
  foreach(case run-probe-card run-toolcheck-card)
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run -DOPTIONS=--home
              -DPOSITION_TOLERANCE=67
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
              -DMACHINE_EDIT=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/CardProbe.cmake
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.nc
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case} -DSHORT_RUNTIME=ON
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endforeach()
  set(_veld_4station ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill4Station/ATC.CFG)
  veld_nc_card_changer_case(run-atc4station-card 4Station ${_veld_4station} OFF "--home;--atc-configured")
  # Wired, the tool-in-spindle input reads on: the operator takes the reference tool out by hand
  # first, and the change ends with tool 2 in the spindle, its length in force (program Z 2.25 at
  # machine Z 0) and the tool kept in the machine's state.
  veld_nc_card_changer_case(run-atc4station-wired-card 4Station ${_veld_4station} ON
                            "--home;--atc-configured;--atc-continue"
                            -DSTATE_FILE=VELD4K.INI "-DSTATE_KEYS=Current Tool\;Tool Stations")
  # Changes begun with the head at several heights (tests/run/run-atc4station-heights.nc, as on
  # the simulation control below), with the blocks.
  veld_nc_card_changer_case(run-atc4station-heights-card 4Station ${_veld_4station} ON
                            "--home;--atc-configured;--atc-continue;--blocks"
                            -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-atc4station-heights.nc)
  # A tool the library has not got, named before its M6, stops the run at the T line, before the
  # move between them.
  veld_nc_card_changer_case(run-atc4station-tword-card 4Station ${_veld_4station} ON "--home;--atc-configured"
                            -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-tword-card.nc)
  # Its inputs wired but none of its outputs on the machine: the change cannot have been made, and
  # the run stops at it with the output named.
  veld_nc_card_changer_case(run-atc4station-nooutputs-card 4Station ${_veld_4station} INPUTS "--home;--atc-configured")
  # Run from Line past a tool change, on each mill with a changer and on the demonstration mill:
  # the run from each start line goes on as the verify from that line draws and ends where the
  # run from line 1 ends (StartPastChange.cmake). The card's mill runs in real time (some 2 min).
  function(veld_nc_start_past_change name machine options)
    add_test(NAME VeldNcTool_start_past_change_${name}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMACHINE=${machine}
              "-DMODE_OPTIONS=${options}" "-DSTARTS=6;7"
              -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-startline-change.nc
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/start-past-change-${name} ${ARGN}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/StartPastChange.cmake)
    set_tests_properties(VeldNcTool_start_past_change_${name} PROPERTIES LABELS VELDMARK TIMEOUT 600)
  endfunction()
  # Registers the tests of a function (name, machine folder, options, further definitions) on each
  # mill with a changer (the four-station changer on both controls, the XT) and on the
  # demonstration mill.
  function(veld_nc_on_changer_mills fn)
    cmake_language(CALL ${fn} 4station ${_veld_machines}/DemoMill4Station "--atc-configured;--atc-continue")
    cmake_language(CALL ${fn} xt ${_veld_machines}/DemoMillXT "--atc-configured;--atc-safe;--atc-continue")
    cmake_language(CALL ${fn} demomill ${_veld_machines}/DemoMill3 "")
    cmake_language(CALL ${fn} 4station_card ${_veld_machines}/DemoMill3Card "--atc-configured;--atc-continue"
                   -DMACHINE_EDIT=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/CardChanger.cmake
                   -DCHANGER=4Station -DCHANGER_SETTINGS=${_veld_4station} -DWIRED=ON -DSHORT_RUNTIME=ON)
  endfunction()
  veld_nc_on_changer_mills(veld_nc_start_past_change)
  # Run from Line past changes, the program standing below the changers' height before and after
  # them, in G90 and G91 (tests/run/start-past-changes.txt, StartPastChanges.cmake): every move
  # from the start line on lies where the run from line 1 puts it, on a fresh machine and right
  # after the run from line 1 in the same session, and the verify from the line draws those moves.
  # One test a program of the table on each mill (the card's in real time: under a minute a program).
  set(_veld_start_table ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/start-past-changes.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_veld_start_table})
  file(STRINGS ${_veld_start_table} _veld_start_rows REGEX "^[^#]")
  list(LENGTH _veld_start_rows _veld_start_row_count)
  function(veld_nc_start_past_changes name machine options)
    foreach(row RANGE 1 ${_veld_start_row_count})
      add_test(NAME VeldNcTool_start_past_changes_${name}_${row}
        COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMACHINE=${machine}
                "-DMODE_OPTIONS=${options}" -DROW=${row}
                -DTABLE=${_veld_start_table}
                -DWORK=${CMAKE_CURRENT_BINARY_DIR}/start-past-changes-${name}-${row} ${ARGN}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/StartPastChanges.cmake)
      set_tests_properties(VeldNcTool_start_past_changes_${name}_${row} PROPERTIES LABELS VELDMARK TIMEOUT 600)
    endforeach()
  endfunction()
  veld_nc_on_changer_mills(veld_nc_start_past_changes)
  veld_nc_card_changer_case(run-atcxt-card XTSim ${PROJECT_SOURCE_DIR}/samples/machines/DemoMillXT/ATC.CFG OFF
                            "--home;--atc-configured;--atc-safe")
  # Runs on the real controller of the fixture mill, against the recording controller with its
  # move buffer: the blocks the core took and the commands the controller was sent.
  set(_veld_real_machine ${PROJECT_SOURCE_DIR}/VELDMARK/realctl/tests/fixtures/machine)
  set(_veld_real_answers ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-controller.txt)
  # (real-tool-unknown: a tool change on a machine without a tool library stops at the tool word
  # and gives every block back.)
  # (real-spindle-wait: the fixture never permits its outputs, so its spindle never comes to
  # speed; the run is stopped with the wait named.)
  foreach(case real-lines real-arcs real-pause real-tapping real-tool-unknown real-spindle-wait)
    veld_nc_run_case(${case} run "--blocks;--controller;${_veld_real_answers}" ${_veld_real_machine})
  endforeach()
  # The real controller's sequences whose controller answers more: home switch positions, a probe;
  # and a move the controller refuses, which stops the run at its line with the controller's text.
  foreach(case real-reference real-probe real-refused)
    veld_nc_run_case(${case} run "--blocks;--controller;${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.txt"
                     ${_veld_real_machine})
  endforeach()
  # A manual tool change on the real controller with the tool library of the demonstration mill.
  add_test(NAME VeldNcRun_real-toolchange
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run
            "-DOPTIONS=--blocks;--controller;${_veld_real_answers}" -DMACHINE=${_veld_real_machine}
            -DTOOLS=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3/QRZTools.INI
            -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-toolchange.nc
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-toolchange.out
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-real-toolchange
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
  set_tests_properties(VeldNcRun_real-toolchange PROPERTIES LABELS VELDMARK)
  # A tool-height measurement that stores the measured length: the moves after it work from it.
  add_test(NAME VeldNcRun_real-toolheight
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run
            "-DOPTIONS=--blocks;--controller;${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-toolheight.txt"
            -DMACHINE=${_veld_real_machine}
            -DTOOLS=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-toolheight/QRZTools.INI
            -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-toolheight.nc
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/real-toolheight.out
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-real-toolheight
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
  set_tests_properties(VeldNcRun_real-toolheight PROPERTIES LABELS VELDMARK)
  veld_nc_run_case(verify-real verify "--controller;${_veld_real_answers}" ${_veld_real_machine})
  veld_nc_run_case(estimate-real estimate "--controller;${_veld_real_answers}" ${_veld_real_machine})
  # The demonstration program on the demonstration mill of the card with the simulated controller,
  # over the whole road (the controller control, the card driver's program, the simulated
  # controller), each registered in the case's private folders by veld-nc itself: verified,
  # estimated, and run without the Home command first, which the machine refuses (the runs after
  # Home are the home-*-card cases below).
  foreach(case verify-card estimate-card run-card-not-homed)
    string(REGEX REPLACE "-.*" "" mode ${case})
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=${mode}
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
              -DPROGRAM=${PROJECT_SOURCE_DIR}/samples/programs/DEMO.NC
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case} -DSHORT_RUNTIME=ON
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endforeach()
  # Programs run after the Home command on the demonstration mill of the simulation control and on
  # that of the card, over the whole road: both end on the same point (the card's read back from
  # the controller, within the mill's position tolerance, MinDist 0.00025 in, and the rounding of
  # the printed digit: 3 units of it). Each case is a program
  # (DEMO.NC, or tests/run/home-NAME.nc) and its output on each machine, home-NAME.out and
  # home-NAME-card.out.
  function(veld_nc_home_case name program machine suffix tolerance)
    set(case home-${name}${suffix})
    add_test(NAME VeldNcRun_${case}
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run -DOPTIONS=--home
              -DPOSITION_TOLERANCE=${tolerance}
              -DMACHINE=${machine} -DPROGRAM=${program}
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${case}.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${case} -DSHORT_RUNTIME=ON
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${case} PROPERTIES LABELS VELDMARK)
  endfunction()
  foreach(name demo square20 arcs drill outputs)
    set(program ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/home-${name}.nc)
    if(name STREQUAL "demo")
      set(program ${PROJECT_SOURCE_DIR}/samples/programs/DEMO.NC)
    endif()
    veld_nc_home_case(${name} ${program} ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3 "" 0)
    veld_nc_home_case(${name} ${program} ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card -card 3)
  endforeach()
  # A long rapid alone at the program's end on the card: the run ends with the axes standing on its
  # end point to the count (no tolerance), round after round. The run's end switches the drives
  # off; a move taken as done while the servo still settled past its end left the axis there.
  add_test(NAME VeldNcRun_home-lone-rapid-card
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run -DOPTIONS=--home -DROUNDS=8
            -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3Card
            -DPROGRAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/home-lone-rapid.nc
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/home-lone-rapid-card.out
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-home-lone-rapid-card -DSHORT_RUNTIME=ON
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunRepeated.cmake)
  set_tests_properties(VeldNcRun_home-lone-rapid-card PROPERTIES LABELS VELDMARK TIMEOUT 900)
  # Runs that also print the blocks the core took (the tool changers' cases among them).
  veld_nc_run_case(blocks-toolchange run --blocks)
  veld_nc_run_case(run-toolchange-longer run --blocks)
  # The run-start copy takes the machine's arc resolution and its G43/G44 option (no offset).
  add_test(NAME VeldNcRun_run-startkeys
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=run -DOPTIONS=--blocks
            -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3
            -DGENERATE=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunStartKeys.cmake
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/run-startkeys.out
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-startkeys
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
  set_tests_properties(VeldNcRun_run-startkeys PROPERTIES LABELS VELDMARK)
  # Far more arcs and drilled holes than the block pool has blocks, run, verified and estimated
  # to their end, with every block given back.
  foreach(mode run verify estimate)
    add_test(NAME VeldNcRun_${mode}-arcs-holes
      COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc> -DMODE=${mode}
              -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3
              -DGENERATE=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/ArcsAndHoles.cmake
              -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/run/${mode}-arcs-holes.out
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/run-${mode}-arcs-holes
              -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/RunTool.cmake)
    set_tests_properties(VeldNcRun_${mode}-arcs-holes PROPERTIES LABELS VELDMARK TIMEOUT 300)
  endforeach()
  # The driver itself: its usage names every mode, and "blocks" refuses a program that does not
  # end within its step limit.
  add_test(NAME VeldNcTool_usage
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
            -DCOD=${CMAKE_CURRENT_SOURCE_DIR}/data/testctl.cod
            -DREAL_MACHINE=${PROJECT_SOURCE_DIR}/VELDMARK/realctl/tests/fixtures/machine
            -DWORK_ANSWERS=${CMAKE_CURRENT_BINARY_DIR}/toolchecks-answers.txt
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/ToolChecks.cmake)
  set_tests_properties(VeldNcTool_usage PROPERTIES LABELS VELDMARK)
  # A verify run or an estimate without end shows its progress and stops on Ctrl+C.
  add_test(NAME VeldNcTool_long_check_stop
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/LongCheckStop.sh $<TARGET_FILE:veld-nc>
            ${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3 ${CMAKE_CURRENT_BINARY_DIR}/long-check-stop)
  set_tests_properties(VeldNcTool_long_check_stop PROPERTIES LABELS VELDMARK TIMEOUT 300)
  # Runs start and end as in the application: the tool state kept from run to run, Run from
  # Line, and a state file that cannot be written back.
  add_test(NAME VeldNcTool_tool_state
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
            -DMACHINE=${PROJECT_SOURCE_DIR}/samples/machines/DemoMill3
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/tool-state
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/ToolState.cmake)
  set_tests_properties(VeldNcTool_tool_state PROPERTIES LABELS VELDMARK)
  # The benchmark script of ./bench.sh keeps working.
  add_test(NAME VeldNcTool_interp_bench
    COMMAND ${CMAKE_COMMAND} -DDRIVER=$<TARGET_FILE:veld-nc>
            -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/bench/interp_bench.sh
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/InterpBenchCheck.cmake)
  set_tests_properties(VeldNcTool_interp_bench PROPERTIES LABELS VELDMARK TIMEOUT 600)
endif()
