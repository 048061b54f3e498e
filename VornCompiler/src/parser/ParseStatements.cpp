// Declarations and statements: the tree each one makes and what each reports.
#include <cstdlib>

#include "NodeChain.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"
#include "VornCompiler/Options.h"
#include "VornCompiler/Parser.h"
#include "VornCompiler/ProgramTree.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {

const std::string kExpression = "<expression>";

}  // namespace

// --- Declarations ---------------------------------------------------------------------------

std::unique_ptr<CNode> CParser::ParseDeclarator(CScope* scope, CNode* parent, int32_t form) {
  // Reads one name with its optional dimensions, type and initialiser. A node comes back even when
  // parts are missing, as errors are reported and the reading goes on. On entry token_ is already
  // the declarator's first token.
  std::unique_ptr<CDataSymbol> node;
  switch (form) {
    case kind::Constant: node = std::make_unique<CConstant>(parent, Line()); break;
    case kind::Parameter: node = std::make_unique<CParameter>(parent, Line()); break;
    case kind::Member: node = std::make_unique<CMember>(parent, Line()); break;
    default: node = std::make_unique<CVariable>(parent, Line()); break;
  }
  // A passing mode is taken on parameters alone; in the other forms the same token reaches the
  // name check below and is reported.
  if (form == kind::Parameter && (token_ == tok::ByVal || token_ == tok::ByRef)) {
    node->SetPassingMode(token_);
    Next();
  }
  if (token_ != tok::Identifier) ReportExpected(node.get(), 2211, CLexer::TokenText(tok::Identifier, {}));
  node->SetName(text_);
  scope->Insert(node.get(), *compiler_);
  node->SetColumn(Column());
  // The end of the statement is never taken as a name: the list around it must still see it.
  if (!AtStatementEnd()) Next();

  if (token_ == tok::OpenParen) {
    if (form == kind::Parameter) {
      node->SetElementCount(-1);
      Next();
    } else {
      // Each pass begins with Next, which steps past "(" first and past "," afterwards. "(5, 1 To
      // 3)" adds two dimensions: a range with no lower bound and 5 as its upper, then a range from
      // 1 to 3.
      do {
        Next();
        std::unique_ptr<CExpression> value = ParseExpression(node.get());
        if (token_ == tok::To) {
          Next();
          std::unique_ptr<CExpression> upper = ParseExpression(node.get());
          node->AddDimension(CRange(std::move(value), std::move(upper)));
        } else {
          node->AddDimension(CRange(nullptr, std::move(value)));
        }
      } while (token_ == tok::Comma);
    }
    Expect(node.get(), tok::CloseParen, 2221, true);
  }
  if (token_ == tok::As) {
    Next();
    node->SetType(ParseType(node.get()));
  }
  if (token_ == tok::Equals) {
    Next();
    if (token_ == tok::OpenBrace) {
      node->SetInitialiser(ParseExpression(node.get()));
    } else {
      // ParseValueList begins by reading a token, so the one read to look for the brace goes back;
      // without this the first value would be lost.
      Unget();
      node->SetInitialiser(ParseValueList(node.get(), node->DimensionCount() > 0));
    }
  } else if (form == kind::Constant) {
    Expect(node.get(), tok::Equals, 2212, true);
  }
  return node;
}

// On entry the first value is still unread. The dimensions decide whom a comma belongs to: without
// them "a = 1, b = 2" yields one value here and leaves the comma to ParseDeclarations, with them
// "a(2) = 1, 2, 3" takes the three values as one list.
std::unique_ptr<CExpression> CParser::ParseValueList(CNode* context, bool array) {
  if (!array) {
    Next();
    return std::make_unique<COperation>(op::ValueList, ParseExpression(context));
  }
  auto list = std::make_unique<COperation>(op::ArrayList);
  do {
    Next();
    // An empty place is an empty element (the expression parser makes it of the ",").
    if (token_ == tok::Comma) ReportExpected(context, 2216, kExpression);
    list->AddOperand(ParseExpression(context));
  } while (token_ == tok::Comma);
  if (token_ == tok::Semicolon) {
    list->SetFlags(exprflag::RepeatLast);
    Next();
  }
  return list;
}

