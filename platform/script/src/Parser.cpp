/*
 * Builds a Program from script text by recursive descent: the text is tokenised once, then one
 * Parser walks the token list with a single index. Statements are chosen by their first word and
 * appended to the block being filled, while procedures go to a list of their own in the Program.
 * Expressions pass through one method per precedence level, from Imp down to names and literals.
 * Counters for loops, With blocks, procedures and single-line Ifs tell nested methods what is
 * allowed where they stand. The first error throws, and the entry function turns that into a false
 * result.
 */
#include "Parser.h"

#include <initializer_list>
#include <utility>

#include "Lexer.h"

namespace vm::script::detail {
namespace {

// Words that cannot be used as names.
bool IsReserved(std::string_view w) {
  // The words error, explicit, resume and goto are not listed: the parser recognises them by
  // position, so a script can still use them as names.
  static constexpr std::string_view kWords[] = {
      "and",    "byref", "byval",   "call",     "case",  "class",   "const",   "dim",  "do",
      "each",   "else",  "elseif",  "empty",    "end",   "eqv",     "exit",    "false", "for",
      "function", "if",  "imp",     "in",       "is",    "loop",    "mod",     "new",  "next",
      "not",    "nothing", "null",  "on",       "option", "or",     "preserve", "private", "public",
      "redim",  "select", "set",    "step",     "sub",   "then",    "to",      "true", "until",
      "wend",   "while", "with",    "xor"};
  for (std::string_view k : kWords) {
    if (NameEquals(w, k)) return true;
  }
  return false;
}

// Carries the first syntax error out of any depth of recursion. Parser::fail throws it and
// ParseProgram catches it, so callers see only the bool result.
struct ParseFailure {
  SyntaxError error;
};

// A parse method expects the index on its first token, or just past the keyword its caller
// consumed, and leaves it on the first token it did not use.
class Parser {
 public:
  // Keeps references to both arguments, so they must outlive the parser.
  Parser(std::vector<Token>& toks, Program& prog) : t_(toks), prog_(prog) {}

  void ParseAll() {
    skipSeparators();
    while (!at(Tok::End)) {
      // This is the only call that passes topLevel as true, so procedures, Option Explicit and
      // Public or Private variables are refused in nested blocks.
      parseStatementInto(prog_.body, /*topLevel=*/true);
      endOfStatement();
      skipSeparators();
    }
  }

 private:
  std::vector<Token>& t_;
  Program& prog_;
  size_t p_ = 0;
  // Raised while a loop body is parsed, so that parseExit can check for an open loop. Do and For
  // are counted apart, so Exit For is valid in a Do that sits inside a For.
  int loopDepthDo_ = 0;
  int loopDepthFor_ = 0;
  int inProc_ = 0;  // 0 none, 1 Sub, 2 Function
  // Above zero while the parts of a single-line If are parsed, which makes Else end a statement.
  // It is a count because such Ifs nest.
  int singleLineIf_ = 0;
  int withDepth_ = 0;  // With blocks around the statement being parsed
  // Shared by statements and expressions, so both kinds of nesting add up.
  int depth_ = 0;

  // Bounds the nesting of expressions and blocks, so hostile text cannot exhaust the stack.
  struct DepthGuard {
    explicit DepthGuard(Parser& parser) : p(parser) {
      // A level of parentheses costs three steps, one each in parseExpr, parseNot and parseUnary.
      // On the right side of a top-level assignment 65 nested levels fit: 1 for the statement, 3
      // for the outer expression and 195 for the parentheses make 199. One more level passes 200
      // and fails.
      if (++p.depth_ > 200) p.fail(28, "Out of stack space");
    }
    ~DepthGuard() { --p.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    Parser& p;
  };

