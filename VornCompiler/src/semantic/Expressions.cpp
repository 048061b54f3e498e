// The check every expression passes through: leaves (names, literals, keywords, legacy I/O
// words), operators, calls and indexing.
#include <string>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

constexpr int32_t kIsKeyword = 27;
// Indexed by the token's distance from LegacyAnalogueInput, so the order here has to follow the
// tokens up to LegacyDigitalOutput.
constexpr const char* kLegacyIoCommands[] = {"adc", "inx", "outx"};

int32_t LiteralType(int32_t token) {
  switch (token) {
    case tok::IntegerLiteral: return type::Integer;
    case tok::FloatLiteral: return type::Float;
    case tok::StringLiteral: return type::String;
    default: return type::Character;
  }
}

// Words of storage an element takes: a String element its characters in words plus one.
int32_t ElementWords(const CDataSymbol& declaration) {
  const int32_t size = declaration.ElementSize();
  if (!declaration.IsString()) return size;
  // Four characters go into a word and a part-filled word counts whole: 10 characters take 2 + 1 +
  // 1 = 4 words, 8 take 2 + 0 + 1 = 3.
  return size / 4 + (size % 4 != 0 ? 1 : 0) + 1;
}

}  // namespace

void CSemantic::TypeAsDeclared(CExpression& expression, const CDataSymbol& declaration) {
  expression.SetTypeCode(declaration.TypeCode());
  expression.SetFlags(declaration.IsArray() ? exprmark::Array : exprmark::Variable);
  if (declaration.TypeCode() == type::Structure) expression.SetFlags(exprmark::StructureValue);
}

// Returns a copy, as the user of the constant puts the value in its own tree while the constant
// keeps its initialiser. The first element of a value list stands for the constant. Without an
// initialiser the result is null, and CheckIdentifier then leaves the name in place.
std::unique_ptr<CExpression> CSemantic::ConstantValue(const CDataSymbol& constant) const {
  const CExpression* initialiser = constant.Initialiser();
  if (initialiser == nullptr) return nullptr;
  const COperation* list = AsOperation(initialiser);
  if (list != nullptr && list->IsValueList()) initialiser = list->Operand(0);
  return initialiser != nullptr ? initialiser->Clone() : nullptr;
}

// A predefined command wins over an event of the same name: it is looked up in the predefined task
// directly and replaces the event if it is a VmlApi. A symbol of another kind is returned as the
// scope search found it.
CSymbol* CSemantic::LookUpName(const CNode* statement, const CLeaf& name) {
  CSymbol* found = LookUp(statement, name, true);
  if (found != nullptr && found->Kind() == kind::Event) {
    CSymbol* command = Engine().Program().PredefinedTask()->Find(name.Text());
    if (command != nullptr && command->Kind() == kind::VmlApi) found = command;
  }
  return found;
}

// Returns the expression itself, a new one to replace it, or an empty result when the check
// failed. The caller has to put a new one into its tree, as CheckOperation does with PutInPlace. A
// null expression gives an empty result without a message.
CChecked CSemantic::CheckExpression(CNode* statement, CExpression* expression, bool valueWanted,
                                    CExpression* assigned, CSymbol** resolved) {
  CSymbol* declaration = nullptr;
  if (resolved != nullptr) *resolved = nullptr;
  if (expression == nullptr) return {};
  CChecked result = expression->IsLeaf()
                        ? CheckLeaf(statement, static_cast<CLeaf*>(expression), valueWanted, assigned, &declaration)
                        : CheckOperation(statement, static_cast<COperation*>(expression), valueWanted, assigned,
                                         &declaration);
  if (resolved != nullptr) *resolved = declaration;
  if (!result) return result;
  // A replacement, such as a constant's value or a call built from a bare name, takes over the
  // marks of the expression it stands for.
  if (result.Get() != expression) result->SetFlags(expression->Flags());
  // A Time read as a value becomes an Integer, with a mark that records the change. Arrays and
  // expressions marked by reference keep the type Time.
  if (valueWanted && result->TypeCode() == type::Time &&
      !HasMark(result.Get(), exprmark::Array | exprmark::ByReference)) {
    result->SetTypeCode(type::Integer);
    result->SetFlags(exprmark::TimeAsInteger);
  }
  // Measured on the result, so a string copied from a constant or joined from shorter literals is
  // held to the limit too.
  const CLeaf* text = AsConstant(result.Get());
  if (text != nullptr && text->TokenId() == tok::StringLiteral &&
      text->Text().size() > static_cast<size_t>(kStringLiteralLimit)) {
    Error(statement, 2338, "String literal contains more than " + std::to_string(kStringLiteralLimit) + " characters");
    return {};
  }
  return result;
}

