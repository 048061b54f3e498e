#pragma once
// Small readings of the tree the semantic checks share.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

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
