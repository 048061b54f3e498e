#include "VornCompiler/Program.h"

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

CProgram::CProgram() : CModule(nullptr, 0, kind::Program) {}

CProgram::~CProgram() = default;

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
  DropInstructions();
  auto_ = false;
  globalDataSize_ = 0;
}

void CProgram::DropInstructions() {
  instructions_.Clear();
  labels_ = CGrowArray<int32_t>();
}

void CProgram::RemoveInstruction(int32_t index) {
  if (instructions_.Kind(index) == tok::FirstInstruction) {
    const int32_t label = instructions_.OperandCount(index) > 0 ? instructions_.IntOperand(index, 0) : -1;
    if (label >= 0 && label < labels_.Count() && labels_[label] == index) labels_[label] = kNoInstruction;
  }
  instructions_.Remove(index);
}

void CProgram::CompactInstructions() {
  instructions_.Compact([this](int32_t from, int32_t to) {
    if (instructions_.Kind(to) != tok::FirstInstruction || instructions_.OperandKind(to, 0) != operandkind::Integer) return;
    const int32_t label = instructions_.IntOperand(to, 0);
    if (label >= 0 && label < labels_.Count() && labels_[label] == from) labels_[label] = to;
  });
}

void CProgram::BuildLabelTable(int32_t count) {
  labels_.Clear();
  EnterLabels(count);
}

void CProgram::EnterLabels(int32_t count) {
  while (labels_.Count() < count) labels_.Add(kNoInstruction);
  for (int32_t n = instructions_.First(); n != kNoInstruction; n = instructions_.Next(n)) {
    if (instructions_.Kind(n) != tok::FirstInstruction || instructions_.OperandKind(n, 0) != operandkind::Integer) continue;
    const int32_t label = instructions_.IntOperand(n, 0);
    if (label >= 0 && label < labels_.Count()) labels_[label] = n;
  }
}

void CProgram::ForgetInstructions() {
  for (int32_t n = instructions_.First(); n != kNoInstruction; n = instructions_.Next(n)) {
    if (instructions_.Kind(n) != tok::FirstInstruction || instructions_.OperandKind(n, 0) != operandkind::Integer) continue;
    const int32_t label = instructions_.IntOperand(n, 0);
    if (label >= 0 && label < labels_.Count() && labels_[label] == n) labels_[label] = kNoInstruction;
  }
  instructions_.Restart();
}

int32_t CProgram::LabelInstruction(int32_t label) const {
  return label >= 0 && label < labels_.Count() ? labels_[label] : kNoInstruction;
}

}  // namespace vm::compiler
