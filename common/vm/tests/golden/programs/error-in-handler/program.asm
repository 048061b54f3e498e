; An error inside the error handler, with "Error in OnError is fatal" (0x20) clear, is only
; logged and the handler goes on.
.globals 1
.flags 0x80
.event 1 onerror
.priority 1
.const zero 0
.const one 1
.const after "after" 8
.line 3
  pushc one
  pushc zero
  div.ii
  dupn 0
  stop 0
onerror:
.line 10
  pushga 0
  pushc one
  pushc zero
  mod.ii
  store
  pushca after
  print.s 0x01
  pushga 0
  pushc one
  store
  ret
