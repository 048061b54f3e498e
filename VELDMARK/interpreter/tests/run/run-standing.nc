(From where the machine stands: 1 in to program X2)
G20 G90
G0 X1
G0 X2
M30
