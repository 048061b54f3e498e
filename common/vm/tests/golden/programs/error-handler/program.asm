; A program with an error handler and the error registers: a division by zero goes to the
; handler, which prints the error code and line, and the program goes on after the instruction.
.globals 2
.flags 0x80
.event 1 onerror
.priority 1
.const zero 0
.const one 1
.line 3
  pushga 0
  pushc one
  pushc zero
  idiv.ii
  store
.line 4
  pushga 1
  pushc one
  store
  stop 0
onerror:
.line 10
  item 0
  print.i 0x01
  item 1
  print.i 0x01
  ret
