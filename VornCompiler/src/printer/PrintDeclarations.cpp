// How declarations write themselves as source.
#include "PrintLayout.h"

namespace vm::compiler {

namespace {

namespace layout = printer;

// Turns declarations, defines, labels, structures, options and controller commands back into
// source text. Single-line statements are framed by layout::Opening and layout::TrailingComment,
// while a structure writes a header, a body and a closing line. Variables, constants, members,
// parameters and return variables share Declarator, which hands types and initialisers to
// layout::Expression. Names declared in one statement are joined by looking at Previous() and
// Next(), so they must be printed in list order.
bool IsTypeKeyword(const CExpression* e) {
  if (e == nullptr || !e->IsLeaf()) return false;
  const int32_t id = static_cast<const CLeaf*>(e)->TokenId();
  return id >= 1 && id <= 235;
}

// The name, the dimensions, " As " and the type, " = " and the initialiser.
void Declarator(std::ostream& out, CCompiler& printer, const CDataSymbol& d, bool withName) {
  if (withName) out << d.Name();
  // An element count of -1 writes empty brackets and takes precedence over any dimensions.
  if (d.ElementCount() == -1) {
    out << "()";
  } else if (d.DimensionCount() > 0) {
    out << '(';
    for (int32_t i = 0; i < d.DimensionCount(); ++i) {
      if (i > 0) out << ", ";
      // The declaration itself is passed as context, so names in the bounds are looked up from
      // where it stands.
      d.Dimension(i).Print(out, printer, &d);
    }
    out << ')';
  }
  if (const CExpression* t = d.TypeExpression(); t != nullptr) {
    out << " As ";
    // These four go by type code alone, whatever spelling the type expression holds.
    switch (t->TypeCode()) {
      case type::Integer: out << "Integer"; break;
      case type::Float: out << "Float"; break;
      case type::String: out << "String"; break;
      case type::Time: out << "Time"; break;
      default:
        // A type keyword as parsed is written in the table's spelling.
        if (IsTypeKeyword(t)) {
          const auto* leaf = static_cast<const CLeaf*>(t);
          out << CLexer::TokenText(leaf->TokenId(), leaf->Text());
        } else {
          layout::Expression(out, printer, t, &d);
        }
        break;
    }
  }
  if (d.Initialiser() != nullptr) {
    out << " = ";
    layout::Expression(out, printer, d.Initialiser(), &d);
  }
}

// A further name of the same statement: "Dim a, b" holds two declarations of one line.
// The predefined text has lines of its own: its last declaration never continues the program's first.
bool SameStatement(const CNode& a, const CNode* b) {
  return b != nullptr && b->Kind() == a.Kind() && a.Line() != 0 && b->Line() == a.Line() &&
         (b->Flags() & nodeflag::Predefined) == (a.Flags() & nodeflag::Predefined);
}

void TypeName(std::ostream& out, int32_t typeCode, uint32_t flags) {
  WriteType(out, typeCode);
  if ((flags & vmltype::Array) != 0) out << "()";
  if ((flags & vmltype::Optional) != 0) out << " | Null";
}

}  // namespace

void CDataSymbol::Print(std::ostream& out, CCompiler& printer, bool full) const {
  switch (Kind()) {
    case kind::Parameter:
      if (PassingMode() != 0) out << CLexer::TokenText(PassingMode(), {}) << ' ';
      Declarator(out, printer, *this, true);
      // The comma depends on the next node being a parameter too, because other kinds of node may
      // follow the last one.
      if (Next() != nullptr && Next()->Kind() == kind::Parameter) out << ", ";
      return;
    case kind::ReturnVariable:
      Declarator(out, printer, *this, false);
      return;
    case kind::Variable:
    case kind::Constant:
    case kind::Member: {
      // A further name of the statement continues its line: no comments, indentation or keyword.
      if (!SameStatement(*this, Previous())) {
        layout::Opening(out, printer, *this, full);
        if (Kind() == kind::Variable) out << "Dim ";
        if (Kind() == kind::Constant) out << "Const ";
      }
      Declarator(out, printer, *this, true);
      // For "Dim a, b", a writes the opening, "Dim a" and ", "; b then skips the opening and
      // keyword, writes its name and ends with the trailing comment. Both tests must agree, or the
      // line would lose its keyword or its separator.
      if (full && SameStatement(*this, Next())) {
        out << ", ";
      } else {
        layout::TrailingComment(out, printer, *this, full);
      }
      return;
    }
    default:
      Declarator(out, printer, *this, true);
      return;
  }
}

void CDefine::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << "Define " << Name() << " = ";
  bool first = true;
  int32_t previousColumn = 0;
  ForEachToken([&](const Token& token) {
    if (!first) {
      // As many blanks as stood between the two tokens in the source.
      const int32_t length =
          token.id == tok::StringLiteral ? CLexer::QuotedLength(token.text) : static_cast<int32_t>(token.text.size());
      // The column marks a token's end, so its length is taken off first. A one-character token
      // ending at 12 after one ending at 10 gives 12 - 1 - 10 = 1 blank. A negative gap writes
      // nothing.
      const int32_t gap = token.column - length - previousColumn;
      for (int32_t b = 0; b < gap; ++b) out << ' ';
    }
    first = false;
    previousColumn = token.column;
    if (token.id == tok::Identifier) {
      out << LookupSpelling(this, token.text);
    } else {
      out << CLexer::TokenText(token.id, token.text);
    }
  });
  layout::TrailingComment(out, printer, *this, full);
}

