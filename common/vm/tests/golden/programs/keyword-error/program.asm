; A keyword call answered 66: the error is deferred, raised on the next execution with the
; keyword as its extra value, and without an error handler it stops the program.
.globals 1
.const seven 7
.line 12
  pushc seven
  kw 1001
  word 0x00010000
  stop 0
