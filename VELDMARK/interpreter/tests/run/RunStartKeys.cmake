# Writes ${OUT} and sets the run-start keys in the machine copy: arcs cut every 30 degrees, G43/G44
# applying no offset (tool-offset register 1 holds 0.5), a return distance and a part radius.
set(ini ${WORK}/machine/TestCtl.ini)
file(READ ${ini} text)
string(REPLACE "[Settings]\n" "[Settings]\nArcResolution=30\nG43NoOffset=1\nReturnDistance=-0.2\nPartRadius=1.5\n" text "${text}")
string(APPEND text "\n[Offsets]\nOffset1=0.5\n")
file(WRITE ${ini} "${text}")
file(WRITE ${OUT} "G20 G90 G17 G94\nG0 X0.5 Y-0.5 Z0\nG43 H1\nG1 X1 F30\nG2 X2 Y-1.5 I0 J-1\nG49\nM30\n")
