(File sub-programs whose last lines end in every way: each returns, and the program goes on)
G20 G90 G0 X0 Y0 Z0
M160 (Type=FILE File=subfile-ends-lf.nc)
G0 Z0.1
M160 (Type=FILE File=subfile-ends-none.nc)
G0 Z0.2
M160 (Type=FILE File=subfile-ends-cr.nc)
G0 Z0.3
M160 (Type=FILE File=subfile-ends-crnone.nc)
G0 Z0.4
M160 (Type=FILE File=subfile-ends-empty.nc)
G0 Z0.5
G0 X3
M30
