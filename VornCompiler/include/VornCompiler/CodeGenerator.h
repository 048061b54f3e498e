#pragma once
// The code generator: the checked program tree becomes the program's instruction list, and the
// tables the object writer emits beside the code are filled: the module list, every module's
// static-data pairs and the data tables. Expressions are evaluated onto the virtual machine's
// stack; labels are numbered per compilation from 0 and resolved by the assembler.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/Containers.h"
#include "VornCompiler/NodeTable.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

class CBlock;
class CCase;
class CConditionalBlock;
class CContinue;
class CDataSymbol;
class CExpression;
class CFor;
class CInstruction;
class CIoStatement;
class CLeaf;
class CModule;
class CNode;
class COperation;
class CPrint;
class CSelect;
class CStructure;
class CVmlApi;

class CCodeGenerator : public CCompilerPhase {
 public:
  explicit CCodeGenerator(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // The whole program: layout, then code, then the label table of the program tree.
  void Generate();
  // The same program a unit at a time, while the outer level's modules get their bodies one
  // after the other (each released once its code is made): BeginUnits once the statements before
  // the first module are analysed, with every module of the outer level and the labels its
  // layout gives (LayoutLabels); GenerateUnit for each in turn once its body is analysed;
  // EndUnits after the last. The labels, records and code come out as Generate makes them.
  struct CUnit {
    CModule* module;
    int32_t labels;
  };
  void BeginUnits(const CNode* firstModule, const std::vector<CUnit>& units);
  // The main part's statements may come before BeginUnits, one at a time as the parse reads them
  // (each checked, naming nothing declared after it): BeginMainStatements once the main part's
  // list (the predefined part) is checked, then GenerateMainStatement for each statement in turn,
  // and MainRest with the first statement that did not come so (laid out and coded by
  // BeginUnits). What they make stands provisional: their data after the temporaries, which
  // only the last check knows, and their labels after the layout's, which only the whole parse
  // knows; BeginUnits puts both in place, so the code is the same as BeginUnits alone makes.
  void BeginMainStatements();
  void GenerateMainStatement(CNode* statement);
  void MainRest(CNode* first) { mainRest_ = first; }
  // The units' labels given before BeginUnits, for the code of the main part's statements that
  // come one at a time after the parse (their calls name the units): `labels` more are laid out
  // in the main part before BeginUnits, which then numbers the units as here.
  void NumberUnitsAhead(const std::vector<CUnit>& units, int32_t labels);
  bool MainStatementsBegun() const { return mainStreamed_; }
  // Before the next statement of the main part is coded one at a time (MainPortions.cpp): where
  // the code made so far refers to nothing past it and ends where a line begins, it goes to the
  // object writer as a portion of its own (the first time, the main part's entry and its
  // initialisation as two), so that a long main part's instruction list is not held whole. The
  // data addresses and labels that stand provisional become the portion's relocations. False where
  // the writer gave the portions up: the main part must then be held whole.
  bool CutMainPortion(const CNode& next);
  // The instructions a portion grows to before a cut is tried (tests cut at every place one may).
  void SetMainPortionInstructions(int32_t instructions) { portionInstructions_ = instructions; }
  // The final address of a main part's datum a portion left provisional (`temporary`: the index of
  // the temporary it names), once BeginUnits has put the data in place; -1 for none.
  int64_t SettledMainAddress(bool temporary, uint32_t value) const;
  // The labels given provisional numbers end before this one.
  int32_t ProvisionalLabelEnd() const { return kProvisionalLabel + provisionalLabelCount_; }
  static bool IsProvisionalLabel(int32_t label) { return label >= kProvisionalLabel; }
  // Whether code may follow an instruction of this kind in the next portion of the main part: the
  // optimiser joins nothing across it, and the code does not stop there.
  static bool EndsOpen(int32_t kind);
  void GenerateUnit(CModule* module);
  void EndUnits();
  // The label numbers the layout gives a node and what it holds (label statements, modules).
  static int32_t LayoutLabels(const CNode* node);
  bool ReleasesExpressions() const { return releaseExpressions_; }
  // A unit at a time: the labels below this number are the layout's (label statements and
  // modules), the ones from it on made by the code of one unit each.
  int32_t FirstCodeLabel() const { return firstCodeLabel_; }
  // Empties the module list and the label state (the start of every compilation).
  void Reset();
  // With `release` set, each statement of a module gives up its expressions as soon as its code
  // is generated (ReleaseStatementExpressions), so a large program's tree shrinks while its code
  // grows. For a caller that only writes the program: the statements can no longer be printed
  // or queried. Off until set; it holds for every later compilation.
  void ReleaseExpressionsOnceCoded(bool release) { releaseExpressions_ = release; }

  // Appends an instruction with up to two integer operands; returns its index in the program's
  // list. Before an instruction of a new non-zero line a `line` instruction for that line comes
  // first; a `label` clears the line.
  int32_t Emit(int32_t line, int32_t kind, int32_t count = 0, int32_t first = 0, int32_t second = 0);

  // The modules in code order: the main program first, then every Task, Event and Startup, and
  // the Subs and Functions with data records. A Sub or Function let go once its code is made
  // (ForgetRoutine) is null here: its record is among the forgotten records, in the same order.
  const CPtrList<CModule>& Modules() const { return modules_; }
  // The data records of the routines let go, one after the other: the count of pairs, then each
  // pair, as the module-data section holds them. In blocks that grow without copying: a long
  // program's records are hundreds of thousands of words, made to the end of its units.
  const std::deque<uint32_t>& ForgottenRecords() const { return forgottenRecords_; }
  // A Sub or Function of the outer level whose code is made is about to be destroyed: its numbers
  // go, and its data record, if it has one, is kept in its place among the modules. False, with
  // nothing changed, where the routine is not the last module its unit listed.
  bool ForgetRoutine(const CModule* routine);
  // Labels given out by the last generation.
  int32_t LabelCount() const { return labelCounter_; }
  // The label number of a module's entry or of a label statement; -1 when it has none.
  int32_t LabelNumber(const CNode* node) const;
  // The nodes the generator keeps numbers for beside the tree (modules; label statements hold
  // their own).
  size_t NumberedNodes() const { return numbers_.Count(); }

 private:
  // The item flag and ioctl operand of a terminal statement that names its terminal.
  static constexpr int32_t kTerminalGiven = 0x20;

  // --- Layout (CodeLayout.cpp) ---------------------------------------------------------------
  void Layout(CNode* first, CModule* module, int32_t& offset, const CNode* stop = nullptr);
  void LayoutData(CDataSymbol* data, CModule* module, int32_t& offset);
  void LayoutStructure(CStructure* structure);
  void AddStaticData(CDataSymbol* data, CModule* module);
  // The data-table offset of the declaration's initial value (in the compiled program's data
  // tables): interned, so equal tables share one offset.
  int32_t DataTable(const CDataSymbol& declaration, const CExpression* initialiser);
  int32_t ScalarTable(int32_t typeCode, int32_t stringSize, const CExpression* value);
  int32_t StructureTable(const CStructure& structure, const CExpression* initialiser);
  // A label of the code made while the main part's statements come one at a time is provisional
  // (from kProvisionalLabel on, beyond every label an operand holds) until BeginUnits numbers it.
  static constexpr int32_t kProvisionalLabel = 1 << 30;
  int32_t NewLabel() { return provisionalLabels_ ? kProvisionalLabel + provisionalLabelCount_++ : labelCounter_++; }
  // BeginUnits' part for the main part's statements that came one at a time: their data and
  // labels put in place, the rest of the main part laid out.
  void LinkMainStatements(const CNode* firstModule);
  // Numbers the provisional labels from `first` on; the labels the code makes next follow them.
  void NumberProvisionalLabels(int32_t first);
  // Gives each unit its labels from `next` on; returns the label after the last unit's.
  int32_t NumberUnits(const std::vector<CUnit>& units, int32_t next);
  int32_t LabelOf(const CNode* node) const;

  // --- Modules and statements (CodeStatements.cpp) ---------------------------------------------
  void GenerateModule(CModule* module, bool main);
  // A module's code in parts: its entry and prologue; the end of a task-like module's statements
  // where its first inner module stands; its ending unless the statements have ended.
  void BeginModule(CModule* module, bool main);
  void EndStatements(CModule* module, const CNode* firstModule);
  void FinishModule(CModule* module, bool ended);
  // The records of the modules the layout added since the last call.
  void NumberRecords();
  // Stops the code (internal error 2100) where it would read the address of a unit's data before
  // the unit is laid out: only the whole program's run can take such a program.
  void CheckLaidOut(const CDataSymbol& data) const;
  // The first word of the module's record in the module-data section.
  int32_t DataRecord(const CModule* module) const;
  void GenerateEnding(CModule* module);
  void GenerateStatements(CNode* first);
  void GenerateStatement(CNode* node);
  void GenerateDeclaration(CDataSymbol* data);
  void GenerateAssignment(CNode* statement, CExpression* target, CExpression* values);
  bool GenerateIncrement(CExpression* target, const CDataSymbol* declaration, const CExpression* value);
  void GenerateWholeArray(CExpression* target, const CDataSymbol* declaration, CExpression* values);
  void GenerateFill(int32_t elementType, int32_t count, bool fill, const COperation& values);
  // The value pushed as the move to a target of `targetType` takes it, then that move.
  void GenerateMove(int32_t targetType, const CExpression* value);
  void GenerateCondition(const CExpression* condition);
  void GenerateIf(CBlock* statement);
  void GenerateSelect(CSelect* select);
  void GenerateFor(CFor* loop);
  void GenerateJump(CNode* statement);
  void GenerateExitOrContinue(CContinue* statement);
  void GenerateTerminal(CIoStatement* statement);
  void GeneratePrintItems(CPrint* statement, bool input);
  void LeaveCriticals(const CNode* from, const CNode* until);
  void EnterCriticals(const CNode* label, const CNode* until);

  // --- Expressions and calls (CodeExpressions.cpp) ---------------------------------------------
  // The value of the expression on the stack, with its casts and telegram conversions.
  void Value(const CExpression* expression);
  // The address of the expression (a variable, element, member or a literal passed by address).
  void Address(const CExpression* expression);
  // A String as the machine's string instructions take it: the address of a string variable.
  // Storage and literals give their own address; any other String value becomes a temporary on
  // the stack (ref.s), which the instruction that takes its address releases.
  void StringAddress(const CExpression* expression);
  void ValueOrAddress(const CExpression* expression, bool address);
  void Literal(const CLeaf& leaf, bool address);
  void Variable(const CExpression* name, const CDataSymbol& data, bool address);
  void Operation(const COperation& operation);
  void ShortCircuit(const COperation& operation);
  void Call(const COperation& call, CModule& module);
  void ApiCall(const COperation& call, const CVmlApi& command, int32_t use, const COperation* values,
               int32_t redirections = 0);
  // A redirection chain (a->b->Cmd): the command's call at its end, with the number of `->` in
  // front of it; the expression itself when it is no redirection.
  static const CExpression* Redirected(const CExpression* expression, int32_t& redirections);
  // The initial value of a structure declared inside a block, member by member.
  void InitialiseStructure(const CExpression* base, const CStructure& structure, const COperation& values);
  void Intrinsic(const COperation& call, const CLeaf& keyword, const COperation* assignedValues);
  // The declaration a name expression means from the statement being generated.
  CDataSymbol* DataOf(const CExpression* expression) const;
  // What a name expression means from the statement being generated: Resolve, through the
  // resolutions kept for a tall name while its outermost level is generated (each level of its
  // code resolves it again from there).
  CSymbol* ResolveName(const CExpression* expression) const;
  mutable CResolutions resolved_;
  mutable const CNode* resolvedFrom_ = nullptr;
  int32_t valueDepth_ = 0;  // ValueOrAddress calls under way
  // Throws the internal error 2100 naming what the tree holds where code was expected.
  [[noreturn]] void Inconsistent(const std::string& what) const;

  CPtrList<CModule> modules_;
  std::deque<uint32_t> forgottenRecords_;
  // By node: the label number of a module, a module's record in the module-data section, and a
  // unit's first layout label while it waits for its layout (a label statement holds its number).
  CNodeTable numbers_;
  void SetLabel(const CNode* node, int32_t label);
  std::unordered_set<const CStructure*> laidOut_;
  // Where the module-data section's records end.
  int32_t dataRecordsEnd_ = 1;
  int32_t recordsNumbered_ = 0;  // modules_ with their record
  // A unit at a time: the main program's data offset, the first layout label of each unit, and
  // whether the main program's statements have ended.
  int32_t mainOffset_ = 0;
  // Units announced and not yet laid out.
  int32_t unitsToLayOut_ = 0;
  bool mainEnded_ = false;
  int32_t firstCodeLabel_ = 0;
  // The main part's statements coded one at a time: the data laid out meanwhile (at provisional
  // addresses from 0), the temporaries given provisional addresses (-1, -2, ... in this order),
  // the labels given out meanwhile, the instruction that initialises the main part's data (an
  // empty record drops it) and the first statement that did not come so.
  bool mainStreamed_ = false;
  bool provisionalLabels_ = false;
  int32_t provisionalLabelCount_ = 0;
  int32_t mainInitialisation_ = -1;
  std::vector<CDataSymbol*> streamedData_;
  std::vector<CDataSymbol*> provisionalTemporaries_;
  CNode* mainRest_ = nullptr;
  // The main part in portions: how far the list is scanned, the first label of the portion being
  // made, each of its labels' state (bit 0 defined, bit 1 referred to), the references still
  // waiting for their label, whether the portion refers past itself (no portion is cut from then on),
  // the list's length at which the next cut is tried, and the data's shift once linked.
  bool portionsBegun_ = false;
  bool portionsBlocked_ = false;
  int32_t portionScanned_ = 0;
  int32_t portionFirstLabel_ = 0;
  int32_t portionPending_ = 0;
  int32_t nextPortionAt_ = 0;
  int32_t portionInstructions_ = 1 << 15;
  std::vector<uint8_t> portionLabels_;
  // The layout's labels (label statements) the portion defines or refers to, with the same bits,
  // and those defined in the portions before it.
  std::unordered_map<int32_t, uint8_t> portionLayoutLabels_;
  std::vector<bool> layoutLabelsCut_;
  int32_t mainShift_ = 0;
  // Scans the list's instructions not scanned yet; false where the portion refers past itself.
  bool ScanPortion();
  void BeginPortion();
  // The units numbered ahead: the label their numbers start from and the one after them (-1: not).
  int32_t unitsFrom_ = -1;
  int32_t unitsEnd_ = -1;
  int32_t labelCounter_ = 0;
  int32_t lastLine_ = 0;
  // The statement being generated: the line of its instructions and the context of its names.
  CNode* statement_ = nullptr;
  int32_t line_ = 0;
  bool multitasking_ = false;
  bool releaseExpressions_ = false;
  // Pushes the selector of the Select being generated (for its Case items and 'Is').
  std::function<void()> selector_;
};

}  // namespace vm::compiler
