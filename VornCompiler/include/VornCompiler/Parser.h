#pragma once
// The parser: a recursive-descent reader over the lexer's tokens with one token of look-ahead and
// a one-token push-back, which builds the program tree. No error stops it: each construct reports
// what it expected against its node, skips to the end of the statement and goes on, so the tree is
// whole enough for the printer and the editor queries even when the program has errors.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/Lexer.h"

namespace vm::compiler {

class CExpression;
class CLeaf;
class CNode;
class COperation;
class CScope;
class CDataSymbol;
class CModule;
class CNodeChain;
class CIoStatement;

class CParser : public CCompilerPhase {
 public:
  explicit CParser(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // The text Parse reads after the predefined text (the Define pass's output, or the source).
  void SetSource(CCharStream* source) { source_ = source; }
  // Parses the predefined text, then the source, into the user's outermost task.
  void Parse();
  // Where the body of a module at the program's outer level starts: the lexer's place and the
  // token read there (the end of the head's line, or a comment on it), so that the body can be
  // read again on its own. A program holds one for each of its Subs, tens of thousands.
  struct CUnitStart {
    CModule* module = nullptr;
    size_t stream = 0;
    int32_t line = 0;
    int32_t column = 0;
    int16_t lookAhead = 0;  // a byte, or -1 at the end
    int16_t token = 0;
    int32_t text = -1;  // the token's text among the parser's unit texts; -1: empty
  };
  // With a hook, Parse reads each module of the outer level whole, shows it to the hook and lets
  // go of its body (its parameters and return variable stay), listing where each body starts.
  // A hook returning false, or a body whose start cannot be found again, makes the list unusable.
  void SetUnitHook(std::function<bool(CModule&)> hook) { unitHook_ = std::move(hook); }
  const std::deque<CUnitStart>& Units() const { return units_; }
  // Lets go of the list and of its memory (the units are compiled).
  void ForgetUnits();
  // With a statement hook as well, Parse shows it each statement of the outer level, in order,
  // once nothing read later can change it (the next statement is read), with the names
  // (identifiers) read since the last statements shown, theirs among them: a statement that is a
  // chain of nodes (a declaration of several names) is shown a node at a time, the names with
  // its first node and none with the others. A hook returning true takes the statement: the
  // parser lets go of it.
  using StatementHook = std::function<bool(CNode& statement, std::span<const std::string> names)>;
  void SetStatementHook(StatementHook hook) { statementHook_ = std::move(hook); }
  // The hook sees no more statements of this parse.
  void StopShowing() {
    collecting_ = false;
    names_.clear();
  }
  // From the call on, the statements of the outer level read next that declare nothing, hold no
  // Option statement and whose reading reports nothing are let go as they are read (until the
  // first module): each run of them is listed by its place in the text and the node it follows,
  // and read again one at a time by ReadHeldStatement, so that a long run held for later checks
  // takes no tree. For the statement hook's owner once the hook takes no more.
  void LetHeldStatementsGo() { lettingGo_ = true; }
  bool HeldStatementsLetGo() const { return !heldRuns_.empty(); }
  // Whether the statements let go read again as they were read: no Option statement, which
  // changes how the text reads, was read after the first of them.
  bool HeldStatementsReadable() const { return optionsRead_ == optionsAtFirstRun_; }
  // The next statement let go right after `after` (the node of the outer level just passed, or
  // the statement last read again), read into no list; null when none follows it. Remarks are
  // left out. What it reported when first read is not reported again.
  std::unique_ptr<CNode> ReadHeldStatement(const CNode* after);
  bool UnitsReadable() const { return unitsReadable_; }
  // Whether the last Parse with a unit hook read the name at most once from the head of the first
  // unit on: a name a unit's declaration gives and no unit after it reads, which no lookup can ask
  // for once that unit is compiled (what reads it before the first unit, the main part, is checked
  // and coded before any unit). Counted by the name's hash in a table of fixed size, so a name can
  // only seem read more often than it was. False once the units are forgotten.
  bool NameReadOnceInUnits(std::string_view name) const;
  // Reads a listed body again into its module (under the options and task count as they are);
  // false when it does not end where it ended the first time. With `reported`, what the first
  // reading found was reported then: an error found again counts against its node as it did,
  // and nothing is reported a second time.
  bool ParseUnitBody(const CUnitStart& unit, bool reported = false);
  // One expression from a text, with no context node: nothing is reported and nothing entered.
  std::unique_ptr<CExpression> ParseExpressionText(std::string_view text);

  // The chain of statements up to one of the terminators (0: none) or a block end; null when empty.
  std::unique_ptr<CNode> ParseStatementList(CScope* scope, CNode* parent, int32_t t1, int32_t t2, int32_t t3);
  // One statement (a chain for declarations with several names), or null.
  std::unique_ptr<CNode> ParseStatement(CScope* scope, CNode* parent, bool& blockEnded);
  // Checks the current token and recovers when it is not `token`.
  void Expect(CNode* node, int32_t token, int32_t code, bool consume = true);
  // Reads to the end of the statement; with a stop token, also stops right after reading it.
  int32_t SkipStatement(int32_t stop);

  std::unique_ptr<CExpression> ParseExpression(CNode* context);
  std::unique_ptr<CExpression> ParseType(CNode* context);
  std::unique_ptr<CNode> ParseExpressionStatement(CNode* parent);
  std::unique_ptr<CExpression> Literal(CNode* context, int32_t token, const std::string& text);

  int32_t CurrentToken() const { return token_; }
  const std::string& CurrentText() const { return text_; }
  // True when the last parse met a program nested deeper than the compiler reads and stopped.
  bool Abandoned() const { return abandoned_; }

  // The deepest nesting of blocks, and of brackets, operand lists and prefix operators, the
  // parser descends into, and the tallest expression it builds (a chain of operands). Every later
  // walk of the tree recurses at most that deep, on the compilation's stack (CompileStack.h).
  static constexpr int32_t kMaxNesting = 4097;
  static constexpr int32_t kMaxHeight = 102400;

 private:
  // Token reading.
  void Next();
  void Unget();
  int32_t Line() const;
  int32_t Column() const;
  bool AtStatementEnd() const;  // ":", a comment, end of line or end of file
  bool IsListEnd(int32_t t1, int32_t t2, int32_t t3) const;

  // Reporting (nothing while parsing a text for the editor).
  void Report(std::unique_ptr<CDiagnostic> diagnostic, CNode* node);
  void ReportExpected(CNode* node, int32_t code, const std::string& expected);
  void ReportUnexpected(CNode* node, const std::string& text);

  // Nesting: one level more for the scope of a guard; past kMaxNesting the parse is abandoned.
  class CNestingGuard;
  static constexpr const char* kTooComplex = "Expression too complex";
  // Reports the limit met (code 2100, on the current line), reads the rest of the text unparsed
  // and keeps every later parse report quiet, so that each parse function returns at once.
  void Abandon(const char* what);
  // Abandons the parse when the expression just built is taller than kMaxHeight.
  void CheckHeight(const CExpression* expression);

  // Statement lists.
  void MergeOrLink(CNodeChain& chain, std::unique_ptr<CNode> node);
  // Shows the statement hook the outer level's statements from `first` up to `until`, with the
  // names read before `mark`, which then go.
  void ShowStatements(CNodeChain& chain, CNode* first, const CNode* until, size_t mark);
  // Notes the place before the separator ahead of the outer level's next statement.
  void NoteSeparator();
  // Whether the outer level's statement just read (null: an empty one) is let go with the run
  // before it, or starts a run after the chain's last node.
  bool LetGo(CNodeChain& chain, CNode* parent, const CNode* statement, bool blockEnded);
  void BlockHeadTail(CNode* block);

  // Modules.
  std::unique_ptr<CNode> ParseSubOrFunction(CScope* scope, CNode* parent, bool function);
  std::unique_ptr<CNode> ParseTaskOrEvent(CScope* scope, CNode* parent, bool event);
  std::unique_ptr<CNode> ParseStartup(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseParameterList(CModule* module);
  void ModuleHeadTail(CModule* module);
  // The outer-level modules: where a body starts, and the body let go once the module is read.
  bool TakesUnit(const CNode* parent) const;
  void BeginUnit(CModule* module);
  void EndUnit(CModule* module);

  // Declarations and statements.
  std::unique_ptr<CNode> ParseDeclarator(CScope* scope, CNode* parent, int32_t form);
  std::unique_ptr<CNode> ParseDeclarations(CScope* scope, CNode* parent, int32_t form);
  std::unique_ptr<CNode> ParseDefine(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseStructure(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseLabel(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseOption(CNode* parent);
  std::unique_ptr<CNode> ParseIf(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseSelect(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseWhile(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseRepeat(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseLoop(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseFor(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseCritical(CScope* scope, CNode* parent);
  std::unique_ptr<CNode> ParseAssembler(CNode* parent);
  std::unique_ptr<CNode> ParsePrintLike(CNode* parent);
  std::unique_ptr<CNode> ParseLocate(CNode* parent);
  std::unique_ptr<CNode> ParseIoStatement(CNode* parent);
  void ParseChannel(CIoStatement* statement);
  void ParseBody(CScope* scope, CNode* block, int32_t t1, int32_t t2 = 0, int32_t t3 = 0);
  void EndBlock(CNode* block, int32_t closing, int32_t code);

  // Expressions.
  std::unique_ptr<CExpression> ParseBinary(int32_t level, CNode* context);
  std::unique_ptr<CExpression> ParsePrefix(CNode* context);
  std::unique_ptr<CExpression> ParseArrow(CNode* context);
  std::unique_ptr<CExpression> ParsePostfix(CNode* context);
  std::unique_ptr<CExpression> ParseQualified(CNode* context);
  std::unique_ptr<CExpression> ParsePrimary(CNode* context);
  std::unique_ptr<CExpression> ParseBraceList(CNode* context);
  std::unique_ptr<COperation> ParseArgumentLists(int32_t open, CNode* context);
  void ParseArgumentGroup(COperation& list, int32_t open, CNode* context);
  std::unique_ptr<CExpression> ParseValueList(CNode* context, bool array);

  CCharStream* source_ = nullptr;
  int32_t token_ = 0;
  std::string text_;
  bool quiet_ = false;
  bool muted_ = false;  // a body read again whose findings were reported at its first reading
  bool abandoned_ = false;
  int32_t blocks_ = 0;       // statement lists being read, one inside the other
  int32_t expressions_ = 0;  // expression levels being read, one inside the other
  std::function<bool(CModule&)> unitHook_;
  bool readingUnits_ = false;  // the source's outer level is being read with a hook
  bool unitsReadable_ = false;
  std::deque<CUnitStart> units_;
  std::vector<std::string> unitTexts_;
  // Per hash slot, how often a name was read: 0, 1 or more (2), two bits a slot.
  static constexpr int32_t kNameSlotBits = 20;
  std::vector<uint8_t> namesRead_;
  bool countingNames_ = false;
  // The counts start again, once, at the head of the first unit.
  bool countingFromUnits_ = false;
  void CountName(std::string_view name);
  void CountNamesFromHere(const CNode* parent);
  StatementHook statementHook_;
  // Statements let go: a run starts at the separator before its first statement (the lexer's
  // place and the token read there) and holds `statements` readings of a statement, empty ones
  // and remarks among them.
  struct CHeldRun {
    const CNode* after = nullptr;  // the node of the outer level it follows
    CLexer::Position at;
    int32_t token = 0;
    std::string text;
    int32_t statements = 0;
    bool begun = false;  // being read again
  };
  struct CSeparator {
    CLexer::Position at;
    int32_t token = 0;
    std::string text;
    int32_t reports = 0;  // the diagnostics' count there
    bool restorable = false;
  };
  bool lettingGo_ = false;
  bool runOpen_ = false;  // the last run takes the next statement when it can be let go
  std::deque<CHeldRun> heldRuns_;
  CSeparator separator_;
  int32_t letGoLine_ = 0;     // the first and last line of the statement last let go
  int32_t letGoEndLine_ = 0;
  int32_t optionsRead_ = 0;   // Option statements that set an option, in this parse
  int32_t optionsAtFirstRun_ = 0;
  // A Define's tokens as they are read, before they go to its node in a place of their size.
  std::string defineTokens_;
  bool collecting_ = false;  // names read are kept for the statement hook
  std::vector<std::string> names_;
};

class CParser::CNestingGuard {
 public:
  // One level more of `depth` (the parser's count of blocks or of expression levels).
  CNestingGuard(CParser& parser, int32_t& depth, const char* what) : parser_(parser), depth_(depth) {
    if (++depth_ > kMaxNesting) parser_.Abandon(what);
  }
  ~CNestingGuard() { --depth_; }
  CNestingGuard(const CNestingGuard&) = delete;
  CNestingGuard& operator=(const CNestingGuard&) = delete;

  // The parse is over: the guarded function returns at once.
  bool Abandoned() const { return parser_.abandoned_; }

 private:
  CParser& parser_;
  int32_t& depth_;
};

// Tokens that can begin an expression (an unbracketed argument list follows a call's name).
bool CanBeginExpression(int32_t token);
// Tokens that close a block: a statement list stops at them.
bool IsBlockEnd(int32_t token);

}  // namespace vm::compiler