  // ---- token helpers
  const Token& cur() const { return t_[p_]; }
  bool at(Tok k) const { return cur().kind == k; }
  bool atWord(std::string_view w) const { return cur().kind == Tok::Name && NameEquals(cur().text, w); }
  bool atWordAt(size_t i, std::string_view w) const {
    return i < t_.size() && t_[i].kind == Tok::Name && NameEquals(t_[i].text, w);
  }
  bool atOp(std::string_view op) const { return cur().kind == Tok::Op && cur().text == op; }
  // Does not move past the last token. Tokenize ends its list with End, so cur() stays valid and
  // further calls at the end change nothing.
  void next() {
    if (p_ + 1 < t_.size()) ++p_;
  }
  // Reports the line of the current token, so call it before moving on from the token at fault.
  [[noreturn]] void fail(int number, std::string description) {
    throw ParseFailure{{number, std::move(description), cur().line}};
  }
  void expectWord(std::string_view w, int number, const char* description) {
    if (!atWord(w)) fail(number, description);
    next();
  }
  void expectOp(std::string_view op, int number, const char* description) {
    if (!atOp(op)) fail(number, description);
    next();
  }
  // In "If a Then f Else g" the Else test makes f a call without arguments. Without it, Else would
  // be parsed as the first argument of f and fail.
  bool atStatementEnd() const {
    return at(Tok::Newline) || at(Tok::Colon) || at(Tok::End) || (singleLineIf_ > 0 && atWord("else"));
  }
  // Only checks and consumes nothing, so the caller skips the separators itself.
  void endOfStatement() {
    if (at(Tok::Newline) || at(Tok::Colon) || at(Tok::End)) return;
    fail(1025, "Expected end of statement");
  }
  void skipSeparators() {
    while (at(Tok::Newline) || at(Tok::Colon)) next();
  }
  std::string expectName() {
    if (!at(Tok::Name) || IsReserved(cur().text)) fail(1010, "Expected identifier");
    std::string s = cur().text;
    next();
    return s;
  }

  // ---- blocks
  // Parses statements until the current statement starts with one of `terminators`.
  Block parseBlock(std::initializer_list<std::string_view> terminators) {
    Block block;
    for (;;) {
      skipSeparators();
      // Running out of text also returns normally. The caller then looks for its closing word, so
      // a missing Next or Loop is reported with the caller's own message.
      if (at(Tok::End)) return block;
      for (std::string_view term : terminators) {
        // The terminator is left for the caller. Only one word is compared, so "end" stops here
        // for End If and End Sub alike; expectEnd checks the second word. Inner blocks have
        // consumed their own End by then.
        if (atWord(term)) return block;
      }
      parseStatementInto(block, false);
      endOfStatement();
    }
  }

  // Consumes "End <word>".
  void expectEnd(std::string_view word, int number, const char* description) {
    if (!atWord("end")) fail(1014, "Expected 'End'");
    next();
    expectWord(word, number, description);
  }

  StmtPtr make(Stmt::Kind kind, int line) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = line;
    return s;
  }

  void parseStatementInto(Block& block, bool topLevel) {
    // Nested blocks come back through here, so block depth counts towards the limit.
    DepthGuard guard(*this);
    const int line = cur().line;
    if (at(Tok::Name)) {
      // Refers into the token list, which parsing does not change, so it still names this token
      // after next().
      const std::string& w = cur().text;
      if (NameEquals(w, "public") || NameEquals(w, "private")) {
        // Before Sub or Function the visibility word is skipped and not recorded. Before a name it
        // declares variables in the same way as Dim.
        if (atWordAt(p_ + 1, "sub") || atWordAt(p_ + 1, "function")) {
          next();
          parseProcedure(topLevel);
          return;
        }
        if (!topLevel || inProc_) fail(1024, "Expected statement");
        next();
        block.push_back(parseDim(line));
        return;
      }
      if (NameEquals(w, "sub") || NameEquals(w, "function")) {
        parseProcedure(topLevel);
        return;
      }
      if (NameEquals(w, "dim")) {
        next();
        block.push_back(parseDim(line));
        return;
      }
      if (NameEquals(w, "redim")) {
        next();
        block.push_back(parseReDim(line));
        return;
      }
      if (NameEquals(w, "const")) {
        next();
        block.push_back(parseConst(line));
        return;
      }
      if (NameEquals(w, "set")) {
        next();
        auto s = parseAssignOrCall(line, true);
        block.push_back(std::move(s));
        return;
      }
      if (NameEquals(w, "if")) {
        next();
        block.push_back(parseIf(line));
        return;
      }
      if (NameEquals(w, "select")) {
        next();
        block.push_back(parseSelect(line));
        return;
      }
      if (NameEquals(w, "for")) {
        next();
        block.push_back(parseFor(line));
        return;
      }
      if (NameEquals(w, "do")) {
        next();
        block.push_back(parseDo(line));
        return;
      }
      if (NameEquals(w, "while")) {
        next();
        block.push_back(parseWhile(line));
        return;
      }
      if (NameEquals(w, "exit")) {
        next();
        block.push_back(parseExit(line));
        return;
      }
      if (NameEquals(w, "on")) {
        next();
        block.push_back(parseOnError(line));
        return;
      }
      if (NameEquals(w, "with")) {
        next();
        block.push_back(parseWith(line));
        return;
      }
      if (NameEquals(w, "option")) {
        next();
        expectWord("explicit", 1002, "Syntax error");
        if (!topLevel || inProc_) fail(1042, "Must be first statement on the line");
        prog_.optionExplicit = true;
        return;
      }
      if (NameEquals(w, "call")) {
        next();
        auto target = parsePostfix();
        auto s = make(Stmt::Kind::Call, line);
        // Call keeps the parenthesised list as plain arguments: Call f(x) passes x itself, while
        // the statement f(x) passes (x).
        splitCall(*s, std::move(target), /*byValSingle=*/false);
        block.push_back(std::move(s));
        return;
      }
      // Reserved words that start no statement end up here, such as a stray Next or Loop. Without
      // this check they would be taken as names to call.
      if (IsReserved(w)) fail(1024, "Expected statement");
      block.push_back(parseAssignOrCall(line, false));
      return;
    }
    if (atOp(".") && withDepth_ > 0) {  // ".Member ..." inside a With block
      block.push_back(parseAssignOrCall(line, false));
      return;
    }
    fail(1024, "Expected statement");
  }

