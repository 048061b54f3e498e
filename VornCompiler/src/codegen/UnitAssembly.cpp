// Assembly a unit at a time: each unit's code is optimised and assembled as soon as it is made,
// and only its words stay, with what the whole program must still give them (addresses, labels of
// other units, constant-pool indices): in the unit store, out of the process's memory where it
// can, read back only for the units the program keeps. The whole list's dead-code pass differs
// from a unit's only where a Sub or Function no code calls follows code that cannot go on: it
// then removes the unit's code up to the first label its code refers to, which the unit's cut
// records.
#include <algorithm>
#include <bit>
#include <span>
#include <string>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ConstantPool.h"
#include "VornCompiler/InstructionKinds.h"
#include "VornCompiler/ObjectWriter.h"
#include "VornCompiler/ProgramTree.h"
#include "platform/sys/Folders.h"

namespace vm::compiler {

namespace {

constexpr uint32_t kValueMask = 0xFFFFFF;
constexpr uint32_t kOpcodeMask = 0xFF000000u;
constexpr int64_t kValueLimit = int64_t{1} << 24;
constexpr uint32_t kIndexMask = (1u << 29) - 1;
// The settled line map's words held in memory before they go to the store.
constexpr size_t kLinesHeld = size_t{1} << 12;
// The settled units' words read back at once, unless one unit alone takes more.
constexpr uint64_t kWindowWords = uint64_t{1} << 14;

// The relocations of the words from `cutWords` on: each names its word's index, in the order of
// the words.
size_t CutRelocations(std::span<const uint32_t> relocations, int32_t cutWords) {
  return static_cast<size_t>(std::partition_point(relocations.begin(), relocations.end(), [cutWords](uint32_t relocation) {
                               return static_cast<int64_t>(relocation & kIndexMask) < cutWords;
                             }) -
                             relocations.begin());
}

}  // namespace

void CObjectWriter::CLabelMarks::Mark(int32_t label, uint8_t value) {
  if (label < 0) return;
  const auto at = static_cast<size_t>(label);
  if (at >= size_) {
    size_ = at + 1;
    if (bytes_.size() < (size_ + 3) / 4) bytes_.resize((size_ + 3) / 4, 0);
  }
  const unsigned shift = 2 * (at % 4);
  bytes_[at / 4] = static_cast<uint8_t>((bytes_[at / 4] & ~(3u << shift)) | ((value & 3u) << shift));
}

uint8_t CObjectWriter::CLabelMarks::Of(int32_t label) const {
  if (label < 0 || static_cast<size_t>(label) >= size_) return 0;
  const auto at = static_cast<size_t>(label);
  return static_cast<uint8_t>((bytes_[at / 4] >> (2 * (at % 4))) & 3u);
}

void CObjectWriter::CLabelMarks::Clear() {
  std::vector<uint8_t>().swap(bytes_);
  size_ = 0;
}

void CObjectWriter::ResetUnits() {
  byUnits_ = false;
  settled_ = false;
  mainPortion_ = false;
  portionLabelEnd_ = 0;
  mainPortions_ = 0;
  portionBefore_ = false;
  initialisationUnit_ = -1;
  dropInitialisation_ = false;
  std::vector<CAssembledUnit>().swap(units_);
  unitStore_.Clear();
  unitOptions_.clear();
  unitLabels_.clear();
  std::vector<int32_t>().swap(staged_);
  std::vector<uint32_t>().swap(relocations_);
  referenced_.Clear();
  assumed_.Clear();
  threading_.Clear();
  jumpThreadedAcross_ = false;
  std::vector<std::pair<int32_t, int32_t>>().swap(exported_);
  std::vector<CStagedConstant>().swap(constants_);
  std::vector<uint32_t>().swap(constantSlots_);
  stagedTexts_.Clear();
  settledWords_ = 0;
  lineMapStored_ = 0;
  lineMapStoredWords_ = 0;
  cutInstruction_ = -1;
  lineFloor_ = 0;
  std::vector<uint32_t>().swap(code_);
  unitWordsSent_ = 0;
  unitWordsLost_ = false;
  unitBufferPeak_ = 0;
}

size_t CObjectWriter::UnitBufferBytes() const {
  return code_.capacity() * sizeof(uint32_t) + relocations_.capacity() * sizeof(uint32_t) +
         lineMap_.capacity() * sizeof(uint32_t) + staged_.capacity() * sizeof(int32_t) +
         unitLabels_.capacity() * sizeof(std::pair<int32_t, int32_t>);
}

std::vector<uint32_t> CObjectWriter::UnitOptions() const {
  const CDataTransform& transform = compiler_->DataTransform();
  return {static_cast<uint32_t>(compiler_->Option(opt::OptimisationLevel)),
          static_cast<uint32_t>(compiler_->Option(opt::LineTracking)), transform.IntOut(0x01020304u),
          transform.FloatOut(0x01020304u)};
}

void CObjectWriter::PutRelocated(uint32_t kind, uint32_t plain) {
  relocations_.push_back((kind << kRelocationShift) | static_cast<uint32_t>((unitWordsSent_ + code_.size()) & kIndexMask));
  Put(plain, true);
}

void CObjectWriter::SendUnitWords() {
  unitWordsLost_ = unitWordsLost_ || !unitStore_.Append(code_);
  unitWordsSent_ += code_.size();
  code_.clear();
}

bool CObjectWriter::Staged(int32_t instruction) {
  if (stagedCursor_ >= staged_.size() || staged_[stagedCursor_] != instruction) return false;
  ++stagedCursor_;
  return true;
}

void CObjectWriter::PutUnitAddress(int32_t kind, int32_t label, bool emit) {
  if (!emit) return;
  const uint32_t opcode = static_cast<uint32_t>((kind - 1) & 0xFF) << 24;
  const auto found = std::lower_bound(unitLabels_.begin(), unitLabels_.end(), std::pair<int32_t, int32_t>(label, INT32_MIN));
  if (found != unitLabels_.end() && found->first == label) {
    PutRelocated(kInUnit, opcode | (static_cast<uint32_t>(found->second) & kValueMask));
    if (found->second >= kValueLimit) AssemblyError("A unit's code beyond 24 bits of address");
    return;
  }
  // Settled with the other unit's address; a number without one takes the program whole.
  if (kind == ins::Jump || kind == ins::Jumpz || kind == ins::Jumpnz) jumpThreadedAcross_ = jumpThreadedAcross_ || threading_.Of(label) != 0;
  PutRelocated(kOtherUnit, opcode | (static_cast<uint32_t>(label) & kValueMask));
  if (label < 0 || label >= kValueLimit) AssemblyError("A label number beyond 24 bits");
}

bool CObjectWriter::AssembleUnit(int32_t entry, std::span<const int32_t> kept) {
  CProgram& program = compiler_->Program();
  CInstructionList& list = program.Instructions();
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  const int32_t level = compiler_->Option(opt::OptimisationLevel);
  if (units_.empty()) {
    byUnits_ = true;
    unitOptions_ = UnitOptions();
    unitStore_.Open(vm::sys::TempFolder());
    compiler_->Optimiser().ResetUnitWalk();
    // A place for each layout label at once, where growing in steps would leave the smaller lists.
    exported_.reserve(static_cast<size_t>(std::max(0, generator.FirstCodeLabel())));
  } else if (UnitOptions() != unitOptions_) {
    return RefuseUnits("an Option statement changed the options the units' code depends on");
  }
  // The code after a portion of the main part must start where the optimiser joins nothing to the
  // portion's end.
  if (portionBefore_ && !list.Empty() && list.Kind(list.First()) != ins::Line && list.Kind(list.First()) != ins::Label) {
    return RefuseUnits("a portion of the main part is not followed by a line");
  }
  portionBefore_ = false;
  const int32_t errors = compiler_->Diagnostics().ErrorCount();
  program.EnterLabels(mainPortion_ ? portionLabelEnd_ : generator.LabelCount());

  // The labels the unit holds, before the optimiser removes those its code does not refer to.
  std::vector<int32_t> held;
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
    if (list.Kind(n) == ins::Label) held.push_back(list.IntOperand(n, 0));
  }
  const int32_t first = list.First();
  const bool cuttable = level > 0 && entry >= 0 && first != kNoInstruction && list.Kind(first) == ins::Label &&
                        list.IntOperand(first, 0) == entry;
  COptimiser& optimiser = compiler_->Optimiser();
  optimiser.OptimiseUnit(entry, kept);
  portionEndedOpen_ = list.Last() != kNoInstruction && CCodeGenerator::EndsOpen(list.Kind(list.Last()));

