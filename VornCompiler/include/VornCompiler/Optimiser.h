#pragma once
// The peephole optimiser: it improves the code generator's instruction list before the object
// writer assembles it. It only deletes instructions, changes their kinds and rewrites operands;
// it never moves or adds one, and it keeps the entry labels of Tasks, Events, the startup module
// and labelled-event handlers. "Optimisation level" chooses the passes:
//   0 none; 1 dead code; 2 dead code, peephole; 3 dead code, peephole, jump threading;
//   4 the three repeated until none of them changes the list.
#include <cstdint>
#include <span>
#include <vector>

#include "VornCompiler/CompilerPhase.h"

namespace vm::compiler {

class CInstructionList;

class COptimiser : public CCompilerPhase {
 public:
  explicit COptimiser(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  void Optimise();
  // The passes of levels 0 to 3 over a list that holds one unit's code: the units in code order,
  // one call each, the walk's line carried from one to the next. `entry` (-1: none) counts as
  // referenced whatever the code refers to: the unit's entry, which later code may call; so do
  // `kept`, labels that later units' code may jump to.
  void OptimiseUnit(int32_t entry, std::span<const int32_t> kept = {});
  // The first unit's walk starts from line 0.
  void ResetUnitWalk() {
    walkLine_ = 0;
    modulesMet_ = 0;
    entered_.clear();
  }
  // The labels the code of the last dead-code pass refers to (before it removed anything), and
  // whether that pass left the code's end unreachable.
  const std::vector<int32_t>& CodeReferences() const { return codeReferences_; }
  bool EndedUnreachable() const { return endedUnreachable_; }

  // Pass 1: conditional jumps on constants that are never or always taken, code after a jump,
  // return or task end up to the next referenced label, and labels nothing refers to.
  bool RemoveDeadCode();
  // Pass 2: the pattern table, each rewrite's result matched again in the same walk.
  bool Peephole();
  // Pass 3: a jump to a label followed by another jump goes to that jump's target directly.
  bool ThreadJumps();

  // Removes one instruction of the program's list; returns the index of the one after it.
  int32_t RemoveInstruction(int32_t instruction);
  // Whether label L is in `labels`. The search starts at `hint` (-1: from the start) and widens
  // around it, one further back and one further ahead in turn; `hint` becomes the position found.
  static bool IsReferenced(int32_t label, const std::vector<int32_t>& labels, int32_t& hint);

 private:
  // The labels pass 1 collected, in the order met, and the set of them.
  struct Referenced {
    std::vector<int32_t> labels;
    // The labels from `base` on that are in the set.
    std::vector<bool> present;
    int32_t base = 0;
    // A unit's walk: `labels` holds those `present` does not, sorted, searched.
    bool searched = false;
    bool Contains(int32_t label) const;
  };
  // Removes everything after `from` up to the first referenced label (or the end); `from` is
  // removed too when it is a jump to that label. Returns where the walk goes on.
  int32_t RemoveUnreachable(int32_t from, Referenced& referenced, bool& changed);
  // The pattern keyed on the instruction, applied when one fits; returns where the walk goes on.
  int32_t Rewrite(int32_t instruction, bool& changed);
  // Whether runtask or exittask ends the code that contains it.
  bool EndsTask(int32_t instruction, int32_t currentLine) const;
  CInstructionList& List() const;

  int32_t unitEntry_ = -1;
  std::span<const int32_t> unitKept_;
  bool unitWalk_ = false;
  // The entries of the modules met so far (tasks, events, the startup module) and their count.
  int32_t modulesMet_ = 0;
  std::vector<int32_t> entered_;
  // The line the dead-code pass's walk starts from.
  int32_t walkLine_ = 0;
  std::vector<int32_t> codeReferences_;
  bool endedUnreachable_ = false;
};

}  // namespace vm::compiler
