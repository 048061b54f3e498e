G1 X1 Q B2 Y2
G7 X[1+] Z
G1 $X1 E5
G54.1 G[54.1]
M13.5
X1 (comment B9 with # and words)
