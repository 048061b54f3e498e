// The message composers every semantic check shares, and the severity rule of warnings.
#include "PrintedText.h"
#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using semantic_detail::PrintedText;

namespace {

// What an "Expected" error of a code expects.
const char* ExpectedWhat(int32_t code) {
  // A code without an entry gives an empty text, so a new "Expected" error needs its line here to
  // make a complete message.
  switch (code) {
    case 2307: return "<value>";
    case 2309: return "<variable>";
    case 2310: return "<constant>";
    case 2321: return "<task name>";
    case 2328: return "<array>";
    case 2329: return "<float array>";
    case 2330: return "<integer array>";
    case 2336: return "<static module>";
    case 2337: return "<string>";
    case 2343: return "<integer>";
    case 2362: return "<scalar>";
    case 2363: return "<1D array>";
    case 2364: return "<array or null>";
    case 2367: return "<float>";
    case 2372: return "<string array>";
    case 2382: return "<structure>";
    case 2383: return "<member>";
    case 2385: return "<redirect>";
    case 2386: return "<redirect/VML API>";
    case 2389: return "<type-name>";
    case 2390: return "<time>";
    case 2391: return "<time array>";
    case 2393: return "'{'";
    case 2397: return "<variable/VML API>";
    case 2400: return "<indexing>";
    case 2407: return "<simple type>";
    default: return "";
  }
}

}  // namespace

// Gives the caller a node of its own in either case: a newly made node is moved out, while one
// that still belongs to the tree is cloned. Null comes back when there is neither.
std::unique_ptr<CExpression> CChecked::TakeOrCopy() {
  if (made_ != nullptr) return std::move(made_);
  return node_ != nullptr ? node_->Clone() : nullptr;
}

// A result that is not new leaves the operand untouched, since there is no node to hand over.
void PutInPlace(COperation& parent, int32_t index, CChecked& result) {
  if (result.IsNew()) parent.SetOperand(index, result.TakeNew());
}

// An option value of 1 defers to the global warning level; any other value stands by itself. With
// a global level of 0, a 1 becomes 0 and the warning is silent, while a 2 remains 2.
int32_t CSemantic::WarningLevel(int32_t value) const {
  return value == 1 && compiler_ != nullptr ? compiler_->Option(opt::GlobalWarningLevel) : value;
}

// The context goes to the expression's Print along with the compiler. Without an expression or a
// compiler the text is empty, which the composers below treat as no outer expression.
std::string CSemantic::Printed(const CExpression* expression, const CNode* context) const {
  if (expression == nullptr || compiler_ == nullptr) return {};
  return PrintedText([&](std::ostream& out) { expression->Print(out, *compiler_, context); });
}

std::string CSemantic::PrintedStatement(const CNode* statement) const {
  if (statement == nullptr || compiler_ == nullptr) return {};
  return PrintedText([&](std::ostream& out) { statement->Print(out, *compiler_, false); });
}

// Tells whether a statement is still below its error limit, so that callers can skip the printing
// of a message. With a limit of 3, a count of 2 passes and a count of 3 does not. A null statement
// has no count and passes whenever there is a compiler.
bool CSemantic::TakesReports(const CNode* statement) const {
  return compiler_ != nullptr &&
         (statement == nullptr || statement->GetErrorCount() < compiler_->Option(opt::ErrorsPerStatement));
}

void CSemantic::Error(CNode* statement, int32_t code, std::string text) {
  Report(std::make_unique<CGeneral>(code, std::move(text)), statement);
}

// Below level 1 nothing is reported, at 1 a warning, from 2 on an error. The return value is true
// for the error alone, and checks such as CheckBuiltInFunction use it to give up on the call.
bool CSemantic::Warn(CNode* statement, int32_t optionId, int32_t code, std::string text) {
  const int32_t level = WarningLevel(Engine().Option(optionId));
  if (level < 1) return false;
  Report(std::make_unique<CGeneral>(code, std::move(text), level >= 2), statement);
  return level >= 2;
}

void CSemantic::ReportExpectedText(CNode* statement, int32_t code, const std::string& found,
                                   const std::string& outer) {
  // Code 2328 with found "x" and outer "UBound(x)" gives: Expected <array> found 'x' in
  // 'UBound(x)'. Code 2400 says "after", because the indexing is missing behind the quoted text.
  std::string text = std::string("Expected ") + ExpectedWhat(code) + (code == 2400 ? " after '" : " found '") + found +
                     "'";
  // An outer text equal to the found one would just repeat it, so it is left out.
  if (!outer.empty() && outer != found) text += " in '" + outer + "'";
  Error(statement, code, std::move(text));
}

void CSemantic::ReportExpected(CNode* statement, int32_t code, const CExpression* found, const CExpression* outer) {
  // The limit is tested first because both expressions are printed before ReportExpectedText is
  // entered.
  if (!TakesReports(statement)) return;
  ReportExpectedText(statement, code, Printed(found, statement), Printed(outer, statement));
}

void CSemantic::ReportNotFound(CNode* statement, const std::string& name, const std::string& outer) {
  std::string text = "Identifier '" + name + "' not found";
  // CheckJump passes the label name as both texts, which suppresses the "in" part for a bare name.
  if (!outer.empty() && !SameName(outer, name)) text += " in '" + outer + "'";
  Error(statement, 2304, std::move(text));
}

void CSemantic::ReportNotFound(CNode* statement, const std::string& name, const CExpression* outer) {
  if (TakesReports(statement)) ReportNotFound(statement, name, Printed(outer, statement));
}

// The diagnostic receives both the offending part and the whole expression as printed text, so it
// does not depend on the nodes afterwards.
void CSemantic::ReportRange(CNode* statement, int32_t code, const CExpression* sub, const CExpression* expression) {
  if (!TakesReports(statement)) return;
  Report(std::make_unique<CRangeDiagnostic>(code, Printed(sub, statement), Printed(expression, statement)), statement);
}

void CSemantic::ReportPrecision(CNode* statement, const CExpression* expression, int32_t targetType, bool will) {
  // A node marked Generated was not written by the user, so a warning that quotes it would make no
  // sense in the source.
  if (semantic_detail::HasMark(expression, exprmark::Generated)) return;
  if (WarningLevel(Engine().Option(opt::PrecisionLossWarning)) < 1) return;  // nothing to print for
  if (!TakesReports(statement)) return;
  std::string text = "Implicit cast of '" + Printed(expression, statement) + "' to ";
  text += PrintedText([&](std::ostream& out) { WriteType(out, targetType); });
  // The caller decides the wording: "will" for a loss that is certain, "may" for one that depends
  // on the value.
  text += will ? " will lose precision" : " may lose precision";
  // Warn looks up the level again, as it also has to choose between warning and error; the test
  // above just saves the printing.
  Warn(statement, opt::PrecisionLossWarning, 2339, std::move(text));
}

void CSemantic::ReportIncompatible(CNode* statement, int32_t operatorToken, const CExpression* expression) {
  if (!TakesReports(statement)) return;
  std::ostringstream text;
  text << "Incompatible operands used with operator '";
  // The operator is written from its token into the same stream, between the quotes opened before
  // and closed after it.
  OperatorName(text, operatorToken);
  text << "' in expression '" << Printed(expression, statement) << "'";
  Error(statement, 2354, text.str());
}

}  // namespace vm::compiler
