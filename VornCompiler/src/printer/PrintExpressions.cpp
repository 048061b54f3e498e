// How expressions write themselves as source: brackets by the chosen method, and with "Apply
// conversions" the modern spelling of legacy forms ("Cmd.1" → "Cmd(1)", "0x1F" → "16#1F").
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "PrintLayout.h"

namespace vm::compiler {

namespace printer {
void Expression(std::ostream& out, CCompiler& printer, const CExpression* e, const CNode* context) {
  if (e != nullptr) e->Print(out, printer, context);
}
}  // namespace printer

namespace {

namespace layout = printer;

bool Conversions(const CCompiler& printer) { return printer.Option(opt::ApplyConversions) != 0; }

const COperation* AsOperationOf(const CExpression* e) {
  return e != nullptr && !e->IsLeaf() ? static_cast<const COperation*>(e) : nullptr;
}
int32_t OperatorOf(const CExpression* e) {
  const COperation* o = AsOperationOf(e);
  return o != nullptr ? o->OperatorId() : 0;
}
bool IsCallLike(int32_t id) { return id == op::CallOp || id == op::IndexOp || id == op::CallOrIndex; }

// Whether an operation stands in brackets under the bracketing method.
bool Bracketed(const COperation& o, int32_t method) {
  const COperation* parent = AsOperationOf(o.Parent());
  if (parent == nullptr) return false;
  const int32_t p = Precedence(parent->OperatorId());
  if (p == 13) return false;
  const int32_t e = Precedence(o.OperatorId());
  // Equal strength: only a second operand needs them, a - (b - c).
  if (p == e) return parent->OperandCount() > 1 && parent->Operand(1) == &o;
  // These write brackets of their own.
  if (parent->OperatorId() == op::Not || parent->OperatorId() == op::Bool || p == 12) return false;
  static constexpr int32_t kThreshold[] = {0, 3, 5, 7, 10, 12};
  const int32_t threshold = method >= 0 && method <= 5 ? kThreshold[method] : 0;
  return e < p || e <= threshold;
}

void Elements(std::ostream& out, CCompiler& printer, const COperation& list, const CNode* context) {
  for (int32_t i = 0; i < list.OperandCount(); ++i) {
    if (i > 0) out << ", ";
    layout::Expression(out, printer, list.Operand(i), context);
  }
}

// An argument list's elements inside the brackets of a converted call: index lists keep "[ ]".
void ConvertedElements(std::ostream& out, CCompiler& printer, const CExpression* list, const CNode* context) {
  const COperation* o = AsOperationOf(list);
  if (o == nullptr || !o->IsArgumentList()) return layout::Expression(out, printer, list, context);
  for (int32_t i = 0; i < o->OperandCount(); ++i) {
    if (i > 0) out << ", ";
    const CExpression* element = o->Operand(i);
    if (OperatorOf(element) == op::IndexList) {
      out << '[';
      Elements(out, printer, *AsOperationOf(element), context);
      out << ']';
    } else {
      layout::Expression(out, printer, element, context);
    }
  }
}

// The leftmost operand reached through first operands that is a name or a "::".
const CExpression* Leftmost(const CExpression* e) {
  while (const COperation* o = AsOperationOf(e)) {
    if (o->OperatorId() == op::Qualify) return o;
    if (o->OperandCount() == 0) return nullptr;
    e = o->Operand(0);
  }
  return e;
}

const CVmlApi* ControllerCommand(const CExpression* name, const CNode* context) {
  if (name == nullptr || context == nullptr) return nullptr;
  const CSymbol* found = Resolve(context, name, true);
  return found != nullptr && found->Kind() == kind::VmlApi ? static_cast<const CVmlApi*>(found) : nullptr;
}

// "Cmd.1.2" → "Cmd(1, 2)": the levels' second operands (a call's arguments) in one bracket.
bool ConvertedMemberAccess(std::ostream& out, CCompiler& printer, const COperation& access, const CNode* context) {
  if (!Conversions(printer)) return false;
  const CExpression* leftmost = Leftmost(&access);
  const CVmlApi* command = ControllerCommand(leftmost, context);
  const bool intrinsic = leftmost != nullptr && leftmost->IsLeaf() && leftmost->IsIntrinsic();
  if (command == nullptr && !intrinsic) return false;
  std::vector<const COperation*> levels;
  for (const COperation* o = &access; o != nullptr && o != leftmost; o = AsOperationOf(o->Operand(0))) {
    if (o->OperatorId() != op::Member && !IsCallLike(o->OperatorId())) return false;
    levels.push_back(o);
    if (o->Operand(0) == leftmost) break;
  }
  std::reverse(levels.begin(), levels.end());
  if (command != nullptr) {
    command->CSymbol::Print(out, printer, false);
  } else {
    layout::Expression(out, printer, leftmost, context);
  }
  out << '(';
  for (size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) out << ", ";
    if (levels[i]->OperatorId() == op::Member) {
      layout::Expression(out, printer, levels[i]->Operand(1), context);
    } else {
      for (int32_t a = 1; a < levels[i]->OperandCount(); ++a) {
        if (a > 1) out << ", ";
        ConvertedElements(out, printer, levels[i]->Operand(a), context);
      }
    }
  }
  out << ')';
  return true;
}

// A call of a controller command in its bracketed form.
bool ConvertedCall(std::ostream& out, CCompiler& printer, const COperation& call, const CNode* context) {
  if (!Conversions(printer) || call.OperandCount() < 2) return false;
  const CExpression* callee = call.Operand(0);
  if (!(callee->IsLeaf() || OperatorOf(callee) == op::Qualify)) return false;
  const CVmlApi* command = ControllerCommand(Leftmost(callee), context);
  if (command == nullptr) return false;
  command->CSymbol::Print(out, printer, false);
  const CExpression* arguments = call.Operand(1);
  const COperation* list = AsOperationOf(arguments);
  const bool insideMember = OperatorOf(call.Parent()) == op::Member;
  const bool axisGroup = command->CallGroup() == 2 || command->CallGroup() == 3;
  if (call.OperandCount() == 2 && ((axisGroup && !insideMember) ||
                                   (list != nullptr && list->OperatorId() == op::IndexList && list->OperandCount() == 1))) {
    // As it stands: an index list keeps its square brackets.
    if (list != nullptr && list->OperatorId() == op::IndexList) {
      out << '[';
      Elements(out, printer, *list, context);
      out << ']';
    } else {
      layout::Expression(out, printer, arguments, context);
    }
    return true;
  }
  if (call.OperandCount() == 2 && OperatorOf(arguments) == op::BracketList) {
    layout::Expression(out, printer, arguments, context);
    return true;
  }
  out << '(';
  for (int32_t a = 1; a < call.OperandCount(); ++a) {
    if (a > 1) out << ", ";
    ConvertedElements(out, printer, call.Operand(a), context);
  }
  out << ')';
  return true;
}

// What a member access, call or index writes after its first operand: ".b", "(1, 2)", "[1]".
void AccessSuffix(std::ostream& out, CCompiler& printer, const COperation& access, const CNode* context) {
  switch (access.OperatorId()) {
    case op::Member:
      out << '.';
      layout::Expression(out, printer, access.Operand(1), context);
      return;
    case op::IndexOp:
      // The element offset the analysis appends to a constant indexing is not source text.
      for (int32_t i = 1; i < access.OperandCount(); ++i) {
        if (access.Operand(i)->IsArgumentList()) layout::Expression(out, printer, access.Operand(i), context);
      }
      return;
    default:
      for (int32_t i = 1; i < access.OperandCount(); ++i) {
        const int32_t next = OperatorOf(access.Operand(i));
        if (i > 1 && (next < op::BracketList || next > op::DottedList)) out << ", ";
        layout::Expression(out, printer, access.Operand(i), context);
      }
      return;
  }
}

// A level of a chain of accesses below a member access written as it stands: a member access,
// or a call or index of a member access or of such a call or index (never the converted form
// of a call, which stands on a name).
bool IsPlainAccessLevel(const COperation& o) {
  if (o.OperatorId() == op::Member) return true;
  const int32_t callee = OperatorOf(o.Operand(0));
  return IsCallLike(o.OperatorId()) && (callee == op::Member || IsCallLike(callee));
}

// A member access not written in the converted form, with the levels below it that are not
// either (they stand on the same leftmost name, through member accesses, calls and indexes
// alone): the chain's base, then each level's part after it, in a loop. Printed a level at a
// time, each member access would walk the chain below it again for the converted form.
void PlainAccessChain(std::ostream& out, CCompiler& printer, const COperation& access, const CNode* context) {
  std::vector<const COperation*> levels;  // the outermost first
  const CExpression* base = &access;
  for (const COperation* o = &access; o != nullptr && IsPlainAccessLevel(*o); o = AsOperationOf(base)) {
    levels.push_back(o);
    base = o->Operand(0);
  }
  layout::Expression(out, printer, base, context);
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) AccessSuffix(out, printer, **level, context);
}

