// The optimiser's three passes over the instruction list: dead code and unused labels, the
// peephole patterns, jump threading.
#include "VornCompiler/Optimiser.h"

#include <algorithm>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/InstructionKinds.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

namespace {

// Operand of runtask and exittask that names the Startup module.
constexpr int32_t kStartupTask = 65535;
// A unit's table of the labels its code jumps to spans at most this many numbers per jump.
constexpr size_t kLabelsPerReference = 16;

int32_t KindOf(const CInstructionList& list, int32_t instruction) {
  return instruction != kNoInstruction ? list.Kind(instruction) : 0;
}
// Operand 0 as an integer: the label of a jump or label, the line of a line marker.
int32_t Target(const CInstructionList& list, int32_t instruction) { return list.IntOperand(instruction, 0); }
bool IsJump(int32_t k) { return k == ins::Jump || k == ins::Jumpnz || k == ins::Jumpz; }

// Whether the instruction is pushv with a literal.
bool PushesLiteral(const CInstructionList& list, int32_t instruction) {
  return KindOf(list, instruction) == ins::Pushv && list.OperandCount(instruction) > 0;
}
// Whether the instruction is pushv of an integer literal, with its value in `c`.
bool PushesInteger(const CInstructionList& list, int32_t instruction, int32_t& c) {
  if (!PushesLiteral(list, instruction) || list.OperandKind(instruction, 0) != operandkind::Integer) return false;
  c = list.IntOperand(instruction, 0);
  return true;
}
// Whether operand 0 is a number, and whether it is zero.
bool IsNumber(const CInstructionList& list, int32_t instruction) {
  const int32_t kind = list.OperandKind(instruction, 0);
  return kind == operandkind::Integer || kind == operandkind::Float;
}
bool IsZero(const CInstructionList& list, int32_t instruction) {
  return list.OperandKind(instruction, 0) == operandkind::Integer ? list.IntOperand(instruction, 0) == 0
                                                                  : list.FloatOperand(instruction, 0) == 0.0f;
}

}  // namespace

CInstructionList& COptimiser::List() const { return compiler_->Program().Instructions(); }

void COptimiser::Optimise() {
  modulesMet_ = 0;
  entered_.clear();
  unitEntry_ = -1;
  unitWalk_ = false;
  walkLine_ = 0;
  switch (compiler_->Option(opt::OptimisationLevel)) {
    case 0: return;
    case 1: RemoveDeadCode(); return;
    case 2:
      RemoveDeadCode();
      Peephole();
      return;
    case 3:
      RemoveDeadCode();
      Peephole();
      ThreadJumps();
      return;
    default:
      for (bool changed = true; changed;) {
        changed = RemoveDeadCode();
        changed = Peephole() || changed;
        changed = ThreadJumps() || changed;
      }
      return;
  }
}

void COptimiser::OptimiseUnit(int32_t entry, std::span<const int32_t> kept) {
  const int32_t level = compiler_->Option(opt::OptimisationLevel);
  if (level > 3) ThrowInternal("A unit's code optimised at a level that repeats the passes");
  if (level <= 0) return;
  unitEntry_ = entry;
  unitKept_ = kept;
  unitWalk_ = true;
  RemoveDeadCode();
  if (level >= 2) Peephole();
  if (level >= 3) ThreadJumps();
  unitEntry_ = -1;
  unitKept_ = {};
}

int32_t COptimiser::RemoveInstruction(int32_t instruction) {
  const int32_t next = List().Next(instruction);
  compiler_->Program().RemoveInstruction(instruction);
  return next;
}

bool COptimiser::IsReferenced(int32_t label, const std::vector<int32_t>& labels, int32_t& hint) {
  const auto count = static_cast<int32_t>(labels.size());
  if (hint < 0 || hint >= count) {
    const auto found = std::find(labels.begin(), labels.end(), label);
    if (found == labels.end()) return false;
    hint = static_cast<int32_t>(found - labels.begin());
    return true;
  }
  if (labels[static_cast<size_t>(hint)] == label) return true;
  for (int32_t step = 1; hint - step >= 0 || hint + step < count; ++step) {
    if (hint - step >= 0 && labels[static_cast<size_t>(hint - step)] == label) {
      hint -= step;
      return true;
    }
    if (hint + step < count && labels[static_cast<size_t>(hint + step)] == label) {
      hint += step;
      return true;
    }
  }
  return false;
}

bool COptimiser::EndsTask(int32_t instruction, int32_t currentLine) const {
  const int32_t task = Target(List(), instruction);
  if (task == 0 || task == kStartupTask) return true;
  CTask* main = compiler_->Program().OutermostTask();
  const CNode* module = FindModuleAt(main, currentLine);
  return module != nullptr && module->Kind() == kind::Task &&
         static_cast<const CTaskModule*>(module)->TaskNumber() == task;
}

