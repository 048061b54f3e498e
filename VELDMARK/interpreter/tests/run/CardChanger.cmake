# Gives the copy of the card's demonstration mill (in ${WORK}/machine) the tool changer of a
# demonstration mill of the simulation control: -DCHANGER=4Station or XTSim, with that machine's
# changer settings (-DCHANGER_SETTINGS=its ATC.CFG).
# -DWIRED=INPUTS: the four-station changer's air pressure switch (logical input 123) and its
# tool-in-position sensor (110) are wired to the card's "ready" line, which reads on.
# -DWIRED=ON: besides, its station outputs (logical 96 to 99) and its drawbar (100) are the card's
# outputs 1 to 5, and its tool-in-spindle sensor (111) and air pressure input (4) read the "ready"
# line too, so that a change finds the tool it clamped.
set(ini ${WORK}/machine/VELD4K.INI)
file(READ ${ini} settings)
string(REPLACE "EnableATC=0" "EnableATC=1\nATCType=${CHANGER}" settings "${settings}")
set(inputs OFF)
if(WIRED STREQUAL "ON" OR WIRED STREQUAL "INPUTS")
  set(inputs ON)
endif()
if(inputs)
  string(REPLACE "InMap3=100 0 2 3 4" "InMap3=100 0 2 3 4\nInMap4=123 0 1\nInMap5=110 0 1" settings "${settings}")
endif()
if(WIRED STREQUAL "ON")
  string(REPLACE "OutMap0=104 0 353" "OutMap0=104 0 353\nOutMap1=96 0 1 2 3 4 5"
         settings "${settings}")
  string(REPLACE "InMap5=110 0 1" "InMap5=110 0 1\nInMap6=111 0 1\nInMap7=4 0 1" settings "${settings}")
endif()
file(WRITE ${ini} "${settings}")
file(COPY_FILE ${CHANGER_SETTINGS} ${WORK}/machine/ATC.CFG)
