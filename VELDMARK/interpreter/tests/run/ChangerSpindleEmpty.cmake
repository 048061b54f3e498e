# Leaves the spindle of the copy of the four-station mill (in ${WORK}/machine) empty: the simulated
# changer finds no tool in it.
set(ini ${WORK}/machine/TestCtl.ini)
file(READ ${ini} settings)
string(REPLACE "ATCType=4Station\n" "ATCType=4Station\nATCSimNoToolInSpindle=1\n" settings "${settings}")
file(WRITE ${ini} "${settings}")
