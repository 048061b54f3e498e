#pragma once
// Semantic analysis: the phase between the parse and code generation. It walks the program tree,
// checks every statement, declaration and expression, folds constant expressions, inserts the
// implicit conversions, marks the nodes with what the code generator needs and reports errors and
// warnings. Errors never stop the walk: a check that reports an error gives no replacement, and its
// caller keeps the node as it was and reports nothing more for that cause.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/Containers.h"
#include "VornCompiler/Diagnostics.h"
#include "VornCompiler/EarlierDeclarations.h"
#include "VornCompiler/Expression.h"

namespace vm::compiler {

class CAssignment;
class CBlock;
class CCallStatement;
class CConditionalBlock;
class CDeclaredNames;
class CContinue;
class CDataSymbol;
class CEvent;
class CFor;
class CFunction;
class CIoStatement;
class CLabel;
class CLeaf;
class CModule;
class CNode;
class COperation;
class COptionStatement;
class CPrint;
class CRange;
class CSelect;
class CSymbol;
class CVmlApi;

// Marks the analysis sets on expression nodes (the parser's bits keep their values).
namespace exprmark {
inline constexpr uint32_t Variable = 0x1;
inline constexpr uint32_t NeedsTemporary = 0x2;
inline constexpr uint32_t Array = 0x4;
inline constexpr uint32_t ByReference = 0x8;
inline constexpr uint32_t TelegramWrite = 0x10;
inline constexpr uint32_t TelegramRead = 0x20;
inline constexpr uint32_t IsComparison = 0x40;
inline constexpr uint32_t TimeAsInteger = 0x80;
inline constexpr uint32_t SeveralAxesRead = 0x100;
inline constexpr uint32_t StatementCall = 0x200;
inline constexpr uint32_t OpenList = 0x400;
inline constexpr uint32_t StructureValue = 0x800;
inline constexpr uint32_t AssignmentTarget = 0x1000;
inline constexpr uint32_t ConstantIndex = 0x2000;
inline constexpr uint32_t Generated = 0x4000;
}  // namespace exprmark

// Marks the analysis sets on statement and declaration nodes. The tree's own bits (0x20, 0x200,
// 0x8000, 0x10000) are left alone; `Written` is also what the symbol table sets on its constants.
namespace nodemark {
inline constexpr uint32_t InProgress = 0x1;
inline constexpr uint32_t Checked = 0x2;
inline constexpr uint32_t Used = 0x4;
inline constexpr uint32_t SetsReturn = 0x8;
inline constexpr uint32_t Written = 0x10;
inline constexpr uint32_t WrittenElsewhere = 0x40;
inline constexpr uint32_t Dead = 0x80;
inline constexpr uint32_t ExitsFunction = 0x100;
inline constexpr uint32_t Endless = 0x400;
inline constexpr uint32_t MarkedForInitialisation = 0x800;
inline constexpr uint32_t Initialised = 0x1000;
// A constant whose value did not come out of its check, after an error: its users fail with it.
inline constexpr uint32_t ValueLost = 0x2000;
// A module of the outer level whose body is not read yet (the analysis a unit at a time).
inline constexpr uint32_t BodyToCome = 0x4000;
// A Sub or Function of the outer level whose head is checked before its place while its body waits
// for it (DeferBodies), and one whose own checks of its head are made (CheckSubOrFunctionHead):
// a long program's main part calls tens of thousands of them ahead.
inline constexpr uint32_t HeadAhead = 0x20000;
inline constexpr uint32_t HeadChecked = 0x40000;
// A node of the outer level whose names the outer level's table of declared names holds.
inline constexpr uint32_t NamesCounted = 0x80000;
}  // namespace nodemark

// The largest single-precision value: the Float range.
inline constexpr double kFloatMaximum = 3.4028234663852886e38;
// The longest string literal a value may be.
inline constexpr int32_t kStringLiteralLimit = 65535;

// 2322 "Integer '<sub-expression>' out of range", 2323 the same for "Float", 2324 "Character out
// of range", 2325 "Division by zero", 2365 "Result indeterminate"; the quoted sub-expression is left
// out when there is none, and " in '<expression>'" follows when there is an expression.
class CRangeDiagnostic : public diagnostics_detail::Cloneable<CRangeDiagnostic> {
 public:
  CRangeDiagnostic(int32_t code, std::string subExpression, std::string expression)
      : Cloneable(code), subExpression_(std::move(subExpression)), expression_(std::move(expression)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string subExpression_;
  std::string expression_;
};

// What stands in an expression's place after a check: the expression itself, or a node the check
// made (which the caller puts in the expression's place); empty after an error. The expression as
// written stays in the tree until the caller replaces it, so messages can still quote it.
class CChecked {
 public:
  CChecked() = default;
  explicit CChecked(CExpression* same) : node_(same) {}
  // A made node belongs to no expression until the caller puts it in place.
  explicit CChecked(std::unique_ptr<CExpression> made) : node_(made.get()), made_(std::move(made)) {
    if (node_ != nullptr) node_->SetParent(nullptr);
  }

