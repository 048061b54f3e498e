#pragma once
// Modules (the program root, tasks, events, the startup module, subroutines and functions): scopes
// that also keep their data size, their compiler temporaries and their data pairs. Instructions
// with typed operands; instruction nodes, each holding one, make up inline assembler blocks.
#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "VornCompiler/Containers.h"
#include "VornCompiler/NodeHeap.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

class CCompiler;
class CDataSymbol;
class CInstruction;
class CLeaf;
class CProgram;
class CTemporary;

class CModule : public CScope {
 public:
  CModule(CNode* parent, int32_t line, int32_t kind, std::string name = {});
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  // Empties the table and list, the temporary counters and the data pairs.
  void ResetModule(const CCompiler& compiler);
  // Adds the declaration's size to the module's data, and for a task-like module to the
  // program's global data.
  void AddData(const CDataSymbol& declaration, CProgram& program);
  int32_t DataSize() const { return code_ != nullptr ? code_->dataSize : 0; }

  // A temporary of the flavour, reused like a stack: after a release the next request of the
  // same flavour gets the same temporary back. New ones are named "$n<k>" or "$s<k>".
  CTemporary* GetTemporary(bool numeric, const CCompiler& compiler);
  void ReleaseTemporary(bool numeric);
  int32_t TemporariesInUse(bool numeric) const;
  int32_t TemporariesAllocated(bool numeric) const;

  // Its place among the units of the outer level the parse listed (-1: none yet).
  int32_t UnitPlace() const { return unitPlace_; }
  void SetUnitPlace(int32_t place) { unitPlace_ = place; }

  void AddDataPair(int32_t a, int32_t b);
  // Moves the data every pair so far names (its first value) by `words`.
  void ShiftDataPairs(int32_t words);
  int32_t DataPairCount() const { return DataValueCount() / 2; }
  void DataPair(int32_t index, int32_t& a, int32_t& b) const;
  // Values stored, pairs or not (a pair count rounds an odd count down).
  int32_t DataValueCount() const { return code_ != nullptr ? code_->dataPairs.Count() : 0; }


  // Consecutive parameters at the head of the list, after a return variable if there is one.
  int32_t ParameterCount() const;
  // The first return variable of the list, or null.
  CDataSymbol* ReturnVariable() const;

 private:
  CTemporary* NthTemporary(bool numeric, int32_t n) const;
  void InsertTemporary(std::unique_ptr<CTemporary> temporary, bool numeric);

  // What the checks and the code make of the module: its data size, its temporaries and its data
  // pairs. Made by the first of them: a long program's Subs wait for their code with their heads
  // alone, tens of thousands of them, each with a pointer in its place.
  struct CCodeData {
    static void* operator new(size_t size) { return nodeheap::Allocate(size); }
    static void operator delete(void* place, size_t size) noexcept { nodeheap::Free(place, size); }
    int32_t dataSize = 0;
    int32_t numericInUse = 0;
    int32_t stringInUse = 0;
    int32_t numericAllocated = 0;
    int32_t stringAllocated = 0;
    // Kept until the program is written, for each of its Subs: the two pairs most of them have
    // (a String's header, an array's) take no allocation of their own.
    CSmallArray<int32_t, 4> dataPairs;
  };
  CCodeData& Code();

  int32_t unitPlace_ = -1;
  std::unique_ptr<CCodeData> code_;
};

class CTaskModule : public CModule {
 public:
  using CModule::CModule;
  int32_t TaskNumber() const { return taskNumber_; }
  void SetTaskNumber(int32_t number) { taskNumber_ = number; }

 private:
  int32_t taskNumber_ = -1;
};

class CTask : public CTaskModule {
 public:
  CTask(CNode* parent, int32_t line, std::string name = {}) : CTaskModule(parent, line, kind::Task, std::move(name)) {}
};

class CEvent : public CTaskModule {
 public:
  CEvent(CNode* parent, int32_t line, std::string name = {}) : CTaskModule(parent, line, kind::Event, std::move(name)) {}
  int32_t EventValue() const { return eventValue_; }
  void SetEventValue(int32_t value) { eventValue_ = value; }
  int32_t Priority() const { return priority_; }
  void SetPriority(int32_t priority) { priority_ = priority; }

 private:
  int32_t eventValue_ = 0;
  int32_t priority_ = 0;
};

class CStartup : public CModule {
 public:
  CStartup(CNode* parent, int32_t line) : CModule(parent, line, kind::Startup, "Startup") {}
};

class CSubroutine : public CModule {
 public:
  CSubroutine(CNode* parent, int32_t line, std::string name = {})
      : CModule(parent, line, kind::Subroutine, std::move(name)) {}
};

// Its return variable heads its list.
class CFunction : public CModule {
 public:
  CFunction(CNode* parent, int32_t line, std::string name = {})
      : CModule(parent, line, kind::Function, std::move(name)) {}
};

// Operand kinds (the token ids of the literal forms).
namespace operandkind {
inline constexpr int32_t Identifier = 496;
inline constexpr int32_t Integer = 497;
inline constexpr int32_t Float = 498;
inline constexpr int32_t String = 499;
}  // namespace operandkind

