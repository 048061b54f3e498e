G90 G0 X0 Y0
M160 (Type=FILE File=subfile-side.nc)
G0 Y0.2
M30
