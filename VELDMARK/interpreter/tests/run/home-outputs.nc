(Outputs the card's demonstration mill has not got, flood coolant and output 1: each is told once)
G20 G90
M8
M62
G0 X0.1
M9
M8
M30
