// The implicit conversion of a value to the type it is used as, and the checks of numeric,
// scalar and constant operands.
#include <cmath>
#include <sstream>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// These are token ids: Wrap hands them to KeywordCall, and the Chr one is compared with a leaf's
// TokenId, so they must agree with the numbering of the keywords.
constexpr int32_t kKeywordFloat = 48;
constexpr int32_t kKeywordChr = 131;
constexpr int32_t kKeywordInt = 132;
// A value a single-precision float holds exactly, within this distance.
constexpr double kSinglePrecisionStep = 1.1920928955078125e-07;  // 2^-23

bool IsTimeTarget(int32_t t) { return t == type::Time; }
// Time counts as a numeric target and shares the whole-number rules of Integer below, including
// the 32-bit range.
bool IsNumericTarget(int32_t t) { return t == type::Integer || t == type::Float || t == type::Time; }

// The call node of a keyword: Chr(...) is such a node.
int32_t CalledKeyword(const CExpression* e) {
  const COperation* call = AsOperation(e);
  // Anything that is not a call gives 0. Both operators are accepted because a name followed by
  // parentheses may still stand as CallOrIndex.
  if (call == nullptr || (call->OperatorId() != op::CallOp && call->OperatorId() != op::CallOrIndex)) return 0;
  const CLeaf* name = AsLeaf(call->Operand(0));
  return name != nullptr ? name->TokenId() : 0;
}

// A conversion call around the value: it keeps the value's marks but those of a variable and of
// time read as an integer; a Time result is read as an integer again.
std::unique_ptr<CExpression> Wrap(int32_t keyword, const char* text, CChecked& value, int32_t typeCode) {
  // The marks are read before TakeOrCopy on the next line, which may take the node out of `value`.
  const uint32_t marks = value->Flags() & ~(exprmark::Variable | exprmark::TimeAsInteger | exprflag::TemporariesListed);
  auto call = KeywordCall(keyword, text, value.TakeOrCopy(), typeCode);
  call->SetFlags(marks);
  if (typeCode == type::Time) call->SetFlags(exprmark::TimeAsInteger);
  return call;
}

}  // namespace

// Checks the expression first, then converts it. The symbol it resolves to is handed on because a
// structure value is compared by its declaration. A caller that already holds a checked value uses
// ConvertChecked, which does not check it again.
CChecked CSemantic::ConvertTo(CNode* statement, int32_t targetType, bool scalar, CExpression* expression,
                              const CExpression* outer, const CDataSymbol* target) {
  CSymbol* resolved = nullptr;
  CChecked checked = CheckExpression(statement, expression, true, nullptr, &resolved);
  if (!checked) return {};
  return ConvertChecked(statement, targetType, scalar, std::move(checked), resolved, expression, outer, target);
}

