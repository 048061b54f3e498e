(Tool-height measurement on the real controller: tool 1, stored at 3.24, measures 3.25)
G90 G20
T1 M6
G37
G0 Z0
M30
