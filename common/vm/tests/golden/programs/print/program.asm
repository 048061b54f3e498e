; PRINT of each type: default forms, digits and decimals, hexadecimal and binary, strings with
; a format, characters, and a C format of each type as the one item 0x44 stands for (a float's
; with its precision 0 above it).
.globals 0
.const pi 3.14159
.const two 2
.const five 5
.const minus -42
.const hello "Hello" 8
.const format "<%-7s|%%>"
.const letter 65
.const ff 255
.const zero 0
.const hexform "%x"
.const floatform "[%8.3f]"
.const charform "<%c>"
  pushc pi
  print.f 0x01        ; %.4f
  pushc pi
  pushc two
  pushc two
  print.f 0x05        ; digits 2, decimals 2: " 3.14"
  pushc pi
  print.f 0x19        ; exponent form
  pushc minus
  print.i 0x01
  pushc minus
  pushc five
  print.i 0x05        ; width 5 + 1 for the sign
  pushc minus
  print.i 0x09        ; hexadecimal
  pushc five
  print.i 0x11        ; binary
  pushca hello
  print.s 0x02        ; then a tab
  pushca hello
  pushs.c format
  print.s 0x41
  pushc letter
  print.c 0x01
  pushc ff
  pushs.c hexform
  print.i 0x45        ; "ff"
  pushc pi
  pushs.c floatform
  pushc zero
  print.f 0x45        ; "[   3.142]"
  pushca hello
  pushs.c format
  print.s 0x45
  pushc letter
  pushs.c charform
  print.c 0x45        ; "<A>"
  term 5
  stop 0
