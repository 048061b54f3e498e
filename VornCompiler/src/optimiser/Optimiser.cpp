// The optimiser's three passes over the instruction list: dead code and unused labels, the
// peephole patterns, jump threading.
#include "VornCompiler/Optimiser.h"

#include <algorithm>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/InstructionKinds.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

namespace {

// Operand of runtask and exittask that names the Startup module.
constexpr int32_t kStartupTask = 65535;

CInstruction* After(const CInstruction* instruction) { return instruction->Next(); }
CInstruction* Before(const CInstruction* instruction) { return instruction->Previous(); }
int32_t KindOf(const CInstruction* instruction) {
  return instruction != nullptr ? instruction->InstructionKind() : 0;
}
// Operand 0 as an integer: the label of a jump or label, the line of a line marker.
int32_t Target(const CInstruction& instruction) {
  const COperand* operand = instruction.Operand(0);
  return operand != nullptr ? operand->IntValue() : 0;
}
bool IsJump(int32_t k) { return k == ins::Jump || k == ins::Jumpnz || k == ins::Jumpz; }

// The literal of a pushv, or null.
const COperand* PushedLiteral(const CInstruction* instruction) {
  return KindOf(instruction) == ins::Pushv ? instruction->Operand(0) : nullptr;
}
// Whether the instruction is pushv of an integer literal, with its value in `c`.
bool PushesInteger(const CInstruction* instruction, int32_t& c) {
  const COperand* literal = PushedLiteral(instruction);
  if (literal == nullptr || literal->OperandKind() != operandkind::Integer) return false;
  c = literal->IntValue();
  return true;
}
bool IsNumber(const COperand* literal) {
  return literal != nullptr &&
         (literal->OperandKind() == operandkind::Integer || literal->OperandKind() == operandkind::Float);
}
bool IsZero(const COperand& literal) {
  return literal.OperandKind() == operandkind::Integer ? literal.IntValue() == 0 : literal.FloatValue() == 0.0f;
}

}  // namespace

