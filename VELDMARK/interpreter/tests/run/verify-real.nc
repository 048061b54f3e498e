(A verify on the real controller sends no move)
G90 G20
G1 X1 Y1 F10
G0 Z1
M30
