# Gives the copy of the card's demonstration mill (in ${WORK}/machine) a 45K spindle on the
# controller's analogue output, cold, that is warm after 2 s at 3000 rpm or more, and is held to
# 5000 rpm while cold.
set(ini ${WORK}/machine/VELD4K.INI)
file(READ ${ini} settings)
string(REPLACE "[Spindle]\nSpeed=0\n"
               "[Spindle]\nSpeed=0\nTechnology=2\nMinWarmingSpeed=3000\nMaxSafeColdSpeed=5000\nRequiredWarmupTime(sec)=2\n"
               settings "${settings}")
file(WRITE ${ini} "${settings}")
