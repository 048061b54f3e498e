# veld-nc tells the card's driver where the machine file puts the tool-height sensor: run on a copy
# of the card's demonstration mill, the driver it registers serves the machine with a sensor at the
# depth of the tool library's HeightSensorPosition below Z's home, in Z's encoder counts (Z -2 in at
# 4000 steps per inch: 8000 counts), and a machine whose sensor position is not a place (two
# numbers) without one, as the tool library then has no sensor.
#   -DDRIVER=veld-nc -DMACHINE=the card's demonstration mill -DWORK=scratch folder
foreach(case sensor incomplete)
  set(work ${WORK}/${case})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/appdata ${work}/tmp ${work}/hkcu ${work}/hklm ${work}/config)
  execute_process(COMMAND mktemp -d /tmp/veldnc-XXXXXX OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(COPY ${MACHINE}/ DESTINATION ${work}/machine)
  set(place 5,-6,-2)
  if(case STREQUAL "incomplete")
    set(place 5,-6)
  endif()
  file(READ ${work}/machine/QRZTools.INI library)
  string(REPLACE "[Tools]\nShaftHeight=1\n" "[Tools]\nShaftHeight=1\nHeightSensorPosition=${place}\n" library
                 "${library}")
  file(WRITE ${work}/machine/QRZTools.INI "${library}")
  file(WRITE ${work}/m30.nc "M30\n")
  # The limit bounds a veld-nc that hangs. The run is a whole start of the card's road in fresh
  # folders (every component registered, the driver and its firmware started, the controller
  # started and its support program downloaded) and waits on nothing but the processor: some 9 s
  # of it in the sanitized build, so a machine starved thirteen times over takes 120 s. It is the
  # limit of every other run of veld-nc on the card (RunTool.cmake), whose starts are the same.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELD_COMMON_APPDATA=${work}/appdata VELD_TEMP_DIR=${work}/tmp
            VELD_RUNTIME_DIR=${runtime} VELD_HKCU_DIR=${work}/hkcu VELD_HKLM_DIR=${work}/hklm
            VELD_USER_CONFIG_DIR=${work}/config
            ${DRIVER} verify ${work}/machine ${work}/m30.nc
    OUTPUT_VARIABLE output RESULT_VARIABLE rc TIMEOUT 240)
  file(REMOVE_RECURSE ${runtime})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${case}: veld-nc verify ended with ${rc}:\n${output}")
  endif()
  file(GLOB_RECURSE hives ${work}/hklm/*)
  set(command "")
  foreach(hive ${hives})
    file(STRINGS ${hive} lines REGEX "TAVRIXPCI.*--simvanta")
    string(APPEND command "${lines}")
  endforeach()
  if(command STREQUAL "")
    message(FATAL_ERROR "${case}: no registered card driver in ${work}/hklm")
  endif()
  if(case STREQUAL "sensor" AND NOT command MATCHES "--simvanta 0 --tool-sensor 8000\"")
    message(FATAL_ERROR "${case}: the driver is not told the sensor's place: ${command}")
  endif()
  if(case STREQUAL "incomplete" AND command MATCHES "--tool-sensor")
    message(FATAL_ERROR "${case}: the driver is given a sensor the machine has not got: ${command}")
  endif()
endforeach()
