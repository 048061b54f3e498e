(Probing and tool-height measurement on the card's mill: tool 1's tip meets the sensor at program X3 Y-2 Z0.5)
G90 G20
T1 M6
(a probing move onto the sensor from 0.2 above it, then a digitised point and its release)
G0 X3 Y-2 Z0.7
G31.1 X3 Z0.3 F10
G0 Z0.7
G31.1 X3 Z0.3 F10 Q1
G0 Z0.7
(from there: tool 1 measured, its length stored and the tool back where it began)
(then measured again and checked against the stored length)
G37
G37 R0.02
(the tip at the work offset's Z: machine Z -3 plus the measured length, about 2)
G0 X0 Y0 Z0
M30
