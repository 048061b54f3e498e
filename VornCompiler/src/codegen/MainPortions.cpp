// The main part's statements coded one at a time go to the object writer in portions, so that a long
// main part's instruction list is not held whole. A portion is cut only where the optimiser's passes
// over it do what they do over the whole list: its code refers to no label of a later portion, only
// later portions' jumps to its label statements refer into it (its label statements' labels that
// its own code does not refer to are kept for them, as the whole list keeps a label referred to
// anywhere), it does not end in a jump, a return or a label, and the next statement's code starts
// with a line or a label, which no pattern looks across.
#include <unordered_map>

#include "CodeSupport.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/InstructionKinds.h"

namespace vm::compiler {

namespace {

bool RefersToLabel(int32_t k) { return k == ins::Call || (k >= ins::Jump && k <= ins::ForincI); }

}  // namespace

bool CCodeGenerator::EndsOpen(int32_t k) {
  return k != ins::Label && k != ins::Line && !RefersToLabel(k) && k != ins::Ret && k != ins::Retv && k != ins::RetvS &&
         k != ins::Runtask && k != ins::Exittask;
}

void CCodeGenerator::BeginPortion() {
  portionScanned_ = 0;
  portionFirstLabel_ = kProvisionalLabel + provisionalLabelCount_;
  portionPending_ = 0;
  portionLabels_.clear();
  for (const auto& [label, bits] : portionLayoutLabels_) {
    if ((bits & 1) == 0) continue;
    if (static_cast<size_t>(label) >= layoutLabelsCut_.size()) layoutLabelsCut_.resize(static_cast<size_t>(label) + 1);
    layoutLabelsCut_[static_cast<size_t>(label)] = true;
  }
  portionLayoutLabels_.clear();
  nextPortionAt_ = portionInstructions_;
}

bool CCodeGenerator::ScanPortion() {
  const CInstructionList& list = compiler_->Program().Instructions();
  const auto state = [this](int32_t label) -> uint8_t* {
    if (label < portionFirstLabel_) return nullptr;
    const auto at = static_cast<size_t>(label - portionFirstLabel_);
    if (at >= portionLabels_.size()) portionLabels_.resize(at + 1, 0);
    return &portionLabels_[at];
  };
  for (int32_t n = list.Next(portionScanned_ - 1); n != kNoInstruction; n = list.Next(n)) {
    portionScanned_ = n + 1;
    const int32_t k = list.Kind(n);
    if (k == ins::Label || RefersToLabel(k)) {
      const int32_t label = list.IntOperand(n, 0);
      if (k == ins::Call && !IsProvisionalLabel(label)) continue;  // a module's entry
      uint8_t* labelState = nullptr;
      if (IsProvisionalLabel(label)) {
        labelState = state(label);
      } else if (label > 0) {
        // A label statement's: one a portion before defined is referred to from here as another
        // unit's label; one defined after the reference must come in this portion.
        if (k != ins::Label && static_cast<size_t>(label) < layoutLabelsCut_.size() &&
            layoutLabelsCut_[static_cast<size_t>(label)]) {
          continue;
        }
        labelState = &portionLayoutLabels_[label];
      }
      if (labelState == nullptr) return false;
      if (k == ins::Label) {
        if ((*labelState & 1) != 0) return false;
        if ((*labelState & 2) != 0) --portionPending_;
        *labelState |= 1;
      } else if (*labelState == 0) {
        *labelState = 2;
        ++portionPending_;
      }
    } else if ((k == ins::PushvG || k == ins::PushaG || k == ins::PushsG) && list.IntOperand(n, 0) < 0 &&
               -static_cast<int64_t>(list.IntOperand(n, 0)) > static_cast<int64_t>(provisionalTemporaries_.size())) {
      return false;
    }
  }
  return true;
}

bool CCodeGenerator::CutMainPortion(const CNode& next) {
  if (!mainStreamed_ || portionsBlocked_) return true;
  CProgram& program = compiler_->Program();
  CInstructionList& list = program.Instructions();
  CObjectWriter& writer = compiler_->ObjectWriter();
  if (!portionsBegun_) {
    // The first statement that makes code: the entry and the initialisation (which BeginUnits
    // drops where the main part has no data pairs) go as two portions of their own.
    const int32_t entry = list.First();
    if (list.Count() != 2 || list.Kind(entry) != ins::Label || list.Next(entry) != mainInitialisation_) {
      portionsBlocked_ = true;
      return true;
    }
    portionsBegun_ = true;
    program.RemoveInstruction(mainInitialisation_);
    if (!writer.AssembleMainPortion(ProvisionalLabelEnd(), false)) return false;
    mainInitialisation_ = Emit(0, ins::InitL, 1, DataRecord(compiler_->Program().OutermostTask()));
    if (!writer.AssembleMainPortion(ProvisionalLabelEnd(), true)) return false;
    BeginPortion();
    return true;
  }
  if (list.Count() < nextPortionAt_) return true;
  // The next statement's code must start with its line (or a label).
  if (next.Line() == lastLine_ || next.Kind() == kind::Critical) return true;
  if (!ScanPortion()) {
    portionsBlocked_ = true;
    return true;
  }
  const int32_t last = list.Last();
  // Tried again at the next statement's end: the scan goes on from where it stopped.
  if (portionPending_ != 0 || last == kNoInstruction || !EndsOpen(list.Kind(last))) return true;
  // A label statement's label that nothing in the portion refers to yet is kept for a later
  // portion's jump, as the whole list's optimiser keeps it for that jump.
  std::vector<int32_t> kept;
  for (const auto& [label, bits] : portionLayoutLabels_) {
    if (bits == 1) kept.push_back(label);
  }
  if (!writer.AssembleMainPortion(ProvisionalLabelEnd(), false, kept)) return false;
  BeginPortion();
  return true;
}

int64_t CCodeGenerator::SettledMainAddress(bool temporary, uint32_t value) const {
  if (!temporary) return int64_t{value} + mainShift_;
  return value < provisionalTemporaries_.size() ? provisionalTemporaries_[value]->Address() : -1;
}

}  // namespace vm::compiler
