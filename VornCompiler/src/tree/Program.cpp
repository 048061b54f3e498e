/*
 * Keeps the root of the program tree together with the instruction list and the table that leads
 * from a label number to its instruction. SetUp builds the predefined tasks, and Reset prepares
 * them for another compilation and drops the code. The label table has two forms: an array indexed
 * by label, or pairs sorted by label when the list holds few of the numbers. A negative
 * listLabelCount_ means the array is in use, and the lookups choose by it. Removing or moving
 * instructions must go through this class so that the table stays in step.
 */
#include "VornCompiler/Program.h"

#include <algorithm>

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
  // The plain pointers are taken before the moves below empty the owning ones.
  predefined_ = predefined.get();
  outermost_ = outermost.get();
  predefined_->Append(std::move(outermost));
  // Append links the task into the list and Insert enters it in the name table; a search by name
  // needs the second step too.
  predefined_->Insert(outermost_, compiler);
  Append(std::move(predefined));
}

void CProgram::Reset(CCompiler& compiler) {
  compiler_ = &compiler;
  if (outermost_ != nullptr) outermost_->ResetModule(compiler);
  const bool abbreviationsAllowed = compiler.Option(opt::Abbreviations) != 0;
  const auto resetFlags = [abbreviationsAllowed](CNode* node) {
    node->SetFlags(nodeflag::System);
    // The mark is decided anew from the option at each reset, and CScope::Match turns away
    // abbreviations that carry it.
    if (node->Kind() == kind::VmlApi && static_cast<const CVmlApi*>(node)->IsAbbreviation() && !abbreviationsAllowed) {
      node->AddFlags(nodeflag::NoAbbreviation);
    }
  };
  // Covers the predefined task, the nodes linked after it and the direct children of each, but
  // nothing nested deeper.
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
  listLabelCount_ = -1;
  // Swapping with an empty vector gives the storage back, where clear() would keep the capacity.
  std::vector<std::pair<int32_t, int32_t>>().swap(listLabels_);
}

namespace {

// The instruction of the label in (label, instruction) pairs sorted by label, or null.
template <class Pairs>
auto FindLabel(Pairs& pairs, int32_t label) -> decltype(&pairs.begin()->second) {
  // The pairs must be sorted by label. With (3, 10) and (7, 22), a search for 5 stops at 7, and
  // the comparison turns that into null.
  const auto found = std::lower_bound(pairs.begin(), pairs.end(), label,
                                      [](const auto& pair, int32_t number) { return pair.first < number; });
  return found != pairs.end() && found->first == label ? &found->second : nullptr;
}

}  // namespace

// The pointer leads into the table itself, so callers can change the entry through it, but it must
// not be kept across a rebuild of the table.
int32_t* CProgram::Label(int32_t label) {
  if (label < 0 || label >= LabelCount()) return nullptr;
  return listLabelCount_ >= 0 ? FindLabel(listLabels_, label) : &labels_[label];
}

void CProgram::RemoveInstruction(int32_t index) {
  if (instructions_.Kind(index) == tok::FirstInstruction) {
    const int32_t label = instructions_.OperandCount(index) > 0 ? instructions_.IntOperand(index, 0) : -1;
    // When a label occurs twice, the entry may name the other instruction, and then it must stay.
    if (int32_t* entry = Label(label); entry != nullptr && *entry == index) *entry = kNoInstruction;
  }
  instructions_.Remove(index);
}

void CProgram::CompactInstructions() {
  instructions_.Compact(
      [this](int32_t from, int32_t to) {
        if (instructions_.OperandKind(to, 0) != operandkind::Integer) return;
        // The operand is read at the new index, and the entry follows just if it still named the
        // old one.
        if (int32_t* entry = Label(instructions_.IntOperand(to, 0)); entry != nullptr && *entry == from) *entry = to;
      },
      tok::FirstInstruction);
}

