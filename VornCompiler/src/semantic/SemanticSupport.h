#pragma once
// Small readings of the tree the semantic checks share.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include <vector>

#include "VornCompiler/ProgramTree.h"
#include "VornCompiler/Semantic.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler::semantic_detail {

inline CLeaf* AsLeaf(CExpression* e) { return e != nullptr && e->IsLeaf() ? static_cast<CLeaf*>(e) : nullptr; }
inline const CLeaf* AsLeaf(const CExpression* e) {
  return e != nullptr && e->IsLeaf() ? static_cast<const CLeaf*>(e) : nullptr;
}
inline COperation* AsOperation(CExpression* e) {
  return e != nullptr && !e->IsLeaf() ? static_cast<COperation*>(e) : nullptr;
}
inline const COperation* AsOperation(const CExpression* e) {
  return e != nullptr && !e->IsLeaf() ? static_cast<const COperation*>(e) : nullptr;
}
inline int32_t OperatorOf(const CExpression* e) {
  const COperation* o = AsOperation(e);
  return o != nullptr ? o->OperatorId() : 0;
}

// The expression's type, Time for an Integer read with the time-as-integer mark.
inline int32_t TypeOf(const CExpression* e) {
  if (e == nullptr) return type::Void;
  if (e->TypeCode() == type::Integer && (e->Flags() & exprmark::TimeAsInteger) != 0) return type::Time;
  return e->TypeCode();
}

// A literal leaf: a constant of the folding rules.
inline const CLeaf* AsConstant(const CExpression* e) {
  const CLeaf* leaf = AsLeaf(e);
  return leaf != nullptr && leaf->IsLiteral() ? leaf : nullptr;
}
inline bool IsConstant(const CExpression* e) { return AsConstant(e) != nullptr; }
inline bool IsStringConstant(const CExpression* e) {
  const CLeaf* leaf = AsConstant(e);
  return leaf != nullptr && leaf->TokenId() == tok::StringLiteral;
}
// A numeric literal's value (a character literal's is its code).
inline double LiteralNumber(const CExpression* e) { return AsConstant(e)->Value(); }

inline bool InInt32(double value) { return value >= -2147483648.0 && value <= 2147483647.0; }
inline bool InFloatRange(double value) { return !std::isnan(value) && value >= -kFloatMaximum && value <= kFloatMaximum; }
// Half away from zero.
inline double RoundHalfAway(double value) { return value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5); }

inline bool IsComparison(int32_t id) { return id >= op::Equal && id <= op::GreaterEqual; }
inline bool HasMark(const CExpression* e, uint32_t mark) { return e != nullptr && (e->Flags() & mark) != 0; }
inline bool HasMark(const CNode* n, uint32_t mark) { return n != nullptr && (n->Flags() & mark) != 0; }
inline bool IsSystem(const CNode* n) { return HasMark(n, nodeflag::System); }

// A call of a keyword (Int, Float, Chr) with one argument, typed: the wrapping conversions.
inline std::unique_ptr<COperation> KeywordCall(int32_t keyword, const char* text, std::unique_ptr<CExpression> argument,
                                               int32_t typeCode) {
  auto call = std::make_unique<COperation>(op::CallOp, std::make_unique<CLeaf>(text, keyword),
                                           std::make_unique<COperation>(op::BracketList, std::move(argument)));
  call->SetTypeCode(typeCode);
  return call;
}

}  // namespace vm::compiler::semantic_detail

namespace vm::compiler::semantic_detail {

// The structure a data declaration's type names, or null.
inline CStructure* StructureOf(const CDataSymbol& declaration) {
  if (declaration.TypeCode() != type::Structure) return nullptr;
  CNode* named = declaration.TypeDeclaration();
  if (named == nullptr) {
    const CLeaf* typeName = AsLeaf(declaration.TypeExpression());
    if (typeName != nullptr && !typeName->Text().empty()) named = Lookup(&declaration, *typeName, true);
  }
  return named != nullptr && named->Kind() == kind::Structure ? static_cast<CStructure*>(named) : nullptr;
}

}  // namespace vm::compiler::semantic_detail