// On entry token_ is the keyword, which the first pass steps over as later ones do the comma. "a,
// b" comes back as a chain: the node of a with that of b linked behind it.
std::unique_ptr<CNode> CParser::ParseDeclarations(CScope* scope, CNode* parent, int32_t form) {
  CNodeChain chain;
  do {
    Next();
    chain.Link(ParseDeclarator(scope, parent, form));
  } while (token_ == tok::Comma);
  return chain.Release();
}

// The value is kept as raw tokens with text, kind and column instead of being parsed. A colon does
// not end it, so "a : b" behind the "=" gives three tokens.
std::unique_ptr<CNode> CParser::ParseDefine(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CDefine>(parent, Line());
  // A Define ends with its line (the Define pass reads it so): a continuation anywhere in the
  // statement, up to the line end that ends it, is refused.
  bool continued = false;
  // Run after each step of the lexer, as it asks about the token just read; the flag keeps it to
  // one report for a Define. The name must be set before the first call, because the report quotes
  // it.
  const auto checkContinued = [&] {
    if (continued || !compiler_->Lexer().AfterContinuation()) return;
    continued = true;
    Report(DefineContinued(node->Name()), node.get());
  };
  Next();
  node->SetName(text_);
  node->SetColumn(Column());
  checkContinued();
  Expect(node.get(), tok::Identifier, 2211, true);
  checkContinued();
  Expect(node.get(), tok::Equals, 2212, true);
  checkContinued();
  // The buffer is a member shared by successive Defines, so it is emptied first; otherwise earlier
  // tokens would be handed to this node too.
  defineTokens_.clear();
  int32_t count = 0;
  while (token_ != tok::Comment && token_ != tok::EndOfLine && token_ != tok::EndOfFile) {
    CDefine::AddToken(defineTokens_, text_, token_, Column());
    ++count;
    Next();
    checkContinued();
  }
  node->SetTokens(defineTokens_, count);
  scope->Insert(node.get(), *compiler_);
  return node;
}

// Members enter the structure's own scope as they are read; the structure itself enters the
// surrounding scope once its end, or the end of the file, is reached.
std::unique_ptr<CNode> CParser::ParseStructure(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CStructure>(parent, Line());
  Next();
  node->SetName(text_);
  node->SetColumn(Column());
  Expect(node.get(), tok::Identifier, 2211, true);
  BlockHeadTail(node.get());
  for (;;) {
    if (token_ == tok::EndStructure || token_ == tok::EndOfFile) {
      node->SetEndLine(Line());
      Expect(node.get(), tok::EndStructure, 2266, true);
      scope->Insert(node.get(), *compiler_);
      return node;
    }
    if (token_ == tok::Comment) {
      while (token_ == tok::Comment) {
        node->Append(std::make_unique<CRemark>(node.get(), Line(), text_));
        Next();
      }
      continue;
    }
    if (token_ == tok::EndOfLine || token_ == tok::Colon) {
      Next();
      continue;
    }
    // The member loop begins with Next, so the token just looked at goes back. ParseDeclarator
    // steps past what stands in the name's place unless it ends the statement, so a stray word
    // costs a report but cannot hold the loop.
    Unget();
    do {
      Next();
      std::unique_ptr<CNode> member = ParseDeclarator(node.get(), node.get(), kind::Member);
      CNode* raw = member.get();
      node->Append(std::move(member));
      if (token_ == tok::Comment) {
        raw->SetTrailingComment(text_);
        Next();
      }
    } while (token_ == tok::Comma);
  }
}

std::unique_ptr<CNode> CParser::ParseLabel(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CLabel>(parent, Line());
  Next();
  node->SetName(text_);
  node->SetColumn(Column());
  if (token_ != tok::EndOfFile) Next();
  scope->Insert(node.get(), *compiler_);
  return node;
}