void CProgram::BuildLabelTable(int32_t count) {
  labels_.Clear();
  listLabelCount_ = -1;
  listLabels_.clear();
  // A list that holds few of the numbers (the last unit's code, the units before it assembled and
  // let go) takes the table of its own labels, as a unit's does: a long program has a million
  // label numbers, and an entry for each would outweigh the list.
  int32_t held = 0;
  for (int32_t n = instructions_.First(); n != kNoInstruction; n = instructions_.Next(n)) {
    if (instructions_.Kind(n) == tok::FirstInstruction && instructions_.OperandKind(n, 0) == operandkind::Integer) ++held;
  }
  if (held < count / kSparseLabels) {
    // With the array emptied first, EnterLabels starts from a count of zero and takes the count
    // passed in.
    labels_ = CGrowArray<int32_t>();
    EnterLabels(count);
    return;
  }
  labels_.Reserve(count);
  while (labels_.Count() < count) labels_.Add(kNoInstruction);
  for (int32_t n = instructions_.First(); n != kNoInstruction; n = instructions_.Next(n)) {
    if (instructions_.Kind(n) != tok::FirstInstruction || instructions_.OperandKind(n, 0) != operandkind::Integer) continue;
    const int32_t label = instructions_.IntOperand(n, 0);
    // A later instruction with the same label overwrites the earlier one, so the last wins, as in
    // EnterLabels.
    if (label >= 0 && label < labels_.Count()) labels_[label] = n;
  }
}

void CProgram::EnterLabels(int32_t count) {
  if (listLabelCount_ < 0) {
    // From a whole table: the list's labels are all it holds (ForgetInstructions took the others
    // out again).
    listLabelCount_ = labels_.Count();
    labels_ = CGrowArray<int32_t>();
  }
  // The range of valid labels does not shrink here: after 500, a call with 300 leaves it at 500.
  listLabelCount_ = std::max(listLabelCount_, count);
  listLabels_.clear();
  for (int32_t n = instructions_.First(); n != kNoInstruction; n = instructions_.Next(n)) {
    if (instructions_.Kind(n) != tok::FirstInstruction || instructions_.OperandKind(n, 0) != operandkind::Integer) continue;
    const int32_t label = instructions_.IntOperand(n, 0);
    if (label >= 0 && label < listLabelCount_) listLabels_.emplace_back(label, n);
  }
  // A number the list holds twice has its last instruction, as a whole table filled in order.
  std::stable_sort(listLabels_.begin(), listLabels_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Going backwards, unique keeps the last pair of each label and packs the result at the end.
  // From (4, 10), (4, 25), (6, 30) it keeps (4, 25) and (6, 30), and the erase removes the one
  // slot left in front.
  const auto last = std::unique(listLabels_.rbegin(), listLabels_.rend(),
                                [](const auto& a, const auto& b) { return a.first == b.first; });
  listLabels_.erase(listLabels_.begin(), last.base());
}

// Must read the list before Restart empties it. In the array form it clears just the entries that
// name this list's instructions, so the work depends on the length of the list and not on the
// number of labels.
void CProgram::ForgetInstructions() {
  if (listLabelCount_ >= 0) {
    listLabels_.clear();
  } else {
    for (int32_t n = instructions_.First(); n != kNoInstruction; n = instructions_.Next(n)) {
      if (instructions_.Kind(n) != tok::FirstInstruction || instructions_.OperandKind(n, 0) != operandkind::Integer) continue;
      const int32_t label = instructions_.IntOperand(n, 0);
      if (label >= 0 && label < labels_.Count() && labels_[label] == n) labels_[label] = kNoInstruction;
    }
  }
  instructions_.Restart();
}

int32_t CProgram::LabelInstruction(int32_t label) const {
  if (label < 0 || label >= LabelCount()) return kNoInstruction;
  if (listLabelCount_ < 0) return labels_[label];
  const int32_t* instruction = FindLabel(listLabels_, label);
  return instruction != nullptr ? *instruction : kNoInstruction;
}

}  // namespace vm::compiler
