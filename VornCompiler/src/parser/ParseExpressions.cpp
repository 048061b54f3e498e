// Expressions: the binary operators by binding level, the prefix and postfix forms, the list
// forms, literals, types, and the reshaping of an expression statement into an assignment or a
// call.
#include "VornCompiler/CompileStack.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"
#include "VornCompiler/Parser.h"
#include "VornCompiler/ProgramTree.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {


// The binding level of a binary operator, 1 (loosest) to 9; 0 for any other token.
int32_t LevelOf(int32_t token) {
  // The range tests depend on consecutive ids for the comparison operators and for Multiply to
  // IntegerDivide. Level 0 ends the loop in ParseBinary, whose levels start at 1.
  if (token == op::OrElse) return 1;
  if (token == op::AndAlso) return 2;
  if (token == op::Or || token == op::Xor) return 3;
  if (token == op::And) return 4;
  if (token == op::Equal || token == op::NotEqual) return 5;
  if (token >= op::Less && token <= op::GreaterEqual) return 6;
  if (token == op::Add || token == op::Subtract) return 7;
  if (token >= op::Multiply && token <= op::IntegerDivide) return 8;
  if (token == op::Power) return 9;
  return 0;
}

// "+", "-", "Not" (also "!"), "~" and "Bool".
bool IsPrefixOperator(int32_t token) { return token >= op::Add && token <= op::Bool; }

// A prefix operator around an operand: "+" is the operand itself, "-" a negation.
std::unique_ptr<CExpression> ApplyPrefix(int32_t prefix, std::unique_ptr<CExpression> operand) {
  // A prefix of 0 means none was read, and a null operand stays null so that a failed parse is not
  // hidden inside a new node. Unary minus arrives with the token of a subtraction and gets its own
  // id.
  if (prefix == 0 || prefix == op::Add || operand == nullptr) return operand;
  return std::make_unique<COperation>(prefix == op::Subtract ? op::Negate : prefix, std::move(operand));
}

// The cast relies on every expression that is not a leaf being a COperation.
COperation* AsOperation(CExpression* e) { return e != nullptr && !e->IsLeaf() ? static_cast<COperation*>(e) : nullptr; }

int32_t OperandIndex(const COperation& parent, const CExpression* operand) {
  for (int32_t i = 0; i < parent.OperandCount(); ++i) {
    if (parent.Operand(i) == operand) return i;
  }
  return -1;
}

// Stands in for an omitted operand, so that later ones keep their position.
std::unique_ptr<CExpression> Empty() { return std::make_unique<COperation>(op::EmptyElement); }

}  // namespace

// ParseExpressionStatement asks this about the token behind a command name, to tell "Cmd a" from a
// bare "Cmd".
bool CanBeginExpression(int32_t token) {
  return token == 9 || token == 48 || token == 58 || token == 68 || (token >= 74 && token <= 76) || token == 87 ||
         (token >= 90 && token <= 94) || (token >= 109 && token <= 113) || (token >= 115 && token <= 150) ||
         (token >= 229 && token <= 233) || (token >= 236 && token <= 239) || (token >= 496 && token <= 500) ||
         (token >= 502 && token <= 504);
}

// Enters at the loosest level. Once the guard has abandoned the parse the result is null, so
// callers have to accept null.
std::unique_ptr<CExpression> CParser::ParseExpression(CNode* context) {
  const CNestingGuard nesting(*this, expressions_, kTooComplex);
  if (nesting.Abandoned()) return nullptr;
  return ParseBinary(1, context);
}

// Starting at level 8 takes in multiplication and powers but leaves "+" and "=" for the caller.
std::unique_ptr<CExpression> CParser::ParseType(CNode* context) { return ParseBinary(8, context); }

// Parses a text on its own with quiet_ set and returns null if the parse is abandoned. It takes
// over the lexer and the current token without restoring them, so it cannot run in the middle of
// another parse. Tokens after the first complete expression are not examined.
std::unique_ptr<CExpression> CParser::ParseExpressionText(std::string_view text) {
  CLexer& lexer = compiler_->Lexer();
  CCharStream input(text);
  lexer.SetStream(&input);
  lexer.Rewind();
  token_ = 0;
  Next();
  quiet_ = true;
  abandoned_ = false;
  expressions_ = 0;
  std::unique_ptr<CExpression> expression;
  OnCompileStack([&] {
    expression = ParseExpression(nullptr);
    if (abandoned_) expression.reset();
  });
  quiet_ = false;
  abandoned_ = false;
  // input is a local, so the lexer must let go of it before the return.
  lexer.SetStream(nullptr);
  return expression;
}

