(Feed moves, then a long lone rapid at the program's end: the run ends with the axes standing on its end point, to the count)
G20 G90
G1 X0.1 Y-0.2 F60
G0 X2.5 Y-1.5
M30
