; The integer variants at the edges of their range: the wrapping quotient and remainder of the
; smallest integer by -1, remainders and quotients of negative values, sums and products that
; wrap, comparisons with negative values, and a remainder by zero (3100, a fatal stop).
.globals 9
.const min -2147483648
.const minusone -1
.const minusseven -7
.const two 2
.const max 2147483647
.const three 3
.const seven 7
.const zero 0
.line 1
  pushga 0
  pushc min
  pushc minusone
  idiv.ii         ; wraps to the smallest integer
  store
  pushga 1
  pushc min
  pushc minusone
  mod.ii          ; 0
  store
.line 2
  pushga 2
  pushc minusseven
  pushc two
  mod.ii          ; -1: the sign of the dividend
  store
  pushga 3
  pushc minusseven
  pushc two
  idiv.ii         ; -3: towards zero
  store
.line 3
  pushga 4
  pushc max
  pushc three
  add.ii          ; wraps to -2147483646
  store
  pushga 5
  pushc max
  pushc two
  mul.ii          ; wraps to -2
  store
.line 4
  pushga 6
  pushc minusseven
  pushc two
  lt.ii           ; 1
  store
  pushga 7
  pushc minusseven
  pushc minusone
  gt.ii           ; 0
  store
.line 5
  pushga 8
  pushc seven
  pushc zero
  mod.ii          ; division by zero
  store
  stop 0
