T1 M6 (rough)
G0 X1
M2
