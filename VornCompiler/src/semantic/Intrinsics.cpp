// The built-in functions: argument counts and types, result types, and folding of calls whose
// arguments are constants (in double precision, angles in degrees).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// Degrees in a radian, computed once.
const double kDegreesPerRadian = 45.0 / std::atan(1.0);

// The value becomes decimal text in a leaf typed Integer, so a default argument made here looks
// like a literal written in the source.
std::unique_ptr<CLeaf> IntegerLiteral(int64_t value) {
  return std::make_unique<CLeaf>(std::to_string(value), tok::IntegerLiteral, type::Integer);
}

// The keyword a call node calls, or 0.
int32_t CalledKeyword(const CExpression* e) {
  // Operand 0 of a call holds the name called. A name whose token is Identifier belongs to no
  // keyword and gives 0, the same answer as a node that is no call.
  if (OperatorOf(e) != op::CallOp) return 0;
  const CLeaf* name = AsLeaf(AsOperation(e)->Operand(0));
  return name != nullptr && name->TokenId() != tok::Identifier ? name->TokenId() : 0;
}

// The 32-bit pattern shifted right by n (left by -n), zeros entering.
int32_t Shifted(int32_t value, int64_t n) {
  // The shift works on the unsigned pattern, so a negative value does not drag its sign bit down:
  // -1 shifted by 28 gives 15. A negative n shifts left, so 1 with -4 gives 16. C++ leaves a shift
  // by 32 or more undefined, which is why counts beyond 31 either way are answered with 0.
  const auto bits = static_cast<uint32_t>(value);
  if (n == 0) return value;
  if (n >= 1 && n <= 31) return static_cast<int32_t>(bits >> n);
  if (n >= -31 && n <= -1) return static_cast<int32_t>(bits << -n);
  return 0;
}

// The 32-bit pattern rotated right by n modulo 32 (left for a negative n).
int32_t Rotated(int32_t value, int64_t n) {
  const auto bits = static_cast<uint32_t>(value);
  // The remainder keeps the sign of n, and a left turn by k equals a right turn by 32 - k. For n =
  // -4, r is -4 and right is 28, so 1 becomes 16. A remainder of 0 must return early, or the
  // second shift below would be by 32, which is undefined.
  const int64_t r = n % 32;
  if (r == 0) return value;
  const auto right = static_cast<uint32_t>(r > 0 ? r : 32 + r);
  return static_cast<int32_t>((bits >> right) | (bits << (32 - right)));
}

}  // namespace

// Turns a legacy keyword into its current one and returns true when the warning is raised to an
// error. The leaf is rewritten in either case.
bool CSemantic::ReplaceLegacySynonym(CNode* statement, CLeaf* keyword) {
  // The order must follow the five token ids that start at LegacyInKey, because the id minus
  // LegacyInKey is the index. A new entry also needs the upper bound in the range test raised.
  static constexpr int32_t kCurrent[] = {keyword::InKey, keyword::ReadKey, keyword::Terminal, keyword::Time,
                                         keyword::Wait};
  const int32_t id = keyword->TokenId();
  if (id < tok::LegacyInKey || id > tok::LegacyInKey + 4) return false;
  // The message quotes the old spelling, so it has to be composed before SetText replaces it.
  const bool error = Warn(statement, opt::LegacyFeatureWarning, 2371,
                          "Consult help file on how to avoid using the legacy keyword '" + keyword->Text() + "'");
  const int32_t current = kCurrent[id - tok::LegacyInKey];
  keyword->SetTokenId(current);
  keyword->SetText(CLexer::TokenText(current, {}));
  return error;
}

// Entry for a call of a built-in, which sends it on by use: as the target of an assignment, as a
// statement without a value, or as a function. An empty result tells the caller that the check
// failed.
CChecked CSemantic::CheckIntrinsic(CNode* statement, COperation* call, CLeaf* keyword, COperation* arguments,
                                   bool valueWanted, CExpression* assigned) {
  // This must come first, since the switch in CheckBuiltInFunction knows the current token ids and
  // not the legacy ones.
  if (ReplaceLegacySynonym(statement, keyword)) return {};
  if (arguments != nullptr && !arguments->IsArgumentList()) arguments = nullptr;
  call->SetOperatorId(op::CallOp);
  // The assignment test precedes valueWanted, so a call that is assigned to goes to
  // CheckPseudoVariable whatever valueWanted says.
  if (assigned != nullptr) return CheckPseudoVariable(statement, call, keyword, arguments, assigned);
  if (!valueWanted) return CheckMisuse(statement, nullptr, call);
  return CheckBuiltInFunction(statement, call, keyword, arguments);
}