  // ---- declarations
  StmtPtr parseDim(int line) {
    auto s = make(Stmt::Kind::Dim, line);
    for (;;) {
      // Dim a() gives an array with empty bounds, Dim a(3, 4) one with two, and plain Dim a leaves
      // isArray at its default. Bounds are stored as expressions and not evaluated here.
      DimItem item;
      item.name = expectName();
      item.lower = Lower(item.name);
      if (atOp("(")) {
        next();
        item.isArray = true;
        if (!atOp(")")) {
          item.bounds.push_back(parseExpr());
          while (atOp(",")) {
            next();
            item.bounds.push_back(parseExpr());
          }
        }
        expectOp(")", 1006, "Expected ')'");
      }
      s->items.push_back(std::move(item));
      if (!atOp(",")) break;
      next();
    }
    return s;
  }

  StmtPtr parseReDim(int line) {
    auto s = make(Stmt::Kind::ReDim, line);
    if (atWord("preserve")) {
      s->preserve = true;
      next();
    }
    for (;;) {
      DimItem item;
      item.name = expectName();
      item.lower = Lower(item.name);
      item.isArray = true;
      expectOp("(", 1005, "Expected '('");
      // Unlike Dim, at least one bound is required, so ReDim a() fails in parseExpr with 1023.
      item.bounds.push_back(parseExpr());
      while (atOp(",")) {
        next();
        item.bounds.push_back(parseExpr());
      }
      expectOp(")", 1006, "Expected ')'");
      s->items.push_back(std::move(item));
      if (!atOp(",")) break;
      next();
    }
    return s;
  }

  StmtPtr parseConst(int line) {
    auto s = make(Stmt::Kind::Const, line);
    for (;;) {
      DimItem item;
      item.name = expectName();
      item.lower = Lower(item.name);
      expectOp("=", 1011, "Expected '='");
      // The constant's value is stored as the single entry of `bounds`, so code that reads a Const
      // statement must not take it for an array size.
      item.bounds.push_back(parseExpr());
      s->items.push_back(std::move(item));
      if (!atOp(",")) break;
      next();
    }
    return s;
  }

