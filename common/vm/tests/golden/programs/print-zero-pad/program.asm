; With the program's zero-pad flag, widths fill with zeros after the sign.
.globals 0
.flags 0x04
.const pi 3.14159
.const minuspi -3.14159
.const two 2
.const minustwo -2
.const minus -42
.const five 5
  pushc pi
  pushc two
  pushc two
  print.f 0x05        ; "03.14"
  pushc minuspi
  pushc two
  pushc two
  print.f 0x05        ; "-03.14"
  pushc pi
  pushc minustwo
  pushc two
  print.f 0x05        ; sign forced: "+03.14"
  pushc minus
  pushc five
  print.i 0x05
  stop 0
