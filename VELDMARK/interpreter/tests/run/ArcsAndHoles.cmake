# Writes ${OUT}: 2,000 arcs cut as segments and 2,000 drilled holes, each run by a generator, so
# many more than the 512 blocks of the pool; all of them tiny, so that a run in real time takes
# seconds.
set(text "(2000 ARCS AND 2000 DRILLED HOLES)\nG20 G90 G17 G94 M121\nG0 X1 Y-1 Z-1\nF100\nG91\n")
foreach(i RANGE 1 1000)
  string(APPEND text "G2 X0.002 Y0 I0.001 J0 L180\nG3 X-0.002 Y0 I-0.001 J0 L180\n")
endforeach()
string(APPEND text "G90 G99 G81 X1.001 Z-1.002 R-0.999\n")
foreach(i RANGE 1 999)
  string(APPEND text "X1\nX1.001\n")
endforeach()
string(APPEND text "X1\nG80\nM30\n")
file(WRITE ${OUT} "${text}")