void CVmlApi::Print(std::ostream& out, CCompiler& printer, bool full) const {
  // The qualified call runs the base version, which writes the symbol without the signature added
  // below.
  CSymbol::Print(out, printer, full);
  if (ParameterCount() != 0) {
    out << '(';
    // A count of -1 means a variable number: one type, then ", ...". The loop below then runs zero
    // times.
    if (ParameterCount() == -1) {
      TypeName(out, ParameterType(0), ParameterFlags(0));
      out << ", ...";
    }
    for (int32_t i = 0; i < ParameterCount(); ++i) {
      if (i > 0) out << ", ";
      TypeName(out, ParameterType(i), ParameterFlags(i));
    }
    out << ')';
  }
  if ((CommandFlags() & vmlflag::ResultsListed) != 0 && ResultCount() != 0) {
    out << " = ";
    // With -1 the first result type stands for the rest, giving " = T, ..."; a count of 2 gives "
    // = T, U".
    const int32_t shown = ResultCount() == -1 ? 1 : ResultCount();
    for (int32_t i = 0; i < shown; ++i) {
      if (i > 0) out << ", ";
      TypeName(out, ResultType(i), ResultFlags(i));
    }
    if (ResultCount() == -1) out << ", ...";
  }
  if (full) layout::LineEnd(out, printer);
}

void CLabel::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << '#' << Name();
  layout::TrailingComment(out, printer, *this, full);
}

void CStructure::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  out << "Structure " << Name();
  // The short form stops at the name, before the header comment, body and closing line.
  if (!full) return;
  layout::HeaderComment(out, printer, *this);
  layout::Body(out, printer, *this);
  layout::Closing(out, printer, *this, "End Structure");
}

void COptionStatement::Print(std::ostream& out, CCompiler& printer, bool full) const {
  layout::Opening(out, printer, *this, full);
  // The combined keywords ("Option Base" and the like) carry the word Option themselves.
  if (optionToken_ < 156 || optionToken_ > 218) out << "Option ";
  out << CLexer::TokenText(optionToken_, optionText_);
  // A string value is quoted even when empty; other values are left out when their text is empty.
  if (valueToken_ == tok::StringLiteral) {
    out << ' ' << CLexer::QuoteString(valueText_);
  } else if (valueToken_ != 0 && !valueText_.empty()) {
    out << ' ' << valueText_;
  }
  layout::TrailingComment(out, printer, *this, full);
}

}  // namespace vm::compiler
