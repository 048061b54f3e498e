; The per-axis forms of the keyword call: one write per axis of the third word's mask, each with
; the physical axis and its own value (deepest first; the last one serves the remaining axes), a
; string value in the string form. The task's axes are 2, 5 and 7.
.globals 1
.const two 2
.const five 5
.const seven 7
.const v11 11
.const v33 33
.const v44 44
.const ab "AB"
.const cdef "CDEF"
  pushc seven
  pushc five
  pushc two
  setitem 0x030A
  pushc v11
  pushc v33
  kw 1000+0x10000
  word 0x00021A00
  word 5
  pushc v44
  kw 1000+0x10000
  word 0x00011A00
  word 0xFFFFFFFF
  pushs.c ab
  pushs.c cdef
  kw 1000+0x10000
  word 0x00023A00
  word 7
  stop 0