// Each case checks the count, converts the arguments and then either folds or sets the result
// type. The result is empty on failure, the call itself when it stays for run time, or a new node
// that is to replace it.
CChecked CSemantic::CheckBuiltInFunction(CNode* statement, COperation* call, CLeaf* keyword, COperation* arguments) {
  BuiltInArguments a(*this, statement, call, arguments);
  const int32_t n = a.Count();
  // Messages quote the call as written, before arguments are added or converted.
  const std::string callText = Printed(call, statement);
  // The empty result ends the check of this call, because without the right count there is no
  // argument to convert.
  const auto wrongCount = [&] {
    Error(statement, 2315, "Incorrect number of parameters in '" + callText + "'");
    return CChecked();
  };
  // Keeps the call in the tree and records its result type, which the enclosing expression needs
  // for its own checks.
  const auto typed = [&](int32_t typeCode) {
    call->SetTypeCode(typeCode);
    return CChecked(call);
  };
  // A folded number; a range error leaves the call unfolded.
  const auto fold = [&](double value, int32_t typeCode) {
    std::unique_ptr<CExpression> literal = CreateNumericLiteral(statement, call, value, typeCode);
    if (literal == nullptr) return typed(typeCode);
    return CChecked(std::move(literal));
  };
  const auto foldText = [](std::string text) {
    return CChecked(std::make_unique<CLeaf>(std::move(text), tok::StringLiteral, type::String));
  };
  // Reports the constant but still returns the typed call, so the enclosing expression can be
  // checked on with a known type. badParameter does the same and also quotes the argument.
  const auto outOfRange = [&](int32_t code, int32_t typeCode) {
    Report(std::make_unique<CRangeDiagnostic>(code, std::string(), callText), statement);
    return typed(typeCode);
  };
  const auto badParameter = [&](const CExpression* argument, int32_t typeCode) {
    Error(statement, 2313, "Bad parameter '" + Printed(argument, statement) + "' in '" + callText + "'");
    return typed(typeCode);
  };
  // The plain auto return type makes this a copy. The const references that receive it below
  // extend its life to the end of their scope.
  const auto text = [](const CExpression* e) { return AsConstant(e)->Text(); };

  switch (keyword->TokenId()) {
    case keyword::Float: {
      if (n != 1) return wrongCount();
      const CExpression* v = a.Numeric(0);
      if (v == nullptr) return {};
      // An argument that is Float already replaces the call. It is cloned because the result must
      // own its node while the original still sits in the argument list.
      if (v->TypeCode() == type::Float) return CChecked(v->Clone());
      if (IsConstant(v)) return fold(LiteralNumber(v), type::Float);
      return typed(type::Float);
    }
    case keyword::TaskStatus:
      if (n != 1) return wrongCount();
      // The argument names a task, so it is taken as written and not converted to a value type.
      if (!CheckTaskName(statement, a.At(0), call, false)) return {};
      return typed(type::Integer);
    case keyword::LastKey:
      if (n != 0) return wrongCount();
      return typed(type::Character);
    case keyword::InKey:
    case keyword::ReadKey:
      if (n > 1) return wrongCount();
      if (n == 0) {
        // ReadKey quotes the whole statement in the warning, InKey just the call.
        const std::string quoted = keyword->TokenId() == keyword::ReadKey ? PrintedStatement(statement) : callText;
        // Warn returns true at error level alone. With a mere warning, or none, the call goes on
        // and is typed without a terminal argument.
        if (Warn(statement, opt::OptionalParameterWarning, 2371, "Default terminal used in '" + quoted + "'")) return {};
      } else if (a.Convert(0, type::Integer) == nullptr) {
        return {};
      }
      return typed(type::Character);
    case keyword::Axes:
    case keyword::Time:
    case keyword::Bank:
    case keyword::Bus:
    case keyword::Terminal:
    case keyword::DprEventCode:
    case keyword::Err:
    case keyword::Erl:
    case keyword::ErrAxis:
      if (n != 0) return wrongCount();
      return typed(type::Integer);
    case keyword::IPend:
      if (n > 1) return wrongCount();
      if (n == 1) {
        if (a.Convert(0, type::Integer) == nullptr) return {};
      } else {
        if (Warn(statement, opt::OptionalParameterWarning, 2371,
                 "Default bank used in '" + callText + "'")) {
          return {};
        }
        // The missing bank is made explicit as a call of Bank. Its type is set by hand, as the new
        // node does not pass through this check itself.
        auto bank = std::make_unique<COperation>(op::CallOp, std::make_unique<CLeaf>("Bank", keyword::Bank));
        bank->SetTypeCode(type::Integer);
        a.Append(std::move(bank));
      }
      return typed(type::Integer);
    case keyword::Rnd:
      if (n != 0) return wrongCount();
      return typed(type::Float);
    case keyword::ErrStr:
      if (n != 0) return wrongCount();
      return typed(type::String);
    case keyword::Sin:
    case keyword::Cos:
    case keyword::Tan:
    case keyword::Asin:
    case keyword::Acos:
    case keyword::Atan:
    case keyword::Sqrt:
    case keyword::Log:
    case keyword::Log10:
    case keyword::Exp:
    case keyword::Frac: {
      if (n != 1) return wrongCount();
      // The argument is converted before the constant test, so an Integer constant is folded as a
      // Float.
      const CExpression* v = a.Convert(0, type::Float);
      if (v == nullptr) return {};
      if (!IsConstant(v)) return typed(type::Float);
      const double x = LiteralNumber(v);
      switch (keyword->TokenId()) {
        // The C++ functions work in radians, so the angle is divided first: 30 / 57.2958 is
        // 0.5236, whose sine is 0.5. The inverse functions multiply their result instead, which
        // makes Asin(0.5) 30.
        case keyword::Sin: return fold(std::sin(x / kDegreesPerRadian), type::Float);
        case keyword::Cos: return fold(std::cos(x / kDegreesPerRadian), type::Float);
        case keyword::Tan: return fold(std::tan(x / kDegreesPerRadian), type::Float);
        case keyword::Asin:
          // Outside -1 to 1 the arcsine has no real value. Both ends are allowed and give -90 and
          // 90.
          if (x < -1 || x > 1) return outOfRange(2323, type::Float);
          return fold(std::asin(x) * kDegreesPerRadian, type::Float);
        case keyword::Acos:
          if (x < -1 || x > 1) return outOfRange(2323, type::Float);
          return fold(std::acos(x) * kDegreesPerRadian, type::Float);
        case keyword::Atan: return fold(std::atan(x) * kDegreesPerRadian, type::Float);
        case keyword::Sqrt:
          if (x < 0) return outOfRange(2323, type::Float);
          return fold(std::sqrt(x), type::Float);
        case keyword::Log:
        case keyword::Log10:
          // Zero is refused here, though Sqrt accepts it, because the logarithm of 0 is not
          // finite.
          if (x <= 0) return outOfRange(2323, type::Float);
          return fold(keyword->TokenId() == keyword::Log ? std::log(x) : std::log10(x), type::Float);
        case keyword::Exp: return fold(std::exp(x), type::Float);
        // Frac is the one keyword of the outer case list left for the default. The result keeps
        // the sign: -2.75 - (-2) gives -0.75.
        default: return fold(x - std::trunc(x), type::Float);
      }
    }
    case keyword::Atan2:
    case keyword::Pow: {
      if (n != 2) return wrongCount();
      // Both arguments are converted before either is tested, so that errors in both can be
      // reported in one pass.
      const CExpression* first = a.Convert(0, type::Float);
      const CExpression* second = a.Convert(1, type::Float);
      if (first == nullptr || second == nullptr) return {};
      if (!IsConstant(first) || !IsConstant(second)) return typed(type::Float);
      const double x = LiteralNumber(first);
      const double y = LiteralNumber(second);
      if (keyword->TokenId() == keyword::Pow) return fold(std::pow(x, y), type::Float);
      // The angle of the point (0, 0) is undefined, yet std::atan2 returns a value for it, so the
      // pair has to be caught beforehand.
      if (x == 0 && y == 0) return outOfRange(2365, type::Float);
      // The first argument is the ordinate, as in C++: Atan2(1, 0) gives 90 and Atan2(0, 1) gives
      // 0.
      return fold(std::atan2(x, y) * kDegreesPerRadian, type::Float);
    }
    case keyword::Int:
    case keyword::Round: {
      if (n != 1) return wrongCount();
      const CExpression* v = a.Numeric(0);
      if (v == nullptr) return {};
      const int32_t t = v->TypeCode();
      const bool whole = t == type::Integer || t == type::Character || t == type::Boolean;
      // A whole-valued argument needs no rounding, so it replaces the call. Int around a Val call
      // that was not folded also drops the Int and retypes the Val call as Integer. A Val of a
      // constant has become a literal by then and takes the folding path below.
      if (whole || (keyword->TokenId() == keyword::Int && CalledKeyword(v) == keyword::Val)) {
        std::unique_ptr<CExpression> same = v->Clone();
        same->SetTypeCode(type::Integer);
        return CChecked(std::move(same));
      }
      if (IsConstant(v)) {
        const double x = LiteralNumber(v);
        // Int cuts toward zero, so -2.7 becomes -2 and not -3.
        return fold(keyword->TokenId() == keyword::Int ? std::trunc(x) : RoundHalfAway(x), type::Integer);
      }
      return typed(type::Integer);
    }
    case keyword::Abs:
    case keyword::Sgn: {
      if (n != 1) return wrongCount();
      const CExpression* v = a.Numeric(0);
      if (v == nullptr) return {};
      // Abs keeps the type of its argument, while Sgn yields Integer even for a Float.
      const int32_t t = keyword->TokenId() == keyword::Abs ? v->TypeCode() : type::Integer;
      if (!IsConstant(v)) return typed(t);
      const double x = LiteralNumber(v);
      if (keyword->TokenId() == keyword::Abs) return fold(std::fabs(x), t);
      return fold(x > 0 ? 1 : (x < 0 ? -1 : 0), t);
    }
    case keyword::Chr: {
      if (n != 1) return wrongCount();
      const CExpression* v = a.Convert(0, type::Integer);
      if (v == nullptr) return {};
      // The option decides between a one-character String and a Character, for folded calls and
      // for those left to run time.
      const int32_t t = Engine().Option(opt::ChrReturnsString) != 0 ? type::String : type::Character;
      if (!IsConstant(v)) return typed(t);
      const double code = LiteralNumber(v);
      // This test must precede the cast to unsigned char below, which is defined just for values
      // that fit a byte.
      if (code < 0 || code > 255) return outOfRange(2324, t);
      // The count-and-character constructor gives length 1 even for code 0, where building from a
      // C string would give an empty text.
      if (t == type::String) return foldText(std::string(1, static_cast<char>(static_cast<unsigned char>(code))));
      return fold(code, type::Character);
    }
    case keyword::Str: {
      if (n != 1) return wrongCount();
      const CExpression* v = a.Numeric(0);
      if (v == nullptr) return {};
      if (!IsConstant(v)) return typed(type::String);
      return foldText(FormatNumber(LiteralNumber(v)));
    }
    case keyword::Len:
    case keyword::Val:
    case keyword::Asc: {
      if (n != 1) return wrongCount();
      const CExpression* v = a.Convert(0, type::String);
      if (v == nullptr) return {};
      const int32_t t = keyword->TokenId() == keyword::Val ? type::Float : type::Integer;
      if (!IsConstant(v)) return typed(t);
      const std::string& s = text(v);
      // The length counts bytes of the stored text, so "abc" gives 3.
      if (keyword->TokenId() == keyword::Len) return fold(static_cast<double>(s.size()), t);
      if (keyword->TokenId() == keyword::Val) return fold(CLeaf::LiteralValue(s), t);
      // An empty text has no first character to give a code for.
      if (s.empty()) return badParameter(v, t);
      // Going through unsigned char keeps codes above 127 positive: the byte 0xE9 gives 233 and
      // not -23.
      return fold(static_cast<unsigned char>(s[0]), t);
    }
    case keyword::Left:
    case keyword::Right: {
      if (n != 2) return wrongCount();
      const CExpression* source = a.Convert(0, type::String);
      const CExpression* count = a.Convert(1, type::Integer);
      if (source == nullptr || count == nullptr) return {};
      if (!IsConstant(source) || !IsConstant(count)) return typed(type::String);
      const double wanted = LiteralNumber(count);
      // A negative count must be refused before the cast to size_t, which is undefined for
      // negative values.
      if (wanted < 0) return badParameter(count, type::String);
      const std::string& s = text(source);
      // The cap at the text length keeps s.size() - taken from wrapping below zero. Left("abc", 5)
      // gives "abc", and Right("abc", 2) starts at 3 - 2 = 1 and gives "bc".
      const size_t taken = std::min(s.size(), static_cast<size_t>(wanted));
      return foldText(keyword->TokenId() == keyword::Left ? s.substr(0, taken) : s.substr(s.size() - taken));
    }
    case keyword::Mid: {
      if (n != 2 && n != 3) return wrongCount();
      // A missing count becomes the largest 32-bit integer, in effect the rest of the text. It is
      // added before the conversions so that index 2 exists in both forms.
      if (n == 2) a.Append(IntegerLiteral(2147483647));
      const CExpression* source = a.Convert(0, type::String);
      const CExpression* start = a.Convert(1, type::Integer);
      const CExpression* count = a.Convert(2, type::Integer);
      if (source == nullptr || start == nullptr || count == nullptr) return {};
      if (!IsConstant(source) || !IsConstant(start) || !IsConstant(count)) return typed(type::String);
      const double from = LiteralNumber(start);
      const double length = LiteralNumber(count);
      // Positions count from 1, so a start of 0 is an error and not the beginning.
      if (from < 1) return badParameter(start, type::String);
      if (length < 0) return badParameter(count, type::String);
      const std::string& s = text(source);
      // A start beyond the end gives the empty String.
      const auto offset = static_cast<size_t>(from - 1);
      // Mid("abcdef", 3, 2) has offset 2 and gives "cd". The test on offset is needed because
      // substr throws when the position lies past the end; a length that is too large is simply
      // cut.
      return foldText(offset >= s.size() ? std::string() : s.substr(offset, static_cast<size_t>(length)));
    }
    case keyword::InStr: {
      if (n != 2 && n != 3) return wrongCount();
      // The optional start comes first in the list, so a missing one is put in front. Source and
      // search text then stand at 1 and 2 in both forms.
      if (n == 2) a.Prepend(IntegerLiteral(1));
      const CExpression* start = a.Convert(0, type::Integer);
      const CExpression* source = a.Convert(1, type::String);
      const CExpression* find = a.Convert(2, type::String);
      if (start == nullptr || source == nullptr || find == nullptr) return {};
      if (!IsConstant(start) || !IsConstant(source) || !IsConstant(find)) return typed(type::Integer);
      const std::string& s = text(source);
      const std::string& f = text(find);
      // The order of these two tests matters: an empty source gives 0 even when the search text is
      // empty too. An empty search text in a filled source gives 1, whatever the start.
      if (s.empty()) return fold(0, type::Integer);
      if (f.empty()) return fold(1, type::Integer);
      // A start below 1 is treated as 1 without a report, unlike the start of Mid.
      const double from = std::max(1.0, LiteralNumber(start));
      if (from > static_cast<double>(s.size())) return fold(0, type::Integer);
      const size_t at = s.find(f, static_cast<size_t>(from - 1));
      // The result counts from 1, with 0 for not found. InStr("hello", "l") finds index 2 and
      // gives 3; with a start of 4 the search begins at index 3 and gives 4.
      return fold(at == std::string::npos ? 0.0 : static_cast<double>(at + 1), type::Integer);
    }
    case keyword::LBound:
    case keyword::UBound: {
      if (n != 1 && n != 2) return wrongCount();
      CExpression* array = a.At(0);
      // The array is passed as a whole and not read for a value, so the mark is set before
      // CheckExpression sees the node.
      array->SetFlags(exprmark::ByReference);
      CSymbol* declaration = nullptr;
      const CLeaf* name = AsLeaf(array);
      if (name != nullptr && name->TokenId() == tok::Identifier) {
        // The check is run for the declaration it finds; the checked node itself is not used. An
        // argument that is no plain identifier leaves the declaration null and is reported as not
        // an array.
        CChecked checked = CheckExpression(statement, array, true, nullptr, &declaration);
        if (!checked) return {};
      }
      const bool isArray = declaration != nullptr &&
                           (declaration->Kind() == kind::Variable || declaration->Kind() == kind::Parameter) &&
                           static_cast<CDataSymbol*>(declaration)->IsArray();
      if (!isArray) {
        ReportExpected(statement, 2328, array, call);
        return {};
      }
      // Without a dimension the first one is meant.
      if (n == 1) a.Append(IntegerLiteral(1));
      const CExpression* dimension = a.Convert(1, type::Integer);
      if (dimension == nullptr) return {};
      const auto* data = static_cast<CDataSymbol*>(declaration);
      // An array parameter is accepted, but its bounds are left to run time, as is a dimension
      // that is not constant.
      if (declaration->Kind() != kind::Variable || !IsConstant(dimension)) return typed(type::Integer);
      const double d = LiteralNumber(dimension);
      if (d < 1 || d > data->DimensionCount()) return badParameter(dimension, type::Integer);
      // Dimensions count from 1 in the language and from 0 in the symbol, so LBound(a, 2) reads
      // Dimension(1).
      const CRange& range = data->Dimension(static_cast<int32_t>(d) - 1);
      const CExpression* bound = keyword->TokenId() == keyword::LBound ? range.Lower() : range.Upper();
      // A bound that is no numeric constant cannot be folded, so the call stays.
      if (!IsConstant(bound) || IsStringConstant(bound)) return typed(type::Integer);
      return fold(LiteralNumber(bound), type::Integer);
    }
    case keyword::Shift:
    case keyword::Rotate: {
      if (n != 2) return wrongCount();
      const CExpression* value = a.Convert(0, type::Integer);
      const CExpression* count = a.Convert(1, type::Integer);
      if (value == nullptr || count == nullptr) return {};
      if (!IsConstant(value) || !IsConstant(count)) return typed(type::Integer);
      const auto v = static_cast<int32_t>(LiteralNumber(value));
      const auto by = static_cast<int64_t>(LiteralNumber(count));
      // A positive count moves right: Shift(16, 2) gives 4 and Shift(16, -2) gives 64.
      return fold(keyword->TokenId() == keyword::Shift ? Shifted(v, by) : Rotated(v, by), type::Integer);
    }
    case keyword::Echo:
      if (n != 1) return wrongCount();
      if (a.Convert(0, type::Integer) == nullptr) return {};
      return typed(type::Integer);
    case keyword::CvtFlt2Int:
    case keyword::CvtFlt2Ieee:
    case keyword::CvtInt2Flt:
    case keyword::CvtIeee2Flt: {
      if (n != 1) return wrongCount();
      const int32_t id = keyword->TokenId();
      // The direction fixes both types: from Float the argument is Float and the result Integer,
      // otherwise the reverse.
      const bool fromFloat = id == keyword::CvtFlt2Int || id == keyword::CvtFlt2Ieee;
      if (a.Convert(0, fromFloat ? type::Float : type::Integer) == nullptr) return {};
      // A controller that already keeps IEEE single precision needs only the plain conversion.
      if ((id == keyword::CvtFlt2Ieee || id == keyword::CvtIeee2Flt) &&
          Engine().Option(opt::TransformTelegram) != 0 && Engine().DataTransform().FloatCode() == 0) {
        // The plain keyword of the same direction has the same argument and result types, so the
        // conversion done above stays valid. Token and text are changed together, so that the
        // printed call agrees with its id.
        const int32_t plain = fromFloat ? keyword::CvtFlt2Int : keyword::CvtInt2Flt;
        keyword->SetTokenId(plain);
        keyword->SetText(CLexer::TokenText(plain, {}));
      }
      return typed(fromFloat ? type::Integer : type::Float);
    }
    // IIf gets the raw argument list, as its arguments are checked by CheckIIf and not by the
    // conversions used here.
    case keyword::IIf: return CheckIIf(statement, call, arguments, nullptr);
    // A keyword without a case above has no use as a function and is handled as misuse.
    default: return CheckMisuse(statement, nullptr, call);
  }
}

}  // namespace vm::compiler
