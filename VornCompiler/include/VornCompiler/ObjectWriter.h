#pragma once
// The object writer: the compiled program (format 13) of a compilation, and its assembler.
//
// The assembler turns the instruction list into 32-bit code words, each (opcode << 24) | operand
// with opcode = kind - 257, in two passes over the list. The sizing pass gives every instruction
// its address, turns the literal pseudo-instructions into their constant-pool forms and counts
// the words; the emitting pass writes them through the target's transformations with label
// numbers replaced by addresses.
//
// The program is a sequence of 32-bit little-endian words, each through the platform's data
// transformation: length, CRC-32 of the bytes from 8 on, (platform << 16) + 13, source CRC-32 and
// byte count, run-time flags, global data size, startup entry, then code, line map, event table,
// event priorities, task table, module data, data tables, constant pool and watch symbols, each
// a count word and its words.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "VornCompiler/CompilerPhase.h"

namespace vm::compiler {

class CInstructionList;

class CObjectWriter : public CCompilerPhase {
 public:
  explicit CObjectWriter(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // The stream Write writes to (borrowed).
  void SetOutput(std::ostream* output) { output_ = output; }
  // With `release` set, Write destroys the instruction list and the label table once it has
  // assembled them and made the sections that read them, before the program goes to the stream.
  // For a caller that only writes the program; off until set, it holds for later compilations.
  void ReleaseInstructionsOnceAssembled(bool release) { releaseInstructions_ = release; }
  // Writes the whole program for the current tree, instruction list, tables and pool. Nothing is
  // written when the assembly reports an error; a failed write is reported as an error too, so
  // the caller never keeps a short program.
  void Write();
  // Run-time flags word: character case, zero pad, InKey mode, Auto, error in error event fatal,
  // error registers (0x40 for 1, 0x80 for 2).
  uint32_t RuntimeFlags() const;

  // One pass over the instruction list; returns the number of code words. The emitting pass
  // follows a sizing pass of the same list (it reads the label addresses that pass took). An
  // instruction that cannot be assembled, an operand that does not fit its bits or a jump to a
  // label that no `label` defines is reported (error 2100) and counts its words; the writer does
  // not emit after a sizing pass that left an error.
  int32_t Assemble(bool emit) { return Assemble(emit, false); }
  // The words of the last emitting pass.
  const std::vector<uint32_t>& Code() const { return code_; }

 private:
  // The same; with `release` the sizing pass gives only labels their address, and the emitting
  // pass gives back the instructions' records behind it as it goes (the list may then only be
  // cleared).
  int32_t Assemble(bool emit, bool release);
  // The words one instruction takes, written to code_ when emitting.
  int32_t Encode(CInstructionList& list, int32_t instruction, bool emit);
  // Reports 2100 with the text, on the line of the last `line` instruction.
  void AssemblyError(const std::string& text);
  // The label's address when emitting (0 in the sizing pass), or 0 after the error for a label
  // that no instruction of the table defines.
  int32_t LabelAddress(int32_t instruction, int32_t labelNumber, bool emit);
  void Put(uint32_t word, bool emit);
  // The code address of a label number; the error for a label the list no longer has.
  uint32_t LabelAddressOf(int32_t labelNumber, const std::string& owner);
  // The line map's pair (line, address) for a `line` instruction of the emitting pass.
  void MapLine(int32_t line, int32_t address);
  // The sections after the code, as plain words (before the transformation).
  void EventSections(std::vector<uint32_t>& events, std::vector<uint32_t>& priorities);
  std::vector<uint32_t> TaskTable();
  std::vector<uint32_t> ModuleData(size_t& records) const;
  std::vector<uint32_t> DataTables() const;
  std::vector<uint32_t> WatchSymbols() const;

  std::ostream* output_ = nullptr;
  bool releaseInstructions_ = false;
  std::vector<uint32_t> code_;
  // The address of each label number after the sizing pass (-1 for a number without a label), so
  // that nothing after it needs the instructions.
  std::vector<int32_t> labelAddresses_;
  // The line map the emitting pass gathers: (line, address) pairs, a line only where it changes.
  std::vector<uint32_t> lineMap_;
  size_t lineMapCapacity_ = 0;
  int32_t lastLine_ = 0;
};

}  // namespace vm::compiler
