(Lines on the real controller: a corner that stops, a collinear move that blends, a rapid)
G90 G20
G1 X1 F10
X2
X2 Y1
G0 Z0.5
G1 X0 Y0 F20
M30
