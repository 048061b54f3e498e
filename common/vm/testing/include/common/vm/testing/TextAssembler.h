#pragma once
// Test programs as text, assembled into image parts: one instruction or directive a line.
//
//   ; a comment                       .globals N          .flags 0x80
//   .const NAME 42 | 2.5 | "text" CAPACITY   (a string constant is a string variable)
//   .task [LABEL]    the next instruction (or LABEL) is the entry of the next task
//   .startup         the next instruction is the Startup block
//   .event TYPE LABEL    an event-table entry     .priority TYPE   the next priority
//   .line N          the line map: line N starts at the next instruction
//   LABEL:           the next instruction's code index
//   MNEMONIC [OPERAND]   e.g. "pushc pi", "add.ii", "jf done", "print.f 0x05"
//   word VALUE       a raw code word
// Operands are numbers (decimal, 0x hex, negative), labels, constant names, or such terms
// joined by "+" or "|". Binary operators take the variant as a suffix: .ff .fi .if .ii (the
// one below, then the top).
#include <string>
#include <string_view>

#include "common/vm/testing/ImageAssembler.h"

namespace vm::vvm::testing {

// The parts of the program; false with *error naming the line when the text is wrong.
bool AssembleText(std::string_view text, ImageParts* parts, std::string* error);

}  // namespace vm::vvm::testing
