; A width at the top of the integers, as a damaged image may give it, for a negative value: the
; field is clipped to the print buffer and the clip raised, with no overflow in the width's sum.
.const minusseven -7
.const max 2147483647
.line 2
  pushc minusseven
  pushc max
  print.i 0x04
  stop 0
