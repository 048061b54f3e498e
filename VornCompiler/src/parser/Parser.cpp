// The program entry, statement lists, the statement dispatch, modules and error recovery.
#include "VornCompiler/Parser.h"

#include <algorithm>

#include "NodeChain.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"
#include "VornCompiler/Options.h"
#include "VornCompiler/ProgramTree.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {

// The opener named when a closing keyword stands at the program's outer level.
struct Unmatched {
  int32_t found;
  int32_t code;
  const char* opener;
};
constexpr Unmatched kUnmatched[] = {
    {20, 2237, "If"},     {22, 2238, "If"},    {25, 2239, "Select"},   {28, 2240, "Select"}, {30, 2241, "While"},
    {32, 2242, "Repeat"}, {34, 2243, "Loop"},  {38, 2244, "For"},      {59, 2245, "Sub"},    {60, 2246, "Function"},
    {61, 2247, "Task"},   {62, 2248, "Event"}, {63, 2249, "Startup"},
};

// Looks at the text and not at the token kind, so a keyword that ParseStatement has no case for
// can still open an expression statement. Bytes outside ASCII do not count as letters.
bool StartsLikeName(const std::string& text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A comment on the last line a node covers becomes that node's trailing comment.
bool MergesInto(const CNode& last, int32_t line) {
  if (last.Line() == line) return true;
  const CNodeList* body = last.Body();
  return body != nullptr && body->EndLine() == line;
}

}  // namespace

// These tokens end a statement list whichever block it belongs to. A block whose own end is
// missing therefore stops at the end of the one around it instead of reading past it.
bool IsBlockEnd(int32_t token) {
  switch (token) {
    case 20: case 21: case 22: case 25: case 28: case 30: case 32: case 34: case 38:
    case 59: case 60: case 61: case 62: case 63: case 226:
      return true;
    default:
      return false;
  }
}

// --- Token reading and reporting --------------------------------------------------------------

void CParser::Next() {
  // Names are counted and collected as they are read, so one put back by Unget and read again is
  // recorded twice.
  compiler_->Lexer().NextToken(token_, text_);
  if (token_ != tok::Identifier) return;
  if (countingNames_) CountName(text_);
  if (collecting_) names_.push_back(text_);
}

namespace {

// The top bits of the 32-bit product choose the slot: with 10 bits the shift is 22 and the result
// lies in 0 to 1023. This holds as long as NameHash yields an unsigned 32-bit value.
size_t NameSlot(std::string_view name, int32_t bits) {
  return static_cast<size_t>((NameHash(name) * 0x9E3779B1u) >> (32 - bits));
}

}  // namespace

// A slot takes two bits, four slots to a byte: slot 13 lies in byte 3 at shift 2. Different names
// may share a slot, so a count can be too high for a name but not too low.
void CParser::CountName(std::string_view name) {
  const size_t slot = NameSlot(name, kNameSlotBits);
  uint8_t& byte = namesRead_[slot / 4];
  const int shift = static_cast<int>(slot % 4) * 2;
  // Counting stops at 2, which means twice or more. Going on would carry into the bits of the
  // neighbouring slot.
  if (((byte >> shift) & 3) < 2) byte = static_cast<uint8_t>(byte + (1 << shift));
}

// Clears the counts once, at the first module of the outer level, so that names read in the
// declarations above it no longer count.
void CParser::CountNamesFromHere(const CNode* parent) {
  if (countingFromUnits_ || !countingNames_ || !TakesUnit(parent)) return;
  std::fill(namesRead_.begin(), namesRead_.end(), uint8_t{0});
  countingFromUnits_ = true;
}

// True means that the name was read at most once since the counts were cleared. False promises
// nothing: the name may share its slot with another, may have been read again after Unget, or
// there may be no counts.
bool CParser::NameReadOnceInUnits(std::string_view name) const {
  if (namesRead_.empty()) return false;
  const size_t slot = NameSlot(name, kNameSlotBits);
  return ((namesRead_[slot / 4] >> (static_cast<int>(slot % 4) * 2)) & 3) <= 1;
}
// Moves the lexer back but leaves token_ and text_ as they are, so the token put back is still the
// current one until Next reads it again.
void CParser::Unget() { compiler_->Lexer().UngetToken(); }
int32_t CParser::Line() const { return compiler_->Lexer().GetLine(); }
int32_t CParser::Column() const { return compiler_->Lexer().GetColumn(); }

bool CParser::AtStatementEnd() const {
  return token_ == tok::Colon || token_ == tok::Comment || token_ == tok::EndOfLine || token_ == tok::EndOfFile;
}

