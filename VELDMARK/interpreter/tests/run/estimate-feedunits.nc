(A feed given on the line that switches the units is in the new units)
G20 G17 G90
G0 X0 Y0 Z0
G21 G1 X25.4 F254
G20 G1 X2 F10
M30
