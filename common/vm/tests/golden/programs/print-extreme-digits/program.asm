; Digits at the bottom of the integers (a signed field of 1 - digits characters), as a damaged
; image may give them: the field is clipped to the print buffer and the clip raised, with no
; overflow in the width.
.const seven 7
.const min -2147483648
.line 3
  pushc seven
  pushc min
  print.i 0x04
  stop 0
