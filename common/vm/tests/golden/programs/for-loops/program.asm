; Integer FOR/NEXT: 1 to 5 sums 15; a negative count and a zero step skip the body.
.globals 8
.const one 1
.const five 5
.const zero 0
.const minus -1
  pushga 0
  pushc one
  pushc five
  pushc one
  pushga 2
  for.i done
body:
  pushga 1
  pushg 1
  pushg 0
  add.ii
  store
  pushga 2
  next.i body
done:
  pushga 0
  pushc one
  pushc five
  pushc minus
  pushga 2
  for.i done2
  pushga 6
  pushc one
  store
done2:
  pushga 0
  pushc one
  pushc five
  pushc zero
  pushga 2
  for.i done3
  pushga 7
  pushc one
  store
done3:
  stop 0
