M70 (Hello operator)
G0 X0.1
M0
G0 X0.2
M30
