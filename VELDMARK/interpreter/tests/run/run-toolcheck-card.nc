(Tool 1, stored at 0.5, measured on the card's tool-height sensor and checked against that)
G90 G20
T1 M6
G0 X0 Y0 Z1.2
G37 R0.02
M30