namespace vm::compiler::semantic_detail {

// The result of checking a node the check made itself: the result owns it (or a copy of the part
// of it that stands).
inline CChecked Adopt(std::unique_ptr<CExpression> made, CChecked result) {
  if (!result || result.IsNew()) return result;
  if (result.Get() == made.get()) return CChecked(std::move(made));
  return CChecked(result->Clone());
}

// The expression that contains this one and is contained by none.
inline CExpression* Outermost(CExpression* e) {
  while (e != nullptr && e->Parent() != nullptr) e = e->Parent();
  return e;
}

inline bool IsCallLike(int32_t id) { return id == op::CallOp || id == op::IndexOp || id == op::CallOrIndex; }

// The printable name of a node kind ("Subroutine", "Variable").
inline std::string KindText(int32_t k) {
  std::ostringstream out;
  KindName(out, k);
  return out.str();
}

}  // namespace vm::compiler::semantic_detail

namespace vm::compiler::semantic_detail {

// The temporaries a call, a For or a Select takes from its module, given back in reverse order
// however the check ends: a temporary kept would move every later one to another address, and
// sibling statements share what one of them gave back.
class CTemporaryLease {
 public:
  CTemporaryLease(CModule& module, const CCompiler& compiler) : module_(module), compiler_(compiler) {}
  CTemporaryLease(const CTemporaryLease&) = delete;
  CTemporaryLease& operator=(const CTemporaryLease&) = delete;
  ~CTemporaryLease() {
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) module_.ReleaseTemporary(*it);
  }
  CTemporary* Take(bool numeric) {
    taken_.push_back(numeric);
    return module_.GetTemporary(numeric, compiler_);
  }

 private:
  CModule& module_;
  const CCompiler& compiler_;
  std::vector<bool> taken_;
};

// A body sets the return value when one of its statements sets it on every path and no Exit
// leaves it towards the Function first.
inline bool BodySetsReturn(const CNodeList& body) {
  for (const CNode* n = body.Head(); n != nullptr; n = n->Next()) {
    if (HasMark(n, nodemark::SetsReturn) && !HasMark(n, nodemark::ExitsFunction)) return true;
  }
  return false;
}

inline bool InFunction(const CNode* n) {
  const CNode* module = n->EnclosingModule();
  return module != nullptr && module->Kind() == kind::Function;
}

// True when `ancestor` holds `n`, at any depth.
inline bool IsInside(const CNode* n, const CNode* ancestor) {
  for (const CNode* p = n != nullptr ? n->Parent() : nullptr; p != nullptr; p = p->Parent()) {
    if (p == ancestor) return true;
  }
  return false;
}

// The arguments of one built-in call: each checked, converted and put in place in its list.
class BuiltInArguments {
 public:
  BuiltInArguments(CSemantic& semantic, CNode* statement, COperation* call, COperation* list)
      : s_(semantic), statement_(statement), call_(call), list_(list) {}

  int32_t Count() const { return list_ != nullptr ? list_->OperandCount() : 0; }
  CExpression* At(int32_t index) const { return list_->Operand(index); }

  // The argument converted to the type; null after an error.
  CExpression* Convert(int32_t index, int32_t typeCode) {
    CExpression* written = list_->Operand(index);
    if (Missing(written)) return nullptr;
    CChecked converted = s_.ConvertTo(statement_, typeCode, true, written, call_, nullptr);
    if (!converted) return nullptr;
    PutInPlace(*list_, index, converted);
    return list_->Operand(index);
  }
  // The argument checked as a number; null after an error.
  CExpression* Numeric(int32_t index) {
    CExpression* written = list_->Operand(index);
    if (Missing(written)) return nullptr;
    CChecked checked = s_.CheckExpression(statement_, written, true, nullptr, nullptr);
    if (!checked || !s_.CheckNumeric(statement_, written, checked.Get(), call_)) return nullptr;
    PutInPlace(*list_, index, checked);
    return list_->Operand(index);
  }
  // False after 2313 for an empty place in the list.
  bool Present(int32_t index) { return !Missing(list_->Operand(index)); }
  // Appends an argument, making the list when the call has none.
  void Append(std::unique_ptr<CExpression> argument) {
    if (list_ == nullptr) {
      call_->AddOperand(std::make_unique<COperation>(op::BracketList));
      list_ = static_cast<COperation*>(call_->Operand(call_->OperandCount() - 1));
    }
    list_->AddOperand(std::move(argument));
  }
  // Puts the argument first, the others after it.
  void Prepend(std::unique_ptr<CExpression> argument) {
    const int32_t count = Count();
    Append(nullptr);
    std::unique_ptr<CExpression> carried = std::move(argument);
    for (int32_t i = 0; i < count; ++i) {
      std::unique_ptr<CExpression> next = list_->ReleaseOperand(i);
      list_->SetOperand(i, std::move(carried));
      carried = std::move(next);
    }
    list_->AddOperand(std::move(carried));
  }

