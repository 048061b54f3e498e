#pragma once
// The root of the program tree. Beneath it lies a nameless predefined task holding what the
// controller's symbol table declares, and beneath that "ParentTask", which holds the user's
// program. The root survives compilations: Reset empties what belongs to one compilation and
// keeps the predefined part.
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "VornCompiler/InstructionList.h"
#include "VornCompiler/Modules.h"

namespace vm::compiler {

class CProgram : public CModule {
 public:
  CProgram();
  ~CProgram() override;
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  // Builds the predefined part anew: root → predefined task (system) → "ParentTask" (system,
  // keyword mark, entered in the predefined task's table).
  void SetUp(CCompiler& compiler);
  // Start of a compilation: empties "ParentTask", sets every predefined declaration's flags to
  // exactly the system flag (hiding controller-command abbreviations when they are not allowed),
  // and drops the instructions, the label table, the Auto flag and the global data size.
  void Reset(CCompiler& compiler);

  CTask* OutermostTask() const { return outermost_; }
  CTask* PredefinedTask() const { return predefined_; }

  // The code generator's instruction list.
  CInstructionList& Instructions() { return instructions_; }
  const CInstructionList& Instructions() const { return instructions_; }
  // Appends a copy of the instruction; returns its index.
  int32_t AppendInstruction(const CInstruction& instruction) { return instructions_.Append(instruction); }
  // Removes one instruction of the list; a removed label leaves the label table.
  void RemoveInstruction(int32_t index);
  // Closes the gaps removals left in the list, the label table following its instructions.
  void CompactInstructions();
  // Destroys the whole instruction list and empties the label table (the writer is done with them).
  void DropInstructions();
  // Replaces the label table with one of `count` entries filled from the label instructions. A
  // label whose number lies outside the table is left out: LabelCount() and LabelInstruction()
  // never reach outside it, and the assembler reports such labels. A list with fewer labels than
  // a kSparseLabels-th of the numbers gets the table of its labels alone (as EnterLabels makes
  // it), which answers the same.
  void BuildLabelTable(int32_t count);
  static constexpr int32_t kSparseLabels = 8;
  // Whether the table holds an entry for every number (not only the list's labels).
  bool LabelTableWhole() const { return listLabelCount_ < 0; }
  // For a list that holds one unit's code at a time: grows the table to `count` entries and
  // enters the labels of the list; ForgetInstructions takes them out again and empties the list.
  // Such a table holds the list's labels only, by number: every other entry is kNoInstruction.
  void EnterLabels(int32_t count);
  void ForgetInstructions();
  int32_t LabelCount() const { return listLabelCount_ >= 0 ? listLabelCount_ : labels_.Count(); }
  // The index of a label number's instruction; kNoInstruction for a number outside the table or
  // without a label.
  int32_t LabelInstruction(int32_t label) const;

  void SetAuto(bool on) { auto_ = on; }
  bool HasAuto() const { return auto_; }
  int32_t GlobalDataSize() const { return globalDataSize_; }
  void AddGlobalData(int32_t words) { globalDataSize_ += words; }
  CCompiler* Compiler() const { return compiler_; }

 private:
  CTask* outermost_ = nullptr;
  CTask* predefined_ = nullptr;
  CInstructionList instructions_;
  bool auto_ = false;
  int32_t globalDataSize_ = 0;
  CGrowArray<int32_t> labels_;
  // A table of the list's labels alone (EnterLabels, or a table built for an empty list): its
  // size, -1 where labels_ is the table; and the list's (label, instruction) pairs by label. A
  // long program has hundreds of thousands of label numbers, a unit a few dozen labels.
  int32_t listLabelCount_ = -1;
  std::vector<std::pair<int32_t, int32_t>> listLabels_;
  // The entry of the label in the table, or null for a number outside it.
  int32_t* Label(int32_t label);
  CCompiler* compiler_ = nullptr;
};

}  // namespace vm::compiler