std::unique_ptr<CNode> CParser::ParseOption(CNode* parent) {
  auto node = std::make_unique<COptionStatement>(parent, Line());
  if (token_ == tok::Option) Next();
  node->SetOption(token_, text_);
  int32_t number = -1;
  // The tokens 156 to 218 map onto the option numbers 0 to 62, so token 160 is option 4. The -1
  // stays when the option is named by neither a token of this range nor a literal, and then no
  // compiler option is changed below.
  if (token_ >= 156 && token_ <= 218) number = token_ - 156;
  else if (token_ == tok::IntegerLiteral) number = OptionStatementValue(text_);
  if (!AtStatementEnd()) Next();
  if (token_ == tok::Equals) Next();
  if (token_ == tok::Comma || AtStatementEnd()) {
    node->SetValue(0, {});
    return node;
  }
  node->SetValue(token_, text_);
  if (token_ == tok::IntegerLiteral && number >= 0 && number < opt::IdCount) {
    // The rest of the program is parsed under the new value; the semantic pass checks it.
    int32_t value = OptionStatementValue(text_);
    compiler_->AccessOption(kOptionCopy | static_cast<uint32_t>(number), &value);
    // LetGo copies this count when it opens its first run.
    ++optionsRead_;
  }
  Next();
  return node;
}

// --- Blocks ---------------------------------------------------------------------------------

std::unique_ptr<CNode> CParser::ParseIf(CScope* scope, CNode* parent) {
  // What stands behind Then decides the form: a statement end opens a block that runs to EndIf,
  // anything else makes a single-line If that ends with its line. A plain Else branch gets no
  // condition.
  auto node = std::make_unique<CIf>(parent, Line());
  auto branch = std::make_unique<CStatementBlock>(node.get(), Line());
  Next();
  branch->SetCondition(ParseExpression(node.get()));
  Expect(node.get(), tok::Then, 2203, true);
  if (token_ == tok::Colon || token_ == tok::Comment || token_ == tok::EndOfLine) {
    BlockHeadTail(branch.get());
    ParseBody(scope, branch.get(), tok::EndIf, tok::ElseIf, tok::Else);
    // Each pass appends the finished branch and opens another while ElseIf or Else stands here. An
    // Else with If directly behind it counts as ElseIf, so it adds a branch to this If and needs
    // no EndIf of its own.
    for (;;) {
      node->Append(std::move(branch));
      if (token_ != tok::ElseIf && token_ != tok::Else) break;
      branch = std::make_unique<CStatementBlock>(node.get(), Line());
      const bool elseIf = token_ == tok::ElseIf;
      Next();
      if (elseIf || token_ == tok::If) {
        if (!elseIf) Next();
        branch->SetCondition(ParseExpression(node.get()));
        Expect(node.get(), tok::Then, 2203, true);
      }
      BlockHeadTail(branch.get());
      if (token_ != tok::EndIf) ParseBody(scope, branch.get(), tok::EndIf, tok::ElseIf, tok::Else);
    }
    node->SetEndLine(Line());
    // The text is kept only if the closing keyword really stands here; after an error text_
    // belongs to some other token.
    if (token_ == tok::EndIf) node->SetEndText(text_);
    Expect(node.get(), tok::EndIf, 2205, true);
    return node;
  }
  node->SetSingleLine(true);
  ParseBody(scope, branch.get(), tok::Else, tok::EndOfLine);
  node->Append(std::move(branch));
  if (token_ == tok::Else) {
    auto second = std::make_unique<CStatementBlock>(node.get(), Line());
    Next();
    // A comment stops this body but not the first one. Behind "If a Then b" the branch's own list
    // gives the comment to b; behind "If a Then b Else c" it is left to the list around the If,
    // which gives it to the If.
    ParseBody(scope, second.get(), tok::Comment, tok::EndOfLine);
    node->Append(std::move(second));
  }
  node->SetEndLine(Line());
  return node;
}