bool COptimiser::Referenced::Contains(int32_t label) const {
  // The set holds every label of the list, so it answers alone: a widening search from the last
  // label found costs the distance between the two, which a main part calling thousands of Subs
  // before their code makes the length of the list at each label.
  if (label >= base && static_cast<size_t>(label - base) < present.size() && present[static_cast<size_t>(label - base)]) {
    return true;
  }
  return searched && std::binary_search(labels.begin(), labels.end(), label);
}

int32_t COptimiser::RemoveUnreachable(int32_t from, Referenced& referenced, bool& changed) {
  const CInstructionList& list = List();
  int32_t n = list.Next(from);
  while (n != kNoInstruction && !(list.Kind(n) == ins::Label && referenced.Contains(Target(list, n)))) {
    n = RemoveInstruction(n);
    changed = true;
  }
  if (n != kNoInstruction && list.Kind(from) == ins::Jump && Target(list, from) == Target(list, n)) {
    RemoveInstruction(from);
    changed = true;
  }
  endedUnreachable_ = n == kNoInstruction;
  return n;
}

bool COptimiser::RemoveDeadCode() {
  CProgram& program = compiler_->Program();
  CInstructionList& list = program.Instructions();
  bool changed = false;
  Referenced collected;
  std::vector<int32_t>& referenced = collected.labels;
  for (int32_t n = list.First(); n != kNoInstruction;) {
    const int32_t k = list.Kind(n);
    int32_t c = 0;
    if ((k == ins::Jumpnz || k == ins::Jumpz) && PushesInteger(list, list.Previous(n), c) &&
        (k == ins::Jumpnz) == (c == 0)) {
      // Never taken: the test and the jump go, and the label owes this jump nothing.
      RemoveInstruction(list.Previous(n));
      n = RemoveInstruction(n);
      changed = true;
      continue;
    }
    if (IsJump(k) || (k >= ins::ForinitF && k <= ins::ForincI) || k == ins::Call) referenced.push_back(Target(list, n));
    n = list.Next(n);
  }
  // Entry points the code does not jump to: tasks, events, the startup module, event handlers.
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  codeReferences_ = referenced;
  const size_t coded = referenced.size();
  // A unit's walk meets the modules laid out since the last unit's once.
  const CPtrList<CModule>& modules = generator.Modules();
  if (!unitWalk_) {
    modulesMet_ = 0;
    entered_.clear();
  }
  for (; modulesMet_ < modules.Count(); ++modulesMet_) {
    const CModule* module = modules[modulesMet_];
    if (module == nullptr) continue;  // a routine let go, which is no entry anyway
    const int32_t label = generator.LabelNumber(module);
    if (!IsSubOrFunction(module->Kind()) && label >= 0) entered_.push_back(label);
  }
  referenced.insert(referenced.end(), entered_.begin(), entered_.end());
  for (const CSemantic::Handler& handler : compiler_->Semantic().Handlers()) {
    const int32_t label = generator.LabelNumber(handler.label);
    if (label >= 0) referenced.push_back(label);
  }
  if (unitEntry_ >= 0) referenced.push_back(unitEntry_);
  referenced.insert(referenced.end(), unitKept_.begin(), unitKept_.end());

  if (unitWalk_) {
    // A unit's labels are few beside the program's numbers. Those its code jumps to lie close
    // together: where they do, a table from the lowest holds them, and the others (entries,
    // labels kept for later units) are searched in a sorted list; a sorted list answers alone
    // where the code's own are far apart.
    int32_t low = INT32_MAX;
    int32_t high = -1;
    for (size_t i = 0; i < coded; ++i) {
      if (referenced[i] < 0) continue;
      low = std::min(low, referenced[i]);
      high = std::max(high, referenced[i]);
    }
    if (high >= low && static_cast<size_t>(high - low) / kLabelsPerReference <= coded) {
      collected.base = low;
      collected.present.assign(static_cast<size_t>(high - low) + 1, false);
      size_t others = 0;
      for (const int32_t label : referenced) {
        if (label >= low && label <= high) {
          collected.present[static_cast<size_t>(label - low)] = true;
        } else {
          referenced[others++] = label;
        }
      }
      referenced.resize(others);
    }
    std::sort(referenced.begin(), referenced.end());
    collected.searched = true;
  } else {
    for (const int32_t label : referenced) {
      if (label < 0) continue;
      if (static_cast<size_t>(label) >= collected.present.size()) collected.present.resize(static_cast<size_t>(label) + 1);
      collected.present[static_cast<size_t>(label)] = true;
    }
  }

  int32_t line = walkLine_;
  endedUnreachable_ = false;
  for (int32_t n = list.First(); n != kNoInstruction;) {
    const int32_t k = list.Kind(n);
    int32_t c = 0;
    if (k == ins::Jump || k == ins::Ret || k == ins::Retv) {
      n = RemoveUnreachable(n, collected, changed);
      continue;
    }
    if ((k == ins::Jumpnz || k == ins::Jumpz) && PushesInteger(list, list.Previous(n), c) &&
        (k == ins::Jumpnz) == (c != 0)) {
      // Always taken.
      RemoveInstruction(list.Previous(n));
      list.SetKind(n, ins::Jump);
      changed = true;
      n = RemoveUnreachable(n, collected, changed);
      continue;
    }
    if ((k == ins::Runtask || k == ins::Exittask) && EndsTask(n, line)) {
      n = RemoveUnreachable(n, collected, changed);
      continue;
    }
    if (k == ins::Line) {
      line = Target(list, n);
    } else if (k == ins::Label && !collected.Contains(Target(list, n))) {
      n = RemoveInstruction(n);
      changed = true;
      continue;
    }
    n = list.Next(n);
  }
  if (unitWalk_) walkLine_ = line;
  program.CompactInstructions();
  return changed;
}