CChecked CSemantic::CheckLeaf(CNode* statement, CLeaf* leaf, bool valueWanted, CExpression* assigned,
                              CSymbol** resolved) {
  const int32_t token = leaf->TokenId();
  if (token == kIsKeyword) {
    const CNode* select = statement != nullptr && statement->Kind() == kind::Case ? statement->Parent() : nullptr;
    const CExpression* selector =
        select != nullptr && select->Kind() == kind::Select ? static_cast<const CSelect*>(select)->Condition() : nullptr;
    if (selector == nullptr) {
      Error(statement, 2376, "'Is' operator used outside a Case block");
      return {};
    }
    leaf->SetTypeCode(selector->TypeCode());
    Outermost(leaf)->SetFlags(exprmark::IsComparison);
    return CChecked(leaf);
  }
  if (token == tok::Identifier) return CheckIdentifier(statement, leaf, valueWanted, assigned, resolved);
  if (leaf->IsLiteral()) {
    if (leaf->TypeCode() == type::Void) leaf->SetTypeCode(LiteralType(token));
    return CChecked(leaf);
  }
  if (token >= tok::LegacyAnalogueInput && token <= tok::LegacyDigitalOutput) {
    return CheckLegacyIo(statement, leaf, valueWanted, assigned, resolved);
  }
  // A keyword written without parentheses (Err, Time): a call of the built-in without arguments.
  auto call = std::make_unique<COperation>(op::CallOp, leaf->Clone());
  auto* keyword = static_cast<CLeaf*>(call->Operand(0));
  // Taken before the move: the arguments of Adopt may be evaluated in either order, so call.get()
  // among them could already give null.
  COperation* raw = call.get();
  return Adopt(std::move(call), CheckIntrinsic(statement, raw, keyword, nullptr, valueWanted, assigned));
}

// Settles what a bare name stands for. A command or a function without parameters becomes a call,
// a constant is replaced by a copy of its value, and other data keeps its leaf with the declared
// type. The found symbol goes to *resolved before its kind is tested, so it can be set although
// the result is empty; the pointer itself must not be null.
CChecked CSemantic::CheckIdentifier(CNode* statement, CLeaf* leaf, bool valueWanted, CExpression* assigned,
                                    CSymbol** resolved) {
  CSymbol* found = LookUpName(statement, *leaf);
  if (found == nullptr) {
    // The statement is found from the leaf up: only for a message that is kept.
    if (TakesReports(statement)) ReportNotFound(statement, leaf->Text(), Outermost(leaf));
    return {};
  }
  *resolved = found;
  found->AddFlags(nodemark::Used);
  const int32_t k = found->Kind();
  if (k == kind::VmlApi) {
    auto call = std::make_unique<COperation>(op::CallOp, leaf->Clone());
    COperation* raw = call.get();
    return Adopt(std::move(call),
                 CheckApiCall(statement, raw, static_cast<CVmlApi*>(found), assigned, valueWanted));
  }
  if (k == kind::Function) {
    auto* function = static_cast<CModule*>(found);
    if (function->ParameterCount() > 0) {
      Error(statement, 2315, "Incorrect number of parameters in '" + leaf->Text() + "'");
      return {};
    }
    auto call = std::make_unique<COperation>(op::CallOp, leaf->Clone(), std::make_unique<COperation>(op::BracketList));
    const CDataSymbol* result = function->ReturnVariable();
    // A function without a return variable, or with one of type Void, counts as Float, the type
    // CheckDeclaration gives to data declared without one.
    call->SetTypeCode(result != nullptr && result->TypeCode() != type::Void ? result->TypeCode() : type::Float);
    return CChecked(std::move(call));
  }
  if (!IsDataDeclaration(k)) {
    if (TakesReports(statement)) ReportExpected(statement, 2309, leaf, Outermost(leaf));
    return {};
  }
  const auto* data = static_cast<const CDataSymbol*>(found);
  if (k == kind::Constant) {
    if (!valueWanted) {
      if (TakesReports(statement)) ReportExpected(statement, 2309, leaf, Outermost(leaf));
      leaf->SetFlags(exprmark::Variable);
      return {};
    }
    // A constant met while its own value is being checked has none yet: it is defined by itself.
    if (HasMark(data, nodemark::InProgress)) {
      Error(statement, 2392, "Declaration '" + data->Name() + "' references itself");
      return {};
    }
    // CheckConstantDeclaration sets this mark only when an error has been reported, so the use
    // fails without a further message.
    if (HasMark(data, nodemark::ValueLost)) return {};
    std::unique_ptr<CExpression> value = ConstantValue(*data);
    if (value == nullptr) {
      leaf->SetTypeCode(data->TypeCode());
      return CChecked(leaf);
    }
    return CChecked(std::move(value));
  }
  TypeAsDeclared(*leaf, *data);
  return CChecked(leaf);
}

