(Reference check on the real controller: Y stopped 0.02 from where it was referenced)
G90 G20
G27 L0.01
M30