std::unique_ptr<CExpression> CParser::ParseBinary(int32_t level, CNode* context) {
  // Operators of `level` and above, each level binding tighter than the one before and every
  // level grouping from the left: an operand, then while an operator of such a level follows,
  // its right operand of the levels above it.
  std::unique_ptr<CExpression> left = ParsePrefix(context);
  for (int32_t at = LevelOf(token_); at >= level; at = LevelOf(token_)) {
    const int32_t id = token_;
    Next();
    // at + 1 makes the operand stop at an operator of the same level: in "a - b - c" the first
    // right operand is b alone, giving (a - b) - c, whereas in "a + b * c" it is b * c.
    std::unique_ptr<CExpression> right = ParseBinary(at + 1, context);
    left = std::make_unique<COperation>(id, std::move(left), std::move(right));
    // The loop deepens the tree without recursing, which the nesting guard does not see, so the
    // height is checked at each new node.
    CheckHeight(left.get());
  }
  return left;
}

// Prefixes bind tighter than the binary operators and looser than "->" and the postfix forms: "-a
// ^ 2" is (-a) ^ 2, and "-a.b" negates the member. The guard is taken only when a prefix is
// present, since "- - - x" recurses once for each.
std::unique_ptr<CExpression> CParser::ParsePrefix(CNode* context) {
  if (!IsPrefixOperator(token_)) return ParseArrow(context);
  const CNestingGuard nesting(*this, expressions_, kTooComplex);
  if (nesting.Abandoned()) return nullptr;
  const int32_t prefix = token_;
  Next();
  std::unique_ptr<CExpression> operand = IsPrefixOperator(token_) ? ParsePrefix(context) : ParseArrow(context);
  return ApplyPrefix(prefix, std::move(operand));
}

// Groups from the left. The right side is a whole postfix form, so in "p->f(1)" the arguments
// belong to f, inside the right operand.
std::unique_ptr<CExpression> CParser::ParseArrow(CNode* context) {
  std::unique_ptr<CExpression> left = ParsePostfix(context);
  while (token_ == tok::Arrow) {
    Next();
    std::unique_ptr<CExpression> right = ParsePostfix(context);
    left = std::make_unique<COperation>(op::Arrow, std::move(left), std::move(right));
    CheckHeight(left.get());
  }
  return left;
}

std::unique_ptr<CExpression> CParser::ParsePostfix(CNode* context) {
  std::unique_ptr<CExpression> expression = ParseQualified(context);
  if (expression == nullptr) return nullptr;
  // Allows one round-bracket group per name, so in "f(1)(2)" the second group is left unread; a
  // dot permits a new one.
  bool bracketAllowed = true;
  for (;;) {
    if (token_ == tok::Dot) {
      Next();
      int32_t prefix = 0;
      if (IsPrefixOperator(token_)) {
        prefix = token_;
        Next();
      }
      bracketAllowed = true;
      if (token_ == tok::FloatLiteral) {
        // "x.1.2" scans as x and the float "1.2": each part is a member of its own.
        const std::string text = text_;
        // With text "1.2" the parts are "1" and "2", giving Member(Member(x, 1), 2). A prefix
        // belongs to the first part only, and empty parts are skipped.
        size_t start = 0;
        bool first = true;
        while (start < text.size()) {
          size_t dot = text.find('.', start);
          if (dot == std::string::npos) dot = text.size();
          if (dot > start) {
            std::unique_ptr<CExpression> part = std::make_unique<CLeaf>(text.substr(start, dot - start), tok::IntegerLiteral, type::Integer);
            if (first) part = ApplyPrefix(prefix, std::move(part));
            first = false;
            expression = std::make_unique<COperation>(op::Member, std::move(expression), std::move(part));
            CheckHeight(expression.get());
          }
          start = dot + 1;
        }
        // A float that ends in a dot, as "1." in "x.1.y", has swallowed the dot before the next
        // member. The dot becomes the current token again, and the loop goes on from there.
        if (!text.empty() && text.back() == '.') {
          token_ = tok::Dot;
          text_ = ".";
        } else {
          Next();
        }
        continue;
      }
      expression = std::make_unique<COperation>(op::Member, std::move(expression), ApplyPrefix(prefix, ParseQualified(context)));
      CheckHeight(expression.get());
      continue;
    }
    if (token_ == tok::OpenParen) {
      if (!bracketAllowed) break;
      bracketAllowed = false;
    } else if (token_ != tok::OpenBracket) {
      break;
    }
    std::unique_ptr<COperation> arguments = ParseArgumentLists(token_, context);
    expression = std::make_unique<COperation>(op::CallOrIndex, std::move(expression), std::move(arguments));
    CheckHeight(expression.get());
  }
  return expression;
}