// A stop token of 0 means none. It must not be compared, because token_ is itself 0 before the
// first read.
bool CParser::IsListEnd(int32_t t1, int32_t t2, int32_t t3) const {
  return (t1 != 0 && token_ == t1) || (t2 != 0 && token_ == t2) || (t3 != 0 && token_ == t3) || IsBlockEnd(token_);
}

// Drops reports while quiet_ is set or once the parse is abandoned. While muted_, errors are
// counted on the node up to its limit but not issued again.
void CParser::Report(std::unique_ptr<CDiagnostic> diagnostic, CNode* node) {
  if (quiet_ || abandoned_) return;
  if (muted_) {
    // Reported at the first reading: the node counts the error again, as the later checks'
    // reports against it depend on its count.
    if (diagnostic->IsError() && node != nullptr && compiler_ != nullptr &&
        node->GetErrorCount() < compiler_->Option(opt::ErrorsPerStatement)) {
      node->IncrementErrorCount();
    }
    return;
  }
  CCompilerPhase::Report(std::move(diagnostic), node, false);
}

// Gives up the whole parse. The message goes straight to the diagnostics instead of through
// Report, with the line where the trouble arose, so it must come before the skip. Running to the
// end of the file lets the open loops end, since they stop there.
void CParser::Abandon(const char* what) {
  if (abandoned_) return;
  if (!quiet_ && compiler_ != nullptr) {
    auto diagnostic = std::make_unique<CGeneral>(kDiagInternal, what);
    diagnostic->SetLine(Line());
    compiler_->Diagnostics().Add(std::move(diagnostic), true);
  }
  abandoned_ = true;
  while (token_ != tok::EndOfFile) Next();
}

void CParser::CheckHeight(const CExpression* expression) {
  if (Height(expression) > kMaxHeight) Abandon(kTooComplex);
}

void CParser::ReportExpected(CNode* node, int32_t code, const std::string& expected) {
  Report(std::make_unique<CExpectedFound>(code, expected, CLexer::TokenText(token_, text_)), node);
}

void CParser::ReportUnexpected(CNode* node, const std::string& text) {
  Report(std::make_unique<CUnexpected>(2201, text), node);
}

// Checks for a token and recovers if another stands here. A Colon stands for a statement end, so a
// line end, a comment or the end of the file also satisfies it, and the last two are not consumed.
// After a report, a wrong block end is accepted in place of the right one, which keeps what
// follows it; otherwise the statement is skipped up to and past the wanted token, if it has one.
void CParser::Expect(CNode* node, int32_t token, int32_t code, bool consume) {
  if (token_ == token) {
    if (consume && token_ != tok::Comment) Next();
    return;
  }
  if (token == tok::Colon) {
    if (token_ == tok::Comment || token_ == tok::EndOfFile) return;
    if (token_ == tok::EndOfLine) {
      if (consume) Next();
      return;
    }
    if (token_ == tok::CharacterLiteral) {
      // A character literal where a statement ends ends it; what follows is dropped unread.
      SkipStatement(0);
      // token_ keeps the statement end while the lexer will deliver it once more, so the caller
      // sees it now and again after the next read.
      Unget();
      return;
    }
  }
  ReportExpected(node, code, CLexer::TokenText(token, {}));
  if (IsBlockEnd(token) && IsBlockEnd(token_)) Next();
  else SkipStatement(token);
}

// Stops on a statement end without consuming it, or just behind the stop token. Where Then is
// wanted in "If a b Then c", b and Then are dropped and parsing goes on at c. An Identifier as
// stop is ignored, as it would match whatever name comes first, and the whole statement goes.
int32_t CParser::SkipStatement(int32_t stop) {
  while (token_ != tok::Colon && token_ != tok::EndOfLine && token_ != tok::EndOfFile) {
    const bool matched = token_ == stop;
    Next();
    if (matched && stop != 0 && stop != tok::Identifier) break;
  }
  return token_;
}

// --- The program ----------------------------------------------------------------------------

