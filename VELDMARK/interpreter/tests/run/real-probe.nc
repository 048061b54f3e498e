(Probing on the real controller: a point that touches, then a digitised point and its release)
G90 G20
G31.1 X1 Z-1 F5
G0 Z1
G31.1 X2 Z-1 Q1
G0 Z1
M30
