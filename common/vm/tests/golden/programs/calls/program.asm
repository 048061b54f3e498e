; A function call: frame, argument, locals, a returned value; then recursion depth back to 0.
.globals 2
.const five 5
  pushga 0
  frame
  pushc five
  call 1
  word square
  store
  stop 0
square:
  locals 1
  pushla 0
  storea          ; the argument into local 0
  pushla 0
  pushl 0
  pushl 0
  mul.ii
  store
  retv
