G0 X1
G0 X3 (a comment that runs on past the limit of one hundred and twenty-seven characters of a program line: what lies past the limit is dropped)
G0 X2                                                                                                                                  Y3
G0 X4
