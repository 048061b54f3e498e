# Gives the copy of the card's demonstration mill (in ${WORK}/machine) a touch probe and a
# tool-height sensor: the sensor at X 5, Y -6, Z -2 of the machine, which the machine behind the
# card then has (veld-nc tells the card's driver), its contact on the card's fifth input as the
# probe input (logical input 118), the probe and sensor options (0x20, 0x100 beside the mill's
# 0x40), tool 1 with no offsets from the sensor, and the support program that latches the contact
# (card-probe/Support.vrn).
set(ini ${WORK}/machine/VELD4K.INI)
file(READ ${ini} settings)
string(REPLACE "Options=64" "Options=352" settings "${settings}")
string(REPLACE "InMap3=100 0 2 3 4" "InMap3=100 0 2 3 4\nInMap4=118 0 5" settings "${settings}")
file(WRITE ${ini} "${settings}")
set(tools ${WORK}/machine/QRZTools.INI)
file(READ ${tools} library)
string(REPLACE "[Tools]\nShaftHeight=1\n" "[Tools]\nShaftHeight=1\nHeightSensorPosition=5,-6,-2\n" library "${library}")
string(REPLACE "Height=0.5\nStation=1\n" "Height=0.5\nStation=1\nHeightSensorInfo=0,0,0,0\n" library "${library}")
file(WRITE ${tools} "${library}")
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/card-probe/Support.vrn ${WORK}/machine/Support.vrn)
