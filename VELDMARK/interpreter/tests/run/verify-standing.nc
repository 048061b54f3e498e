(One inch on from where the machine stands)
G20 G91
G0 X1
M30
