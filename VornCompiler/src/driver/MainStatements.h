#pragma once
// The main part's statements checked and coded as the parse reads them, each let go once its code
// is made (unless it declares what later code names), so that a long main part is not held whole.
// A statement is taken so only while what it names is declared before it, or by the controller's
// symbol table where nothing the main part declares later hides it; its check and code are then
// those of the whole program. The first statement that cannot be taken so, and every one after
// it, is held for the unit order's check and code as before.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "VornCompiler/CodeGenerator.h"

namespace vm::compiler {

class CCompiler;
class CNode;
class CSymbol;

// Whether the node is, or holds at any depth, an Option statement.
bool HoldsOption(const CNode* top);

class CMainStatements {
 public:
  explicit CMainStatements(CCompiler& compiler);

  // The parser's statement hook: true when the statement was taken and may go.
  bool Take(CNode& statement, std::span<const std::string> names);
  // Once the parse is over (with `optionInUnits`: a module holds an Option statement): false when
  // what was taken may differ from the whole program's check or code, and the program must be
  // compiled again without taking statements so. Otherwise the analysis and the code go on from
  // the first statement held.
  bool Finish(bool optionInUnits);
  // Once Finish has let the analysis go on, where the parser let held statements go (read again
  // from the text, so that a long held part takes no tree): the held statements from the first
  // on, up to the first module, each checked, then coded and let go as those taken while read,
  // before the next is read again. From the first that cannot be coded before the rest are
  // checked (a jump, an Option statement, a check that met a declaration of the main part before
  // its place, an error), or with `openParameters` (an array parameter without bounds in a unit,
  // which later calls' checks shape), the rest are read into their places, checked, and held for
  // BeginUnits. False: the program must be compiled again without taking statements.
  bool TakeRest(const CNode* firstModule, const std::vector<CCodeGenerator::CUnit>& units, bool openParameters);
  // Whether the code of the statements taken may go to the writer in portions as it is made (a
  // writer that only writes the program, its optimiser's passes run once each).
  void AllowPortions(bool allow) { portionsAllowed_ = allow; }
  // Whether statements were taken, and the first statement held (null: none).
  bool Begun() const { return begun_; }
  CNode* Rest() const { return rest_; }
  // The diagnostics their checks reported (the parse's are the others of the parse's time).
  int32_t CheckReports() const { return checkReports_; }

 private:
  // Whether every name of the statement is declared before it, or only outside the main part.
  bool Settled(CNode& statement, std::span<const std::string> names);
  // Whether the jump's label is that of a statement of the main part checked before `statement`
  // (which holds the jump): a jump back, whose label's code is made.
  static bool LabelBehind(const CNode& jump, const CNode& statement, const CNode* main);
  // No statement is taken from this one on.
  bool Stop(CNode* first);

  CCompiler& compiler_;
  bool taking_ = true;
  bool begun_ = false;
  bool coding_ = true;
  bool refused_ = false;
  bool otherSeen_ = false;  // a statement other than an Option statement or a remark was taken
  bool portionsAllowed_ = false;
  // Before the statement's code is made: the code so far goes in a portion where it can. False
  // where the writer gave the portions up.
  bool CutPortion(const CNode& next);
  CNode* rest_ = nullptr;
  int32_t diagnostics_ = 0;     // the list's count when the last statement taken was checked
  int32_t lastLine_ = 0;        // the line of the statement after the last taken
  int32_t checkReports_ = 0;
  // Names found outside the main part, with what they denoted then.
  std::unordered_map<std::string, const CSymbol*> outside_;
};

}  // namespace vm::compiler
