(A move the controller refuses on the real controller: the run stops at its line with the controller's text)
G90 G20
G1 X1 F10
G1 X2 Y1
G1 X0 Y0
M30
