; A float beyond 2^31 converted to an integer: 3104, and without an error handler a fatal stop.
.globals 1
.const big 3.0e9
.line 7
  pushga 0
  pushc big
  store.fi
  stop 0