void CParser::Parse() {
  // Reads the predefined text first, if there is one, and then the source into the same outermost
  // task. The state left by an earlier parse or reading is cleared on the way.
  abandoned_ = false;
  blocks_ = 0;
  expressions_ = 0;
  CCompiler& engine = *compiler_;
  CLexer& lexer = engine.Lexer();
  // Conversions are switched off while parsing and put back at the end, so a way out in between
  // would leave them off. ParseUnitBody and ReadHeldStatement do the same, so text is read again
  // under the same setting.
  int32_t conversions = engine.Option(opt::ApplyConversions);
  int32_t off = 0;
  engine.AccessOption(static_cast<uint32_t>(opt::ApplyConversions), &off);

  CTask* target = engine.Program().OutermostTask();
  engine.SetTaskCounter(0);
  target->SetTaskNumber(0);
  engine.SetTaskCounter(1);

  // With a hook every name read is counted, the predefined text's too.
  std::vector<uint8_t>().swap(namesRead_);
  // Four slots share a byte, hence the two bits less in the size.
  if (unitHook_ != nullptr) namesRead_.assign(size_t{1} << (kNameSlotBits - 2), 0);
  countingNames_ = !namesRead_.empty();
  countingFromUnits_ = false;
  const std::string predefined = engine.PredefinedText();
  if (!predefined.empty()) {
    // This stream ends with the block, so nothing may be read from the lexer afterwards until
    // source_ is set.
    CCharStream text(predefined);
    lexer.SetStream(&text);
    lexer.Rewind();
    token_ = 0;
    Next();
    target->Replace(ParseStatementList(target, target, 0, 0, 0));
    // Marked before the nodes of the source are appended, so that these do not get the flag.
    for (CNode* node = target->Head(); node != nullptr; node = node->Next()) node->AddFlags(nodeflag::Predefined);
  }

  lexer.SetStream(source_);
  lexer.Rewind();
  token_ = 0;
  units_.clear();
  unitTexts_.clear();
  heldRuns_.clear();
  lettingGo_ = false;
  runOpen_ = false;
  optionsRead_ = 0;
  optionsAtFirstRun_ = 0;
  unitsReadable_ = unitHook_ != nullptr;
  readingUnits_ = unitsReadable_;
  names_.clear();
  // Names are collected only if a statement hook will use them up. This must be settled before the
  // first Next, whose name belongs to the first statement.
  collecting_ = readingUnits_ && statementHook_ != nullptr;
  Next();
  // A list comes back at the end of the file or at a block end that nothing here opened. The
  // latter is reported with its missing opener and skipped, or the next list would stop at it at
  // once.
  while (token_ != tok::EndOfFile) {
    target->Append(ParseStatementList(target, target, 0, 0, 0));
    if (!IsBlockEnd(token_)) continue;
    for (const Unmatched& u : kUnmatched) {
      if (u.found == token_) {
        Report(std::make_unique<CWithout>(u.code, CLexer::TokenText(token_, text_), u.opener), nullptr);
      }
    }
    SkipStatement(0);
  }
  readingUnits_ = false;
  collecting_ = false;
  names_.clear();
  // A body read again reads nothing new: the counts stand as the parse left them.
  countingNames_ = false;
  target->SetLine(1);
  target->SetEndLine(lexer.GetLine());
  lexer.SetStream(nullptr);
  engine.AccessOption(static_cast<uint32_t>(opt::ApplyConversions), &conversions);
}

// Swapping with empty containers also gives back their memory, which clear would keep. Afterwards
// ReadHeldStatement returns null and NameReadOnceInUnits returns false.
void CParser::ForgetUnits() {
  std::deque<CUnitStart>().swap(units_);
  std::deque<CHeldRun>().swap(heldRuns_);
  std::vector<uint8_t>().swap(namesRead_);
  std::vector<std::string>().swap(unitTexts_);
  unitsReadable_ = false;
}

// Reads the body of a module again, from the place BeginUnit saved, into the same module. With
// reported set, errors are muted because the first reading issued them. The task counter is put
// back, so tasks in the body do not use up further numbers. True means that the body ran to its
// own closing token.
bool CParser::ParseUnitBody(const CUnitStart& unit, bool reported) {
  CCompiler& engine = *compiler_;
  CLexer& lexer = engine.Lexer();
  const int32_t tasks = engine.TaskCounter();
  int32_t conversions = engine.Option(opt::ApplyConversions);
  int32_t off = 0;
  engine.AccessOption(static_cast<uint32_t>(opt::ApplyConversions), &off);
  lexer.SetStream(source_);
  lexer.RestorePosition(CLexer::Position{unit.stream, unit.line, unit.column, unit.lookAhead});
  token_ = unit.token;
  if (unit.text >= 0) {
    text_ = unitTexts_.at(static_cast<size_t>(unit.text));
  } else {
    text_.clear();
  }
  abandoned_ = false;
  blocks_ = 1;  // the outer level's statement list
  expressions_ = 0;
  CModule* module = unit.module;
  int32_t closing = 0;
  switch (module->Kind()) {
    case kind::Subroutine: closing = 59; break;
    case kind::Function: closing = 60; break;
    case kind::Task: closing = 61; break;
    case kind::Event: closing = 62; break;
    default: closing = 63; break;
  }
  // Unmutes on each way out of the function, an exception included.
  struct CMute {
    bool& muted;
    ~CMute() { muted = false; }
  } mute{muted_};
  muted_ = reported;
  ModuleHeadTail(module);
  ParseBody(module, module, closing);
  // The closing token is checked but not consumed. The end line and the scope entry were settled
  // at the first reading.
  const bool ended = token_ == closing && !abandoned_;
  lexer.SetStream(nullptr);
  engine.SetTaskCounter(tasks);
  engine.AccessOption(static_cast<uint32_t>(opt::ApplyConversions), &conversions);
  return ended;
}