// Folds adjacent groups into one list: "(1)[2]" becomes a BracketList of 1 and 2. A lone "[1]"
// stays an IndexList; when another "[" follows, that IndexList becomes the first operand of a new
// BracketList.
std::unique_ptr<COperation> CParser::ParseArgumentLists(int32_t open, CNode* context) {
  auto list = std::make_unique<COperation>(open == tok::OpenParen ? op::BracketList : op::IndexList);
  ParseArgumentGroup(*list, open, context);
  while (token_ == tok::OpenBracket) {
    if (list->OperatorId() == op::IndexList) list = std::make_unique<COperation>(op::BracketList, std::move(list));
    ParseArgumentGroup(*list, tok::OpenBracket, context);
    CheckHeight(list.get());
  }
  return list;
}

// Starts on the opening token. "()" adds no operand, "(a,)" adds a and an empty element, and
// "(a,,b)" gets its middle element from ParsePrimary.
void CParser::ParseArgumentGroup(COperation& list, int32_t open, CNode* context) {
  const int32_t close = open == tok::OpenParen ? tok::CloseParen : tok::CloseBracket;
  Next();
  if (token_ != close) {
    for (;;) {
      // A bracket opening an argument is a nested list, as in "[[1, 2], [3]]". This recursion
      // bypasses ParseExpression, so it takes the guard itself.
      if (token_ == tok::OpenBracket) {
        const CNestingGuard nesting(*this, expressions_, kTooComplex);
        if (nesting.Abandoned()) return;
        list.AddOperand(ParseArgumentLists(tok::OpenBracket, context));
      } else {
        list.AddOperand(ParseExpression(context));
      }
      if (token_ != tok::Comma) break;
      Next();
      if (token_ == close) {
        list.AddOperand(Empty());
        break;
      }
    }
  }
  Expect(context, close, close == tok::CloseParen ? 2221 : 2223, true);
}

std::unique_ptr<CExpression> CParser::ParseQualified(CNode* context) {
  std::unique_ptr<CExpression> left = ParsePrimary(context);
  while (token_ == tok::DoubleColon && left != nullptr) {
    Next();
    std::unique_ptr<CExpression> right = ParsePrimary(context);
    left = std::make_unique<COperation>(op::Qualify, std::move(left), std::move(right));
    CheckHeight(left.get());
  }
  return left;
}

// Each turn begins on "{" or a comma, which Next steps over. A trailing comma, as in "{1, 2,}",
// adds no operand, unlike in an argument list; a doubled comma is reported and the loop continues.
// A semicolon after the last element sets RepeatLast.
std::unique_ptr<CExpression> CParser::ParseBraceList(CNode* context) {
  auto list = std::make_unique<COperation>(op::BraceList);
  do {
    Next();
    if (token_ == tok::Comma) {
      ReportExpected(context, 2216, "<expression>");
    } else if (token_ == tok::CloseBrace) {
      break;
    } else {
      list->AddOperand(ParseExpression(context));
    }
  } while (token_ == tok::Comma);
  if (token_ == tok::Semicolon) {
    list->SetFlags(exprflag::RepeatLast);
    Next();
  }
  Expect(context, tok::CloseBrace, 2267, true);
  return list;
}

