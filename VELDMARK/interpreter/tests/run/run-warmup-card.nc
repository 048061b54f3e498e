(A cold 45K spindle switched on at 8000 rpm on the card's demonstration mill: the operator is asked)
(to warm it first, and the default answer warms it)
G20 G90
M3 S8000
G4 P0.5
M5
M30
