// How statements write themselves as source.
#include "PrintLayout.h"

namespace vm::compiler {

namespace {

namespace layout = printer;

// Null and operations give false, so callers can pass an operand without testing it. The leaf test
// also has to come before the cast to CLeaf.
bool IsWaitKeyword(const CExpression* e) {
  if (e == nullptr || !e->IsLeaf()) return false;
  const int32_t id = static_cast<const CLeaf*>(e)->TokenId();
  return id == 89 || id == 240;
}

// The closing keyword in the spelling written ("Wend" for "wend"), or its table spelling.
std::string ClosingText(int32_t id, const CNodeList& list) { return CLexer::TokenText(id, list.EndText()); }

// A statement without a channel writes nothing here, not even the blank.
void WriteChannel(std::ostream& out, CCompiler& printer, const CIoStatement& statement) {
  if (statement.Channel() == nullptr) return;
  out << " #";
  layout::Expression(out, printer, statement.Channel(), &statement);
}

// Each item brings its own leading blank and puts its separator directly behind itself, so two
// items come out as " A;" and " B". A separator on the last item is therefore kept.
void WriteItem(std::ostream& out, CCompiler& printer, const CPrintItem& item, const CNode& context) {
  out << ' ';
  if (item.Format() != 0) out << CLexer::TokenText(item.Format(), {}) << ' ';
  layout::Expression(out, printer, item.Expression(), &context);
  if (item.UsingCount() > 0) {
    out << " Using(";
    for (int32_t i = 0; i < item.UsingCount(); ++i) {
      if (i > 0) out << ", ";
      layout::Expression(out, printer, item.Using(i), &context);
    }
    out << ')';
  }
  if (item.Separator() == tok::Comma) out << ',';
  if (item.Separator() == tok::Semicolon) out << ';';
}

// A block statement: its first line, the header comment, the body and the closing line.
void Block(std::ostream& out, CCompiler& printer, const CNode& block, bool full, const auto& head,
           const auto& closing) {
  // Opening does nothing in short form, so that form is the text of head alone. The short form
  // matters where a caller needs the statement without line ends.
  layout::Opening(out, printer, block, full);
  head();
  if (!full) return;
  layout::HeaderComment(out, printer, *block.Body());
  layout::Body(out, printer, *block.Body());
  // Closing is not used here because the last line may hold an expression, as in "Until" with its
  // condition. The block's own depth lines it up with the first line.
  layout::Indent(out, printer, block);
  // The block's trailing comment goes behind this closing line; the one behind the first line is
  // the body's header comment.
  closing();
  layout::TrailingComment(out, printer, block, true);
}

}  // namespace

void CRemark::Print(std::ostream& out, CCompiler& printer, bool full) const {
  // A remark does not go through Opening or TrailingComment: its text is the whole line, so it
  // indents and ends the line itself.
  if (full) layout::Indent(out, printer, *this);
  out << '\'' << text_;
  if (full) layout::LineEnd(out, printer);
}

void CAssignment::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  layout::Expression(out, printer, target_.get(), this);
  const CExpression* named = target_.get();
  // When the target is an operation, its first operand is tested as well, so a keyword with
  // something applied to it is still recognised.
  if (named != nullptr && !named->IsLeaf()) named = static_cast<const COperation*>(named)->Operand(0);
  // The target has already been written whole, so the two forms differ only in what surrounds the
  // value: "(t)" or " = t". Without the option the source form is kept.
  if (printer.Option(opt::ApplyConversions) != 0 && (IsWaitKeyword(target_.get()) || IsWaitKeyword(named))) {
    // The legacy "Wait = t" is the call "Wait(t)".
    out << '(';
    layout::Expression(out, printer, value_.get(), this);
    out << ')';
  } else {
    out << " = ";
    layout::Expression(out, printer, value_.get(), this);
  }
  layout::TrailingComment(out, printer, *this, full);
}

void CCallStatement::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  layout::Expression(out, printer, call_.get(), this);
  layout::TrailingComment(out, printer, *this, full);
}

void CJump::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  // Any kind other than GoTo is written as GoSub.
  out << (Kind() == kind::GoTo ? "GoTo " : "GoSub ") << label_;
  layout::TrailingComment(out, printer, *this, full);
}

void CReturn::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << "Return";
  layout::TrailingComment(out, printer, *this, full);
}

void CContinue::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << (Kind() == kind::Exit ? "Exit" : "Continue");
  // A token of 0 means the statement stands without a qualifier. The stored text is passed along
  // so that the qualifier can keep the spelling of the source.
  if (qualifierToken_ != 0) out << ' ' << CLexer::TokenText(qualifierToken_, qualifierText_);
  layout::TrailingComment(out, printer, *this, full);
}