std::unique_ptr<CExpression> CParser::ParsePrimary(CNode* context) {
  switch (token_) {
    case tok::OpenParen: {
      Next();
      // Brackets leave no node behind, so "(a)" and "a" give the same tree.
      std::unique_ptr<CExpression> inner = ParseExpression(context);
      Expect(context, tok::CloseParen, 2221, true);
      return inner;
    }
    case tok::OpenBrace:
      return ParseBraceList(context);
    case tok::Identifier: {
      auto leaf = std::make_unique<CLeaf>(text_, tok::Identifier, type::Void);
      Next();
      return leaf;
    }
    case tok::IntegerLiteral: case tok::FloatLiteral: case tok::StringLiteral: case tok::CharacterLiteral: {
      std::unique_ptr<CExpression> leaf = Literal(context, token_, text_);
      Next();
      return leaf;
    }
    case tok::Dot: {
      // A member of the object a With names.
      const CNestingGuard nesting(*this, expressions_, kTooComplex);
      if (nesting.Abandoned()) return nullptr;
      Next();
      // The member is a whole postfix form, so ".a.b" is Member(empty, Member(a, b)), while
      // "x.a.b" nests on the left.
      return std::make_unique<COperation>(op::Member, Empty(), ParsePostfix(context));
    }
    case tok::Comma:
      // The comma stays current, so the calling list sees it and goes on.
      return Empty();
    default:
      break;
  }
  const unsigned char first = text_.empty() ? 0 : static_cast<unsigned char>(text_[0]);
  if (first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
    // A keyword used as a name or a built-in function ("Sin", "InKey").
    auto leaf = std::make_unique<CLeaf>(text_, token_, type::Void);
    Next();
    return leaf;
  }
  if (context != nullptr) ReportExpected(context, 2216, "<expression>");
  // Skipping the offending token keeps the parse moving; a colon, line end or file end stays
  // current, since it also ends the statement.
  if (token_ != tok::Colon && token_ != tok::EndOfLine && token_ != tok::EndOfFile) Next();
  return nullptr;
}

std::unique_ptr<CExpression> CParser::Literal(CNode* context, int32_t token, const std::string& text) {
  int32_t code = type::Void;
  switch (token) {
    case tok::IntegerLiteral: code = type::Integer; break;
    case tok::FloatLiteral: code = type::Float; break;
    case tok::StringLiteral: code = type::String; break;
    case tok::CharacterLiteral: code = type::Character; break;
    default: Report(std::make_unique<CGeneral>(kDiagInternal, "CParser::Literal()"), context); break;
  }
  return std::make_unique<CLeaf>(text, token, code);
}

// --- Expression statements ------------------------------------------------------------------

