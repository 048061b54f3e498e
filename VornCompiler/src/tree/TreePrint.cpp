// How each node and expression writes itself as source. These are plain forms (a node's head
// keyword, an expression in infix form, a module's nodes one per line) that the source printer
// replaces with the canonical layout.
#include "VornCompiler/Compiler.h"
#include "VornCompiler/ProgramTree.h"

namespace vm::compiler {

namespace {
// Gives the fixed name of the node's kind and no trailing space, so callers put their own
// separator before whatever follows.
void PrintHead(const CNode& node, std::ostream& out) { KindName(out, node.Kind()); }

// Follows the sibling links only and does not go down into blocks: a While in the list gives its
// head line, and the statements inside it do not appear. A newline follows each printed node, the
// last one too.
void PrintBody(const CNodeList& list, std::ostream& out, CCompiler& printer) {
  for (const CNode* n = list.Head(); n != nullptr; n = n->Next()) {
    // Skipped before anything is written, so a hidden node leaves no blank line behind.
    if (IsHiddenInListing(*n)) continue;
    n->Print(out, printer, true);
    out << '\n';
  }
}
}  // namespace

// A single value is held in upper_ with lower_ null: Case 1 writes "1", while Case 3 To 6 writes
// "3 To 6".
void CRange::Print(std::ostream& out, CCompiler& printer, const CNode* context) const {
  if (lower_ != nullptr) {
    lower_->Print(out, printer, context);
    out << " To ";
  }
  if (upper_ != nullptr) upper_->Print(out, printer, context);
}

void CLeaf::Print(std::ostream& out, CCompiler&, const CNode*) const {
  // Only a string literal is quoted again; names and numbers go out as they stand in text_.
  if (tokenId_ == tok::StringLiteral) {
    out << CLexer::QuoteString(text_);
  } else {
    out << text_;
  }
}

// The order of the tests matters. Lists and calls are taken before the operand count is looked at,
// since an argument list of one element would otherwise be written as a unary operator.
void COperation::Print(std::ostream& out, CCompiler& printer, const CNode* context) const {
  // A null operand writes nothing, so a call without arguments still gets its brackets, as in
  // "Name()".
  const auto operand = [&](int32_t i) {
    if (const CExpression* e = Operand(i); e != nullptr) e->Print(out, printer, context);
  };
  const int32_t count = OperandCount();
  if (IsArgumentList() || IsValueList()) {
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) out << ", ";
      operand(i);
    }
  } else if (operatorId_ == op::CallOp || operatorId_ == op::IndexOp || operatorId_ == op::CallOrIndex) {
    operand(0);
    out << (operatorId_ == op::IndexOp ? '[' : '(');
    operand(1);
    out << (operatorId_ == op::IndexOp ? ']' : ')');
  } else if (count == 1) {
    OperatorName(out, operatorId_);
    // Negate and Complement stand against their operand, as in "-f"; other unary operators need
    // the space, as in "Not i".
    out << (operatorId_ == op::Negate || operatorId_ == op::Complement ? "" : " ");
    operand(0);
  } else {
    // Member, Qualify and Arrow join their two names without spaces; the other binary operators
    // get one on each side.
    const bool tight = operatorId_ == op::Member || operatorId_ == op::Qualify || operatorId_ == op::Arrow;
    operand(0);
    out << (tight ? "" : " ");
    OperatorName(out, operatorId_);
    out << (tight ? "" : " ");
    operand(1);
  }
}

void CDataSymbol::Print(std::ostream& out, CCompiler& printer, bool full) const { CSymbol::Print(out, printer, full); }
void CDefine::Print(std::ostream& out, CCompiler& printer, bool full) const { CSymbol::Print(out, printer, full); }
void CVmlApi::Print(std::ostream& out, CCompiler& printer, bool full) const { CSymbol::Print(out, printer, full); }
void CLabel::Print(std::ostream& out, CCompiler& printer, bool full) const {
  CSymbol::Print(out, printer, full);
  out << ':';
}
void CStructure::Print(std::ostream& out, CCompiler& printer, bool full) const {
  out << "Structure ";
  CSymbol::Print(out, printer, full);
}
void COptionStatement::Print(std::ostream& out, CCompiler&, bool) const {
  out << optionText_;
  // The token, not the text, tells whether the option has a value; 0 means there is none.
  if (valueToken_ != 0) out << " = " << valueText_;
}

