(Arcs on the real controller: clockwise, then counter-clockwise with a helix)
G90 G20 G17
G1 X1 F10
G2 X2 Y1 I0 J1
G3 X1 Y2 Z-0.1 I-1 J0
M30