std::unique_ptr<CNode> CParser::ParseExpressionStatement(CNode* parent) {
  // Made before parsing so that errors have a node to refer to. If no "=" turns up, its line and
  // flags pass to the call statement.
  auto assignment = std::make_unique<CAssignment>(parent, Line());
  // Noted before the expression is read, because parsing moves token_ on; a Pause statement is
  // never split at "=".
  const bool pause = token_ == tok::Pause;
  std::unique_ptr<CExpression> expression = ParseExpression(assignment.get());
  if (expression == nullptr) return nullptr;

  // "a = b And c" reads as (a = b) And c: the last "=" on the leftmost path is the assignment.
  COperation* equal = nullptr;
  if (!pause) {
    // The deepest "=" wins: "a = b = c" is (a = b) = c, so a is the target and b = c the value.
    for (COperation* o = AsOperation(expression.get()); o != nullptr; o = AsOperation(o->Operand(0))) {
      if (o->OperatorId() == op::Equal) equal = o;
      if (o->OperandCount() == 0) break;
    }
  }
  if (equal != nullptr) {
    // "=" with nothing on either side (the error is reported) still makes an assignment.
    assignment->SetTarget(equal->OperandCount() > 0 ? equal->ReleaseOperand(0) : Empty());
    std::unique_ptr<CExpression> right = equal->OperandCount() > 1 ? equal->ReleaseOperand(1) : Empty();
    std::unique_ptr<CExpression> value;
    if (equal == expression.get()) {
      value = std::move(right);
    } else {
      // The right side takes the place of the "=" node: (a = b) And c becomes b And c.
      auto* holder = static_cast<COperation*>(equal->Parent());
      holder->SetOperand(OperandIndex(*holder, equal), std::move(right));
      value = std::move(expression);
    }
    auto list = std::make_unique<COperation>(op::ValueList, std::move(value));
    while (token_ == tok::Comma) {
      Next();
      if (token_ == tok::Comma || AtStatementEnd()) list->AddOperand(Empty());
      else list->AddOperand(ParseExpression(assignment.get()));
    }
    if (token_ == tok::Semicolon) {
      list->SetFlags(exprflag::RepeatLast);
      Next();
    }
    assignment->SetValue(std::move(list));
    return assignment;
  }

  auto call = std::make_unique<CCallStatement>(parent, assignment->Line());
  call->SetFlags(assignment->Flags());
  assignment.reset();

  // Split the arguments off: "Cmd a, b", "Cmd(a, b)", "Cmd (a) + b", "MoveR -5".
  std::unique_ptr<CExpression> callee = std::move(expression);
  std::unique_ptr<COperation> arguments;
  COperation* root = AsOperation(callee.get());
  if (root != nullptr && root->OperatorId() == op::CallOrIndex && root->OperandCount() == 2) {
    auto* list = AsOperation(root->Operand(1));
    // Cloned because the assignment to callee destroys root, and the original list with it.
    arguments.reset(static_cast<COperation*>(list->Clone().release()));
    callee = root->ReleaseOperand(0);
    // A single bracketed argument may still be followed by more, as in "Cmd (a), b"; otherwise the
    // statement has to end.
    if (arguments->OperandCount() != 1) Expect(call.get(), tok::Colon, 2261, false);
  } else if (root != nullptr && root->OperatorId() != op::Arrow && root->OperatorId() != op::CallOrIndex) {
    CExpression* leaf = root;
    while (!leaf->IsLeaf() && AsOperation(leaf)->OperandCount() > 0) leaf = AsOperation(leaf)->Operand(0);
    auto* leafParent = AsOperation(leaf->Parent());
    const bool bracketed = leaf->IsLeaf() && leafParent != nullptr && leafParent->OperatorId() == op::CallOrIndex &&
                           leafParent->OperandCount() == 2;
    if (leaf->IsLeaf() && !bracketed && IsPrefixOperator(root->OperatorId()) && leafParent != nullptr &&
        leafParent->OperandCount() == 2) {
      // "MoveR -5 + b" arrives as (MoveR - 5) + b. MoveR is cut out, -5 takes the place of the
      // subtraction, and -5 + b becomes the single argument.
      std::unique_ptr<CExpression> name = leafParent->ReleaseOperand(0);
      std::unique_ptr<CExpression> rest = leafParent->ReleaseOperand(1);
      if (leafParent->OperatorId() == op::Subtract) rest = std::make_unique<COperation>(op::Negate, std::move(rest));
      else if (leafParent->OperatorId() != op::Add) rest = std::make_unique<COperation>(leafParent->OperatorId(), std::move(rest));
      if (leafParent == root) {
        callee = std::move(rest);
      } else {
        auto* holder = AsOperation(leafParent->Parent());
        holder->SetOperand(OperandIndex(*holder, leafParent), std::move(rest));
      }
      arguments = std::make_unique<COperation>(op::ArgumentList, std::move(callee));
      callee = std::move(name);
    } else if (bracketed) {
      auto* list = AsOperation(leafParent->Operand(1));
      if (list != nullptr && list->OperandCount() == 1) {
        // "Cmd (a) + b" arrives as the call Cmd(a) plus b; a replaces the call, and a + b becomes
        // the argument.
        std::unique_ptr<CExpression> name = leafParent->ReleaseOperand(0);
        std::unique_ptr<CExpression> inner = list->ReleaseOperand(0);
        auto* holder = AsOperation(leafParent->Parent());
        if (holder != nullptr) {
          holder->SetOperand(OperandIndex(*holder, leafParent), std::move(inner));
          arguments = std::make_unique<COperation>(op::ArgumentList, std::move(callee));
        } else {
          arguments = std::make_unique<COperation>(op::ArgumentList, std::move(inner));
        }
        callee = std::move(name);
      }
    }
  }

  std::unique_ptr<CExpression> node;
  const bool split = arguments != nullptr;
  if ((split && token_ == tok::Comma) || (!split && CanBeginExpression(token_))) {
    if (!split) {
      arguments = std::make_unique<COperation>(op::ArgumentList);
      // Steps back so that the Next opening the loop lands on the first argument; after a split,
      // the same Next steps over the comma.
      Unget();
    }
    do {
      Next();
      // A trailing comma adds no argument.
      if (token_ == tok::Colon || token_ == tok::EndOfLine || token_ == tok::EndOfFile || token_ == tok::Comment) break;
      arguments->AddOperand(ParseExpression(call.get()));
    } while (token_ == tok::Comma);
    node = std::make_unique<COperation>(op::CallOrIndex, std::move(callee), std::move(arguments));
  } else {
    COperation* c = AsOperation(callee.get());
    if (c != nullptr && c->OperatorId() == op::CallOrIndex && (!split || c->OperandCount() < 2)) {
      if (split) c->AddOperand(std::move(arguments));
      node = std::move(callee);
    } else {
      // arguments is null for a bare "Cmd". "p->Run(1)" is also wrapped whole, its own arguments
      // staying inside the arrow's right operand.
      node = std::make_unique<COperation>(op::CallOrIndex, std::move(callee), std::move(arguments));
    }
  }
  node->SetFlags(exprflag::CallStatement);
  call->SetCallExpression(std::move(node));
  return call;
}

}  // namespace vm::compiler