  void parseProcedure(bool topLevel) {
    if (!topLevel || inProc_) fail(1024, "Expected statement");
    auto proc = std::make_shared<Procedure>();
    proc->source = prog_.source;
    proc->firstLine = prog_.firstLine;
    proc->line = cur().line;
    proc->isFunction = atWord("function");
    next();
    proc->name = expectName();
    proc->lower = Lower(proc->name);
    if (atOp("(")) {
      next();
      if (!atOp(")")) {
        for (;;) {
          Param prm;
          if (atWord("byval")) {
            prm.byVal = true;
            next();
          } else if (atWord("byref")) {
            // ByRef is consumed but leaves byVal at its default, the same as writing no keyword.
            next();
          }
          prm.name = expectName();
          prm.lower = Lower(prm.name);
          if (atOp("(")) {
            // Empty parentheses after a parameter name are accepted and not recorded.
            next();
            expectOp(")", 1006, "Expected ')'");
          }
          proc->params.push_back(std::move(prm));
          if (!atOp(",")) break;
          next();
        }
      }
      expectOp(")", 1006, "Expected ')'");
    }
    endOfStatement();
    // Set once the header is complete, and read by parseExit to tell Exit Sub from Exit Function.
    // Procedures cannot nest, so going back to 0 afterwards restores the outer state.
    inProc_ = proc->isFunction ? 2 : 1;
    proc->body = parseBlock({"end"});
    if (proc->isFunction) expectEnd("function", 1015, "Expected 'Function'");
    else expectEnd("sub", 1016, "Expected 'Sub'");
    inProc_ = 0;
    // Lower-case names are compared across Subs and Functions alike, so Sub Foo and Function FOO
    // clash. This runs after the body, so a syntax error inside the body is reported first.
    for (const auto& other : prog_.procedures) {
      if (other->lower == proc->lower) fail(1041, "Name redefined");
    }
    prog_.procedures.push_back(std::move(proc));
  }

  // ---- control flow
  StmtPtr parseIf(int line) {
    auto s = make(Stmt::Kind::If, line);
    IfBranch first;
    first.cond = parseExpr();
    expectWord("then", 1017, "Expected 'Then'");
    // Comments produce no token, so "If a Then ' note" still selects the block form. Anything else
    // after Then on that line, even a ':', selects the single-line form.
    if (!at(Tok::Newline) && !at(Tok::End)) {
      // Single-line form: statements separated by ':' up to the line end, an optional Else part.
      ++singleLineIf_;
      first.body = parseInlineStatements();
      s->branches.push_back(std::move(first));
      // The inner call gets here first, so in "If a Then If b Then x Else y" the Else belongs to
      // the inner If.
      if (atWord("else")) {
        next();
        s->hasElse = true;
        s->elseBody = parseInlineStatements();
      }
      --singleLineIf_;
      // An "End If" may close a single-line If written on one line.
      if (atWord("end") && atWordAt(p_ + 1, "if")) {
        next();
        next();
      }
      return s;
    }
    first.body = parseBlock({"elseif", "else", "end"});
    s->branches.push_back(std::move(first));
    while (atWord("elseif")) {
      next();
      IfBranch b;
      b.cond = parseExpr();
      expectWord("then", 1017, "Expected 'Then'");
      b.body = parseBlock({"elseif", "else", "end"});
      s->branches.push_back(std::move(b));
    }
    if (atWord("else")) {
      next();
      s->hasElse = true;
      // Only End stops this block. A second Else or a late ElseIf therefore reaches
      // parseStatementInto and fails with 1024.
      s->elseBody = parseBlock({"end"});
    }
    expectEnd("if", 1012, "Expected 'If'");
    return s;
  }

  Block parseInlineStatements() {
    Block block;
    for (;;) {
      while (at(Tok::Colon)) next();
      // Else is left in place for parseIf, which also handles the closing End If.
      if (at(Tok::Newline) || at(Tok::End) || atWord("else")) break;
      if (atWord("end") && atWordAt(p_ + 1, "if")) break;
      parseStatementInto(block, false);
      // The End If test lets "If a Then x = 1 End If" close without a ':' before End.
      if (!atStatementEnd() && !(atWord("end") && atWordAt(p_ + 1, "if"))) fail(1025, "Expected end of statement");
    }
    return block;
  }

  StmtPtr parseSelect(int line) {
    expectWord("case", 1021, "Expected 'Case'");
    auto s = make(Stmt::Kind::Select, line);
    s->expr = parseExpr();
    endOfStatement();
    // endOfStatement consumed nothing, so the line end and blank lines must be skipped before the
    // loop can test for Case.
    skipSeparators();
    bool sawElse = false;
    while (atWord("case")) {
      next();
      // A clause whose `values` stay empty is the Case Else, since the other path adds at least
      // one value.
      CaseClause clause;
      if (atWord("else")) {
        next();
        sawElse = true;
      } else {
        if (sawElse) fail(1022, "Expected 'Select'");
        clause.values.push_back(parseExpr());
        while (atOp(",")) {
          next();
          clause.values.push_back(parseExpr());
        }
      }
      clause.body = parseBlock({"case", "end"});
      s->cases.push_back(std::move(clause));
    }
    expectEnd("select", 1022, "Expected 'Select'");
    return s;
  }

