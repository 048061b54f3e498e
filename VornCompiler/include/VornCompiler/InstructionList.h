#pragma once
// The code generator's instruction list. A large program has a million instructions, so each is a
// fixed record of 8 bytes (kind, operand) in chunked arrays, reached by its index: the list grows
// without copying what it holds, and walking it reads memory in order. An instruction with one
// operand keeps it in its record, and so does one with two integers of 24 and 8 bits (a call's
// label and argument count); more operands lie out of line, texts in a table where equal texts
// are one. Code addresses, which only the assembler gives, lie in an array of their own
// made by the first SetAddress.
// Removing an instruction only marks it; Next and Previous step over removed ones until Compact
// closes the gaps.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/TextTable.h"

namespace vm::compiler {

class CInstruction;
class COperand;

// The index of no instruction: the end of a walk, a label without an instruction.
inline constexpr int32_t kNoInstruction = -1;

class CInstructionList {
 public:
  CInstructionList();
  ~CInstructionList();
  CInstructionList(const CInstructionList&) = delete;
  CInstructionList& operator=(const CInstructionList&) = delete;

  // Appends an instruction without operands (kinds are token ids: 0 to 65535); returns its index.
  int32_t Append(int32_t kind);
  // Appends a copy of the instruction's kind and operands.
  int32_t Append(const CInstruction& instruction);

  // The first and last instructions not removed, or kNoInstruction.
  int32_t First() const { return Next(-1); }
  int32_t Last() const { return Previous(size_); }
  // The neighbours not removed, or kNoInstruction. Next(-1) is the first.
  int32_t Next(int32_t index) const;
  int32_t Previous(int32_t index) const;
  bool Empty() const { return First() == kNoInstruction; }
  // The instructions not removed.
  int32_t Count() const { return size_ - removed_; }

  int32_t Kind(int32_t index) const { return At(index).kind; }
  void SetKind(int32_t index, int32_t kind);
  // The code address the assembler gave, -1 before it gave one.
  int32_t Address(int32_t index) const {
    return static_cast<size_t>(index) < addresses_.size() ? addresses_[static_cast<size_t>(index)] : -1;
  }
  void SetAddress(int32_t index, int32_t address);

  int32_t OperandCount(int32_t index) const;
  // The operand's kind (operandkind::*), 0 for an index not below the count.
  int32_t OperandKind(int32_t index, int32_t operand) const;
  // The value of an integer or float operand; 0 for the other kinds and missing operands.
  int32_t IntOperand(int32_t index, int32_t operand) const;
  float FloatOperand(int32_t index, int32_t operand) const;
  // The text of a string or identifier operand; empty for the others.
  std::string_view TextOperand(int32_t index, int32_t operand) const;
  // A copy of the operand (an empty one for a missing operand).
  COperand Operand(int32_t index, int32_t operand) const;

  void AddOperand(int32_t index, const COperand& operand);
  void AddIntOperand(int32_t index, int32_t value);
  void AddFloatOperand(int32_t index, float value);
  void AddStringOperand(int32_t index, std::string_view text);
  // Sets an existing operand; an index not below the count is an internal error.
  void SetIntOperand(int32_t index, int32_t operand, int32_t value);
  void SetFloatOperand(int32_t index, int32_t operand, float value);
  // Removes an existing operand, closing the gap.
  void RemoveOperand(int32_t index, int32_t operand);

  // Marks the instruction removed.
  void Remove(int32_t index);
  bool Removed(int32_t index) const { return (At(index).flags & kRemoved) != 0; }
  // Closes the gaps of removed instructions; `moved` hears of each instruction that changes its
  // index (old index, new index) after it has moved; of the kind `movedKind` alone where one is
  // given (a caller that follows one kind is not called for every record).
  void Compact(const std::function<void(int32_t, int32_t)>& moved = {}, int32_t movedKind = -1);
  // Destroys every instruction and gives the memory back.
  void Clear();
  // Forgets every instruction for the next ones, keeping the first chunk: a list that holds a
  // unit's code at a time fills the same memory again.
  void Restart();
  // Gives back the memory of the records before `index`, for a last pass that walks the list
  // forward once: the list may then only be walked on from `index` and cleared.
  void ReleaseBefore(int32_t index);
  // The bytes the list holds now: the pages of its chunks written and not given back, its
  // operands out of line and its addresses (not its texts).
  size_t HeldBytes() const;

 private:
  // Operand codes of a record: none, one in place (its operandkind), or out of line.
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kOutOfLine = 0xFF;
  // Two integers in place: the first in the value's low 24 bits, the second in its high 8.
  static constexpr uint8_t kIntegerPair = 0xFE;
  static constexpr uint32_t kPairFirstLimit = uint32_t{1} << 24;
  static constexpr uint32_t kPairSecondLimit = uint32_t{1} << 8;
  static constexpr uint8_t kRemoved = 1;
  // A chunk takes 2 MiB. Memory new to the process is mapped in a page at a time as it is first
  // written, and on some machines each of those faults costs more than filling the page: the
  // chunks after the first (a list that needs one fills most of it) are mapped in whole when they
  // are made, the first page by page, so a small program's list stays small.
  static constexpr int32_t kChunkBits = 18;
  static constexpr int32_t kChunkSize = 1 << kChunkBits;

  struct Record {
    uint16_t kind;
    uint8_t operand;  // kNone, an operand kind's code, kIntegerPair or kOutOfLine
    uint8_t flags;
    // An integer's or float's bits, a text's table index, or the out-of-line run's first slot.
    uint32_t value;
  };
  // One operand out of line; the run's first slot holds its count and capacity instead.
  struct Slot {
    int32_t kind;
    uint32_t value;
  };

  // A chunk is mapped on its own, so that letting it go gives its memory back to the system
  // whatever the allocator's state: from the heap it could stay with the process.
  struct ChunkUnmap {
    void operator()(Record* chunk) const;
  };
  using Chunk = std::unique_ptr<Record[], ChunkUnmap>;
  static Chunk NewChunk();

  Record& At(int32_t index) { return chunks_[static_cast<size_t>(index >> kChunkBits)][index & (kChunkSize - 1)]; }
  const Record& At(int32_t index) const {
    return chunks_[static_cast<size_t>(index >> kChunkBits)][index & (kChunkSize - 1)];
  }
  // The slot of an operand (in place or out of line) as a (kind, value) pair.
  Slot OperandSlot(int32_t index, int32_t operand) const;
  void SetOperand(int32_t index, int32_t operand, Slot slot);
  void PushOperand(int32_t index, Slot slot);
  // Moves a record's operands in place out of line (an integer pair, before it changes shape).
  void MoveOutOfLine(Record& record);

  std::vector<Chunk> chunks_;
  int32_t size_ = 0;
  int32_t removed_ = 0;
  // The chunks ReleaseBefore gave back, from the first.
  size_t released_ = 0;
  // The records the first chunk has held since its pages were last given back.
  int32_t firstChunkFilled_ = 0;
  std::vector<Slot> outOfLine_;
  // By index; instructions past its end have no address.
  std::vector<int32_t> addresses_;
  CTextTable texts_;
};

}  // namespace vm::compiler
