; An opcode without a handler stops the program after its message.
.globals 0
  nop
  word 0x23000000
  stop 0
