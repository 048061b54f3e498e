#pragma once
// Readings of initialisers that the layout pass and the statement generator share.
#include "../semantic/SemanticSupport.h"

namespace vm::compiler::codegen_detail {

// A value, brace or array list of an initialiser, or null for anything else.
inline const COperation* InitialiserList(const CExpression* initialiser) {
  const COperation* list = semantic_detail::AsOperation(initialiser);
  if (list == nullptr) return nullptr;
  const int32_t id = list->OperatorId();
  return id == op::ValueList || id == op::BraceList || id == op::ArrayList ? list : nullptr;
}

// True when every value of the initialiser (through nested lists) is a literal.
inline bool IsConstantInitialiser(const CExpression* initialiser) {
  if (initialiser == nullptr) return true;
  if (const COperation* list = InitialiserList(initialiser)) {
    for (int32_t i = 0; i < list->OperandCount(); ++i) {
      const CExpression* value = list->Operand(i);
      if (semantic_detail::OperatorOf(value) == op::EmptyElement) continue;
      if (!IsConstantInitialiser(value)) return false;
    }
    return true;
  }
  return semantic_detail::IsConstant(initialiser);
}

}  // namespace vm::compiler::codegen_detail