  CExpression* Get() const { return node_; }
  CExpression* operator->() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }
  bool IsNew() const { return made_ != nullptr; }
  // The made node, for the caller to own; Get() still points at it.
  std::unique_ptr<CExpression> TakeNew() { return std::move(made_); }
  // The result as a node of its own: the made node, or a copy of the expression that stands.
  std::unique_ptr<CExpression> TakeOrCopy();

 private:
  CExpression* node_ = nullptr;
  std::unique_ptr<CExpression> made_;
};

// Puts a made node in place of the operand; nothing for a result that is the operand itself.
void PutInPlace(COperation& parent, int32_t index, CChecked& result);

class CSemantic : public CCompilerPhase {
 public:
  explicit CSemantic(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // --- The walk ------------------------------------------------------------------------------
  // The whole analysis of the program last parsed: "Apply conversions" off for its messages (and
  // back afterwards, however the analysis ends), the Option-statement counters zeroed, every
  // statement of "ParentTask" checked, then the usage report.
  void Analyse();
  // The same analysis a unit at a time, as the code generator takes the program: the outer
  // level read with its modules' bodies let go, each such module announced by AwaitBody (the
  // reader reads a body again and is called when the module's check begins: where a lookup or
  // the walk first meets it, as in the whole program), BeginAnalysis, CheckMainPart for the
  // statements before the first module, CheckUnit for each module of the outer level in turn,
  // and EndAnalysis after the last. A Sub or Function checked before its place (called from
  // above it) lets its body go once checked, with its usage settled, and CheckUnit reads it and
  // checks it again, quietly, for its code; so the bodies a main part calls ahead are not all held
  // at once.
  void SetBodyReader(std::function<void(CModule&)> reader) { bodyReader_ = std::move(reader); }
  // With `defer` set, a Sub or Function called before its place whose parameters are all written
  // ByVal is checked there by its head alone (the checks of its own name, its parameters and
  // return variable), and its body once, in its place: a call by value reads nothing its body
  // decides. For a program whose options no statement changes after the first of another kind.
  // Off until set; EndAnalysis sets it off.
  void DeferBodies(bool defer) { deferBodies_ = defer; }
  // Bodies checked in their place after a head checked before it, in this analysis.
  int32_t BodiesDeferred() const { return bodiesDeferred_; }
  // Bodies checked before their place, let go and read and checked again in it, in this analysis.
  int32_t BodiesReadAgain() const { return bodiesReadAgain_; }
  // The most bodies checked before their place held for it at once, and their most lines.
  static constexpr size_t kHeldBodies = 32;
  static constexpr int32_t kHeldLines = 8192;
  // Calls checked of modules being checked that take a parameter by reference: such a call knows
  // what the module writes only as far as its check has come, which depends on the order of the
  // checks.
  int32_t UnfinishedCallsByReference() const { return unfinishedCallsByReference_; }
  // Declarations of the main part (not its modules) checked before the walk reached them, by the
  // check of something that uses them, in this analysis.
  int32_t MainDeclarationsCheckedAhead() const { return mainDeclarationsAhead_; }
  void AwaitBody(const CModule* module);
  void BeginAnalysis();
  // The statements from `first` (the list's head, or the first one held after statements checked
  // one at a time) up to the first module.
  void CheckMainPart(CNode* first, const CNode* firstModule);
  // A statement of the main part checked as the parse reads it, before the statements after it
  // are read (BeginAnalysis first, then this for each in turn): its caller makes sure that it
  // names nothing declared after it. Returns the node that stands in its place now.
  CNode* CheckMainStatement(CNode* statement);
  // Once the parse is over after statements checked as it read them: what the program declares
  // more than once is found again over the whole program, before CheckMainPart checks the rest.
  void ResumeAnalysis() { FindMultipleDeclarations(); }
  void CheckUnit(CModule* module);
  void EndAnalysis();
  // Takes now what the usage report at the end will say of the declarations inside a Sub or
  // Function of the outer level whose code is made, so that its data may go before the end
  // (ReleaseCodedData): nothing outside such a module names what it declares, so their marks stay
  // as they are; the options are read at the end. False, with nothing taken, for a body holding a
  // module or an event, which the report must see at the end.
  bool SettleUsage(const CModule* module);
  // Whether a Sub or Function of the outer level whose usage is settled and whose code is made can
  // go whole (its head too): nothing still to be checked names it (`named` false: no unit after
  // its own reads its name; calls checked before, the main part's, are coded already), no list of
  // the analysis holds it, and what stays of it is its parameters and return variable, none of
  // them an open array (whose dimensions later calls would give).
  bool MayLetHeadGo(const CModule* module, bool named) const;
  // Takes what the usage report at the end will say of the module, its own "declared but not
  // used" among it when no call used it, and forgets the module: the caller destroys it next.
  void LetHeadGo(const CModule* module);
  // A module checked before its place whose body is let go and was not checked again: its usage
  // is settled and nothing of its body is left.
  bool BodyLetGo(const CNode* module) const { return bodiesLetGo_.contains(module); }
  // Checks a statement list from its first node (up to `stop`, not included); reports 2377 once
  // for a statement other than a remark after a module declaration of the same list.
  void CheckStatements(CNode* first, const CNode* stop = nullptr);
  // Checks one node by its kind unless it is being checked or was checked; returns the node that
  // stands in its place now.
  CNode* CheckStatement(CNode* node);
  // Checks a node that is not being checked, and before it the declarations it uses or holds
  // that are not checked yet (a Sub called before its place, a structure holding a later one),
  // each before its first user, from a work list: no chain of such uses deepens the call stack.
  // Returns the node that stands in its place now.
  CNode* CheckInOrder(CNode* node);
  // The declaration a name denotes, seen from the node (a statement sees its module, a module the
  // scope around it), searching outward with `outward`. A declaration met before its own place in
  // the walk is checked now.
  CSymbol* LookUp(const CNode* scope, std::string_view name, bool outward);
  CSymbol* LookUp(const CNode* scope, const CLeaf& name, bool outward);

  // The effective level of a warning option's value: the global warning level when the value is
  // 1, else the value itself. Below 1 the diagnostic is not made; 1 is a warning; 2 an error.
  int32_t WarningLevel(int32_t value) const;

  // --- Module checks -------------------------------------------------------------------------
  void CheckOption(COptionStatement* option);
  // 2378 for a Task, Event or Startup not directly in "ParentTask", and for an Option statement,
  // a Return or a labelled event whose module is not "ParentTask"; true when it stands right.
  bool CheckOuterLevel(CNode* node);
  // 2333 for a Task when the program declares more tasks than "Maximum number of tasks" allows.
  void CheckTaskCount(CNode* task);
  // 2302 when an earlier event or labelled event of the same list has the opposite group value.
  // `label` is the labelled event's label, or null for an Event module.
  void CheckEventExclusion(CNode* declaration, int32_t group, CLabel* label);
  // The handler list: one (label, event) pair per labelled event, in the order met.
  struct Handler {
    CLabel* label;
    CEvent* event;
  };
  const CGrowArray<Handler>& Handlers() const { return handlers_; }
  // The masks given to EventPriority; empty means the default order.
  CGrowArray<int32_t>& EventPriorities() { return eventPriorities_; }
  // Empties both lists (the start of every compilation).
  void ResetLists();

  // --- Types and conversions -----------------------------------------------------------------
  // The type an operator yields for its operands' types; 0 (Void) with the internal error 2100 for
  // a token that is no operator.
  int32_t OperatorResultType(CNode* statement, int32_t operatorToken, const CExpression* left,
                             const CExpression* right);
  // A literal of the type for the value, or null after the range error (2322, 2323, 2324) quoting
  // `expression`; null with the internal error 2100 for a type that has no literal.
  std::unique_ptr<CExpression> CreateNumericLiteral(CNode* statement, const CExpression* expression, double value,
                                                    int32_t typeCode);
  // Integer (1) when every operand is Integer and the value is a 32-bit integer, else Float (2).
  static int32_t FoldedType(double value, int32_t left);
  static int32_t FoldedType(double value, int32_t left, int32_t right);
  // Checks the expression with a value wanted and converts it to the target type: literals are
  // remade in the target's type, other values wrapped in Int, Float or Chr. `scalar` false wants
  // an array. `outer` (or null) is quoted after " in "; `target` is the declaration receiving the
  // value, when there is one. Empty after an error.
  CChecked ConvertTo(CNode* statement, int32_t targetType, bool scalar, CExpression* expression,
                     const CExpression* outer, const CDataSymbol* target);
  // The same for an expression already checked: `checked` is what CheckExpression gave for
  // `written`, `resolved` the declaration it named.
  CChecked ConvertChecked(CNode* statement, int32_t targetType, bool scalar, CChecked checked, CSymbol* resolved,
                          const CExpression* written, const CExpression* outer, const CDataSymbol* target);
  // The "Expected" error for a numeric class mismatch; true when it reported one.
  bool ReportTypeMismatch(CNode* statement, int32_t targetType, bool scalar, const CExpression* checked,
                          const CExpression* written, const CExpression* outer);
  // True when the checked expression is a numeric scalar within the Float range.
  bool CheckNumeric(CNode* statement, const CExpression* written, const CExpression* checked,
                    const CExpression* outer);
  // False after 2362 when the operand is an array or a whole structure.
  bool CheckScalarOperand(CNode* statement, const CExpression* written, const CExpression* checked,
                          const CExpression* operation);
  // True when the checked expression is absent or a literal; otherwise 2310.
  bool CheckConstant(CNode* statement, const CExpression* written, const CExpression* checked);

  // --- Folding -------------------------------------------------------------------------------
  // Applies an operator's rule to its checked operands (already in place): rejects operand types
  // it does not take, computes constants, simplifies identities by "Optimisation level" and types
  // the result. Empty after 2354 or a range error of the folded value; an unknown token gives
  // empty without a diagnostic.
  // A chain of String literals joined by '+' ("" + "a" + "a" ...), folded in one pass where
  // folding a join at a time copies the text joined so far at each: true with the literal in
  // `joined` (empty after error 2338, as the first join past the limit gives it), false when the
  // operation is not such a chain.
  bool JoinStringLiterals(CNode* statement, COperation* node, CChecked& joined);
  CChecked FoldOperation(CNode* statement, COperation* node, int32_t operatorToken, CExpression* left,
                         CExpression* right);

  // --- Expressions ---------------------------------------------------------------------------
  // Resolves, types, folds and rewrites an expression seen from `statement`. `valueWanted` false
  // where a variable is wanted (assignment targets, Input items); `assigned` is the value list of
  // an assignment to this expression, or null. `resolved` (or null) receives the declaration the
  // expression denotes.
  CChecked CheckExpression(CNode* statement, CExpression* expression, bool valueWanted, CExpression* assigned,
                           CSymbol** resolved);
  CChecked CheckCallOrIndex(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                            CSymbol** resolved);
  CChecked CheckIndexing(CNode* statement, COperation* node, CDataSymbol* declaration);
  CChecked CheckScopeOperator(CNode* statement, COperation* node, bool valueWanted, CSymbol** resolved);
  CChecked CheckMember(CNode* statement, COperation* node, bool valueWanted, CSymbol** resolved);
  CChecked CheckRedirection(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                            CSymbol** resolved);
  // False after 2387 when a command is sent through more redirections (a->b->Cmd: 2) than its
  // call can carry.
  bool RedirectionsFit(CNode* statement, const CExpression* redirection);
  // The legacy form name.a.b of a controller command or built-in; `applies` false when the form
  // does not apply (the member check runs instead).
  CChecked CheckDottedApi(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                          CSymbol** resolved, bool& applies);
  // Checks the assignment's target as a variable and puts the checked target in place; null after
  // an error.
  CExpression* CheckAssignmentTarget(CAssignment* assignment, CSymbol** resolved);

  // --- Messages ------------------------------------------------------------------------------
  // The expression or the statement's head as the printer writes them; empty for null.
  std::string Printed(const CExpression* expression, const CNode* context) const;
  std::string PrintedStatement(const CNode* statement) const;
  // Whether a report against the statement is kept: Report drops any once the statement holds
  // "Errors per statement" errors. Messages that quote an expression are composed only when kept,
  // so that an error in each of a long expression's operands does not quote it once for each.
  bool TakesReports(const CNode* statement) const;
  // An error with a composed text, against the statement.
  void Error(CNode* statement, int32_t code, std::string text);
  // A warning governed by a warning-level option (through WarningLevel): none below 1, an error
  // at 2. True when it was reported as an error.
  bool Warn(CNode* statement, int32_t optionId, int32_t code, std::string text);
  // "Expected <what> found '<expression>'" (2400: " after '") plus " in '<outer>'" when the outer
  // text differs; the text of `what` comes from the code.
  void ReportExpected(CNode* statement, int32_t code, const CExpression* found, const CExpression* outer);
  void ReportExpectedText(CNode* statement, int32_t code, const std::string& found, const std::string& outer);
  // 2304 "Identifier '<name>' not found", plus " in '<outer>'" when the outer text differs from
  // the name ignoring case.
  void ReportNotFound(CNode* statement, const std::string& name, const std::string& outer);
  void ReportNotFound(CNode* statement, const std::string& name, const CExpression* outer);
  // The range composer (2322 to 2325, 2365).
  void ReportRange(CNode* statement, int32_t code, const CExpression* sub, const CExpression* expression);
  // 2339 "Implicit cast of '<expression>' to <type> will (may) lose precision", by option 4; never
  // for a generated node.
  void ReportPrecision(CNode* statement, const CExpression* expression, int32_t targetType, bool will);
  // 2354 "Incompatible operands used with operator '<operator>' in expression '<expression>'".
  void ReportIncompatible(CNode* statement, int32_t operatorToken, const CExpression* expression);

  // --- Declarations ---------------------------------------------------------------------------
  // 2301 when a statement before the declaration in its list, or before one of its enclosing
  // blocks up to its module or structure, declares the same name (one error per level).
  void CheckMultipleDeclaration(CNode* statement, CSymbol* declaration);
  // Finds, in one walk of the tree, the levels at which each declaration meets an earlier one of
  // its name (what CheckMultipleDeclaration reports), so that the check does not scan the lists.
  void FindMultipleDeclarations();
  // The same for a statement of the outer level read after that walk, and for those read before
  // it since: each declaration's count against the outer level's names before it.
  void CountMainStatement(CNode* statement);
  // The same for the declarations of one module of the outer level (its body read again); returns
  // them, so that they can be forgotten once the module is checked.
  std::vector<const CNode*> FindMultipleDeclarationsIn(const CModule* module);
  // Reads an announced module's body and finds its multiple declarations (returned).
  std::vector<const CNode*> ReadBody(CModule* module);
  // What a check may leave behind outside the module it checks, beyond the marks of the names it
  // uses: a body that leaves any of it is not let go, since its second check would add it again.
  struct CLeftBehind {
    int32_t options[63];
    int32_t eventPriorityCalls;
    int32_t eventPriorities;
    int32_t handlers;
    // Calls of modules whose check had not ended: what they write of their parameters is not
    // all known yet, and a second check would know more than the first.
    int32_t unfinishedCalls;
    bool operator==(const CLeftBehind&) const = default;
  };
  CLeftBehind LeftBehind() const;
  // After the check of a module read before its place: held, checked, for its place while the
  // bodies held are few and short; past that, the one whose place comes last has its usage
  // settled and its body let go (read and checked again in its place). Only when nothing of it
  // is needed outside it before its place.
  void LetBodyGo(CNode* module, const CLeftBehind& before);
  // A module CheckUnit meets in its place is held no more.
  void StopHolding(const CNode* module);
  // 2305 (hides a symbol of the controller's table, option 39) or 2320 (hides another
  // declaration, option 2) when the name is declared in a scope around the declaration's module.
  void CheckHiding(CNode* statement, CSymbol* declaration);
  // The checks every data declaration passes seen from `scope`: multiple declaration, hiding, the
  // default type Float, the types allowed without "Vorn v5.5 keywords", and the element size.
  void CheckDeclaration(CNode* scope, CDataSymbol* declaration);
  // The element size from the type: "*n" sizes, the default string size, a structure's size.
  void CheckSize(CNode* statement, CDataSymbol* declaration);
  // Constants, variables, parameters and return variables (by the node's kind).
  void CheckDataDeclaration(CNode* declaration);
  // Every member as a variable; the structure's size is the sum of their storage.
  void CheckStructure(CNode* structure);
  // The value list of a Constant or an assignment against the declaration receiving it;
  // `targetExpression` is the checked target of an assignment (its array mark says whether a whole
  // array is assigned), or null for a Constant.
  void CheckValueList(CNode* statement, CDataSymbol* target, const CExpression* targetExpression, CExpression* values);
  // The initialiser of a variable (`whole`) or of one of its elements or members: lists, braces,
  // structures member by member, the default value that stands for the elements a list leaves
  // out. Returns what stands in the initialiser's place, empty after an error.
  CChecked CheckInitialiser(CNode* statement, CDataSymbol* declaration, const CExpression* target,
                            CExpression* initialiser, bool whole);
  // A declaration's initial value when none is given: an array's (not `element`) is a brace list
  // of one default element with the open-list mark, a structure's a brace list of its members'
  // defaults, a number's the literal 0 of its type, a String's the empty string.
  std::unique_ptr<CExpression> DefaultValue(CNode* statement, const CDataSymbol& declaration, bool element);
  // After the walk: 2303 for declarations never used and events an EventPriority list leaves out,
  // 2368 for local variables read before any value was given them (option 3 governs both).
  // `outer`: the list is the outer level's, among which the modules let go whole stood.
  void CheckUsage(CNode* first, bool outer = false);

  // --- Calls ----------------------------------------------------------------------------------
  // A call of the program's own Subroutine or Function: the arguments against the parameters,
  // temporaries for the ByRef arguments that need them (given back before it returns).
  CChecked CheckCall(CNode* statement, COperation* call, CModule* module);
  // One argument converted to its parameter; `needsTemporary` tells whether a ByRef argument must
  // be copied to a compiler temporary. Empty after an error.
  CChecked MatchArgument(CNode* statement, int32_t parameterType, bool scalar, CExpression* argument,
                         COperation* call, CDataSymbol* parameter, bool& needsTemporary);
  // A read, write or call of a controller command: legacy replacements, argument counts by the
  // command's default-parameter kind, axis lists, the number of values written, the arguments and
  // the telegram marks. `call` is a call node (a bare name comes as a call without arguments).
  CChecked CheckApiCall(CNode* statement, CExpression* call, CVmlApi* command, CExpression* assigned,
                        bool valueWanted);
  // Argument `argument` of a controller command checked as its parameter `index`.
  CChecked CheckApiArgument(CNode* statement, COperation* call, CExpression* argument, CVmlApi* command,
                            int32_t index);
  // The values assigned to a controller command; false after an error.
  bool CheckApiWrite(CNode* statement, COperation* call, CVmlApi* command, CExpression* assigned);
  // 2342 "Use '<new>' instead of '<old>'" for a legacy command, once per current command of the
  // same keyword number (option 1).
  void CheckApiReplacement(CNode* statement, CVmlApi* command);
  // 2318 or 2319 for a symbol (or, with none, a built-in keyword) used in a role it cannot take:
  // written to, called as a command or called as a function, by the expression's marks.
  CChecked CheckMisuse(CNode* statement, CSymbol* symbol, CExpression* expression);

  // --- Statements and built-ins --------------------------------------------------------------
  // A built-in keyword met in an expression: a function when a value is wanted, a pseudo-variable
  // when it is assigned to (`assigned` is the value list), the misuse report otherwise. Legacy
  // synonyms are replaced by their current keyword first. Returns the call (typed), a folded
  // literal, or empty after an argument error; a folding error leaves the call unfolded.
  CChecked CheckIntrinsic(CNode* statement, COperation* call, CLeaf* keyword, COperation* arguments,
                          bool valueWanted, CExpression* assigned);
  // A built-in keyword used as a statement (Run, Wait, EventPriority ...).
  CChecked CheckCommand(CNode* statement, COperation* call);
  // True when the argument names a Task (or, when allowed, `Startup` the Startup module); marks
  // it used. 2321 for anything else, 2304 for a name not found.
  bool CheckTaskName(CNode* statement, CExpression* argument, const CExpression* call, bool startupAllowed);
  // The text Str gives a number: 7 significant digits, the exponent form ("1.234568e+07") from 7
  // integer digits on and below 0.0001, trailing zeros dropped.
  static std::string FormatNumber(double value);
  // The assignment: its target, then its values against the declaration the target names.
  void CheckAssignment(CAssignment* assignment);
  // The call statement: a Subroutine's call, a controller command used as a statement, a built-in
  // command, the dotted controller form, a member, a redirection, or the misuse report.
  void CheckCallStatement(CCallStatement* statement);
  // Statement kinds 9, 10, 12 to 18, 20, 21 and 24 to 32.
  void CheckExecutable(CNode* statement);
  // The If's branches: conditions, dead branches by "Optimisation level", `setsReturn`; at level
  // 3 and 4 an If that only assigns 1 or 0 to one target becomes that assignment of Bool or Not
  // of the condition. Returns the node that stands in the If's place.
  CNode* CheckIf(CNode* statement);
  // 2407 for an array or structure result; 2335 (option 38) unless every path sets the result.
  void CheckReturnPaths(CFunction* function);

  // A Case item as the overlap check compares it: constant numbers or texts, or undecidable.
  struct CaseItem {
    bool constant = false;
    bool range = false;  // lower To upper; a single value otherwise
    bool text = false;  // Strings, compared byte-wise
    double low = 0;
    double high = 0;
    std::string lowText;
    std::string highText;
    std::string printed;
  };
  enum class CaseConflict { Undecidable, None, AlreadyUsed, EnclosedBy, Encloses, Overlaps };
  // The Case items of one Select so far. Single constant values are also found by value, so that
  // a Select of many Cases is checked in linear time; ranges are compared one by one.
  struct CaseHistory {
    std::vector<CaseItem> items;
    std::unordered_map<double, size_t> numbers;  // the first single number of each value
    std::unordered_map<std::string, size_t> texts;  // the first single text of each value
    std::vector<size_t> ranges;  // the constant items found by neither map, in order
  };
  // Compares the item with the earlier items of its class and reports the first conflict as 2406
  // (option 58); appends the item to the history.
  CaseConflict CheckCaseOverlap(CNode* statement, CaseItem item, CaseHistory& earlier);
  // The channel: converted to Integer, or the default terminal's warning 2371 (option 29).
  void CheckTerminal(CIoStatement* statement);
  // The items of Print, Input and Line: modifiers, Using clauses, prompts and variables.
  void CheckPrintItems(CPrint* statement);

 private:
  // Declarations (DeclarationChecks.cpp, Initialisers.cpp).
  void CheckConstantDeclaration(CDataSymbol* constant);
  void CheckVariable(CDataSymbol* variable);
  void CheckDimensions(CDataSymbol* declaration);
  void CheckParameter(CDataSymbol* parameter);
  CChecked ConvertElement(CNode* statement, const CDataSymbol& target, CExpression* value);

  // Controller commands (ApiCalls.cpp).
  enum class Role { Read, Write, Statement };
  CChecked ReportMisuse(CNode* statement, CSymbol* symbol, CExpression* expression, Role role);
  // The telegram-write or telegram-read mark for a value of the type, when option 22 asks for it.
  void MarkTelegram(CExpression* value, uint32_t mark) const;

  // Module checks (SemanticModules.cpp).
  void CheckTask(CNode* task);
  void CheckEvent(CEvent* event);
  void CheckStartup(CNode* startup);
  void CheckSubOrFunction(CModule* module);
  // The checks of a Sub's or Function's own name and place, made before its parameters'.
  void CheckSubOrFunctionHead(CModule* module);
  // Whether the module's check may wait for its place, its head checked now (DeferBodies).
  bool DefersBody(const CNode* node) const;
  void CheckLabel(CLabel* label);
  // The predefined event a name denotes from the node, the controller command of that name giving
  // way to the event of the same name; null when it denotes none.
  CEvent* PredefinedEventNamed(const CNode* from, std::string_view name);
  bool IsOutermost(const CNode* node) const;

  // Expression parts (SemanticExpressions.cpp).
  CChecked CheckLeaf(CNode* statement, CLeaf* leaf, bool valueWanted, CExpression* assigned, CSymbol** resolved);
  CChecked CheckOperation(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                          CSymbol** resolved);
  CChecked CheckIdentifier(CNode* statement, CLeaf* leaf, bool valueWanted, CExpression* assigned,
                           CSymbol** resolved);
  CChecked CheckLegacyIo(CNode* statement, CLeaf* leaf, bool valueWanted, CExpression* assigned, CSymbol** resolved);
  // The found symbol with the rule that an event also named as a controller command is that command.
  CSymbol* LookUpName(const CNode* statement, const CLeaf& name);
  // The value a constant stands for, as a node of its own; null when it has no initialiser.
  std::unique_ptr<CExpression> ConstantValue(const CDataSymbol& constant) const;
  // The marks and type a data declaration gives the expression that names it.
  static void TypeAsDeclared(CExpression& expression, const CDataSymbol& declaration);

  // Statements (Loops.cpp, Branches.cpp, Jumps.cpp, Terminal.cpp).
  // The condition checked as a number and put in place; the checked condition, or null.
  CExpression* CheckCondition(CConditionalBlock* block, CNode* statement);
  void CheckLoop(CBlock* loop);
  void CheckRepeat(CConditionalBlock* repeat);
  void CheckWhile(CConditionalBlock* loop);
  void CheckFor(CFor* loop);
  // The counter, To and Step of a For; false when the counter stops the check.
  bool CheckForControl(CFor* loop);
  void CheckCritical(CConditionalBlock* critical);
  void CheckSelect(CSelect* select);
  void CheckJump(CNode* jump);
  void CheckReturn(CNode* statement);
  void CheckExitOrContinue(CContinue* statement);
  void CheckLocate(CIoStatement* statement);
  // The body's statements, then `setsReturn` when the block lies in a Function and its body sets
  // the return value.
  void CheckLoopBody(CBlock* loop);

  // Built-ins (Intrinsics.cpp, Commands.cpp).
  CChecked CheckBuiltInFunction(CNode* statement, COperation* call, CLeaf* keyword, COperation* arguments);
  CChecked CheckPseudoVariable(CNode* statement, COperation* call, CLeaf* keyword, COperation* arguments,
                               CExpression* assigned);
  CChecked CheckIIf(CNode* statement, COperation* call, COperation* arguments, CExpression* assigned);
  void CheckEventPriority(CNode* statement, COperation* call, COperation* arguments);
  // Replaces a legacy synonym (tokens 236 to 240) by its current keyword after warning 2371; true
  // when the warning was an error.
  bool ReplaceLegacySynonym(CNode* statement, CLeaf* keyword);

  CCompiler& Engine() const { return *compiler_; }

  // The node's check by its kind; returns the node that stands in its place now.
  CNode* CheckByKind(CNode* node);
  // The declarations not checked yet that the node's check will look up, and those it holds
  // (those of a module's or a statement's blocks, not of the scopes inside them), in text order.
  std::vector<CNode*> DependenciesOf(CNode* node) const;

  int32_t optionCounters_[63] = {};
  // The step of a dotted chain checked next whose chain CheckDottedApi found not to be the legacy
  // form (a.b.c: a.b, once a.b.c is not), or null.
  const COperation* plainDottedStep_ = nullptr;
  // Calls checked of modules being checked (a Sub calling itself, or one of its callers).
  int32_t unfinishedCalls_ = 0;
  int32_t unfinishedCallsByReference_ = 0;
  // The work lists running (CheckInOrder): inside one, statements are checked in their place.
  int32_t orderedChecks_ = 0;
  int32_t mainDeclarationsAhead_ = 0;
  // EventPriority statements met in this analysis.
  int32_t eventPriorityCalls_ = 0;
  // Per declaration the walk reached: the number of levels with an earlier one of its name.
  CEarlierDeclarations earlierDeclarations_;
  // The names the outer level declares, as far as its nodes marked NamesCounted go: a statement
  // the parse reads after them is counted against them (CountMainStatement), not scanned for.
  std::shared_ptr<CDeclaredNames> mainNames_;
  CGrowArray<Handler> handlers_;
  CGrowArray<int32_t> eventPriorities_;
  // Per module whose usage is settled with anything to report, in the report's order: each
  // declaration the report will name, with its line, and whether it is read before any value was
  // given it (2368 unless locals start at zero) or never used (2303).
  struct SettledFinding {
    int32_t kind;
    int32_t line;
    int32_t errors;  // reported against the declaration, which may stop the report's own
    bool uninitialised;
    std::string name;
  };
  std::unordered_map<const CNode*, std::vector<SettledFinding>> settledUsage_;
  // What the report will say of the modules of the outer level let go whole, in their order (that
  // of their lines), each module's own finding first.
  std::deque<SettledFinding> settledHeads_;
  // Modules of the outer level whose bodies are not read yet (the analysis a unit at a time): each
  // is marked BodyToCome, a long program's tens of thousands of Subs, and counted here.
  int32_t bodiesToCome_ = 0;
  void AwaitBodyOf(CNode* module);
  // Takes the module's mark; false when it had none.
  bool BodyComes(CNode* module);
  // Modules of the outer level checked before their place whose bodies were let go, and the
  // module CheckUnit checks in its place (whose body the code generator reads next).
  std::unordered_set<const CNode*> bodiesLetGo_;
  int32_t bodiesReadAgain_ = 0;
  // Modules checked before their place and held whole for it (LetBodyGo), with their lines.
  struct CHeldBody {
    CModule* module;
    int32_t lines;
  };
  std::vector<CHeldBody> heldBodies_;
  int32_t heldLines_ = 0;
  const CNode* unitInPlace_ = nullptr;
  std::function<void(CModule&)> bodyReader_;
  // The modules marked HeadAhead or HeadChecked (DeferBodies), counted: EndAnalysis takes the
  // marks the analysis left.
  bool deferBodies_ = false;
  int32_t bodiesDeferred_ = 0;
  int32_t headsMarked_ = 0;
  // Marks the module; false when it had the mark.
  bool MarkHead(CNode* module, uint32_t mark);
  // Takes the module's mark; false when it had none.
  bool TakeHeadMark(CNode* module, uint32_t mark);
  void TakeHeadMarksLeft();
};

}  // namespace vm::compiler
