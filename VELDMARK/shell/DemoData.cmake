# The demonstration data folder: VELDMARK's settings, the demonstration 3-axis mill of the
# simulation control (`#Demo`, control type 0) and the same mill on the second-generation card
# (`#DemoCard`, control type 4), each with its base configuration and option files, so that
# VELDMARK, VeldSetup and Tandrel all find them.
#
# Included by the build, which lays out `<build>/demo-appdata` with it, and run as a script by the
# tests, which lay out a fresh copy in their own folder:
#   cmake -DVELD_SOURCE_DIR=<sources> -DVELD_DEMO_DEST=<folder> -P VELDMARK/shell/DemoData.cmake
# A folder laid out before gets what it lacks; files the programs wrote into it are kept.

function(veld_lay_out_demo_data source dest)
  set(shipped "${source}/VELDMARK/shell/demo")
  set(data "${dest}/Dravik/VELDMARK")
  if(NOT EXISTS "${data}/Controls.ini")
    file(COPY "${shipped}/" DESTINATION "${dest}")
    file(COPY "${source}/samples/machines/DemoMill3/" DESTINATION "${data}/#Demo")
  endif()
  # The options of both mills (their base configuration, under the name every control type
  # reads it by, the generated configuration and the option files), added to a folder laid out
  # before they existed.
  file(GLOB options "${shipped}/Dravik/VELDMARK/#Demo/*.mop" "${shipped}/Dravik/VELDMARK/#Demo/*.bmc"
       "${shipped}/Dravik/VELDMARK/#Demo/*.cfg")
  if(NOT EXISTS "${data}/#Demo/Veld4k.bmc")
    file(COPY ${options} DESTINATION "${data}/#Demo")
  endif()
  set(card "${data}/#DemoCard")
  if(NOT EXISTS "${card}")
    file(COPY "${source}/samples/machines/DemoMill3Card/" DESTINATION "${card}")
  endif()
  # Its tool library, added to a folder laid out before the mill had one.
  if(NOT EXISTS "${card}/QRZTools.INI")
    file(COPY "${source}/samples/machines/DemoMill3Card/QRZTools.INI" DESTINATION "${card}")
  endif()
  # The card mill has the same options as the simulation's (the option files set nothing that
  # differs between the controls).
  if(NOT EXISTS "${card}/Veld4k.bmc")
    file(COPY ${options} DESTINATION "${card}")
  endif()
  file(READ "${data}/Controls.ini" controls)
  if(NOT controls MATCHES "\\[DefaultType4\\]")
    file(APPEND "${data}/Controls.ini" "[DefaultType4]\nPath=.\\#DemoCard\\\n")
  endif()
  # The installation's log mask: every category but the controller-call trace (one line a call,
  # hundreds a second on a card) and the fault file's two; added to a folder laid out before.
  file(READ "${data}/VELDMARK.ini" settings)
  if(NOT settings MATCHES "\\[Log\\]")
    file(APPEND "${data}/VELDMARK.ini" "[Log]\nLogToLogMask=-786441\n")
  endif()
  # The solid verify engine's project template.
  if(NOT EXISTS "${data}/TESTPREV.PR1")
    file(COPY "${source}/outside/solidpreview/data/TESTPREV.PR1" DESTINATION "${data}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND VELD_DEMO_DEST)
  veld_lay_out_demo_data("${VELD_SOURCE_DIR}" "${VELD_DEMO_DEST}")
endif()