// Returns the next statement that LetGo dropped behind the given node, or null if there is none. A
// run of a statement, a comment and a statement takes two calls, as the comment is read and passed
// over. Once a run has begun, the argument is no longer compared with it.
std::unique_ptr<CNode> CParser::ReadHeldStatement(const CNode* after) {
  std::unique_ptr<CNode> statement;
  if (heldRuns_.empty() || (!heldRuns_.front().begun && heldRuns_.front().after != after)) return statement;
  CCompiler& engine = *compiler_;
  CLexer& lexer = engine.Lexer();
  int32_t conversions = engine.Option(opt::ApplyConversions);
  int32_t off = 0;
  engine.AccessOption(static_cast<uint32_t>(opt::ApplyConversions), &off);
  lexer.SetStream(source_);
  struct CMute {
    bool& muted;
    ~CMute() { muted = false; }
  } mute{muted_};
  muted_ = true;
  abandoned_ = false;
  blocks_ = 1;  // the outer level's statement list
  expressions_ = 0;
  CTask* target = engine.Program().OutermostTask();
  while (statement == nullptr && !heldRuns_.empty()) {
    CHeldRun& run = heldRuns_.front();
    if (!run.begun && run.after != after) break;
    run.begun = true;
    // As the outer level's list read it: the separator, then the statement.
    lexer.RestorePosition(run.at);
    token_ = run.token;
    text_ = run.text;
    Expect(nullptr, tok::Colon, 2261, true);
    bool blockEnded = false;
    std::unique_ptr<CNode> node = ParseStatement(target, target, blockEnded);
    // The place behind this statement is saved in the run, so the next call goes on from there.
    run.at = lexer.SavePosition();
    run.token = token_;
    run.text = text_;
    if (node != nullptr && node->Kind() != kind::Remark) statement = std::move(node);
    // Must come last: removing the front run ends the life of the one that run refers to.
    if (--run.statements <= 0) heldRuns_.pop_front();
  }
  lexer.SetStream(nullptr);
  engine.AccessOption(static_cast<uint32_t>(opt::ApplyConversions), &conversions);
  return statement;
}

// --- Statement lists ------------------------------------------------------------------------

void CParser::MergeOrLink(CNodeChain& chain, std::unique_ptr<CNode> node) {
  // A comment that ends the line of the node before it is stored there and its own node dropped.
  // The rest is linked, and a declaration then gathers the remarks above it.
  CNode* last = chain.Last();
  if (node->Kind() == kind::Remark && last != nullptr && MergesInto(*last, node->Line())) {
    last->SetTrailingComment(static_cast<CRemark&>(*node).Text());
    return;
  }
  CNode* linked = node.get();
  chain.Link(std::move(node));
  if (!linked->IsDeclaration()) return;
  // The comments directly above a declaration are its leading comments.
  const bool adjacentOnly = compiler_->Option(opt::GroupAdjacentComments) != 0;
  CNode* first = linked;
  for (CNode* p = linked->Previous(); p != nullptr && p->Kind() == kind::Remark; p = p->Previous()) {
    // Statements let go stand between the remark they follow and the declaration.
    if (!heldRuns_.empty() && heldRuns_.back().after == p) break;
    if (adjacentOnly && p->Line() != first->Line() - 1) break;
    first = p;
  }
  if (first == linked) return;
  CNodeChain comments;
  while (first != linked) {
    CNode* following = first->Next();
    comments.Link(chain.Unlink(first));
    first = following;
  }
  linked->SetLeadingComments(comments.Release());
}

