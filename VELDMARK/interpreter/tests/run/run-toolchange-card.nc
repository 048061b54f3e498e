(A tool change on the card's demonstration mill: tool 2 from its station into the empty spindle)
G20 G90
T2 M6
G0 X0.1 Y0.2
M30