// Finished branches gather in items, while comments wait in pending until the branch they stand
// above has been read and can take them as its leading comments.
std::unique_ptr<CNode> CParser::ParseSelect(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CSelect>(parent, Line());
  // SelectCase is one token. The other opening keyword needs a separate Case behind it while
  // Vorn55Keywords is 0, and may have one otherwise.
  const bool bare = token_ != tok::SelectCase;
  Next();
  if (bare) {
    if (compiler_->Option(opt::Vorn55Keywords) == 0) Expect(node.get(), tok::Case, 2206, true);
    else if (token_ == tok::Case) Next();
  }
  node->SetCondition(ParseExpression(node.get()));
  BlockHeadTail(node.get());
  while (token_ == tok::EndOfLine) Next();

  const bool adjacentOnly = compiler_->Option(opt::GroupAdjacentComments) != 0;
  CNodeChain items;
  CNodeChain pending;
  for (;;) {
    std::unique_ptr<CBlock> item;
    if (token_ == tok::Case) {
      auto c = std::make_unique<CCase>(node.get(), Line());
      do {
        Next();
        std::unique_ptr<CExpression> value = ParseExpression(c.get());
        if (token_ == tok::To) {
          Next();
          std::unique_ptr<CExpression> upper = ParseExpression(c.get());
          c->AddRange(CRange(std::move(value), std::move(upper)));
        } else {
          c->AddRange(CRange(nullptr, std::move(value)));
        }
      } while (token_ == tok::Comma);
      item = std::move(c);
    } else if (token_ == tok::CaseElse) {
      item = std::make_unique<CCaseElse>(node.get(), Line());
      Next();
    } else if (token_ == tok::EndSelect || token_ == tok::EndOfFile) {
      node->SetEndLine(Line());
      Expect(node.get(), tok::EndSelect, 2207, true);
      items.Link(pending.Release());
      node->Append(items.Release());
      return node;
    } else if (token_ == tok::Comment) {
      bool ended = false;
      pending.Link(ParseStatement(scope, node.get(), ended));
      while (token_ == tok::EndOfLine) Next();
      continue;
    } else {
      bool ended = false;
      std::unique_ptr<CNode> stray = ParseStatement(scope, node.get(), ended);
      // ParseStatement consumes nothing at a colon or at the closing keyword of another block, so
      // the loop has to step on itself or it would meet the same token for ever.
      if (stray == nullptr || ended) {
        Next();
      } else {
        items.Link(pending.Release());
        items.Link(std::move(stray));
      }
      continue;
    }

    const int32_t headLine = item->Line();
    Expect(item.get(), tok::Colon, 2261, true);
    if (token_ == tok::Comment && Line() == headLine) {
      item->SetTrailingComment(text_);
      Next();
    }
    CNodeChain body;
    body.Link(ParseStatementList(scope, item.get(), tok::EndSelect, tok::Case, tok::CaseElse));
    if (pending.Head() != nullptr) {
      // Some of these remarks may come from the body of the branch before, whose node is still
      // their parent; they are put under the Select like those read directly in it.
      for (CNode* c = pending.Head(); c != nullptr; c = c->Next()) c->SetParent(node.get());
      item->SetLeadingComments(pending.Release());
    }
    if (token_ != tok::EndSelect) {
      // The comments that end the body stand above the next item: they become its leading comments.
      CNode* first = nullptr;
      for (CNode* c = body.Last(); c != nullptr && c->Kind() == kind::Remark; c = c->Previous()) {
        if (adjacentOnly && first != nullptr && c->Line() != first->Line() - 1) break;
        first = c;
      }
      while (first != nullptr) {
        CNode* following = first->Next();
        pending.Link(body.Unlink(first));
        first = following;
      }
    }
    item->Append(body.Release());
    items.Link(std::move(item));
  }
}

std::unique_ptr<CNode> CParser::ParseWhile(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CWhile>(parent, Line());
  Next();
  node->SetCondition(ParseExpression(node.get()));
  BlockHeadTail(node.get());
  ParseBody(scope, node.get(), 30);
  node->SetEndLine(Line());
  if (token_ == 30) node->SetEndText(text_);
  Expect(node.get(), 30, 2208, true);
  return node;
}

