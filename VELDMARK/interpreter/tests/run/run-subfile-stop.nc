G20 G90
G0 X0.1
M160 (Type=FILE File=subfile-stop-side.nc)
G0 X1
M30
