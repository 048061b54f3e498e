#pragma once
// The object writer's assembler: the program's instruction list becomes 32-bit code words, each
// (opcode << 24) | operand with opcode = kind - 257, in two passes over the list. The sizing pass
// gives every instruction its address, turns the literal pseudo-instructions into their
// constant-pool forms and counts the words; the emitting pass writes them through the target's
// transformations with label numbers replaced by addresses.
#include <cstdint>
#include <string>
#include <vector>

#include "VornCompiler/CompilerPhase.h"

namespace vm::compiler {

class CInstruction;

class CObjectWriter : public CCompilerPhase {
 public:
  explicit CObjectWriter(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // One pass over the instruction list; returns the number of code words. An instruction that
  // cannot be assembled, an operand that does not fit its bits or a jump to a label that no
  // `label` defines is reported (error 2100) and counts its words; the writer does not emit
  // after a sizing pass that left an error.
  int32_t Assemble(bool emit);
  // The words of the last emitting pass.
  const std::vector<uint32_t>& Code() const { return code_; }

 private:
  // The words one instruction takes, written to code_ when emitting.
  int32_t Encode(CInstruction& instruction, bool emit);
  // Reports 2100 with the text, on the line of the last `line` instruction.
  void AssemblyError(const std::string& text);
  // The label's address when emitting (0 in the sizing pass), or 0 after the error for a label
  // that no instruction of the table defines.
  int32_t LabelAddress(const CInstruction& instruction, int32_t labelNumber, bool emit);
  void Put(uint32_t word, bool emit);

  std::vector<uint32_t> code_;
  int32_t lastLine_ = 0;
};

}  // namespace vm::compiler
