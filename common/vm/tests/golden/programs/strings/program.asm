; String values, functions, ordering and conversions.
.globals 12
.const abcd "ABCD"
.const abcde "ABCDE"
.const bin "0101"
.const hex "0x1F"
.const based "16#FF"
.const find "CD"
.const one 1
.const two 2
.const x 1.5
.const space 32
  pushga 0
  pushs.c abcd
  pushs.c abcde
  slt                 ; "ABCD" < "ABCDE": only the words both fill count, so false
  store
  pushga 1
  pushs.c abcd
  pushs.c abcde
  sle                 ; true
  store
  pushga 2
  pushs.c bin
  val.i
  store
  pushga 3
  pushs.c hex
  val.i
  store
  pushga 4
  pushs.c based
  val.i
  store
  pushga 5
  pushc one
  pushs.c abcde
  pushs.c find
  instr               ; 3
  store
  pushga 6
  pushs.c abcde
  len
  store
  pushs.c abcde
  pushc two
  pushc two
  mid                 ; "BC"
  pushs.c abcd
  pushc one
  right               ; "D"
  concat
  pushc space
  appendc
  pushc x
  str.f               ; "1.5"
  concat
  stemp               ; as a string variable on the stack
  print.s 0x01
  pushga 7
  pushs.c abcd
  asc
  store
  stop 0