// Gives back the value itself, a new literal, or a conversion call around the value; an empty
// result means it cannot be used. `written` and `outer` serve the messages only, while the
// decisions rest on `checked`, `resolved` and `target`.
CChecked CSemantic::ConvertChecked(CNode* statement, int32_t targetType, bool scalar, CChecked checked,
                                   CSymbol* resolved, const CExpression* written, const CExpression* outer,
                                   const CDataSymbol* target) {
  CChecked p = std::move(checked);
  if (!p) return {};
  const bool isArray = HasMark(p.Get(), exprmark::Array);
  // Array or scalar is settled before the types are looked at, so a wrong shape gives one error
  // and not a type error too. `scalar` false means that a whole array is wanted.
  if (!scalar && !isArray) {
    ReportExpected(statement, 2328, written, outer);
    return {};
  }
  if (scalar && isArray) {
    ReportExpected(statement, 2362, written, outer);
    return {};
  }
  const int32_t actual = TypeOf(p.Get());

  if (IsNumericTarget(targetType)) {
    if (!IsNumericType(p->TypeCode())) {
      // A Void value fails without a message here; other non-numeric types are reported.
      if (actual != type::Void) ReportTypeMismatch(statement, targetType, scalar, p.Get(), written, outer);
      return {};
    }
    // A constant is converted now, into a new literal of the target type, so no conversion call is
    // left for run time. The range is tested first: 3000000000 used as Integer is reported with
    // 2322 and goes no further.
    if (IsConstant(p.Get())) {
      const double v = LiteralNumber(p.Get());
      if (targetType == type::Float && !InFloatRange(v)) {
        ReportRange(statement, 2323, written, outer);
        return {};
      }
      if (targetType != type::Float && !InInt32(v)) {
        ReportRange(statement, 2322, written, outer);
        return {};
      }
      if (actual == targetType) return p;
      // Only a lost fraction is worth a report: 2.5 used as Integer gets one, 2.0 becomes 2
      // silently.
      if (targetType != type::Float && actual == type::Float && v != std::trunc(v)) {
        ReportPrecision(statement, written, targetType, true);
      }
      // For example 16777217 has 16777216 as its nearest float, a distance of 1, and is reported;
      // 16777216 itself is held exactly and passes.
      if (targetType == type::Float && actual != type::Float &&
          std::fabs(v - static_cast<double>(static_cast<float>(v))) > kSinglePrecisionStep) {
        ReportPrecision(statement, written, type::Float, true);
      }
      std::unique_ptr<CExpression> made = CreateNumericLiteral(statement, written, v, targetType);
      if (made == nullptr) return {};
      made->SetFlags(p->Flags());
      return CChecked(std::move(made));
    }
    // No conversion call is put around a whole array, so its element type must already equal the
    // target. ReportTypeMismatch returns false in just that case, and the array passes unchanged.
    if (!scalar) {
      if (ReportTypeMismatch(statement, targetType, false, p.Get(), written, outer)) return {};
      return p;
    }
    if (targetType == type::Integer && actual == type::Float) {
      ReportPrecision(statement, written, type::Integer, false);
      return CChecked(Wrap(kKeywordInt, "Int", p, type::Integer));
    }
    if (targetType == type::Float && actual != type::Float) {
      ReportPrecision(statement, written, type::Float, false);
      return CChecked(Wrap(kKeywordFloat, "Float", p, type::Float));
    }
    if (IsTimeTarget(targetType)) {
      if (actual == type::Float) {
        ReportPrecision(statement, written, type::Time, false);
        // Typed as Time although the call is Int: the fraction is dropped and Wrap adds the mark
        // for a Time read as an integer.
        return CChecked(Wrap(kKeywordInt, "Int", p, type::Time));
      }
      // An Integer used as Time needs no call, only the mark. The opposite case, a Time used as
      // Integer, meets no branch here and is returned as it is.
      if (actual != type::Time) p->SetFlags(exprmark::TimeAsInteger);
    }
    return p;
  }

  if (targetType == type::String) {
    if (actual == type::String) {
      const CLeaf* literal = AsConstant(p.Get());
      // Only a literal has a length known now. With a target of element size 4, "Hello" is
      // reported with 2338, yet the value is still returned and the check goes on. Parameters are
      // left out of this test.
      if (target != nullptr && target->Kind() != kind::Parameter && literal != nullptr &&
          static_cast<int64_t>(literal->Text().size()) > target->ElementSize()) {
        const std::string& text = literal->Text();
        Error(statement, 2338,
              "String literal '" + (text.size() > 8 ? text.substr(0, 8) + "..." : text) + "' too large to fit in '" +
                  target->Name() + "'");
      }
      return p;
    }
    // With the option off, a Character falls through to the error below. With it on, a character
    // literal of value 65 becomes the string literal "A", while a plain Character variable, a leaf
    // but no literal, still ends in the error.
    if (actual == type::Character && Engine().Option(opt::PromoteCharsToString) != 0) {
      const CLeaf* leaf = AsLeaf(p.Get());
      if (leaf != nullptr && leaf->TokenId() == tok::CharacterLiteral) {
        auto text = std::make_unique<CLeaf>(std::string(1, static_cast<char>(static_cast<int>(leaf->Value()))),
                                            tok::StringLiteral, type::String);
        text->SetFlags(p->Flags());
        return CChecked(std::move(text));
      }
      if (leaf == nullptr) {
        // A Chr(...) call is given String as its result type by a second Chr call around it, if
        // the option asks for that; other computed characters are returned with their type
        // unchanged.
        if (CalledKeyword(p.Get()) == kKeywordChr && Engine().Option(opt::ChrReturnsString) != 0) {
          return CChecked(Wrap(kKeywordChr, "Chr", p, type::String));
        }
        return p;
      }
    }
    if (actual == type::Void) return {};
    ReportExpected(statement, scalar ? 2337 : 2372, written, outer);
    return {};
  }

  if (targetType == type::Structure) {
    const CStructure* wanted = target != nullptr ? StructureOf(*target) : nullptr;
    if (HasMark(p.Get(), exprmark::StructureValue)) {
      // Without a target there is no structure to compare with, so any structure value will do.
      if (target == nullptr) return p;
      const CStructure* given = nullptr;
      // A function's structure is that of its return variable, so the comparison goes on with that
      // symbol.
      if (resolved != nullptr && resolved->Kind() == kind::Function) {
        resolved = static_cast<CModule*>(resolved)->ReturnVariable();
      }
      if (resolved != nullptr && IsDataDeclaration(resolved->Kind())) {
        given = StructureOf(static_cast<const CDataSymbol&>(*resolved));
      }
      // Structures are the same only if they are the same declaration; two with identical members
      // do not match. A value whose declaration was not found leaves `given` null and is reported
      // as a mismatch.
      if (wanted != nullptr && given == wanted) return p;
      std::string text = std::string("Expected ") + (scalar ? "variable" : "array") + " of type '" +
                         Printed(target->TypeExpression(), target) + "', found '" + Printed(written, statement) + "'";
      if (outer != nullptr) text += " in '" + Printed(outer, statement) + "'";
      Error(statement, 2381, std::move(text));
      return {};
    }
    // The target's own structure could not be found, so the value is refused without a message
    // from here.
    if (target != nullptr && wanted == nullptr) return {};
    ReportExpected(statement, 2382, written, outer);
    return {};
  }
  // Other target types, Character among them, have only had their shape tested at this point;
  // their type is not compared here.
  return p;
}