void COptimiser::Optimise() {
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

CInstruction* COptimiser::RemoveInstruction(CInstruction* instruction) {
  CInstruction* next = After(instruction);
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

bool COptimiser::EndsTask(const CInstruction& instruction, int32_t currentLine) const {
  const int32_t task = Target(instruction);
  if (task == 0 || task == kStartupTask) return true;
  CTask* main = compiler_->Program().OutermostTask();
  const CNode* module = FindModuleAt(main, currentLine);
  return module != nullptr && module->Kind() == kind::Task &&
         static_cast<const CTaskModule*>(module)->TaskNumber() == task;
}

bool COptimiser::Referenced::Contains(int32_t label) {
  // Most labels of a program are in the list or nowhere near the hint: the set answers "not in
  // it" at once, and the widening search runs only for labels it will find.
  if (label < 0 || static_cast<size_t>(label) >= present.size() || !present[static_cast<size_t>(label)]) return false;
  return IsReferenced(label, labels, hint);
}

CInstruction* COptimiser::RemoveUnreachable(CInstruction* from, Referenced& referenced, bool& changed) {
  CInstruction* n = After(from);
  while (n != nullptr && !(n->InstructionKind() == ins::Label && referenced.Contains(Target(*n)))) {
    n = RemoveInstruction(n);
    changed = true;
  }
  if (n != nullptr && from->InstructionKind() == ins::Jump && Target(*from) == Target(*n)) {
    RemoveInstruction(from);
    changed = true;
  }
  return n;
}

bool COptimiser::RemoveDeadCode() {
  CProgram& program = compiler_->Program();
  bool changed = false;
  Referenced collected;
  std::vector<int32_t>& referenced = collected.labels;
  for (CInstruction* n = program.Instructions(); n != nullptr;) {
    const int32_t k = n->InstructionKind();
    int32_t c = 0;
    if ((k == ins::Jumpnz || k == ins::Jumpz) && PushesInteger(Before(n), c) && (k == ins::Jumpnz) == (c == 0)) {
      // Never taken: the test and the jump go, and the label owes this jump nothing.
      RemoveInstruction(Before(n));
      n = RemoveInstruction(n);
      changed = true;
      continue;
    }
    if (IsJump(k) || (k >= ins::ForinitF && k <= ins::ForincI) || k == ins::Call) referenced.push_back(Target(*n));
    n = After(n);
  }
  // Entry points the code does not jump to: tasks, events, the startup module, event handlers.
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  for (const CModule* module : generator.Modules()) {
    const int32_t label = generator.LabelNumber(module);
    if (!IsSubOrFunction(module->Kind()) && label >= 0) referenced.push_back(label);
  }
  for (const CSemantic::Handler& handler : compiler_->Semantic().Handlers()) {
    const int32_t label = generator.LabelNumber(handler.label);
    if (label >= 0) referenced.push_back(label);
  }

  for (const int32_t label : referenced) {
    if (label < 0) continue;
    if (static_cast<size_t>(label) >= collected.present.size()) collected.present.resize(static_cast<size_t>(label) + 1);
    collected.present[static_cast<size_t>(label)] = true;
  }

  int32_t line = 0;
  for (CInstruction* n = program.Instructions(); n != nullptr;) {
    const int32_t k = n->InstructionKind();
    int32_t c = 0;
    if (k == ins::Jump || k == ins::Ret || k == ins::Retv) {
      n = RemoveUnreachable(n, collected, changed);
      continue;
    }
    if ((k == ins::Jumpnz || k == ins::Jumpz) && PushesInteger(Before(n), c) && (k == ins::Jumpnz) == (c != 0)) {
      // Always taken.
      RemoveInstruction(Before(n));
      n->SetInstructionKind(ins::Jump);
      changed = true;
      n = RemoveUnreachable(n, collected, changed);
      continue;
    }
    if ((k == ins::Runtask || k == ins::Exittask) && EndsTask(*n, line)) {
      n = RemoveUnreachable(n, collected, changed);
      continue;
    }
    if (k == ins::Line) {
      line = Target(*n);
    } else if (k == ins::Label && !collected.Contains(Target(*n))) {
      n = RemoveInstruction(n);
      changed = true;
      continue;
    }
    n = After(n);
  }
  return changed;
}

bool COptimiser::Peephole() {
  bool changed = false;
  for (CInstruction* n = compiler_->Program().Instructions(); n != nullptr;) n = Rewrite(n, changed);
  return changed;
}

CInstruction* COptimiser::Rewrite(CInstruction* n, bool& changed) {
  const int32_t k = n->InstructionKind();
  CInstruction* next = After(n);
  const int32_t nk = KindOf(next);
  switch (k) {
    case ins::Pushv: {
      const COperand* a = n->Operand(0);
      if (a == nullptr) return next;
      if (nk == ins::Pushv) {
        // A literal compared with an equal literal: the jump on "not equal" is never taken.
        CInstruction* compare = After(next);
        const int32_t ck = KindOf(compare);
        const COperand* b = next->Operand(0);
        if ((ck == ins::EqFF || ck == ins::EqII || ck == ins::EqSS) && KindOf(After(compare)) == ins::Jumpz &&
            b != nullptr && Equal(*a, *b)) {
          CInstruction* after = After(After(compare));
          while (n != after) n = RemoveInstruction(n);
          changed = true;
          return after;
        }
        return next;
      }
      const bool integer = a->OperandKind() == operandkind::Integer;
      if (integer && a->IntValue() == 2 && (nk == ins::PowFI || nk == ins::PowII)) {
        n->SetInstructionKind(ins::Dup1);
        n->RemoveOperand(0);
        next->SetInstructionKind(nk == ins::PowFI ? ins::MulFF : ins::MulII);
        changed = true;
        return next;
      }
      if (IsNumber(a) && IsZero(*a) && nk >= ins::EqFF && nk <= ins::NeII) {
        // Comparing with 0 is a logical test of the value itself.
        const bool floatValue = nk == ins::EqFF || nk == ins::EqFI || nk == ins::NeFF || nk == ins::NeFI;
        const bool equal = nk <= ins::EqII;
        next->SetInstructionKind(equal ? (floatValue ? ins::NotF : ins::NotI) : (floatValue ? ins::AffirmF : ins::AffirmI));
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      if (integer && (nk == ins::Jumpnz || nk == ins::Jumpz)) {
        const bool taken = (nk == ins::Jumpnz) == (a->IntValue() != 0);
        RemoveInstruction(n);
        changed = true;
        if (taken) {
          next->SetInstructionKind(ins::Jump);
          return next;
        }
        return RemoveInstruction(next);
      }
      if (nk == ins::Move) {
        n->SetInstructionKind(ins::Directmove);
        RemoveInstruction(next);
        changed = true;
        return After(n);
      }
      return next;
    }
    case ins::Pusha:
      if (nk == ins::MoveS && n->Operand(0) != nullptr) {
        n->SetInstructionKind(ins::Directmove);
        RemoveInstruction(next);
        changed = true;
        return After(n);
      }
      return next;
    case ins::NotI:
    case ins::AffirmI:
      if (nk == ins::Jumpz || nk == ins::Jumpnz) {
        if (k == ins::NotI) next->SetInstructionKind(nk == ins::Jumpz ? ins::Jumpnz : ins::Jumpz);
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      return next;
    case ins::Jumpz:
    case ins::Jumpnz: {
      // jumpz L; jump M; label L: one conditional jump the other way.
      CInstruction* label = next != nullptr ? After(next) : nullptr;
      if (nk == ins::Jump && KindOf(label) == ins::Label && Target(*label) == Target(*n)) {
        n->SetInstructionKind(k == ins::Jumpz ? ins::Jumpnz : ins::Jumpz);
        n->SetIntOperand(0, Target(*next));
        RemoveInstruction(next);
        changed = true;
        return After(n);
      }
      return next;
    }
    case ins::Jump: {
      // A jump over nothing but labels and line markers to its own label.
      for (CInstruction* m = next; m != nullptr; m = After(m)) {
        const int32_t mk = m->InstructionKind();
        if (mk == ins::Label && Target(*m) == Target(*n)) {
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
      CInstruction* m = next;
      while (KindOf(m) == ins::Label) m = After(m);
      if (KindOf(m) == ins::Line) {
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      return next;
    }
    case ins::Inca: {
      if (nk == ins::Inca) {
        int64_t sum = Target(*n);
        CInstruction* last = n;
        while (KindOf(After(last)) == ins::Inca) {
          last = After(last);
          sum += Target(*last);
        }
        while (n != last) n = RemoveInstruction(n);
        last->SetIntOperand(0, static_cast<int32_t>(sum));
        changed = true;
        return last;
      }
      CInstruction* base = Before(n);
      const int32_t bk = KindOf(base);
      if (bk == ins::PushaG || bk == ins::PushaL) {
        base->SetIntOperand(0, Target(*base) + Target(*n));
        RemoveInstruction(n);
        changed = true;
        return next;
      }
      return next;
    }
    case ins::Deref: {
      CInstruction* base = Before(n);
      const int32_t bk = KindOf(base);
      if (bk == ins::PushaG || bk == ins::PushaL) {
        base->SetInstructionKind(bk == ins::PushaG ? ins::PushvG : ins::PushvL);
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
      CInstruction* divisor = Before(n);
      const COperand* c = PushedLiteral(divisor);
      if (!IsNumber(c) || IsZero(*c)) return next;
      const double value = c->OperandKind() == operandkind::Integer ? static_cast<double>(c->IntValue())
                                                                    : static_cast<double>(c->FloatValue());
      divisor->SetFloatOperand(0, static_cast<float>(1.0 / value));
      n->SetInstructionKind(k == ins::DivFF || k == ins::DivFI ? ins::MulFF : ins::MulIF);
      changed = true;
      return next;
    }
    case ins::CastIF:
    case ins::CastFI:
      if (nk == ins::Move) {
        next->SetInstructionKind(k == ins::CastIF ? ins::MoveIF : ins::MoveFI);
        RemoveInstruction(n);
        changed = true;
      }
      return next;
    default: return next;
  }
}

bool COptimiser::ThreadJumps() {
  CProgram& program = compiler_->Program();
  bool changed = false;
  std::vector<int32_t> met;
  for (CInstruction* n = program.Instructions(); n != nullptr; n = After(n)) {
    if (!IsJump(n->InstructionKind())) continue;
    const int32_t first = Target(*n);
    int32_t target = first;
    met.assign(1, first);
    for (;;) {
      const CInstruction* label = program.LabelInstruction(target);
      if (label == nullptr) break;
      const CInstruction* m = After(label);
      while (m != nullptr && (m->InstructionKind() == ins::Label || m->InstructionKind() == ins::Line)) m = After(m);
      if (m == nullptr || m->InstructionKind() != ins::Jump || Target(*m) == target) break;
      // A cycle of jumps ends the chain at a label of the cycle.
      if (std::find(met.begin(), met.end(), Target(*m)) != met.end()) break;
      target = Target(*m);
      met.push_back(target);
    }
    if (target != first) {
      n->SetIntOperand(0, target);
      changed = true;
    }
  }
  return changed;
}

}  // namespace vm::compiler
