(Changes begun with the head at machine Z -1, -0.5, -2.5 and 0: the first two within the new tool's length)
G20 G90
G0 X1 Y-1 Z2.0
T3 M6
G0 X2 Y-2 Z1.25
T2 M6
G0 X1 Y-2 Z-0.25
T1 M6
G0 X2 Y-1 Z2.5
T3 M6
G0 X1 Y-1
M30
