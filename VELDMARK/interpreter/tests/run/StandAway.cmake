# Leaves the copy of the demonstration mill (in ${WORK}/machine) standing at machine X 3, as its
# state file keeps it after a run or a jog there: the control starts where the file says.
set(state ${WORK}/machine/TestCtl.ini)
file(READ ${state} settings)
string(REPLACE "[Axis0]\n" "[Axis0]\nPos=3\n" settings "${settings}")
file(WRITE ${state} "${settings}")