CChecked CSemantic::CheckLegacyIo(CNode* statement, CLeaf* leaf, bool valueWanted, CExpression* assigned,
                                  CSymbol** resolved) {
  const int32_t token = leaf->TokenId();
  const char* name = kLegacyIoCommands[token - tok::LegacyAnalogueInput];
  CSymbol* command = LookUp(statement, name, true);
  if (command == nullptr || command->Kind() != kind::VmlApi) {
    // The controller's symbol table does not declare the command the word stands for.
    ReportNotFound(statement, name, leaf->Text());
    return {};
  }
  *resolved = command;
  command->AddFlags(nodemark::Used);
  const std::string& text = leaf->Text();
  const std::string::size_type digit = text.find_first_of("0123456789");
  // The argument is the word's text from its first digit on: a word that ends in 12, with no digit
  // before it, gives 12, and a word without digits gives 0.
  auto argument = std::make_unique<CLeaf>(digit == std::string::npos ? "0" : text.substr(digit), tok::IntegerLiteral,
                                          type::Integer);
  auto call = std::make_unique<COperation>(op::CallOp, std::make_unique<CLeaf>(command->Name(), tok::Identifier),
                                           std::make_unique<COperation>(op::BracketList, std::move(argument)));
  call->SetTypeCode(token == tok::LegacyAnalogueInput ? type::Float : type::Integer);
  // Copied here because CheckApiCall already works on the new call, while CheckExpression passes
  // the marks on only after that check returns.
  call->SetFlags(leaf->Flags());
  Warn(statement, opt::LegacyFeatureWarning, 2371,
       "Consult help file on how to avoid using the legacy keyword '" + text + "'");
  COperation* raw = call.get();
  return Adopt(std::move(call),
               CheckApiCall(statement, raw, static_cast<CVmlApi*>(command), assigned, valueWanted));
}

// Member access, calls, indexing and the list operators have their own cases. What remains takes
// one or two scalar operands: they are checked and replaced in the node first, then FoldOperation
// works out the result.
CChecked CSemantic::CheckOperation(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                                   CSymbol** resolved) {
  switch (node->OperatorId()) {
    case op::Member: {
      bool applies = false;
      // The flag tells two empty results apart: a dotted command that failed ends the check here,
      // while a node that is not one goes on to CheckMember.
      CChecked dotted = CheckDottedApi(statement, node, valueWanted, assigned, resolved, applies);
      if (applies) return dotted;
      return CheckMember(statement, node, valueWanted, resolved);
    }
    case op::Qualify: return CheckScopeOperator(statement, node, valueWanted, resolved);
    case op::Arrow: return CheckRedirection(statement, node, valueWanted, assigned, resolved);
    case op::CallOp:
    case op::IndexOp:
    case op::CallOrIndex: return CheckCallOrIndex(statement, node, valueWanted, assigned, resolved);
    case op::IndexList: {
      const CExpression* call = node->Parent();
      while (call != nullptr && !IsCallLike(OperatorOf(call))) call = call->Parent();
      Error(statement, 2313,
            "Bad parameter '" + Printed(node, statement) + "' in '" +
                (call != nullptr ? Printed(call, statement) : PrintedStatement(statement)) + "'");
      return {};
    }
    case op::EmptyElement: return CChecked(node);
    case op::BraceList:
      Error(statement, 2394, "Unexpected '{' in '" + PrintedStatement(statement) + "'");
      return {};
    default: break;
  }
  if (!valueWanted) {
    ReportExpected(statement, 2397, node, nullptr);
    return {};
  }
  if (CChecked joined; JoinStringLiterals(statement, node, joined)) return joined;
  bool failed = false;
  const int32_t count = node->OperandCount();
  for (int32_t i = 0; i < count && i < 2; ++i) {
    // A failed operand does not end the loop, so errors in both operands are reported in one pass.
    CChecked operand = CheckExpression(statement, node->Operand(i), true, nullptr, nullptr);
    if (!operand) {
      failed = true;
      continue;
    }
    PutInPlace(*node, i, operand);
  }
  if (failed) return {};
  // A separate loop, because it reads the operands back from the node: the scalar test sees what
  // PutInPlace left there, not the expressions as written.
  for (int32_t i = 0; i < count && i < 2; ++i) {
    if (!CheckScalarOperand(statement, node->Operand(i), node->Operand(i), node)) failed = true;
  }
  if (failed) return {};
  return FoldOperation(statement, node, node->OperatorId(), node->Operand(0), count > 1 ? node->Operand(1) : nullptr);
}