// Reads statements until one of the stop tokens, a block end or the end of the file, and leaves
// that token for the caller to check. The result is a chain of siblings, or null if there is
// nothing in the list.
std::unique_ptr<CNode> CParser::ParseStatementList(CScope* scope, CNode* parent, int32_t t1, int32_t t2, int32_t t3) {
  const CNestingGuard nesting(*this, blocks_, "Blocks nested too deeply");
  CNodeChain chain;
  if (nesting.Abandoned() || IsListEnd(t1, t2, t3)) return nullptr;
  // The outer level's statements not yet shown to the statement hook start here.
  const bool outer = TakesUnit(parent);
  const bool showing = collecting_ && outer;
  CNode* unshown = nullptr;
  if (outer) {
    // No separator stands before the outer level's first statement to read it again from; a
    // block's own list leaves the outer level's separator and run as they stand.
    separator_.restorable = false;
    runOpen_ = false;
  }
  while (token_ != tok::EndOfFile) {
    bool blockEnded = false;
    // The names of the statement begin with the token read last when it is one.
    const size_t mark = names_.size() - (token_ == tok::Identifier && !names_.empty() ? 1 : 0);
    std::unique_ptr<CNode> node = ParseStatement(scope, parent, blockEnded);
    // Must come before the node is linked, because LetGo takes the last node of the chain as the
    // one the dropped statement followed.
    if (outer && lettingGo_ && LetGo(chain, parent, node.get(), blockEnded)) node.reset();
    CNode* statement = node != nullptr && node->Kind() != kind::Remark ? node.get() : nullptr;
    if (node != nullptr) MergeOrLink(chain, std::move(node));
    // A statement read settles the statements before it (and the comments above it).
    if (showing && collecting_ && statement != nullptr) {
      // Showing runs one statement behind the reading, so the last statement of the list is not
      // shown to the hook.
      if (unshown != nullptr) ShowStatements(chain, unshown, statement, mark);
      unshown = statement;
    }
    // Tested before the separator, because a single-line If stops at a line end or Else that
    // Expect would consume or report, and again after it, because the next token may be a closing
    // keyword.
    if (IsListEnd(t1, t2, t3)) break;
    if (token_ != tok::EndOfFile) {
      if (outer && lettingGo_) NoteSeparator();
      Expect(nullptr, tok::Colon, 2261, true);
      if (IsListEnd(t1, t2, t3)) break;
    }
  }
  return chain.Release();
}

// Called before the separator is consumed, as a held run is read again from that token. The number
// of diagnostics lets LetGo tell whether the statement read since then caused a report.
void CParser::NoteSeparator() {
  const CLexer& lexer = compiler_->Lexer();
  separator_.at = lexer.SavePosition();
  separator_.token = token_;
  separator_.text = text_;
  separator_.reports = compiler_->Diagnostics().Count();
  separator_.restorable = lexer.Restorable();
}

// Decides whether the statement just read can leave the tree and be read again later by
// ReadHeldStatement. True tells the caller to destroy the node; the run then counts one more
// statement to read.
bool CParser::LetGo(CNodeChain& chain, CNode* parent, const CNode* statement, bool blockEnded) {
  const bool quiet = separator_.reports == compiler_->Diagnostics().Count();
  if (statement != nullptr && statement->Kind() == kind::Remark) {
    // A comment on the last line of the statement let go before it was that statement's own.
    const bool own = runOpen_ && quiet && separator_.restorable &&
                     (statement->Line() == letGoLine_ || statement->Line() == letGoEndLine_);
    // The comment is counted too, since the second reading goes step by step through the same
    // text.
    if (own) ++heldRuns_.back().statements;
    runOpen_ = own;
    return own;
  }
  // Read again from the separator before it, the statement must read as it did; what the tree
  // keeps (declarations, Option statements, modules and what follows them) stays.
  if (blockEnded || !quiet || !separator_.restorable || abandoned_ || !units_.empty() ||
      (statement != nullptr &&
       (HoldsKeptNode(statement) || AnyNodeIn(statement, [](const CNode* n) { return n->Kind() == kind::Option; })))) {
    runOpen_ = false;
    return false;
  }
  if (!runOpen_) {
    // An empty statement does not open a run, but inside an open one it is counted, because its
    // separator has to be read again as well.
    if (statement == nullptr) return false;
    // Lists read earlier are already in the parent's body, so with an empty chain the last node
    // there is the anchor. Without one the statement stays in the tree.
    const CNode* after = chain.Last() != nullptr ? chain.Last() : parent->Body()->Last();
    // Two runs after one node would be read again as one.
    if (after == nullptr || (!heldRuns_.empty() && heldRuns_.back().after == after)) return false;
    if (heldRuns_.empty()) optionsAtFirstRun_ = optionsRead_;
    heldRuns_.push_back(CHeldRun{after, separator_.at, separator_.token, separator_.text, 0, false});
    runOpen_ = true;
  }
  ++heldRuns_.back().statements;
  if (statement != nullptr) {
    letGoLine_ = statement->Line();
    const CNodeList* body = statement->Body();
    letGoEndLine_ = body != nullptr ? body->EndLine() : letGoLine_;
  }
  return true;
}

