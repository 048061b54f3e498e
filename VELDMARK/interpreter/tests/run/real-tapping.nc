(Rigid tapping needs the servo spindle: refused on a machine without one)
G90 G20
G84.2 X1 Z-0.5 R0.1 F0.05
M30