void Values(std::ostream& out, CCompiler& printer, const COperation& list, const CNode* context) {
  Elements(out, printer, list, context);
  if ((list.Flags() & exprflag::RepeatLast) != 0) out << ';';
}

bool IsLegacyIo(int32_t id) { return id >= tok::LegacyAnalogueInput && id <= tok::LegacyDigitalOutput; }

}  // namespace

void CRange::Print(std::ostream& out, CCompiler& printer, const CNode* context) const {
  if (lower_ != nullptr) {
    lower_->Print(out, printer, context);
    out << " To ";
  }
  if (upper_ != nullptr) upper_->Print(out, printer, context);
}

void COperation::Print(std::ostream& out, CCompiler& printer, const CNode* context) const {
  const int32_t id = OperatorId();
  const auto operand = [&](int32_t i, const CNode* seenFrom) { layout::Expression(out, printer, Operand(i), seenFrom); };
  const bool brackets = Bracketed(*this, printer.Option(opt::BracketingMethod));
  const bool conversions = Conversions(printer);
  if ((id >= op::Or && id <= op::Subtract) || id == op::AndAlso || id == op::OrElse || id == op::Complement ||
      id == op::Negate) {
    if (brackets) out << '(';
    if (id == op::Complement || id == op::Negate) {
      out << (id == op::Complement ? '~' : '-');
      operand(0, context);
    } else if (id == op::Add || id == op::Subtract) {
      operand(0, context);
      // a + -b is a - b; a - -b is a + b.
      const CExpression* right = Operand(1);
      bool minus = id == op::Subtract;
      if (OperatorOf(right) == op::Negate) {
        minus = !minus;
        right = AsOperationOf(right)->Operand(0);
      }
      out << (minus ? " - " : " + ");
      layout::Expression(out, printer, right, context);
    } else {
      operand(0, context);
      out << ' ';
      OperatorName(out, id);
      out << ' ';
      operand(1, context);
    }
    if (brackets) out << ')';
    return;
  }
  switch (id) {
    case op::Not:
    case op::Bool:
      out << (id == op::Not ? "Not(" : "Bool(");
      operand(0, context);
      out << ')';
      return;
    case op::Arrow:
      operand(0, context);
      out << "->";
      operand(1, context);
      return;
    case op::Qualify: {
      operand(0, context);
      out << "::";
      // The names on the right are those of the module on the left.
      const CNode* seenFrom = context;
      const CExpression* left = Operand(0);
      if (left != nullptr && left->IsLeaf() && context != nullptr) {
        const CSymbol* module = Lookup(context, static_cast<const CLeaf&>(*left), true);
        if (module != nullptr && IsModule(module->Kind()) && module->Body()->Head() != nullptr) {
          seenFrom = module->Body()->Head();
        }
      }
      operand(1, seenFrom);
      return;
    }
    case op::Member:
      if (ConvertedMemberAccess(out, printer, *this, context)) return;
      PlainAccessChain(out, printer, *this, context);
      return;
    case op::CallOp:
    case op::CallOrIndex:
      if (ConvertedCall(out, printer, *this, context)) return;
      operand(0, context);
      AccessSuffix(out, printer, *this, context);
      return;
    case op::IndexOp:
      operand(0, context);
      AccessSuffix(out, printer, *this, context);
      return;
    case op::ArgumentList:
      if (conversions) {
        out << '(';
        Elements(out, printer, *this, context);
        out << ')';
      } else {
        if (OperandCount() > 0) out << ' ';
        Elements(out, printer, *this, context);
      }
      return;
    case op::BracketList:
      out << '(';
      Elements(out, printer, *this, context);
      out << ')';
      return;
    case op::IndexList: {
      const COperation* call = AsOperationOf(Parent());
      const bool asCall = conversions && call != nullptr && IsCallLike(call->OperatorId()) &&
                          OperatorOf(call->Parent()) != op::Member;
      out << (asCall ? '(' : '[');
      Elements(out, printer, *this, context);
      out << (asCall ? ')' : ']');
      return;
    }
    case op::DottedList:
      if (conversions) {
        out << '(';
        Elements(out, printer, *this, context);
        out << ')';
        return;
      }
      for (int32_t i = 0; i < OperandCount(); ++i) {
        const CExpression* element = Operand(i);
        if (OperatorOf(element) != op::IndexList) out << '.';
        const bool inBrackets = AsOperationOf(element) != nullptr && Precedence(OperatorOf(element)) < 13;
        if (inBrackets) out << '(';
        operand(i, context);
        if (inBrackets) out << ')';
      }
      return;
    case op::EmptyElement:
      return;
    case op::BraceList:
    case op::ArrayList:
      out << '{';
      Values(out, printer, *this, context);
      out << '}';
      return;
    case op::ValueList:
      Values(out, printer, *this, context);
      return;
    default:
      out << "UNDEFINED";
      return;
  }
}

