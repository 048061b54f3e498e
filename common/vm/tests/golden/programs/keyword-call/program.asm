; A keyword call that reads a result (keyword 1000 answers its argument doubled).
.globals 1
.const seven 7
  pushga 0
  pushc seven
  kw 1000
  word 0x00014000
  store
  stop 0
