; Two tasks at INPUT: one context at a time owns the terminal input, and the other waits, its
; prompt not yet printed, until that entry ends.
.globals 3
.const first "A? "
.const second "B? "
.const one 1
.task
  run 1
  pushca first
  pushga 0
  input.i 0
done:
  yield
  pushg 2             ; until the other task has its entry
  jf done
  stop 0
.task
  pushca second
  pushga 1
  input.i 0
  pushga 2
  pushc one
  store
  stop 1