void CIoStatement::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  // The keyword comes from the node's kind, so one Print serves every statement kind that uses
  // this class.
  KindName(out, Kind());
  WriteChannel(out, printer, *this);
  layout::TrailingComment(out, printer, *this, full);
}

void CPrint::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  KindName(out, Kind());
  WriteChannel(out, printer, *this);
  // The cast to CLine below holds only for this kind. The first expression is kept apart from the
  // items, so its comma is written here, and only if an item follows; WriteItem adds the blank
  // after it.
  if (Kind() == kind::Line) {
    const auto& line = static_cast<const CLine&>(*this);
    out << ' ';
    layout::Expression(out, printer, line.FirstExpression(), this);
    if (items_.Count() > 0) out << ',';
  }
  for (const CPrintItem& item : items_) WriteItem(out, printer, item, *this);
  layout::TrailingComment(out, printer, *this, full);
}

void CLocate::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << "Locate";
  WriteChannel(out, printer, *this);
  // An argument that is null prints as nothing but keeps its comma, so 3, nothing and 5 come out
  // as "Locate 3, , 5" and the later arguments keep their positions.
  for (int32_t i = 0; i < arguments_.Count(); ++i) {
    if (i > 0) out << ',';
    out << ' ';
    layout::Expression(out, printer, arguments_[i].get(), this);
  }
  layout::TrailingComment(out, printer, *this, full);
}

void CLoop::Print(std::ostream& out, CCompiler& printer, bool full) const {
  Block(out, printer, *this, full, [&] { out << "Loop"; }, [&] { out << ClosingText(34, *this); });
}

void CRepeat::Print(std::ostream& out, CCompiler& printer, bool full) const {
  // The condition stands on the closing line, so the short form shows "Repeat" without it.
  Block(out, printer, *this, full, [&] { out << "Repeat"; }, [&] {
    out << "Until ";
    layout::Expression(out, printer, Condition(), this);
  });
}

void CWhile::Print(std::ostream& out, CCompiler& printer, bool full) const {
  Block(out, printer, *this, full, [&] {
    out << "While ";
    layout::Expression(out, printer, Condition(), this);
  }, [&] { out << ClosingText(30, *this); });
}

void CFor::Print(std::ostream& out, CCompiler& printer, bool full) const {
  Block(out, printer, *this, full, [&] {
    out << "For ";
    // The control statement is printed in short form because its full form would add indentation
    // and a line end in the middle of the For line. The result reads like "For I = 1 To 10 Step
    // 2".
    if (control_ != nullptr) control_->Print(out, printer, false);
    out << " To ";
    layout::Expression(out, printer, limit_.get(), this);
    if (step_ != nullptr) {
      out << " Step ";
      layout::Expression(out, printer, step_.get(), this);
    }
  }, [&] {
    out << "Next ";
    // An expression written after "Next" in the source is printed as it stands.
    if (next_ != nullptr) {
      layout::Expression(out, printer, next_.get(), this);
      return;
    }
    // A bare "Next" names the loop's control variable.
    const CExpression* variable = nullptr;
    // An assignment gives its target, so a loop opened by "For I = 1 To 9" closes with "Next I".
    // For a call, the first operand of the call expression is taken. With any other control the
    // variable stays null and nothing follows "Next".
    if (control_ != nullptr && control_->Kind() == kind::Assignment) {
      variable = static_cast<const CAssignment*>(control_.get())->Target();
    } else if (control_ != nullptr && control_->Kind() == kind::Call) {
      const CExpression* call = static_cast<const CCallStatement*>(control_.get())->CallExpression();
      if (call != nullptr && !call->IsLeaf()) variable = static_cast<const COperation*>(call)->Operand(0);
    }
    // The variable is part of the control statement, so that node is its context; the loop stands
    // in when there is no control.
    layout::Expression(out, printer, variable, control_ != nullptr ? control_.get() : this);
  });
}

