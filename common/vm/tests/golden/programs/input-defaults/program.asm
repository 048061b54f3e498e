; INPUT with a default shown first: an integer zero-padded to its width (a negative width asks
; for the sign), a float with its width and precision; an empty entry keeps the value.
.globals 3
.const prompt "N? "
.const fortytwo 42
.const minusseven -7
.const twohalf 2.5
.const five 5
.const minusthree -3
.const six 6
.const two 2
  pushga 0
  pushc fortytwo
  store
  pushga 1
  pushc minusseven
  store
  pushga 2
  pushc twohalf
  store
  pushca prompt
  pushga 0
  pushc five
  input.i 0x04
  pushca prompt
  pushga 1
  pushc minusthree
  input.i 0x04
  pushca prompt
  pushga 2
  pushc six
  pushc two
  input.f 0x04
  pushg 0
  print.i 0x02
  pushg 1
  print.i 0x02
  pushg 2
  print.f 0x01
  stop 0