// Shows the hook each node from first up to until and destroys those it answers true for. The
// names shown are then erased, so the collected names begin with those of until.
void CParser::ShowStatements(CNodeChain& chain, CNode* first, const CNode* until, size_t mark) {
  // The names go with the first node: the others of a declaration of several names read none
  // of their own after it (shown each with all of them, one Dim of n names took n * n lookups).
  std::span<const std::string> names = std::span<const std::string>(names_).first(std::min(mark, names_.size()));
  for (CNode* n = first; n != nullptr && n != until && collecting_ && !abandoned_;) {
    // `until` follows: the statement has a next node, which the hook leaves in place.
    CNode* next = n->Next();
    // Both neighbours are noted before the call. If the hook replaces or removes the node, n is no
    // longer usable, and what now stands between them is the node to go on with.
    CNode* before = n->Previous();
    const bool take = statementHook_(*n, names);
    names = {};
    // The hook's check may have put another node in the statement's place, or none.
    CNode* standing = next->Previous() != before ? next->Previous() : nullptr;
    // The chain keeps its own head, which has to follow when the first node was replaced or
    // removed.
    if (before == nullptr) chain.SetHead(standing != nullptr ? standing : next);
    if (take && standing != nullptr) chain.Unlink(standing).reset();
    n = next;
  }
  names_.erase(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, names_.size())));
}

// Reads the statement-end after a block head; a comment on the head's line is its header comment.
void CParser::BlockHeadTail(CNode* block) {
  const int32_t line = block->Line();
  Expect(block, tok::Colon, 2261, true);
  if (token_ == tok::Comment && Line() == line) {
    if (CNodeList* body = block->Body()) body->SetHeaderComment(text_);
    Next();
  }
}

// Reads one statement and leaves its separator to the caller. Null with blockEnded set means a
// closing keyword that was not consumed; null without it means an empty statement or a token that
// was reported and passed.
std::unique_ptr<CNode> CParser::ParseStatement(CScope* scope, CNode* parent, bool& blockEnded) {
  blockEnded = false;
  const int32_t t = token_;
  if (t >= 155 && t <= 218) return ParseOption(parent);
  switch (t) {
    case tok::Hash: return ParseLabel(scope, parent);
    case tok::If: return ParseIf(scope, parent);
    case 23: case tok::SelectCase: return ParseSelect(scope, parent);
    case 29: return ParseWhile(scope, parent);
    case 31: return ParseRepeat(scope, parent);
    case 33: return ParseLoop(scope, parent);
    case 35: return ParseFor(scope, parent);
    case 39: case 40: {
      std::unique_ptr<CJump> jump;
      if (t == 39) jump = std::make_unique<CGoTo>(parent, Line());
      else jump = std::make_unique<CGoSub>(parent, Line());
      Next();
      jump->SetLabelName(text_);
      Next();
      return jump;
    }
    case 41: {
      auto node = std::make_unique<CReturn>(parent, Line());
      Next();
      return node;
    }
    case tok::Define: return ParseDefine(scope, parent);
    case 44: return ParseDeclarations(scope, parent, kind::Variable);
    case 45: return ParseDeclarations(scope, parent, kind::Constant);
    case 52: case 53: {
      std::unique_ptr<CContinue> node;
      if (t == 52) node = std::make_unique<CExit>(parent, Line());
      else node = std::make_unique<CContinue>(parent, Line());
      Next();
      if (!AtStatementEnd()) {
        node->SetQualifier(token_, text_);
        Next();
      }
      return node;
    }
    case 54: case 55: return ParseSubOrFunction(scope, parent, t == 55);
    case 56: case 57: return ParseTaskOrEvent(scope, parent, t == 57);
    case 58: return ParseStartup(scope, parent);
    case 72: case 73: case 83: return ParsePrintLike(parent);
    case 82: return ParseLocate(parent);
    case 84: case 85: case 86: return ParseIoStatement(parent);
    case 151: return ParseCritical(scope, parent);
    case 153: return ParseAssembler(parent);
    case tok::Structure: return ParseStructure(scope, parent);
    case tok::Comment: {
      auto node = std::make_unique<CRemark>(parent, Line(), text_);
      Next();
      return node;
    }
    case tok::Colon: case tok::EndOfLine: case tok::EndOfFile:
      return nullptr;
    case tok::StringLiteral: case tok::CharacterLiteral:
      // No statement exists yet to hold the error: it is the statement's own.
      ReportUnexpected(nullptr, CLexer::TokenText(token_, text_));
      // Stepping past the token keeps it from being reported a second time at the separator check.
      Next();
      return nullptr;
    default:
      break;
  }
  if (IsBlockEnd(t)) {
    blockEnded = true;
    return nullptr;
  }
  if (StartsLikeName(text_)) return ParseExpressionStatement(parent);
  ReportUnexpected(nullptr, CLexer::TokenText(token_, text_));
  Next();
  return nullptr;
}

