# Gives the copy of the card's demonstration mill (in ${WORK}/machine) the tool changer of a
# demonstration mill of the simulation control: -DCHANGER=4Station or XTSim, with that machine's
# changer settings (-DCHANGER_SETTINGS=its ATC.CFG).
# -DWIRED=ON: the four-station changer's air pressure switch (logical input 123) and its
# tool-in-position sensor (110) are wired to the card's "ready" line, which reads on.
set(ini ${WORK}/machine/VELD4K.INI)
file(READ ${ini} settings)
string(REPLACE "EnableATC=0" "EnableATC=1\nATCType=${CHANGER}" settings "${settings}")
if(WIRED)
  string(REPLACE "InMap3=100 0 2 3 4" "InMap3=100 0 2 3 4\nInMap4=123 0 1\nInMap5=110 0 1" settings "${settings}")
endif()
file(WRITE ${ini} "${settings}")
file(COPY_FILE ${CHANGER_SETTINGS} ${WORK}/machine/ATC.CFG)
