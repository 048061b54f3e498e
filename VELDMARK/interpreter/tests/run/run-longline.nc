G90 G0 X0.1
G0 X0.2                                                                                                                                  Y0.3
M30
