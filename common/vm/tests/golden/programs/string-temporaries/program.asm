; Temporary string variables (stemp) made on the stack and taken by scopy and print.s: each is
; released with its address, so a long loop of them never fills the stack.
.globals 11
.const text "ABCD"
.const header 16
.const one 1
.const times 100000
  pushga 6            ; a string variable of capacity 16 at globals 6-10
  pushc header
  store
  pushga 0
  pushc one
  pushc times
  pushc one
  pushga 1
  for.i done
body:
  pushga 6
  pushs.c text
  pushc one
  pushc one
  mid                 ; "A": a value, so it goes through a temporary
  stemp
  scopy
  pushga 1
  next.i body
done:
  pushs.c text
  stemp
  print.s 0x02        ; the temporary's text, then a tab
  pushs.g 6
  stemp
  print.s 0x01
  stop 0