void CIf::Print(std::ostream& out, CCompiler& printer, bool full) const {
  // Relies on every child of the If being a CStatementBlock.
  const auto condition = [&](const CNode* branch) {
    layout::Expression(out, printer, static_cast<const CStatementBlock*>(branch)->Condition(), this);
  };
  // The short form shows the first branch's condition and leaves out the bodies and the other
  // branches.
  if (!full) {
    out << "If ";
    if (Head() != nullptr) condition(Head());
    out << " Then";
    return;
  }
  // With the option set, a single-line If takes the block form too, and its statements then print
  // in full, each on its own line with its own comment.
  if (!IsSingleLine() || printer.Option(opt::SingleLineIfToBlock) != 0) {
    for (const CNode* branch = Head(); branch != nullptr; branch = branch->Next()) {
      layout::Indent(out, printer, *this);
      const bool hasCondition = static_cast<const CStatementBlock*>(branch)->Condition() != nullptr;
      // The first branch is written as "If" even when it has no condition; a later branch without
      // one is the Else.
      if (branch == Head() || hasCondition) {
        out << (branch == Head() ? "If " : "ElseIf ");
        condition(branch);
        out << " Then";
      } else {
        out << "Else";
      }
      layout::HeaderComment(out, printer, *branch->Body());
      layout::Body(out, printer, *branch->Body());
    }
    layout::Closing(out, printer, *this, ClosingText(tok::EndIf, *this));
    return;
  }
  layout::Indent(out, printer, *this);
  const CNode* lastStatement = nullptr;
  for (const CNode* branch = Head(); branch != nullptr; branch = branch->Next()) {
    if (branch == Head()) {
      out << "If ";
      condition(branch);
      out << " Then";
    } else if (static_cast<const CStatementBlock*>(branch)->Condition() != nullptr) {
      out << " ElseIf ";
      condition(branch);
      out << " Then";
    } else {
      out << " Else";
    }
    // Reset for each branch, so after the loop it is the last statement of the last branch, or
    // null if that branch is empty.
    lastStatement = nullptr;
    for (const CNode* s = branch->Body()->Head(); s != nullptr; s = s->Next()) {
      // Colons separate the statements of one branch, as in "If A Then B = 1: C = 2 Else D = 3".
      // The branch keywords bring their own leading blank.
      if (s != branch->Body()->Head()) out << ':';
      out << ' ';
      // The full form would end the line and split the If. It also means the statement's trailing
      // comment is not written here, which is why it is looked up after the loop.
      s->Print(out, printer, false);
      lastStatement = s;
    }
  }
  // A comment after the line belongs to its last statement, or to the If after an empty Else.
  const std::string& comment =
      lastStatement != nullptr && !lastStatement->TrailingComment().empty() ? lastStatement->TrailingComment() : TrailingComment();
  if (!comment.empty()) layout::Comment(out, printer, comment);
  layout::LineEnd(out, printer);
}

// A branch has no line of its own: CIf writes the keywords and conditions, so both forms are just
// the body.
void CStatementBlock::Print(std::ostream& out, CCompiler& printer, bool) const { layout::Body(out, printer, *this); }

void CSelect::Print(std::ostream& out, CCompiler& printer, bool full) const {
  Block(out, printer, *this, full, [&] {
    out << "Select Case ";
    layout::Expression(out, printer, Condition(), this);
  }, [&] { out << "End Select"; });
}

void CCase::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << "Case ";
  for (int32_t i = 0; i < ranges_.Count(); ++i) {
    if (i > 0) out << ", ";
    ranges_[i].Print(out, printer, this);
  }
  if (!full) return;
  // Ends the Case line before the body starts. A case has no closing line, since the next case or
  // "End Select" ends it, which is why Block is not used.
  layout::TrailingComment(out, printer, *this, true);
  layout::Body(out, printer, *this);
  const CNode* next = Next();
  // Spacing goes between cases only, so none appears before "End Select". A remark after this case
  // gets its blank line from Body, which prints the list of the Select.
  if (next != nullptr && (next->Kind() == kind::Case || next->Kind() == kind::CaseElse)) {
    layout::LineEnd(out, printer, printer.Option(opt::CaseSeparation));
  }
}

void CCaseElse::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  if (!full) {
    out << "Case Else";
    return;
  }
  out << "Case Else ";
  layout::TrailingComment(out, printer, *this, true);
  layout::Body(out, printer, *this);
}

void CCritical::Print(std::ostream& out, CCompiler& printer, bool full) const {
  Block(out, printer, *this, full, [&] {
    out << "Critical";
    // The condition is optional, and the parentheses are written only with it, so a bare
    // "Critical" stays bare.
    if (Condition() != nullptr) {
      out << '(';
      layout::Expression(out, printer, Condition(), this);
      out << ')';
    }
  }, [&] { out << "End Critical"; });
}

void CAssembler::Print(std::ostream& out, CCompiler& printer, bool full) const {
  // Both lines are fixed text; whatever stands between them is printed by the nodes of the body.
  Block(out, printer, *this, full, [&] { out << "Assembler"; }, [&] { out << "End Assembler"; });
}

}  // namespace vm::compiler
