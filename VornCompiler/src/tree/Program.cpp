#include "VornCompiler/Program.h"

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

CProgram::CProgram() : CModule(nullptr, 0, kind::Program) {}

CProgram::~CProgram() { DestroyInstructions(); }

void CProgram::SetUp(CCompiler& compiler) {
  compiler_ = &compiler;
  ResetTable(compiler);
  auto predefined = std::make_unique<CTask>(this, 0);
  predefined->SetFlags(nodeflag::System);
  predefined->ResetTable(compiler);
  auto outermost = std::make_unique<CTask>(predefined.get(), 0, "ParentTask");
  outermost->SetFlags(nodeflag::System | nodeflag::KeywordMark);
  outermost->ResetTable(compiler);
  predefined_ = predefined.get();
  outermost_ = outermost.get();
  predefined_->Append(std::move(outermost));
  predefined_->Insert(outermost_, compiler);
  Append(std::move(predefined));
}

void CProgram::Reset(CCompiler& compiler) {
  compiler_ = &compiler;
  if (outermost_ != nullptr) outermost_->ResetModule(compiler);
  const bool abbreviationsAllowed = compiler.Option(opt::Abbreviations) != 0;
  const auto resetFlags = [abbreviationsAllowed](CNode* node) {
    node->SetFlags(nodeflag::System);
    if (node->Kind() == kind::VmlApi && static_cast<const CVmlApi*>(node)->IsAbbreviation() && !abbreviationsAllowed) {
      node->AddFlags(nodeflag::NoAbbreviation);
    }
  };
  for (CNode* n = predefined_; n != nullptr; n = n->Next()) {
    resetFlags(n);
    const CNodeList* list = n->Body();
    for (CNode* d = list != nullptr ? list->Head() : nullptr; d != nullptr; d = d->Next()) resetFlags(d);
  }
  DestroyInstructions();
  labels_.Clear();
  auto_ = false;
  globalDataSize_ = 0;
}

void CProgram::DropInstructions() {
  DestroyInstructions();
  labels_.Clear();
}

void CProgram::DestroyInstructions() {
  for (CInstruction* n = instructions_; n != nullptr;) {
    CInstruction* next = n->Next();
    delete n;
    n = next;
  }
  instructions_ = nullptr;
  lastInstruction_ = nullptr;
}

void CProgram::AppendInstruction(std::unique_ptr<CInstruction> instruction) {
  if (instruction == nullptr) return;
  CInstruction* n = instruction.release();
  n->SetPrevious(lastInstruction_);
  n->SetNext(nullptr);
  if (lastInstruction_ == nullptr) {
    instructions_ = n;
  } else {
    lastInstruction_->SetNext(n);
  }
  lastInstruction_ = n;
}

void CProgram::SetInstructions(CInstruction* head) {
  instructions_ = head;
  lastInstruction_ = head;
  if (head != nullptr) head->SetPrevious(nullptr);
  while (lastInstruction_ != nullptr && lastInstruction_->Next() != nullptr) lastInstruction_ = lastInstruction_->Next();
}

void CProgram::RemoveInstruction(CInstruction* instruction) {
  CInstruction* previous = instruction->Previous();
  CInstruction* next = instruction->Next();
  if (previous != nullptr) previous->SetNext(next);
  else instructions_ = next;
  if (next != nullptr) next->SetPrevious(previous);
  else lastInstruction_ = previous;
  if (instruction->InstructionKind() == tok::FirstInstruction) {
    const COperand* number = instruction->Operand(0);
    const int32_t index = number != nullptr ? number->IntValue() : -1;
    if (index >= 0 && index < labels_.Count() && labels_[index] == instruction) labels_[index] = nullptr;
  }
  instruction->SetNext(nullptr);
  instruction->SetPrevious(nullptr);
  delete instruction;
}

void CProgram::BuildLabelTable(int32_t count) {
  labels_.Clear();
  for (int32_t i = 0; i < count; ++i) labels_.Add(nullptr);
  for (CInstruction* instruction = instructions_; instruction != nullptr; instruction = instruction->Next()) {
    if (instruction->InstructionKind() != tok::FirstInstruction) continue;
    const COperand* number = instruction->Operand(0);
    if (number == nullptr || number->OperandKind() != operandkind::Integer) continue;
    const int32_t index = number->IntValue();
    if (index >= 0 && index < labels_.Count()) labels_[index] = instruction;
  }
}

CInstruction* CProgram::LabelInstruction(int32_t index) const {
  return index >= 0 && index < labels_.Count() ? labels_[index] : nullptr;
}

}  // namespace vm::compiler