  StmtPtr parseFor(int line) {
    if (atWord("each")) {
      next();
      auto s = make(Stmt::Kind::ForEach, line);
      s->var = expectName();
      s->varLower = Lower(s->var);
      expectWord("in", 1046, "Expected 'In'");
      s->expr = parseExpr();
      ++loopDepthFor_;
      s->body = parseBlock({"next"});
      --loopDepthFor_;
      expectWord("next", 1020, "Expected 'Next'");
      // The name after Next is optional. The reserved check keeps a following keyword, such as the
      // Else of a single-line If, from being consumed as that name.
      if (at(Tok::Name) && !IsReserved(cur().text)) next();
      return s;
    }
    auto s = make(Stmt::Kind::For, line);
    s->var = expectName();
    s->varLower = Lower(s->var);
    expectOp("=", 1011, "Expected '='");
    s->expr = parseExpr();
    expectWord("to", 1013, "Expected 'To'");
    s->to = parseExpr();
    // Without Step the step expression is left unset.
    if (atWord("step")) {
      next();
      s->step = parseExpr();
    }
    ++loopDepthFor_;
    s->body = parseBlock({"next"});
    --loopDepthFor_;
    expectWord("next", 1020, "Expected 'Next'");
    if (at(Tok::Name) && !IsReserved(cur().text)) next();
    return s;
  }

  StmtPtr parseDo(int line) {
    auto s = make(Stmt::Kind::Do, line);
    if (atWord("while") || atWord("until")) {
      // The word must be read before next() moves past it.
      s->doKind = atWord("while") ? Stmt::DoKind::PreWhile : Stmt::DoKind::PreUntil;
      next();
      s->expr = parseExpr();
    }
    ++loopDepthDo_;
    s->body = parseBlock({"loop"});
    --loopDepthDo_;
    expectWord("loop", 1019, "Expected 'Loop'");
    if (atWord("while") || atWord("until")) {
      // A loop has room for one condition in `expr`, so Do While a ... Loop Until b is refused
      // instead of overwriting the first.
      if (s->doKind != Stmt::DoKind::Forever) fail(1025, "Expected end of statement");
      s->doKind = atWord("while") ? Stmt::DoKind::PostWhile : Stmt::DoKind::PostUntil;
      next();
      s->expr = parseExpr();
    }
    return s;
  }

  StmtPtr parseWhile(int line) {
    // While ... Wend becomes a Do loop with its test in front. It does not raise loopDepthDo_, so
    // Exit Do needs a Do around it.
    auto s = make(Stmt::Kind::Do, line);
    s->doKind = Stmt::DoKind::PreWhile;
    s->expr = parseExpr();
    s->body = parseBlock({"wend"});
    expectWord("wend", 1018, "Expected 'Wend'");
    return s;
  }

  StmtPtr parseExit(int line) {
    auto s = make(Stmt::Kind::Exit, line);
    if (atWord("do") && loopDepthDo_ > 0) s->exitKind = Stmt::ExitKind::Do;
    else if (atWord("for") && loopDepthFor_ > 0) s->exitKind = Stmt::ExitKind::For;
    else if (atWord("sub") && inProc_ == 1) s->exitKind = Stmt::ExitKind::Sub;
    else if (atWord("function") && inProc_ == 2) s->exitKind = Stmt::ExitKind::Function;
    else fail(1039, "Invalid 'exit' statement");
    next();
    return s;
  }

  StmtPtr parseWith(int line) {
    auto s = make(Stmt::Kind::With, line);
    s->expr = parseExpr();
    endOfStatement();
    // Raised only after the object expression. In a nested With, a leading dot in that expression
    // therefore refers to the outer block.
    ++withDepth_;
    s->body = parseBlock({"end"});
    --withDepth_;
    expectEnd("with", 1002, "Syntax error");
    return s;
  }

  StmtPtr parseOnError(int line) {
    auto s = make(Stmt::Kind::OnError, line);
    expectWord("error", 1002, "Syntax error");
    if (atWord("resume")) {
      next();
      expectWord("next", 1002, "Syntax error");
      s->resumeNext = true;
    } else if (atWord("goto")) {
      next();
      // The spelling is compared and not the value, so 0.0 and &H0 are refused. resumeNext keeps
      // its default on this path.
      if (!at(Tok::Number) || cur().text != "0") fail(1002, "Syntax error");
      next();
    } else {
      fail(1002, "Syntax error");
    }
    return s;
  }

