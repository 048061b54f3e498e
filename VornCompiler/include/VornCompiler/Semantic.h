#pragma once
// Semantic analysis: the phase between the parse and code generation. This part holds the value
// types' rules: which type an operator yields, how a value becomes a literal of a type (with its
// range checks) and the type of a folded result.
#include <cstdint>
#include <memory>
#include <string>

#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/Diagnostics.h"

namespace vm::compiler {

class CExpression;
class CNode;

// Marks the analysis sets on expression nodes (the parser's bits keep their values).
namespace exprmark {
inline constexpr uint32_t Variable = 0x1;
inline constexpr uint32_t NeedsTemporary = 0x2;
inline constexpr uint32_t Array = 0x4;
inline constexpr uint32_t ByReference = 0x8;
inline constexpr uint32_t TelegramWrite = 0x10;
inline constexpr uint32_t TelegramRead = 0x20;
inline constexpr uint32_t IsComparison = 0x40;
inline constexpr uint32_t TimeAsInteger = 0x80;
inline constexpr uint32_t SeveralAxesRead = 0x100;
inline constexpr uint32_t StatementCall = 0x200;
inline constexpr uint32_t OpenList = 0x400;
inline constexpr uint32_t StructureValue = 0x800;
inline constexpr uint32_t AssignmentTarget = 0x1000;
inline constexpr uint32_t ConstantIndex = 0x2000;
inline constexpr uint32_t Generated = 0x4000;
}  // namespace exprmark

// The largest single-precision value: the Float range.
inline constexpr double kFloatMaximum = 3.4028234663852886e38;

// 2322 "Integer '<sub-expression>' out of range", 2323 the same for "Float", 2324 "Character out
// of range", 2325 "Division by zero", 2365 "Result indeterminate"; the quoted sub-expression is left
// out when there is none, and " in '<expression>'" follows when there is an expression.
class CRangeDiagnostic : public diagnostics_detail::Cloneable<CRangeDiagnostic> {
 public:
  CRangeDiagnostic(int32_t code, std::string subExpression, std::string expression)
      : Cloneable(code), subExpression_(std::move(subExpression)), expression_(std::move(expression)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string subExpression_;
  std::string expression_;
};

class CSemantic : public CCompilerPhase {
 public:
  explicit CSemantic(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // The effective level of a warning option's value: the global warning level when the value is
  // 1, else the value itself. Below 1 the diagnostic is not made; 1 is a warning; 2 an error.
  int32_t WarningLevel(int32_t value) const;

  // The type an operator yields for its operands' types; 0 (Void) with the internal error 2100 for
  // a token that is no operator.
  int32_t OperatorResultType(CNode* statement, int32_t operatorToken, const CExpression* left,
                             const CExpression* right);
  // A literal of the type for the value, or null after the range error (2322, 2323, 2324) quoting
  // `expression`; null with the internal error 2100 for a type that has no literal.
  std::unique_ptr<CExpression> CreateNumericLiteral(CNode* statement, const CExpression* expression, double value,
                                                    int32_t typeCode);
  // Integer (1) when every operand is Integer and the value is a 32-bit integer, else Float (2).
  static int32_t FoldedType(double value, int32_t left);
  static int32_t FoldedType(double value, int32_t left, int32_t right);

  // The expression as the printer writes it, for messages; empty for null.
  std::string Printed(const CExpression* expression, const CNode* context) const;
};

}  // namespace vm::compiler