// Finds the declaration behind the first operand, then lets its kind decide between a call and
// indexing. An identifier is looked up here and not passed to CheckExpression, which would take a
// function's name as a complete call and report its parameters as missing.
CChecked CSemantic::CheckCallOrIndex(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                                     CSymbol** resolved) {
  CExpression* name = node->Operand(0);
  CSymbol* declaration = nullptr;
  CLeaf* leaf = AsLeaf(name);
  if (leaf != nullptr && leaf->TokenId() == tok::Identifier) {
    declaration = LookUpName(statement, *leaf);
    if (declaration == nullptr) {
      ReportNotFound(statement, leaf->Text(), node);
      return {};
    }
  } else if (leaf != nullptr && !leaf->IsLiteral()) {
    // A keyword: a built-in function, or a built-in command used as a statement.
    node->SetOperatorId(op::CallOp);
    if (HasMark(node, exprmark::StatementCall)) return CheckCommand(statement, node);
    return CheckIntrinsic(statement, node, leaf, AsOperation(node->Operand(1)), valueWanted, assigned);
  } else if (OperatorOf(name) == op::Member) {
    bool applies = false;
    // The whole node is passed, since the arguments belong to a dotted command's call. If it is
    // not one, the name alone is checked as a member and put back as operand 0.
    CChecked dotted = CheckDottedApi(statement, node, valueWanted, assigned, resolved, applies);
    if (applies) return dotted;
    CChecked member = CheckMember(statement, static_cast<COperation*>(name), valueWanted, &declaration);
    if (!member) return {};
    PutInPlace(*node, 0, member);
  } else {
    CChecked checked = CheckExpression(statement, name, valueWanted, nullptr, &declaration);
    if (!checked) return {};
    PutInPlace(*node, 0, checked);
  }
  if (resolved != nullptr) *resolved = declaration;
  if (declaration == nullptr) return CheckMisuse(statement, nullptr, node);
  declaration->AddFlags(nodemark::Used);
  switch (declaration->Kind()) {
    case kind::Variable:
    case kind::Parameter:
    case kind::Member: {
      CChecked indexed = CheckIndexing(statement, node, static_cast<CDataSymbol*>(declaration));
      if (indexed) indexed->SetFlags(exprmark::Variable);
      return indexed;
    }
    case kind::Function: return CheckCall(statement, node, static_cast<CModule*>(declaration));
    case kind::VmlApi:
      return CheckApiCall(statement, node, static_cast<CVmlApi*>(declaration), assigned, valueWanted);
    case kind::ReturnVariable:
      // The function's own name with arguments: a recursive call.
      return CheckCall(statement, node, static_cast<CModule*>(declaration->Parent()));
    default: return CheckMisuse(statement, declaration, node);
  }
}

