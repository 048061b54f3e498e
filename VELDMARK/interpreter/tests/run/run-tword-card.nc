(A tool the library has not got, named before its change: refused at its own line)
G20 G90
T-1
G0 X0.1 Y0.2
M6
M30