  // ---- assignment and call statements
  // Splits a parsed target into the callee and its arguments.
  void splitCall(Stmt& s, ExprPtr target, bool byValSingle) {
    if (target->kind == Expr::Kind::Call) {
      s.target = std::move(target->left);
      s.args = std::move(target->args);
      // "Name(x)" as a statement passes x in parentheses, that is by value.
      if (byValSingle && s.args.size() == 1) {
        auto paren = std::make_unique<Expr>();
        paren->kind = Expr::Kind::Paren;
        paren->line = s.args[0]->line;
        paren->left = std::move(s.args[0]);
        s.args[0] = std::move(paren);
      }
    } else if (target->kind == Expr::Kind::Name || target->kind == Expr::Kind::Member) {
      s.target = std::move(target);
    } else {
      fail(1024, "Expected statement");
    }
  }

  StmtPtr parseAssignOrCall(int line, bool isSet) {
    const size_t start = p_;
    size_t lastParen = 0;
    // The target is parsed before it is known whether this is an assignment or a call; the token
    // after it decides.
    auto target = parsePostfix(&lastParen);
    if (target->kind != Expr::Kind::Name && target->kind != Expr::Kind::Member &&
        target->kind != Expr::Kind::Call) {
      fail(1024, "Expected statement");
    }
    // Only the first '=' assigns. In a = b = c the rest is an expression, so a receives the result
    // of comparing b with c.
    if (atOp("=")) {
      next();
      auto s = make(Stmt::Kind::Assign, line);
      s->isSet = isSet;
      s->target = std::move(target);
      s->expr = parseExpr();
      return s;
    }
    if (isSet) fail(1011, "Expected '='");
    auto s = make(Stmt::Kind::Call, line);
    if (atStatementEnd()) {
      splitCall(*s, std::move(target), true);
      return s;
    }
    // Arguments without parentheses. When the target ended in a parenthesised list, that list
    // was the start of the first argument: parse again from there.
    if (target->kind == Expr::Kind::Call && lastParen > start) {
      // For "f (1) + 2, 3" the first pass gives the call f(1) and the index of its '('. The second
      // pass stops at that index with the bare name f, and parseExpr then reads (1) + 2 and 3 as
      // two arguments.
      p_ = start;
      size_t ignored = 0;
      target = parsePostfix(&ignored, lastParen);
    }
    if (target->kind == Expr::Kind::Call) {
      // A call result used as an object: "f(1).Method args" is not a valid target.
      fail(1025, "Expected end of statement");
    }
    s->target = std::move(target);
    s->args.push_back(parseExpr());
    while (atOp(",")) {
      next();
      s->args.push_back(parseExpr());
    }
    return s;
  }

  // ---- expressions
  ExprPtr makeBinary(BinOp op, ExprPtr l, ExprPtr r, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::Binary;
    e->bop = op;
    e->line = line;
    e->left = std::move(l);
    e->right = std::move(r);
    return e;
  }

 public:
  // Precedence from loosest to tightest: Imp, Eqv, Xor, Or, And, Not, comparisons, &, + and -,
  // Mod, \, * and /, sign, ^. A binary level loops over its own operators and takes operands from
  // a tighter level, so equal operators group to the left and a long chain does not deepen the
  // recursion.
  ExprPtr parseExpr() {
    DepthGuard guard(*this);
    return parseImp();
  }