  units_.emplace_back();
  CAssembledUnit& unit = units_.back();
  unit.entry = level > 0 ? entry : -1;
  unit.endsUnreachable = level > 0 && optimiser.EndedUnreachable() ? 1u : 0u;
  // A label kept for later portions whose optimised code before it (past lines and labels) goes on
  // to it changes nothing where the whole list drops it, no code jumping to it: it is not
  // checked against the whole program's.
  std::vector<int32_t> inert;
  for (int32_t n = list.First(); n != kNoInstruction && !kept.empty(); n = list.Next(n)) {
    if (list.Kind(n) != ins::Label || std::find(kept.begin(), kept.end(), list.IntOperand(n, 0)) == kept.end()) continue;
    int32_t before = list.Previous(n);
    while (before != kNoInstruction && (list.Kind(before) == ins::Label || list.Kind(before) == ins::Line)) {
      before = list.Previous(before);
    }
    if (before != kNoInstruction && CCodeGenerator::EndsOpen(list.Kind(before))) inert.push_back(list.IntOperand(n, 0));
  }
  if (level > 0) {
    // A portion's provisional labels are its own: nothing else refers to them; its inert labels are
    // not checked.
    const auto own = [this, &inert](int32_t label) {
      return mainPortion_ && (CCodeGenerator::IsProvisionalLabel(label) ||
                            std::find(inert.begin(), inert.end(), label) != inert.end());
    };
    for (const int32_t label : optimiser.CodeReferences()) {
      if (!own(label)) referenced_.Mark(label, 1);
    }
    for (const int32_t label : held) {
      if (!own(label)) assumed_.Mark(label, 1);
    }
    for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
      if (list.Kind(n) == ins::Label && !own(list.IntOperand(n, 0))) assumed_.Mark(list.IntOperand(n, 0), 2);
    }
  }
  // The cut: the first label after the entry (every label left is referred to). The walk that
  // removes up to it knows no line of the unit till the next `line`: a task's end before it
  // would be judged from another line.
  cutInstruction_ = -1;
  unit.cutWords = unit.entry >= 0 ? -2 : -1;
  if (cuttable) {
    int32_t n = list.Next(list.First());
    while (n != kNoInstruction && list.Kind(n) != ins::Label) n = list.Next(n);
    cutInstruction_ = n;
    unit.cutWords = -1;
    for (int32_t m = n; m != kNoInstruction && list.Kind(m) != ins::Line; m = list.Next(m)) {
      if (list.Kind(m) == ins::Runtask || list.Kind(m) == ins::Exittask) unit.cutWords = -2;
    }
    if (unit.cutWords == -2) cutInstruction_ = -1;
  }

  if (mainPortion_ && level >= 3) {
    // The label statements' labels a jump goes on from.
    for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
      if (list.Kind(n) != ins::Label || CCodeGenerator::IsProvisionalLabel(list.IntOperand(n, 0))) continue;
      int32_t m = list.Next(n);
      while (m != kNoInstruction && (list.Kind(m) == ins::Label || list.Kind(m) == ins::Line)) m = list.Next(m);
      if (m != kNoInstruction && list.Kind(m) == ins::Jump) threading_.Mark(list.IntOperand(n, 0), 1);
    }
  }
  Assemble(false, false);
  cutRelocations_ = 0;
  // The emitting pass sends the unit's words to the store as they come, a few thousand at a time:
  // its relocations and line pairs follow them there once the pass has ended.
  const uint64_t blockStart = unitStore_.Size();
  if (compiler_->Diagnostics().ErrorCount() == errors) Assemble(true, false);
  cutInstruction_ = -1;
  unitBufferPeak_ = std::max(unitBufferPeak_, UnitBufferBytes());
  if (compiler_->Diagnostics().ErrorCount() != errors) return RefuseUnits("a unit's assembly met an error");
  if (jumpThreadedAcross_) return RefuseUnits("a jump to a portion of the main part that the whole list would take on");
  SendUnitWords();
  // A store that cannot take them leaves the program to be made whole.
  if (unitWordsLost_ || unitStore_.Size() - blockStart != unitWordsSent_) return RefuseUnits("the unit store took no more words");
  // The settling finds the cut's first relocation again from the words' indices.
  if (unit.cutWords >= 0 && CutRelocations(relocations_, unit.cutWords) != cutRelocations_) {
    return RefuseUnits("a unit's cut does not fall between its relocations");
  }
  // A unit's words are counted in 30 bits, its relocations in 32 and its line pairs' words in 31.
  if (unitWordsSent_ > kIndexMask || relocations_.size() > UINT32_MAX || lineMap_.size() > INT32_MAX) {
    return RefuseUnits("a unit too large to count");
  }
  unit.wordCount = static_cast<uint32_t>(unitWordsSent_);
  unit.relocationCount = static_cast<uint32_t>(relocations_.size());
  unit.lineCount = static_cast<uint32_t>(lineMap_.size());
  if (!unitStore_.Append(relocations_) || !unitStore_.Append(lineMap_)) return RefuseUnits("the unit store took no more words");
  // The layout's labels (modules and label statements) are what other units and the tables ask.
  const int32_t layoutLabels = mainPortion_ ? portionLabelEnd_ : generator.FirstCodeLabel();
  for (const auto& [label, address] : unitLabels_) {
    if (label >= layoutLabels || (mainPortion_ && CCodeGenerator::IsProvisionalLabel(label))) continue;
    if (static_cast<size_t>(label) >= exported_.size()) exported_.resize(static_cast<size_t>(label) + 1, {-1, -1});
    exported_[static_cast<size_t>(label)] = {static_cast<int32_t>(units_.size() - 1), address};
  }
  program.ForgetInstructions();
  // A large unit (a long main part) leaves nothing of its size behind for the small ones after it.
  if (relocations_.capacity() > kUnitWordsHeld) std::vector<uint32_t>().swap(relocations_);
  if (lineMap_.capacity() > kUnitWordsHeld) std::vector<uint32_t>().swap(lineMap_);
  if (staged_.capacity() > kUnitWordsHeld) std::vector<int32_t>().swap(staged_);
  if (unitLabels_.capacity() > kUnitWordsHeld) std::vector<std::pair<int32_t, int32_t>>().swap(unitLabels_);
  return true;
}

