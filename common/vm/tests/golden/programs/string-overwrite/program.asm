; A string variable given a shorter text than it held: the word of its last character keeps no
; byte of the old text (the ordering compares whole words). A character appended to a text that
; fills its words takes a new word.
.globals 9
.const long "ABCDEFG"
.const short "ABCDE"
.const full "ABCD"
.const appended "ABCDH"
.const header 16
.const h 72
  pushga 4            ; a string variable of capacity 16 at globals 4-8
  pushc header
  store
  pushga 4
  storecs long
  pushga 4
  storecs short
  pushga 0
  pushs.g 4
  len                 ; 5
  store
  pushga 1
  pushs.g 4
  pushs.c short
  sge                 ; equal words: true
  store
  pushga 2
  pushs.c full
  pushc h
  appendc             ; "ABCDH"
  pushs.c appended
  seq                 ; true
  store
  pushga 3
  pushs.c full
  pushc h
  appendc
  len                 ; 5
  store
  stop 0
