M20
n5 g00   x1
g01x1