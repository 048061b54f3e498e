; Type variants of the binary operators and the integer division's rounding.
.globals 9
.const seven 7
.const two 2
.const sevenhalf 7.5
.const half 0.5
.const zero 0
.line 1
  pushga 0
  pushc seven
  pushc two
  div.ii          ; 7 / 2 with integers: the float 3.5
  store
.line 2
  pushga 1
  pushc seven
  pushc two
  idiv.ii         ; 7 DIV 2 = 3
  store
.line 3
  pushga 2
  pushc sevenhalf
  pushc two
  idiv.fi         ; 7.5 rounds to 8 first: 4
  store
.line 4
  pushga 3
  pushc seven
  pushc two
  mod.ii
  store
  pushga 4
  pushc two
  pushc seven
  pow.ii          ; 2 ^ 7 = 128
  store
  pushga 5
  pushc sevenhalf
  pushc two
  mul.fi          ; 15.0
  store
  pushga 6
  pushc seven
  pushc half
  sub.if          ; 6.5
  store
  pushga 7
  pushc seven
  pushc sevenhalf
  pushc two
  150             ; range test, integer value and float bounds: 7 lies between 7.5 and 2
  store
  pushga 8
  pushc seven
  pushc zero
  eq.ii
  store
  stop 0