void CRemark::Print(std::ostream& out, CCompiler&, bool) const { out << '\'' << text_; }
// Either side may be null, and the " = " is written all the same. The statement passes itself as
// the context its expressions are printed in.
void CAssignment::Print(std::ostream& out, CCompiler& printer, bool) const {
  if (target_ != nullptr) target_->Print(out, printer, this);
  out << " = ";
  if (value_ != nullptr) value_->Print(out, printer, this);
}
void CCallStatement::Print(std::ostream& out, CCompiler& printer, bool) const {
  if (call_ != nullptr) call_->Print(out, printer, this);
}
void CJump::Print(std::ostream& out, CCompiler&, bool) const {
  PrintHead(*this, out);
  out << ' ' << label_;
}
void CReturn::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
void CContinue::Print(std::ostream& out, CCompiler&, bool) const {
  PrintHead(*this, out);
  if (!qualifierText_.empty()) out << ' ' << qualifierText_;
}
void CIoStatement::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
void CPrint::Print(std::ostream& out, CCompiler& printer, bool) const {
  PrintHead(*this, out);
  for (const CPrintItem& item : items_) {
    out << ' ';
    if (item.Expression() != nullptr) item.Expression()->Print(out, printer, this);
    // Separator 0 means nothing follows the item. A separator after the last item is kept, so the
    // items "count"; i, f come out with the same punctuation.
    if (item.Separator() != 0) out << (item.Separator() == tok::Comma ? "," : ";");
  }
}
void CLocate::Print(std::ostream& out, CCompiler& printer, bool) const {
  PrintHead(*this, out);
  for (int32_t i = 0; i < arguments_.Count(); ++i) {
    out << (i == 0 ? " " : ", ");
    arguments_[i]->Print(out, printer, this);
  }
}

void CLoop::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
void CRepeat::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
void CWhile::Print(std::ostream& out, CCompiler& printer, bool) const {
  PrintHead(*this, out);
  // The condition may be gone: the code generator can be set to release expressions once they are
  // coded, and then only the keyword is written.
  if (Condition() != nullptr) {
    out << ' ';
    Condition()->Print(out, printer, this);
  }
}
void CFor::Print(std::ostream& out, CCompiler& printer, bool) const {
  PrintHead(*this, out);
  if (control_ != nullptr) {
    out << ' ';
    // The control is a node, not an expression, so the last argument is the full flag (false here)
    // and not a context.
    control_->Print(out, printer, false);
  }
  if (limit_ != nullptr) {
    out << " To ";
    limit_->Print(out, printer, this);
  }
}
void CIf::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
// Has no keyword of its own; without a condition it writes nothing, which leaves an empty line in
// a module's listing.
void CStatementBlock::Print(std::ostream& out, CCompiler& printer, bool) const {
  if (Condition() != nullptr) Condition()->Print(out, printer, this);
}
void CSelect::Print(std::ostream& out, CCompiler&, bool) const { out << "Select Case"; }
void CCase::Print(std::ostream& out, CCompiler& printer, bool) const {
  PrintHead(*this, out);
  for (int32_t i = 0; i < ranges_.Count(); ++i) {
    out << (i == 0 ? " " : ", ");
    ranges_[i].Print(out, printer, this);
  }
}
void CCaseElse::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
void CCritical::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }
void CAssembler::Print(std::ostream& out, CCompiler&, bool) const { PrintHead(*this, out); }

// The caller's full flag is ignored: PrintBody prints each child with full set.
void CModule::Print(std::ostream& out, CCompiler& printer, bool) const { PrintBody(*this, out, printer); }

void CNumberOperand::Print(std::ostream& out, CCompiler&) const {
  if (OperandKind() == operandkind::Float) {
    // Uses the stream's number format; by default 2.0 comes out as "2", just like an integer
    // operand.
    out << float_;
  } else {
    out << integer_;
  }
}
void CTextOperand::Print(std::ostream& out, CCompiler&) const {
  if (OperandKind() == operandkind::String) {
    out << CLexer::QuoteString(text_);
  } else {
    out << text_;
  }
}
void CInstruction::Print(std::ostream& out, CCompiler& printer, bool) const {
  // The instruction's kind doubles as its token id, so the name is found from the number alone,
  // with an empty text.
  out << CLexer::TokenText(instructionKind_, {});
  for (int32_t i = 0; i < operands_.Count(); ++i) {
    out << (i == 0 ? " " : ", ");
    operands_[i]->Print(out, printer);
  }
}

}  // namespace vm::compiler