// The condition stands behind the closing token 32, so it is read after Expect has stepped past
// that token.
std::unique_ptr<CNode> CParser::ParseRepeat(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CRepeat>(parent, Line());
  Next();
  BlockHeadTail(node.get());
  ParseBody(scope, node.get(), 32);
  node->SetEndLine(Line());
  Expect(node.get(), 32, 2209, true);
  node->SetCondition(ParseExpression(node.get()));
  return node;
}

std::unique_ptr<CNode> CParser::ParseLoop(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CLoop>(parent, Line());
  Next();
  BlockHeadTail(node.get());
  ParseBody(scope, node.get(), 34);
  node->SetEndLine(Line());
  if (token_ == 34) node->SetEndText(text_);
  Expect(node.get(), 34, 2210, true);
  return node;
}

std::unique_ptr<CNode> CParser::ParseFor(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CFor>(parent, Line());
  Next();
  node->SetControl(ParseExpressionStatement(node.get()));
  Expect(node.get(), tok::To, 2213, true);
  node->SetLimit(ParseExpression(node.get()));
  if (token_ == 37) {
    Next();
    node->SetStep(ParseExpression(node.get()));
  }
  BlockHeadTail(node.get());
  ParseBody(scope, node.get(), 38);
  node->SetEndLine(Line());
  // Noted before Expect moves on. A variable is read behind the closing token only if that token
  // really stood here; after recovery the next tokens are not taken for one.
  const bool matched = token_ == 38;
  Expect(node.get(), 38, 2214, true);
  if (matched && !AtStatementEnd()) node->SetNextVariable(ParseExpression(node.get()));
  return node;
}

std::unique_ptr<CNode> CParser::ParseCritical(CScope* scope, CNode* parent) {
  auto node = std::make_unique<CCritical>(parent, Line());
  Next();
  if (token_ == tok::OpenParen) {
    Next();
    node->SetCondition(ParseExpression(node.get()));
    Expect(node.get(), tok::CloseParen, 2221, true);
  }
  BlockHeadTail(node.get());
  // Token 152 is not among those IsBlockEnd knows. It ends this body because it is passed as a
  // stop token, and a block still open inside does not stop at it.
  ParseBody(scope, node.get(), 152);
  node->SetEndLine(Line());
  Expect(node.get(), 152, 2263, true);
  return node;
}

std::unique_ptr<CNode> CParser::ParseAssembler(CNode* parent) {
  auto node = std::make_unique<CAssembler>(parent, Line());
  // With the option off the block is reported but still read to its end, so its instructions are
  // not taken for statements.
  if (compiler_->Option(opt::InlineAssembler) == 0) ReportUnexpected(node.get(), CLexer::TokenText(token_, text_));
  Next();
  BlockHeadTail(node.get());
  while (token_ == tok::EndOfLine) Next();
  // The first token outside the instruction range ends the block, and Expect reports it if it is
  // not 154. Operands are single tokens without separators: a comma between them is reported and
  // skipped.
  while (token_ >= tok::FirstInstruction && token_ <= tok::LastInstruction) {
    auto instruction = std::make_unique<CInstructionNode>(node.get(), Line(), token_);
    Next();
    while (!AtStatementEnd()) {
      switch (token_) {
        case tok::Identifier: case tok::IntegerLiteral: case tok::FloatLiteral: case tok::StringLiteral:
          // Operands are taken as written; the assembler refuses what it cannot encode.
          instruction->Instruction().AddOperandFrom(CLeaf(text_, token_));
          break;
        default:
          ReportUnexpected(instruction.get(), CLexer::TokenText(token_, text_));
          break;
      }
      Next();
    }
    CInstructionNode* raw = instruction.get();
    node->Append(std::move(instruction));
    while (token_ == tok::Colon) Next();
    if (token_ == tok::Comment) {
      raw->SetTrailingComment(text_);
      Next();
    }
    while (token_ == tok::EndOfLine || token_ == tok::Colon) Next();
  }
  node->SetEndLine(Line());
  Expect(node.get(), 154, 2264, true);
  return node;
}

// --- Terminal statements --------------------------------------------------------------------

