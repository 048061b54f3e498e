(A spindle speed and a programmed pause between two moves on the real controller)
G90 G20
S1200
G1 X1 F10
M0
G1 X0
M30
