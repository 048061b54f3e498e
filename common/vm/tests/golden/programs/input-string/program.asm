; INPUT of strings: the prompt by its address (a constant, or a temporary on the stack), the
; terminal mask under the prompt, popped with the item or kept for the next one; a default shown
; first and kept by an empty entry; an entry longer than the variable rings the bell.
.globals 7
.const name "Name: "
.const code "Code"
.const colon ": "
.const sixteen 16
.const four 4
.const eight 8
.const bob "Bob"
.const terminal 1
  pushga 0            ; a string variable of capacity 16 at globals 0-4
  pushc sixteen
  store
  pushga 5            ; one of capacity 4 at globals 5-6
  pushc four
  store
  pushga 0
  storecs bob
  pushc terminal      ; the mask, popped with the item
  pushca name
  pushga 0
  pushc eight         ; the default's width
  input.s 0xA4
  pushc terminal      ; the mask, kept for the last print
  pushs.c code
  pushs.c colon
  concat
  stemp               ; "Code: " in a temporary
  pushga 5
  input.s 0x20
  pushga 0
  print.s 0x02
  pushga 5
  print.s 0xA1
  stop 0