void CParser::ParseChannel(CIoStatement* statement) {
  // Steps past the statement's keyword, so callers must test the keyword before the call. Without
  // a "#" token_ is left on the first token behind the keyword.
  Next();
  if (token_ != tok::Hash) return;
  Next();
  if (token_ == tok::OpenParen) {
    Next();
    statement->SetChannel(ParseExpression(statement));
    Expect(statement, tok::CloseParen, 2221, true);
  } else {
    statement->SetChannel(ParseExpression(statement));
  }
  // The first item follows the channel without a separator.
  while (token_ == tok::Comma || token_ == tok::Semicolon) {
    ReportExpected(statement, 2216, kExpression);
    Next();
  }
}

std::unique_ptr<CNode> CParser::ParsePrintLike(CNode* parent) {
  std::unique_ptr<CPrint> node;
  if (token_ == 72) node = std::make_unique<CPrint>(parent, Line());
  else if (token_ == 73) node = std::make_unique<CInput>(parent, Line());
  else node = std::make_unique<CLine>(parent, Line());
  const bool line = token_ == 83;
  ParseChannel(node.get());
  if (line) {
    static_cast<CLine&>(*node).SetFirstExpression(ParseExpression(node.get()));
    if (token_ == tok::Comma) Next();
    else if (token_ != tok::Else && !AtStatementEnd()) ReportUnexpected(node.get(), CLexer::TokenText(token_, text_));
  }
  // Else ends the items too, so that a statement in the first branch of a single-line If leaves
  // the Else to ParseIf.
  while (token_ != tok::Else && !AtStatementEnd()) {
    CPrintItem item;
    if (token_ >= 77 && token_ <= 80) {
      item.SetFormat(token_);
      Next();
    }
    item.SetExpression(ParseExpression(node.get()));
    if (token_ == tok::Using) {
      Next();
      if (token_ == tok::OpenParen) {
        do {
          Next();
          item.AddUsing(ParseExpression(node.get()));
        } while (token_ == tok::Comma);
        Expect(node.get(), tok::CloseParen, 2221, true);
      } else {
        // Without brackets one or two arguments are read, and the comma between them is no item
        // separator: in "a Using f, b" the b is the second argument, not the next item.
        item.AddUsing(ParseExpression(node.get()));
        if (token_ == tok::Comma) {
          Next();
          item.AddUsing(ParseExpression(node.get()));
        }
      }
    }
    if (token_ == tok::Comma || token_ == tok::Semicolon) {
      item.SetSeparator(token_);
      Next();
      while (token_ == tok::Comma || token_ == tok::Semicolon) {
        ReportExpected(node.get(), 2216, kExpression);
        Next();
      }
    }
    // Read before the item is moved away. An item with neither separator nor statement end behind
    // it is reported, and the next one starts at the current token as if the comma were there.
    const bool separated = item.Separator() != 0;
    node->AddItem(std::move(item));
    if (separated || token_ == tok::Else || AtStatementEnd()) continue;
    ReportExpected(node.get(), 2224, CLexer::TokenText(tok::Comma, {}));
  }
  return node;
}

std::unique_ptr<CNode> CParser::ParseLocate(CNode* parent) {
  auto node = std::make_unique<CLocate>(parent, Line());
  ParseChannel(node.get());
  // ParseChannel has already read the first argument's first token; it goes back because the loop
  // begins with Next.
  Unget();
  do {
    Next();
    node->AddArgument(ParseExpression(node.get()));
  } while (token_ == tok::Comma);
  return node;
}

// These statements take a channel and nothing more; what follows it is left to the separator check
// of the list around them.
std::unique_ptr<CNode> CParser::ParseIoStatement(CNode* parent) {
  std::unique_ptr<CIoStatement> node;
  if (token_ == 84) node = std::make_unique<CCls>(parent, Line());
  else if (token_ == 85) node = std::make_unique<CBeep>(parent, Line());
  else node = std::make_unique<CBol>(parent, Line());
  ParseChannel(node.get());
  return node;
}

}  // namespace vm::compiler