bool COptimiser::Peephole() {
  bool changed = false;
  for (int32_t n = List().First(); n != kNoInstruction;) n = Rewrite(n, changed);
  compiler_->Program().CompactInstructions();
  return changed;
}

int32_t COptimiser::Rewrite(int32_t n, bool& changed) {
  CInstructionList& list = List();
  const auto after = [&list](int32_t instruction) { return list.Next(instruction); };
  const auto kindOf = [&list](int32_t instruction) { return KindOf(list, instruction); };
  const auto target = [&list](int32_t instruction) { return Target(list, instruction); };
  const int32_t k = list.Kind(n);
  const int32_t next = after(n);
  const int32_t nk = kindOf(next);
  switch (k) {
    case ins::Pushv: {
      if (list.OperandCount(n) == 0) return next;
      if (nk == ins::Pushv) {
        // A literal compared with an equal literal: the jump on "not equal" is never taken.
        const int32_t compare = after(next);
        const int32_t ck = kindOf(compare);
        if ((ck == ins::EqFF || ck == ins::EqII || ck == ins::EqSS) && kindOf(after(compare)) == ins::Jumpz &&
            list.OperandCount(next) > 0 && Equal(list.Operand(n, 0), list.Operand(next, 0))) {
          const int32_t end = after(after(compare));
          while (n != end) n = RemoveInstruction(n);
          changed = true;
          return end;
        }
        return next;
      }
      const bool integer = list.OperandKind(n, 0) == operandkind::Integer;
      if (integer && list.IntOperand(n, 0) == 2 && (nk == ins::PowFI || nk == ins::PowII)) {
        list.SetKind(n, ins::Dup1);
        list.RemoveOperand(n, 0);
        list.SetKind(next, nk == ins::PowFI ? ins::MulFF : ins::MulII);
        changed = true;
        return next;
      }
      if (IsNumber(list, n) && IsZero(list, n) && nk >= ins::EqFF && nk <= ins::NeII) {
        // Comparing with 0 is a logical test of the value itself.
        const bool floatValue = nk == ins::EqFF || nk == ins::EqFI || nk == ins::NeFF || nk == ins::NeFI;
        const bool equal = nk <= ins::EqII;
        list.SetKind(next, equal ? (floatValue ? ins::NotF : ins::NotI) : (floatValue ? ins::AffirmF : ins::AffirmI));
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      if (integer && (nk == ins::Jumpnz || nk == ins::Jumpz)) {
        const bool taken = (nk == ins::Jumpnz) == (list.IntOperand(n, 0) != 0);
        RemoveInstruction(n);
        changed = true;
        if (taken) {
          list.SetKind(next, ins::Jump);
          return next;
        }
        return RemoveInstruction(next);
      }
      if (nk == ins::Move) {
        list.SetKind(n, ins::Directmove);
        RemoveInstruction(next);
        changed = true;
        return after(n);
      }
      return next;
    }
    case ins::Pusha:
      if (nk == ins::MoveS && list.OperandCount(n) > 0) {
        list.SetKind(n, ins::Directmove);
        RemoveInstruction(next);
        changed = true;
        return after(n);
      }
      return next;
    case ins::NotI:
    case ins::AffirmI:
      if (nk == ins::Jumpz || nk == ins::Jumpnz) {
        if (k == ins::NotI) list.SetKind(next, nk == ins::Jumpz ? ins::Jumpnz : ins::Jumpz);
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      return next;
    case ins::Jumpz:
    case ins::Jumpnz: {
      // jumpz L; jump M; label L: one conditional jump the other way.
      const int32_t label = next != kNoInstruction ? after(next) : kNoInstruction;
      if (nk == ins::Jump && kindOf(label) == ins::Label && target(label) == target(n)) {
        list.SetKind(n, k == ins::Jumpz ? ins::Jumpnz : ins::Jumpz);
        list.SetIntOperand(n, 0, target(next));
        RemoveInstruction(next);
        changed = true;
        return after(n);
      }
      return next;
    }
    case ins::Jump: {
      // A jump over nothing but labels and line markers to its own label.
      for (int32_t m = next; m != kNoInstruction; m = after(m)) {
        const int32_t mk = list.Kind(m);
        if (mk == ins::Label && target(m) == target(n)) {
          RemoveInstruction(n);
          changed = true;
          return m;
        }
        if (mk != ins::Label && mk != ins::Line) break;
      }
      return next;
    }
    case ins::Line: {
      // Of line markers with only labels between them, the last one counts.
      int32_t m = next;
      while (kindOf(m) == ins::Label) m = after(m);
      if (kindOf(m) == ins::Line) {
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      return next;
    }
    case ins::Inca: {
      if (nk == ins::Inca) {
        int64_t sum = target(n);
        int32_t last = n;
        while (kindOf(after(last)) == ins::Inca) {
          last = after(last);
          sum += target(last);
        }
        while (n != last) n = RemoveInstruction(n);
        list.SetIntOperand(last, 0, static_cast<int32_t>(sum));
        changed = true;
        return last;
      }
      const int32_t base = list.Previous(n);
      const int32_t bk = kindOf(base);
      if (bk == ins::PushaG || bk == ins::PushaL) {
        list.SetIntOperand(base, 0, target(base) + target(n));
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      return next;
    }
    case ins::Deref: {
      const int32_t base = list.Previous(n);
      const int32_t bk = kindOf(base);
      if (bk == ins::PushaG || bk == ins::PushaL) {
        list.SetKind(base, bk == ins::PushaG ? ins::PushvG : ins::PushvL);
        RemoveInstruction(n);
        changed = true;
      }
      return next;
    }
    case ins::DivFF:
    case ins::DivFI:
    case ins::DivIF:
    case ins::DivII: {
      // Division by a constant becomes multiplication by its reciprocal.
      const int32_t divisor = list.Previous(n);
      if (!PushesLiteral(list, divisor) || !IsNumber(list, divisor) || IsZero(list, divisor)) return next;
      const double value = list.OperandKind(divisor, 0) == operandkind::Integer
                               ? static_cast<double>(list.IntOperand(divisor, 0))
                               : static_cast<double>(list.FloatOperand(divisor, 0));
      list.SetFloatOperand(divisor, 0, static_cast<float>(1.0 / value));
      list.SetKind(n, k == ins::DivFF || k == ins::DivFI ? ins::MulFF : ins::MulIF);
      changed = true;
      return next;
    }
    case ins::CastIF:
    case ins::CastFI:
      if (nk == ins::Move) {
        list.SetKind(next, k == ins::CastIF ? ins::MoveIF : ins::MoveFI);
        RemoveInstruction(n);
        changed = true;
      }
      return next;
    default: return next;
  }
}

bool COptimiser::ThreadJumps() {
  CProgram& program = compiler_->Program();
  CInstructionList& list = program.Instructions();
  bool changed = false;
  std::vector<int32_t> met;
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
    if (!IsJump(list.Kind(n))) continue;
    const int32_t first = Target(list, n);
    int32_t target = first;
    met.assign(1, first);
    for (;;) {
      const int32_t label = program.LabelInstruction(target);
      if (label == kNoInstruction) break;
      int32_t m = list.Next(label);
      while (m != kNoInstruction && (list.Kind(m) == ins::Label || list.Kind(m) == ins::Line)) m = list.Next(m);
      if (m == kNoInstruction || list.Kind(m) != ins::Jump || Target(list, m) == target) break;
      // A cycle of jumps ends the chain at a label of the cycle.
      if (std::find(met.begin(), met.end(), Target(list, m)) != met.end()) break;
      target = Target(list, m);
      met.push_back(target);
    }
    if (target != first) {
      list.SetIntOperand(n, 0, target);
      changed = true;
    }
  }
  return changed;
}

}  // namespace vm::compiler