void CLeaf::Print(std::ostream& out, CCompiler& printer, const CNode* context) const {
  const std::string& text = Text();
  if (TypeCode() == type::Character && (TokenId() == tok::Identifier || TokenId() == tok::CharacterLiteral)) {
    if (TokenId() == tok::Identifier) {
      out << "Chr(" << text << ')';
      return;
    }
    const int code = std::atoi(text.c_str());
    if (code < 32) {
      out << "Chr(" << code << ')';
    } else {
      out << '\'' << static_cast<char>(code) << '\'';
    }
    return;
  }
  const bool conversions = Conversions(printer);
  if (TokenId() == tok::Identifier) {
    const CSymbol* declared = conversions && context != nullptr ? Lookup(context, text, true) : nullptr;
    if (declared != nullptr) {
      declared->CSymbol::Print(out, printer, false);
    } else {
      out << text;
    }
    return;
  }
  if (TokenId() == tok::StringLiteral) {
    out << CLexer::QuoteString(text);
    return;
  }
  if (!conversions) {
    out << text;
    return;
  }
  if (TokenId() >= tok::LegacyInKey && TokenId() <= 240) {
    // InKey, ReadKey, Terminal, Time and Wait.
    static constexpr int32_t kModern[] = {75, 76, 93, 90, 89};
    out << CLexer::TokenText(kModern[TokenId() - tok::LegacyInKey], {});
  } else if (TokenId() >= 1 && TokenId() <= 235) {
    out << CLexer::TokenText(TokenId(), text);
  } else if (TokenId() == tok::IntegerLiteral) {
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      out << "16#" << text.substr(2);
    } else if (text.size() > 1 && text[0] == '0') {
      out << "2#" << text.substr(1);
    } else {
      out << text;
    }
  } else if (TokenId() == tok::FloatLiteral) {
    if (!text.empty() && text.front() == '.') out << '0';
    out << text;
    if (!text.empty() && text.back() == '.') out << '0';
  } else if (IsLegacyIo(TokenId())) {
    const COperation* parent = AsOperationOf(Parent());
    if (parent != nullptr && parent->OperatorId() == op::Qualify && parent->Operand(1) == this) {
      const CSymbol* declared = context != nullptr ? Lookup(context, text, true) : nullptr;
      if (declared != nullptr) {
        declared->CSymbol::Print(out, printer, false);
      } else {
        out << text;
      }
      return;
    }
    // "ADC3" is adc(3), "IN3" inx(3), "OUT3" outx(3) when the controller declares them.
    static constexpr const char* kFunctions[] = {"adc", "inx", "outx"};
    const CSymbol* function =
        context != nullptr ? Lookup(context, kFunctions[TokenId() - tok::LegacyAnalogueInput], true) : nullptr;
    size_t digits = text.size();
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
    if (function != nullptr) {
      function->CSymbol::Print(out, printer, false);
      out << '(' << text.substr(digits) << ')';
    } else {
      out << text;
    }
  } else {
    out << text;
  }
}

}  // namespace vm::compiler