// --- Modules --------------------------------------------------------------------------------

void CParser::ModuleHeadTail(CModule* module) { BlockHeadTail(module); }

bool CParser::TakesUnit(const CNode* parent) const {
  return readingUnits_ && parent == compiler_->Program().OutermostTask();
}

// Saves where the body starts, for ParseUnitBody. If the head does not end with its line,
// unitsReadable_ goes off for the rest of the parse: EndUnit then does nothing for this module and
// the later ones, and their bodies stay in the tree.
void CParser::BeginUnit(CModule* module) {
  // The body is read again from the end of its head's line: the lexer holds nothing there that
  // its saved place leaves out.
  if (token_ != tok::EndOfLine && token_ != tok::Comment) {
    unitsReadable_ = false;
    return;
  }
  // The lexer already stands behind the current token, so token and text are saved along with the
  // place. Text index -1 stands for an empty text.
  const CLexer::Position at = compiler_->Lexer().SavePosition();
  int32_t text = -1;
  if (!text_.empty()) {
    text = static_cast<int32_t>(unitTexts_.size());
    unitTexts_.push_back(text_);
  }
  units_.push_back(CUnitStart{module, at.stream, at.line, at.column, static_cast<int16_t>(at.lookAhead),
                              static_cast<int16_t>(token_), text});
}

// Hands the finished module to the hook and then releases its body. If the hook returns false,
// this body still goes, but later modules are no longer shown. Callers run it last, after the end
// line and the scope entry are set.
void CParser::EndUnit(CModule* module) {
  if (!unitsReadable_) return;
  if (!unitHook_(*module)) unitsReadable_ = false;
  ReleaseBody(*module, *compiler_);
}

void CParser::ParseBody(CScope* scope, CNode* block, int32_t t1, int32_t t2, int32_t t3) {
  block->Body()->Append(ParseStatementList(scope, block, t1, t2, t3));
}

// The end line is set only if the right closing token stands here, whereas Expect may also accept
// another block end in its place.
void CParser::EndBlock(CNode* block, int32_t closing, int32_t code) {
  if (token_ == closing) block->Body()->SetEndLine(Line());
  Expect(block, closing, code, true);
}

std::unique_ptr<CNode> CParser::ParseParameterList(CModule* module) {
  CNodeChain parameters;
  Expect(module, tok::OpenParen, 2220, true);
  // In "(a, )" the flag is still set when the loop meets the bracket, and the comma is reported. A
  // declarator read after the comma clears it.
  bool afterComma = false;
  if (token_ != tok::CloseParen) {
    for (;;) {
      if (token_ == tok::Colon || token_ == tok::EndOfLine || token_ == tok::EndOfFile) break;
      afterComma = false;
      parameters.Link(ParseDeclarator(module, module, kind::Parameter));
      if (token_ == tok::CloseParen || token_ == tok::Colon || token_ == tok::EndOfLine || token_ == tok::EndOfFile) break;
      if (token_ == tok::Comma) {
        afterComma = true;
        Next();
        if (token_ == tok::CloseParen) break;
        continue;
      }
      ReportExpected(module, 2224, CLexer::TokenText(tok::Comma, {}));
      break;
    }
  }
  if (afterComma) Report(std::make_unique<CUnexpected>(2225, ","), module);
  Expect(module, tok::CloseParen, 2221, true);
  return parameters.Release();
}