 private:
  ExprPtr parseImp() {
    auto l = parseEqv();
    while (atWord("imp")) {
      // The line is taken before next(), so the node reports where its operator stands even if the
      // right operand is on a continued line.
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Imp, std::move(l), parseEqv(), line);
    }
    return l;
  }
  ExprPtr parseEqv() {
    auto l = parseXor();
    while (atWord("eqv")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Eqv, std::move(l), parseXor(), line);
    }
    return l;
  }
  ExprPtr parseXor() {
    auto l = parseOr();
    while (atWord("xor")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Xor, std::move(l), parseOr(), line);
    }
    return l;
  }
  ExprPtr parseOr() {
    auto l = parseAnd();
    while (atWord("or")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Or, std::move(l), parseAnd(), line);
    }
    return l;
  }
  ExprPtr parseAnd() {
    auto l = parseNot();
    while (atWord("and")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::And, std::move(l), parseNot(), line);
    }
    return l;
  }
  // The operand is another Not or a whole comparison, so Not a = b means Not (a = b), while Not a
  // And b means (Not a) And b.
  ExprPtr parseNot() {
    DepthGuard guard(*this);
    if (atWord("not")) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::Unary;
      e->uop = UnOp::Not;
      e->line = cur().line;
      next();
      e->left = parseNot();
      return e;
    }
    return parseCompare();
  }
  // All comparisons share one level and group to the left: a < b = c compares the result of a < b
  // with c.
  ExprPtr parseCompare() {
    auto l = parseConcat();
    for (;;) {
      BinOp op;
      if (atOp("=")) op = BinOp::Eq;
      else if (atOp("<>")) op = BinOp::Ne;
      else if (atOp("<")) op = BinOp::Lt;
      else if (atOp(">")) op = BinOp::Gt;
      else if (atOp("<=")) op = BinOp::Le;
      else if (atOp(">=")) op = BinOp::Ge;
      else if (atWord("is")) op = BinOp::Is;
      else return l;
      const int line = cur().line;
      next();
      l = makeBinary(op, std::move(l), parseConcat(), line);
    }
  }
  // Joining binds looser than addition, so "n" & 2 + 3 joins "n" with the sum 5.
  ExprPtr parseConcat() {
    auto l = parseAdd();
    while (atOp("&")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Concat, std::move(l), parseAdd(), line);
    }
    return l;
  }
  ExprPtr parseAdd() {
    auto l = parseMod();
    while (atOp("+") || atOp("-")) {
      const BinOp op = atOp("+") ? BinOp::Add : BinOp::Sub;
      const int line = cur().line;
      next();
      l = makeBinary(op, std::move(l), parseMod(), line);
    }
    return l;
  }
  ExprPtr parseMod() {
    auto l = parseIntDiv();
    while (atWord("mod")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Mod, std::move(l), parseIntDiv(), line);
    }
    return l;
  }
  ExprPtr parseIntDiv() {
    auto l = parseMul();
    while (atOp("\\")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::IntDiv, std::move(l), parseMul(), line);
    }
    return l;
  }
  ExprPtr parseMul() {
    auto l = parseUnary();
    while (atOp("*") || atOp("/")) {
      const BinOp op = atOp("*") ? BinOp::Mul : BinOp::Div;
      const int line = cur().line;
      next();
      l = makeBinary(op, std::move(l), parseUnary(), line);
    }
    return l;
  }
  // The sign applies to a whole power, so -2 ^ 2 is -(2 ^ 2), or -4. A plus sign leaves no node
  // behind.
  ExprPtr parseUnary() {
    DepthGuard guard(*this);
    if (atOp("-") || atOp("+")) {
      const bool neg = atOp("-");
      const int line = cur().line;
      next();
      auto operand = parseUnary();
      if (!neg) return operand;
      return negate(std::move(operand), line);
    }
    return parsePow();
  }
  ExprPtr negate(ExprPtr operand, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::Unary;
    e->uop = UnOp::Neg;
    e->line = line;
    e->left = std::move(operand);
    return e;
  }
  // Groups to the left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, or 64.
  ExprPtr parsePow() {
    auto l = parsePostfix();
    while (atOp("^")) {
      const int line = cur().line;
      next();
      l = makeBinary(BinOp::Pow, std::move(l), parsePowOperand(), line);
    }
    return l;
  }
  // Allows a sign right after '^', as in 2 ^ -1. Here the sign binds to the operand alone, so 2 ^
  // -3 ^ 2 is (2 ^ (-3)) ^ 2.
  ExprPtr parsePowOperand() {
    DepthGuard guard(*this);
    if (atOp("-") || atOp("+")) {
      const bool neg = atOp("-");
      const int line = cur().line;
      next();
      auto operand = parsePowOperand();
      return neg ? negate(std::move(operand), line) : std::move(operand);
    }
    return parsePostfix();
  }

  ExprPtr parsePrimary() {
    auto e = std::make_unique<Expr>();
    e->line = cur().line;
    if (at(Tok::Number) || at(Tok::String)) {
      e->kind = Expr::Kind::Literal;
      // Date literals take this path too, since the lexer delivers them as Number tokens with a
      // ready value.
      e->value = at(Tok::Number) ? cur().value : Value::Str(cur().text);
      next();
      return e;
    }
    if (atOp(".") && withDepth_ > 0) {
      // A member of the With block's object.
      next();
      if (!at(Tok::Name)) fail(1010, "Expected identifier");
      // `left` is not filled here, unlike for a.b in parsePostfix. That is how a member of the
      // With object differs from an ordinary one.
      e->kind = Expr::Kind::Member;
      e->line = cur().line;
      e->name = cur().text;
      e->lower = Lower(cur().text);
      next();
      return e;
    }
    if (atOp("(")) {
      next();
      // The parentheses stay in the tree as a node because around an argument they mean passing by
      // value.
      e->kind = Expr::Kind::Paren;
      e->left = parseExpr();
      expectOp(")", 1006, "Expected ')'");
      return e;
    }
    if (at(Tok::Name)) {
      const std::string& w = cur().text;
      if (NameEquals(w, "true") || NameEquals(w, "false")) {
        e->kind = Expr::Kind::Literal;
        e->value = Value::Bool(NameEquals(w, "true"));
        next();
        return e;
      }
      if (NameEquals(w, "empty")) {
        // `value` is left as constructed, and that default serves as Empty.
        e->kind = Expr::Kind::Literal;
        next();
        return e;
      }
      if (NameEquals(w, "null")) {
        e->kind = Expr::Kind::Literal;
        e->value = Value::Null();
        next();
        return e;
      }
      if (NameEquals(w, "nothing")) {
        e->kind = Expr::Kind::Literal;
        e->value = Value::Nothing();
        next();
        return e;
      }
      if (IsReserved(w)) fail(1023, "Expected expression");
      e->kind = Expr::Kind::Name;
      e->name = w;
      e->lower = Lower(w);
      next();
      return e;
    }
    fail(1023, "Expected expression");
  }

  // A primary followed by ".member" and "(arguments)" parts. `lastParen` receives the token index
  // of the last argument list's '('; `stopAt` ends the postfix parts before that token index.
  ExprPtr parsePostfix(size_t* lastParen = nullptr, size_t stopAt = static_cast<size_t>(-1)) {
    auto e = parsePrimary();
    for (;;) {
      // The index is tested only between parts, so the primary itself is parsed in any case.
      if (p_ >= stopAt) return e;
      if (atOp(".")) {
        next();
        // Any name is accepted after the dot, reserved words included, so obj.End is a valid
        // member.
        if (!at(Tok::Name)) fail(1010, "Expected identifier");
        auto m = std::make_unique<Expr>();
        m->kind = Expr::Kind::Member;
        m->line = cur().line;
        m->name = cur().text;
        m->lower = Lower(cur().text);
        m->left = std::move(e);
        next();
        e = std::move(m);
        continue;
      }
      if (atOp("(")) {
        // A literal cannot be called or indexed, so the '(' is left for the caller to deal with.
        if (e->kind == Expr::Kind::Literal) return e;
        // Argument lists are parsed through parseExpr, which does not pass this pointer on, so
        // nested calls cannot overwrite the index. For a(1)(2) it ends up at the second '('.
        if (lastParen) *lastParen = p_;
        next();
        auto c = std::make_unique<Expr>();
        c->kind = Expr::Kind::Call;
        // Must come before `e` is moved into `left` on the next line.
        c->line = e->line;
        c->left = std::move(e);
        if (!atOp(")")) {
          c->args.push_back(parseExpr());
          while (atOp(",")) {
            next();
            c->args.push_back(parseExpr());
          }
        }
        expectOp(")", 1006, "Expected ')'");
        e = std::move(c);
        continue;
      }
      return e;
    }
  }
};

}  // namespace

// On failure `out` may already hold statements and procedures parsed before the error, so use it
// only after a true result. `error` is written only on failure.
bool ParseProgram(std::string_view text, Program& out, SyntaxError& error, int firstLine) {
  // Copies the text, since `text` is only a view. Source and first line must be set before parsing
  // because parseProcedure passes both on to the procedures it creates.
  out.source = std::make_shared<const std::string>(text);
  out.firstLine = firstLine;
  std::vector<Token> toks;
  LexError lexError;
  if (!Tokenize(text, toks, lexError, firstLine)) {
    error = {lexError.number, lexError.description, lexError.line};
    return false;
  }
  try {
    Parser parser(toks, out);
    parser.ParseAll();
  } catch (const ParseFailure& f) {
    error = f.error;
    return false;
  }
  return true;
}

}  // namespace vm::script::detail