 private:
  // An empty place in the list ("Mid(s, , 3)") is a bad parameter.
  bool Missing(const CExpression* written) {
    if (written != nullptr && OperatorOf(written) != op::EmptyElement) return false;
    s_.Error(statement_, 2313,
             "Bad parameter '" + s_.Printed(written, statement_) + "' in '" + s_.Printed(call_, statement_) + "'");
    return true;
  }

  CSemantic& s_;
  CNode* statement_;
  COperation* call_;
  COperation* list_;
};

// Keywords of the built-in functions and commands (token ids).
namespace keyword {
inline constexpr int32_t Pause = 42;
inline constexpr int32_t Float = 48;
inline constexpr int32_t Startup = 58;
inline constexpr int32_t Auto = 64;
inline constexpr int32_t Run = 65;
inline constexpr int32_t End = 66;
inline constexpr int32_t TaskSuspend = 67;
inline constexpr int32_t TaskStatus = 68;
inline constexpr int32_t TaskPriority = 69;
inline constexpr int32_t TaskQuantum = 70;
inline constexpr int32_t TaskResume = 71;
inline constexpr int32_t LastKey = 74;
inline constexpr int32_t InKey = 75;
inline constexpr int32_t ReadKey = 76;
inline constexpr int32_t Axes = 87;
inline constexpr int32_t Nop = 88;
inline constexpr int32_t Wait = 89;
inline constexpr int32_t Time = 90;
inline constexpr int32_t Bank = 91;
inline constexpr int32_t Bus = 92;
inline constexpr int32_t Terminal = 93;
inline constexpr int32_t IPend = 94;
inline constexpr int32_t Err = 115;
inline constexpr int32_t Erl = 116;
inline constexpr int32_t ErrAxis = 117;
inline constexpr int32_t Rnd = 118;
inline constexpr int32_t Sin = 119;
inline constexpr int32_t Cos = 120;
inline constexpr int32_t Tan = 121;
inline constexpr int32_t Asin = 122;
inline constexpr int32_t Acos = 123;
inline constexpr int32_t Atan = 124;
inline constexpr int32_t Sqrt = 125;
inline constexpr int32_t Log = 126;
inline constexpr int32_t Log10 = 127;
inline constexpr int32_t Exp = 128;
inline constexpr int32_t Frac = 129;
inline constexpr int32_t Round = 130;
inline constexpr int32_t Chr = 131;
inline constexpr int32_t Int = 132;
inline constexpr int32_t Abs = 133;
inline constexpr int32_t Sgn = 134;
inline constexpr int32_t Atan2 = 135;
inline constexpr int32_t Pow = 136;
inline constexpr int32_t DprEventCode = 137;
inline constexpr int32_t Left = 138;
inline constexpr int32_t Mid = 139;
inline constexpr int32_t Right = 140;
inline constexpr int32_t Len = 141;
inline constexpr int32_t Str = 142;
inline constexpr int32_t Val = 143;
inline constexpr int32_t InStr = 144;
inline constexpr int32_t ErrStr = 145;
inline constexpr int32_t Asc = 146;
inline constexpr int32_t LBound = 147;
inline constexpr int32_t UBound = 148;
inline constexpr int32_t Shift = 149;
inline constexpr int32_t Rotate = 150;
inline constexpr int32_t Troff = 219;
inline constexpr int32_t Tron = 220;
inline constexpr int32_t DInt = 221;
inline constexpr int32_t EInt = 222;
inline constexpr int32_t Echo = 227;
inline constexpr int32_t EventPriority = 228;
inline constexpr int32_t CvtFlt2Int = 229;
inline constexpr int32_t CvtInt2Flt = 230;
inline constexpr int32_t CvtFlt2Ieee = 231;
inline constexpr int32_t CvtIeee2Flt = 232;
inline constexpr int32_t IIf = 233;
}  // namespace keyword

}  // namespace vm::compiler::semantic_detail