std::unique_ptr<CNode> CParser::ParseSubOrFunction(CScope* scope, CNode* parent, bool function) {
  CountNamesFromHere(parent);
  std::unique_ptr<CModule> module;
  if (function) module = std::make_unique<CFunction>(parent, Line());
  else module = std::make_unique<CSubroutine>(parent, Line());
  // Collects the function's result variable, the parameters and the body in this order, and goes
  // to the module as one chain.
  CNodeChain head;
  CReturnVariable* result = nullptr;
  if (function) {
    auto variable = std::make_unique<CReturnVariable>(module.get(), module->Line());
    variable->SetElementCount(1);
    result = variable.get();
    head.Link(std::move(variable));
  }
  const int32_t closing = function ? 60 : 59;
  Next();
  if (token_ == tok::Identifier) {
    module->SetName(text_);
    module->SetColumn(Column());
    if (result != nullptr) {
      result->SetName(text_);
      result->SetColumn(Column());
      // The result variable carries the function's name in the module's own scope. It goes in
      // before the parameters and the body are read, and stays out if the name is missing.
      module->Insert(result, *compiler_);
    }
    Next();
  } else {
    ReportExpected(module.get(), 2211, CLexer::TokenText(tok::Identifier, {}));
  }
  if (token_ != tok::OpenParen) Expect(module.get(), tok::OpenParen, 2220, true);
  else head.Link(ParseParameterList(module.get()));
  if (function && token_ == 46) {
    Next();
    result->SetType(ParseType(result));
  }
  const bool unit = TakesUnit(parent);
  // The head must be read completely by now, and the token ending its line must still be current,
  // because ModuleHeadTail reads past it.
  if (unit) BeginUnit(module.get());
  ModuleHeadTail(module.get());
  head.Link(ParseStatementList(module.get(), module.get(), closing, 0, 0));
  module->Append(head.Release());
  EndBlock(module.get(), closing, function ? 2228 : 2226);
  scope->Insert(module.get(), *compiler_);
  if (unit) EndUnit(module.get());
  return module;
}

std::unique_ptr<CNode> CParser::ParseTaskOrEvent(CScope* scope, CNode* parent, bool event) {
  CountNamesFromHere(parent);
  std::unique_ptr<CTaskModule> module;
  if (event) module = std::make_unique<CEvent>(parent, Line());
  else module = std::make_unique<CTask>(parent, Line());
  Next();
  const bool legacyName = event && token_ >= tok::LegacyAnalogueInput && token_ <= tok::LegacyDigitalOutput;
  if (token_ == tok::Identifier || legacyName) {
    module->SetName(text_);
    module->SetColumn(Column());
    Next();
  } else {
    ReportExpected(module.get(), 2211, CLexer::TokenText(tok::Identifier, {}));
    if (event) module->SetKind(0);
  }
  const bool unit = TakesUnit(parent);
  if (unit) BeginUnit(module.get());
  ModuleHeadTail(module.get());
  if (!event) {
    // Numbered before the body is read, so a task comes before those inside it: the first in the
    // source gets 1 if the predefined text has none. Events take no number.
    module->SetTaskNumber(compiler_->TaskCounter());
    compiler_->SetTaskCounter(compiler_->TaskCounter() + 1);
  }
  const int32_t closing = event ? 62 : 61;
  ParseBody(module.get(), module.get(), closing);
  EndBlock(module.get(), closing, event ? 2232 : 2230);
  scope->Insert(module.get(), *compiler_);
  if (unit) EndUnit(module.get());
  return module;
}

std::unique_ptr<CNode> CParser::ParseStartup(CScope* scope, CNode* parent) {
  CLexer& lexer = compiler_->Lexer();
  const CLexer::Position position = lexer.SavePosition();
  const int32_t line = Line();
  Next();
  if (token_ == tok::DoubleColon) {
    // "Startup::name" names the startup module in an expression.
    token_ = 58;
    // RestorePosition takes back the lexer only, so token and text are set to the keyword by hand;
    // the expression parser then reads the "::" again.
    text_ = CLexer::TokenText(58, {});
    lexer.RestorePosition(position);
    return ParseExpressionStatement(parent);
  }
  CountNamesFromHere(parent);
  auto module = std::make_unique<CStartup>(parent, line);
  const bool unit = TakesUnit(parent);
  if (unit) BeginUnit(module.get());
  ModuleHeadTail(module.get());
  ParseBody(module.get(), module.get(), 63);
  EndBlock(module.get(), 63, 2234);
  scope->Insert(module.get(), *compiler_);
  if (unit) EndUnit(module.get());
  return module;
}

}  // namespace vm::compiler