// Returns true only if it reported something. Equal types, and targets other than Integer, Float
// and Time, give false. The code differs for scalar and array: a String used as an Integer scalar
// is 2343, as an Integer array 2330.
bool CSemantic::ReportTypeMismatch(CNode* statement, int32_t targetType, bool scalar, const CExpression* checked,
                                   const CExpression* written, const CExpression* outer) {
  if (TypeOf(checked) == targetType) return false;
  int32_t code = 0;
  switch (targetType) {
    case type::Integer: code = scalar ? 2343 : 2330; break;
    case type::Float: code = scalar ? 2367 : 2329; break;
    case type::Time: code = scalar ? 2390 : 2391; break;
    default: return false;
  }
  ReportExpected(statement, code, written, outer);
  return true;
}

// The tests look at `checked`, the messages show `written`. A null or Void value fails silently,
// and a constant must also lie within the Float range, whatever its numeric type.
bool CSemantic::CheckNumeric(CNode* statement, const CExpression* written, const CExpression* checked,
                             const CExpression* outer) {
  if (checked == nullptr) return false;
  if (!IsNumericType(checked->TypeCode())) {
    if (checked->TypeCode() != type::Void) ReportExpected(statement, 2307, written, outer);
    return false;
  }
  if (HasMark(checked, exprmark::Array)) {
    ReportExpected(statement, 2362, written, outer);
    return false;
  }
  if (IsConstant(checked) && !InFloatRange(LiteralNumber(checked))) {
    ReportRange(statement, 2323, written, outer);
    return false;
  }
  return true;
}

bool CSemantic::CheckScalarOperand(CNode* statement, const CExpression* written, const CExpression* checked,
                                   const CExpression* operation) {
  // Either mark is enough to refuse the operand, so a single structure is turned away just as an
  // array is.
  if (!HasMark(checked, exprmark::Array | exprmark::StructureValue)) return true;
  ReportExpected(statement, 2362, written, operation);
  return false;
}

bool CSemantic::CheckConstant(CNode* statement, const CExpression* written, const CExpression* checked) {
  // A null `checked` passes too, so true alone does not promise a literal: a caller about to read
  // the value must know that the node exists.
  if (checked == nullptr || IsConstant(checked)) return true;
  ReportExpected(statement, 2310, written, nullptr);
  return false;
}

}  // namespace vm::compiler