// One operand of an instruction: an integer (497), a single-precision float (498), a string
// (499) or an identifier (496). A plain value, so an instruction keeps its operands in place.
class COperand {
 public:
  COperand() = default;
  COperand(int32_t operandKind, std::string text);
  COperand(const COperand& other);
  COperand& operator=(const COperand& other);
  COperand(COperand&&) noexcept = default;
  COperand& operator=(COperand&&) noexcept = default;
  ~COperand() = default;

  static COperand Integer(int32_t value) { return COperand(operandkind::Integer, static_cast<uint32_t>(value)); }
  static COperand Float(float value) { return COperand(operandkind::Float, std::bit_cast<uint32_t>(value)); }

  std::unique_ptr<COperand> Clone() const { return std::make_unique<COperand>(*this); }
  int32_t OperandKind() const { return kind_; }
  // The integer of an integer operand; 0 for the others.
  int32_t IntValue() const { return kind_ == operandkind::Integer ? static_cast<int32_t>(bits_) : 0; }
  // The float of a float operand; 0 for the others.
  float FloatValue() const { return kind_ == operandkind::Float ? std::bit_cast<float>(bits_) : 0.0f; }
  // The text of a string or identifier; empty for numbers.
  const std::string& TextValue() const;
  void Print(std::ostream& out, CCompiler& printer) const;

 private:
  COperand(int32_t operandKind, uint32_t bits) : kind_(operandKind), bits_(bits) {}

  int32_t kind_ = 0;
  uint32_t bits_ = 0;
  std::unique_ptr<std::string> text_;
};

// The number operands made on the heap (tests and callers that hold one by pointer).
class CNumberOperand : public COperand {
 public:
  static std::unique_ptr<CNumberOperand> Integer(int32_t value);
  static std::unique_ptr<CNumberOperand> Float(float value);

 private:
  CNumberOperand() = default;
};

// A string (499) or an identifier (496).
class CTextOperand : public COperand {
 public:
  CTextOperand(int32_t operandKind, std::string text) : COperand(operandKind, std::move(text)) {}
};

// Integers by value; floats when a's value equals b's rounded to single precision; strings by
// exact text; identifiers never.
bool Equal(const COperand& a, const COperand& b);

// One instruction of the machine's code with its operands, as an assembler statement's line holds
// it (and as tests build one). The code generator's list keeps its instructions in compact records
// of its own (CInstructionList) and copies these in.
class CInstruction {
 public:
  CInstruction(int32_t line, int32_t instructionKind) : line_(line), instructionKind_(instructionKind) {}
  explicit CInstruction(int32_t instructionKind) : CInstruction(0, instructionKind) {}
  // Copies the line, kind, address and every operand.
  CInstruction(const CInstruction& other);
  CInstruction& operator=(const CInstruction&) = delete;

  int32_t Line() const { return line_; }
  void SetLine(int32_t line) { line_ = line; }

  int32_t InstructionKind() const { return instructionKind_; }
  void SetInstructionKind(int32_t k) { instructionKind_ = k; }
  int32_t Address() const { return address_; }
  void SetAddress(int32_t address) { address_ = address; }

  int32_t OperandCount() const { return operands_.Count(); }
  // Null when the index is not below the count.
  COperand* Operand(int32_t index) const;
  void RemoveOperand(int32_t index) { operands_.RemoveAt(index); }

  void AddIntOperand(int32_t value);
  void AddFloatOperand(float value);
  void AddStringOperand(std::string text);
  void AddBoolOperand(bool flag) { AddIntOperand(flag ? 1 : 0); }
  // From a leaf: identifier, integer or character literal (its value truncated to 32 bits), float
  // literal, string literal; any other leaf adds nothing.
  void AddOperandFrom(const CLeaf& leaf);
  void SetIntOperand(int32_t index, int32_t value);
  void SetFloatOperand(int32_t index, float value);
  void SetStringOperand(int32_t index, std::string text);
  void SetOperandFrom(int32_t index, const CLeaf& leaf);

  // The kind's text and the operands, as an assembler statement writes them.
  void Print(std::ostream& out, CCompiler& printer) const;

  // The operand a leaf gives (see AddOperandFrom); false for a leaf that is no operand.
  static bool FromLeaf(const CLeaf& leaf, COperand& operand);

 private:
  int32_t line_;
  int32_t instructionKind_;
  // Nearly every instruction has at most one operand.
  [[no_unique_address]] CSmallArray<COperand, 1> operands_;
  int32_t address_ = -1;
};

// A line of an Assembler block: one instruction, with the node's line, comments and flags.
class CInstructionNode : public CNode {
 public:
  CInstructionNode(CNode* parent, int32_t line, int32_t instructionKind)
      : CNode(parent, line), instruction_(line, instructionKind) {}

  int32_t Kind() const override { return kind::Instruction; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  CInstruction& Instruction() { return instruction_; }
  const CInstruction& Instruction() const { return instruction_; }

 private:
  CInstruction instruction_;
};

}  // namespace vm::compiler