// Gathers the indices, matches their number with the declared dimensions, converts them to Integer
// and tests constant ones against constant bounds. If all of these are constant and the
// optimisation level is at least 2, the element's place is added to the node as a literal.
CChecked CSemantic::CheckIndexing(CNode* statement, COperation* node, CDataSymbol* declaration) {
  // Such a node already carries its literal operand; another pass would append a second one.
  if (HasMark(node, exprmark::ConstantIndex)) return CChecked(node);
  node->SetOperatorId(op::IndexOp);
  if (node->Operand(0) != nullptr) node->Operand(0)->SetFlags(exprmark::ByReference);
  node->SetTypeCode(declaration->TypeCode());
  if (declaration->TypeCode() == type::Structure) node->SetFlags(exprmark::StructureValue);

  // Every index, in order, with the list that holds it: a(i, j) and a[i][j] alike.
  struct Slot {
    COperation* list;
    int32_t index;
  };
  std::vector<Slot> indices;
  for (int32_t i = 1; i < node->OperandCount(); ++i) {
    COperation* list = AsOperation(node->Operand(i));
    if (list == nullptr || !list->IsArgumentList()) continue;
    for (int32_t j = 0; j < list->OperandCount(); ++j) {
      COperation* inner = AsOperation(list->Operand(j));
      if (inner != nullptr && inner->OperatorId() == op::IndexList) {
        for (int32_t k = 0; k < inner->OperandCount(); ++k) indices.push_back(Slot{inner, k});
      } else {
        indices.push_back(Slot{list, j});
      }
    }
  }
  const auto count = static_cast<int32_t>(indices.size());
  // An array parameter declared without dimensions takes their number from its first use: after
  // p(i, j) it has two, and a later p(i) fails the count test below.
  if (declaration->Kind() == kind::Parameter && declaration->ElementCount() == -1 &&
      declaration->DimensionCount() == 0) {
    for (int32_t i = 0; i < count; ++i) declaration->AddDimension(CRange());
  }
  if (declaration->DimensionCount() == 0) {
    Error(statement, 2317, "Attempt to index scalar '" + declaration->Name() + "'");
    return {};
  }
  if (count != declaration->DimensionCount()) {
    Error(statement, 2316,
          "Number of indices in '" + Printed(node, statement) + "' does not match declaration '" +
              declaration->Name() + "'");
    return {};
  }
  const double base = Engine().Option(opt::ArrayBase);
  bool failed = false;
  bool constant = true;
  double offset = 0;
  // Runs from the last index to the first, so the first varies fastest. With bounds 0 to 3 and 0
  // to 2, the indices (1, 2) give 0 * 3 + 2 = 2, then 2 * 4 + 1 = 9.
  for (int32_t i = count - 1; i >= 0; --i) {
    const Slot slot = indices[static_cast<size_t>(i)];
    CChecked index = ConvertTo(statement, type::Integer, true, slot.list->Operand(slot.index), node, nullptr);
    if (!index) {
      failed = true;
      continue;
    }
    PutInPlace(*slot.list, slot.index, index);
    const CRange& dimension = declaration->Dimension(i);
    const bool bounds = (dimension.Lower() == nullptr || IsConstant(dimension.Lower())) && IsConstant(dimension.Upper());
    // The place can no longer be folded, but the loop goes on so that the remaining indices are
    // still converted and tested.
    if (!IsConstant(index.Get()) || !bounds) {
      constant = false;
      continue;
    }
    const double lower = dimension.Lower() != nullptr ? LiteralNumber(dimension.Lower()) : base;
    const double upper = LiteralNumber(dimension.Upper());
    const double value = LiteralNumber(index.Get());
    // Applies at all optimisation levels, and also when another index is not constant. Both bounds
    // are inclusive: for 0 to 3, an index of 3 passes and 4 is refused.
    if (value < lower || value > upper) {
      ReportRange(statement, 2322, index.Get(), node);
      failed = true;
      continue;
    }
    offset = offset * (upper - lower + 1) + (value - lower);
  }
  if (failed) return {};
  if (constant && Engine().Option(opt::OptimisationLevel) >= 2) {
    node->SetFlags(exprmark::ConstantIndex);
    // The offset counts elements, so it is scaled to words before two words per dimension and one
    // more are added. Offset 9 in two dimensions of one-word elements gives 9 + 4 + 1 = 14.
    const double words = static_cast<double>(ElementWords(*declaration)) * offset +
                         2.0 * declaration->DimensionCount() + 1.0;
    std::unique_ptr<CExpression> literal = CreateNumericLiteral(statement, node, words, type::Integer);
    if (literal == nullptr) return {};
    // The index lists stay in the node; the ConstantIndex mark tells that this literal follows
    // them.
    node->AddOperand(std::move(literal));
  }
  return CChecked(node);
}

}  // namespace vm::compiler
