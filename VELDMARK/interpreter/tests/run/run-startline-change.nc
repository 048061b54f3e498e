(Run from Line past a tool change: the lines before the start move X, Y and Z)
G20 G90
G0 X-1.5 Y3.5
T2 M6
G0 X-1.2 Y3.2
G1 Z1.9 F50
G1 X-1.5 Y3.4
G0 Z2.2
M30