bool CObjectWriter::AssembleMainPortion(int32_t labelEnd, bool initialisation, std::span<const int32_t> kept) {
  mainPortion_ = true;
  portionLabelEnd_ = labelEnd;
  const bool assembled = AssembleUnit(-1, kept);
  mainPortion_ = false;
  if (!assembled) return false;
  // Code that cannot go on past the portion's end would take the next portion's start with it.
  if (compiler_->Option(opt::OptimisationLevel) > 0 && compiler_->Optimiser().EndedUnreachable()) {
    return RefuseUnits("a portion of the main part ends where its code cannot go on");
  }
  // A portion cut after its statements' code ends open, which its optimiser must leave so: a label,
  // line or jump left at its end is what the whole list's patterns look past.
  if (mainPortions_ >= 2 && !initialisation && compiler_->Option(opt::OptimisationLevel) > 0 && !portionEndedOpen_) {
    return RefuseUnits("a portion of the main part ends in a label, line or jump once optimised");
  }
  ++mainPortions_;
  if (initialisation) {
    initialisationUnit_ = static_cast<int32_t>(units_.size() - 1);
  } else {
    portionBefore_ = mainPortions_ > 1;
  }
  return true;
}

bool CObjectWriter::SettleUnits() {
  if (!byUnits_) return RefuseUnits("no unit was assembled");
  if (UnitOptions() != unitOptions_) return RefuseUnits("an Option statement changed the options the units' code depends on");
  CCodeGenerator& generator = compiler_->CodeGenerator();
  const bool optimised = unitOptions_[0] > 0;
  // Labels referred to in the end: by code, as entries of task-like modules, as event handlers.
  CLabelMarks referenced = referenced_;
  for (const CModule* module : generator.Modules()) {
    if (module != nullptr && !IsSubOrFunction(module->Kind())) referenced.Mark(generator.LabelNumber(module), 1);
  }
  for (const CSemantic::Handler& handler : compiler_->Semantic().Handlers()) {
    referenced.Mark(generator.LabelNumber(handler.label), 1);
  }
  // Each unit took its labels as referred to or not from its own code: the whole program's must
  // say the same, the callable entries aside.
  if (optimised) {
    CLabelMarks entries;
    for (const CAssembledUnit& unit : units_) entries.Mark(unit.entry, 1);
    for (size_t label = 0; label < assumed_.Size(); ++label) {
      const auto number = static_cast<int32_t>(label);
      const uint8_t assumed = assumed_.Of(number);
      if (assumed == 0 || entries.Of(number) != 0) continue;
      if ((assumed == 2) != (referenced.Of(number) != 0)) return RefuseUnits("a label is kept or dropped by its unit unlike the whole program");
    }
  }

  // Where each unit's words start in the program, and the first of them that stays.
  std::vector<int32_t> base(units_.size(), 0);
  int64_t total = 0;
  bool unreachable = false;
  for (size_t u = 0; u < units_.size(); ++u) {
    CAssembledUnit& unit = units_[u];
    const bool cut = optimised && unreachable && unit.entry >= 0 && referenced.Of(unit.entry) == 0;
    if (cut && unit.cutWords == -2) return RefuseUnits("an unreachable unit's cut is not known");
    if (dropInitialisation_ && static_cast<int32_t>(u) == initialisationUnit_) {
      unit.kept = CAssembledUnit::kNone;
    } else if (cut && unit.cutWords == -1) {
      unit.kept = CAssembledUnit::kNone;
    } else {
      // A cut at the unit's first word keeps it whole.
      unit.kept = cut && unit.cutWords > 0 ? CAssembledUnit::kFromCut : CAssembledUnit::kAll;
      unreachable = unit.endsUnreachable != 0;
    }
    base[u] = static_cast<int32_t>(total);
    total += static_cast<int64_t>(unit.wordCount) - unit.KeptFrom();
    if (total > INT32_MAX / 4) return RefuseUnits("the program's code too large to settle");
  }
  // The layout labels' addresses; a label cut away has none.
  labelAddresses_.assign(exported_.size(), -1);
  for (size_t label = 0; label < exported_.size(); ++label) {
    const auto [u, address] = exported_[label];
    if (u < 0) continue;
    const CAssembledUnit& unit = units_[static_cast<size_t>(u)];
    if (unit.kept == CAssembledUnit::kNone || address < static_cast<int64_t>(unit.KeptFrom())) continue;
    labelAddresses_[label] = base[static_cast<size_t>(u)] + address - static_cast<int32_t>(unit.KeptFrom());
  }

  // The words' final values, and the pool's constants in the order the code meets them. Nothing
  // is staged any more: the staged constants' table goes, and the pool takes them without growing
  // in steps.
  std::vector<uint32_t>().swap(constantSlots_);
  const CDataTransform& transform = compiler_->DataTransform();
  CConstantPool& pool = compiler_->ConstantPool();
  pool.Reserve(constants_.size());
  std::vector<int32_t> pooled(constants_.size(), -1);
  const auto poolIndex = [&](uint32_t staged) {
    int32_t& index = pooled.at(staged);
    if (index < 0) {
      const CStagedConstant& constant = constants_[staged];
      index = constant.kind == operandkind::String  ? pool.AddString(stagedTexts_.At(constant.value))
              : constant.kind == operandkind::Float ? pool.AddFloat(constant.value)
                                                    : pool.AddInteger(static_cast<int32_t>(constant.value));
    }
    return index;
  };
  // The line map has a pair for each the units keep, fewer where a line goes on. Its pairs go to
  // the store behind the units as they are made, all but the last, which the next may continue.
  std::vector<uint32_t>().swap(lineMap_);
  lineFloor_ = 0;
  lineMapStored_ = unitStore_.Size();
  lineMapStoredWords_ = 0;
  const auto storeLines = [this](size_t keep) {
    if (lineMap_.size() <= keep) return true;
    const size_t words = lineMap_.size() - keep;
    if (!unitStore_.Append({lineMap_.data(), words})) return false;
    lineMapStoredWords_ += words;
    lineMap_.erase(lineMap_.begin(), lineMap_.begin() + static_cast<std::ptrdiff_t>(words));
    return true;
  };
  // The units kept are read back whole, a window of consecutive units at a time, their words
  // settled and written over their plain values.
  std::vector<uint32_t> window;
  uint64_t windowFrom = 0;
  bool settledInWindow = false;
  const auto writeWindow = [&]() {
    const bool written = !settledInWindow || unitStore_.Overwrite(windowFrom, window);
    settledInWindow = false;
    return written;
  };
  // Where the unit's block starts in the store: the blocks before it lie there in their order.
  uint64_t next = 0;
  for (size_t u = 0; u < units_.size(); ++u) {
    const CAssembledUnit& unit = units_[u];
    const uint64_t stored = next;
    next += unit.BlockWords();
    if (unit.kept == CAssembledUnit::kNone) continue;
    const bool cut = unit.kept == CAssembledUnit::kFromCut;
    const int32_t from = static_cast<int32_t>(unit.KeptFrom());
    if (window.empty() || stored < windowFrom || next > windowFrom + window.size()) {
      if (!writeWindow()) return RefuseUnits("the unit store could not be written");
      uint64_t end = next;
      for (size_t last = u + 1; last < units_.size() && end + units_[last].BlockWords() - stored <= kWindowWords; ++last) {
        end += units_[last].BlockWords();
      }
      windowFrom = stored;
      window.resize(static_cast<size_t>(end - stored));
      if (!unitStore_.Read(windowFrom, window)) return RefuseUnits("the unit store could not be read");
    }
    uint32_t* block = window.data() + (stored - windowFrom);
    const std::span<uint32_t> words(block, unit.wordCount);
    const uint32_t* relocations = block + unit.wordCount;
    const uint32_t* lines = relocations + unit.relocationCount;
    const size_t firstRelocation = cut ? CutRelocations({relocations, unit.relocationCount}, unit.cutWords) : 0;
    for (size_t r = firstRelocation; r < unit.relocationCount; ++r) {
      const uint32_t relocation = relocations[r];
      uint32_t& word = words[relocation & kIndexMask];
      const uint32_t value = word & kValueMask;
      int64_t settled = 0;
      const uint32_t kind = relocation >> kRelocationShift;
      switch (kind) {
        case kInUnit: settled = int64_t{base[u]} + value - from; break;
        case kOtherUnit:
          if (value >= labelAddresses_.size() || labelAddresses_[value] < 0) {
            return RefuseUnits("a unit's code refers to a label cut away");
          }
          settled = labelAddresses_[value];
          break;
        case kPoolOperand: settled = poolIndex(value); break;
        case kPoolWord: settled = poolIndex(word); break;
        case kMainData:
        case kMainTemporary:
          settled = generator.SettledMainAddress(kind == kMainTemporary, value);
          if (settled < 0) return RefuseUnits("a portion of the main part names data that has no address");
          break;
        default: return RefuseUnits("a unit's relocation of no known kind");
      }
      if (settled >= kValueLimit) return RefuseUnits("a settled address or pool index beyond 24 bits");
      word = transform.IntOut(kind == kPoolWord ? static_cast<uint32_t>(settled)
                                                : (word & kOpcodeMask) | static_cast<uint32_t>(settled));
    }
    for (size_t p = cut ? unit.cutLines : 0; p + 1 < unit.lineCount; p += 2) {
      MapLine(static_cast<int32_t>(lines[p]), base[u] + static_cast<int32_t>(lines[p + 1]) - from);
    }
    settledInWindow = settledInWindow || firstRelocation < unit.relocationCount;
    if (lineMap_.size() >= kLinesHeld && !storeLines(2)) return RefuseUnits("the unit store took no more words");
  }
  if (!writeWindow() || !storeLines(0)) return RefuseUnits("the unit store could not be written");
  settledWords_ = static_cast<int32_t>(total);
  settled_ = true;
  // The words hold their final values: what the units staged to settle them (their constants,
  // the layout labels' places and the labels' marks) goes before the program is written.
  std::vector<CStagedConstant>().swap(constants_);
  std::vector<uint32_t>().swap(constantSlots_);
  stagedTexts_.Clear();
  std::vector<std::pair<int32_t, int32_t>>().swap(exported_);
  referenced_.Clear();
  assumed_.Clear();
  std::vector<std::pair<int32_t, int32_t>>().swap(unitLabels_);
  std::vector<int32_t>().swap(staged_);
  std::vector<uint32_t>().swap(relocations_);
  return true;
}

}  // namespace vm::compiler
