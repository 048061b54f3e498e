; INPUT of an integer: the prompt, echo, a refused key rings the bell, backspace erases.
.globals 1
.const prompt "N? "
  pushca prompt       ; the prompt's address, then the variable's
  pushga 0
  input.i 0
  pushg 0
  print.i 0x01
  stop 0
