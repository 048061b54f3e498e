// Generation of expressions and calls: values and addresses of literals, variables, elements and
// members, the operators with their type suffixes, AndAlso and OrElse, calls of the program's
// Subroutines and Functions, calls of controller commands, the built-in keywords, and the items of
// Print and Input.
#include <string>
#include <vector>

#include "../semantic/SemanticSupport.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/InstructionKinds.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The token id of 'Is' as an operand; ValueOrAddress answers it by running selector_, so it has a
// meaning only while a Select has set that.
constexpr int32_t kIsKeyword = 27;
// Stands in for a task number wherever the startup code is meant: Run without names, the keyword
// Startup, and a name that resolves to a startup module.
constexpr int32_t kStartupTask = 65535;
// Flag bits of a controller call's flag byte.
constexpr int32_t kFlagRetry = 0x01;
// Set where the axis arguments were left out, so that the call applies to the axes of the task.
constexpr int32_t kFlagTaskAxes = 0x02;
// Goes with a nonzero use of the `extra` operand, which then holds the command's parameter count.
constexpr int32_t kFlagExtraByte = 0x04;
// Announces the mask, the eighth operand of the call. ApiCall sets it together with `third`; the
// two must agree, or the operand count would not match the flags.
constexpr int32_t kFlagThirdWord = 0x08;
constexpr int32_t kFlagPerAxis = 0x10;
// On a value use it tells that the result is a String; on a write, that the last written value is
// one.
constexpr int32_t kFlagString = 0x20;
constexpr int32_t kFlagResult = 0x40;
// The symbol-table flag a command passes to its call instruction.
constexpr uint32_t kPassedToCall = 0x08;
// Uses of a controller command (the `use` of ApiCall).
constexpr int32_t kUseStatement = 0;
// The command's result is wanted; also the use for a target behind arrows.
constexpr int32_t kUseValue = 1;
// An assignment to the command: its arguments are pushed first, then the assigned values.
constexpr int32_t kUseWrite = 2;

// Null counts as not Float, so a built-in without arguments takes the integer form of its
// instruction.
bool IsFloat(const CExpression* e) { return e != nullptr && e->TypeCode() == type::Float; }

// The variant of a binary operator's family: .f.f, .f.i, .i.f, .i.i.
int32_t Variant(const CExpression* left, const CExpression* right) {
  // The offset within four consecutive instruction kinds. Float with Integer gives 0 + 1 = 1, the
  // .f.i form; Integer with Float gives 2 + 0 = 2, the .i.f form. Whatever is not Float, a
  // Character included, counts as integer here.
  return (IsFloat(left) ? 0 : 2) + (IsFloat(right) ? 0 : 1);
}

// Gives the .f.f kind, to which Variant's 0 to 3 is added; this holds only while the four forms of
// a family stay adjacent and in that order. Zero means that the operator has no family, and
// Operation refuses it.
int32_t FamilyOf(int32_t id) {
  switch (id) {
    case op::Or: return ins::OrFF;
    case op::Xor: return ins::XorFF;
    case op::And: return ins::AndFF;
    case op::Equal: return ins::EqFF;
    case op::NotEqual: return ins::NeFF;
    case op::Less: return ins::LtFF;
    case op::LessEqual: return ins::LeFF;
    case op::Greater: return ins::GtFF;
    case op::GreaterEqual: return ins::GeFF;
    case op::Multiply: return ins::MulFF;
    case op::Divide: return ins::DivFF;
    case op::Modulo: return ins::ModFF;
    case op::IntegerDivide: return ins::IdivFF;
    case op::Power: return ins::PowFF;
    case op::Add: return ins::AddFF;
    case op::Subtract: return ins::SubFF;
    default: return 0;
  }
}

// The arguments of a call node: every operand of its argument lists, in order.
std::vector<const CExpression*> ArgumentsOf(const COperation& call) {
  std::vector<const CExpression*> arguments;
  // Operand 0 is what is called or indexed, so the lists start at 1. An operand that is no
  // argument list is passed over, such as the word offset the analysis appends to a constant
  // index.
  for (int32_t i = 1; i < call.OperandCount(); ++i) {
    const COperation* list = AsOperation(call.Operand(i));
    if (list == nullptr || !list->IsArgumentList()) continue;
    for (int32_t j = 0; j < list->OperandCount(); ++j) arguments.push_back(list->Operand(j));
  }
  return arguments;
}

// The first argument list of a call, or null.
const COperation* ArgumentListOf(const COperation& call) {
  // Unlike ArgumentsOf this keeps the list node itself, which Call and ApiCall need for the
  // operand count and the temporaries.
  const COperation* list = call.OperandCount() > 1 ? AsOperation(call.Operand(1)) : nullptr;
  return list != nullptr && list->IsArgumentList() ? list : nullptr;
}

// A ValueOrAddress under way; the outermost one's end lets go of the resolutions kept for it.
class ValueDepth {
 public:
  // Counts in the generator's own field, so nested ValueOrAddress calls see one shared depth. The
  // destructor counts down on whichever way the function is left, its early return for addresses
  // included.
  ValueDepth(int32_t& depth, CResolutions& resolved) : depth_(depth), resolved_(resolved) { ++depth_; }
  ~ValueDepth() {
    // Swapping with an empty map gives the memory back, which clear() need not do. Only the
    // outermost end does this: inner levels of the same expression still need the entries.
    if (--depth_ == 0 && !resolved_.empty()) CResolutions().swap(resolved_);
  }
  // A copy would count down a second time and drop the resolutions too early.
  ValueDepth(const ValueDepth&) = delete;
  ValueDepth& operator=(const ValueDepth&) = delete;

 private:
  int32_t& depth_;
  CResolutions& resolved_;
};

// True for data declared in a Sub or Function, which is reached by the L forms of the push
// instructions; everything else, data without an enclosing module included, takes the G forms.
bool IsLocalData(const CNode* data) {
  const CNode* module = data->EnclosingModule();
  return module != nullptr && IsSubOrFunction(module->Kind());
}

}  // namespace

// Resolves a name from the current statement, looking outward. ValueOrAddress goes down a chain
// such as a.b.c one level at a time and resolves at each level; without the kept resolutions a
// chain of 100 levels would cost about 100 + 99 + ... + 1 = 5050 steps instead of about 100.
CSymbol* CCodeGenerator::ResolveName(const CExpression* expression) const {
  // A short name resolves in a few steps whatever it is.
  constexpr int32_t kShortName = 16;
  // At depth 0 no ValueDepth is alive to empty the map afterwards, so nothing is kept then.
  if (valueDepth_ == 0 || Height(expression) <= kShortName) return Resolve(statement_, expression, true);
  // What a name means depends on the statement it is seen from, and the map's key is the
  // expression alone. Entries made from another statement therefore have to go first.
  if (resolvedFrom_ != statement_) {
    resolved_.clear();
    resolvedFrom_ = statement_;
  }
  return Resolve(statement_, expression, resolved_);
}

// Null both for an unresolved name and for one that means something other than data, such as a
// Function; the kind check is also what makes the cast valid. Callers have to test the result.
CDataSymbol* CCodeGenerator::DataOf(const CExpression* expression) const {
  CSymbol* symbol = ResolveName(expression);
  return symbol != nullptr && IsDataDeclaration(symbol->Kind()) ? static_cast<CDataSymbol*>(symbol) : nullptr;
}

void CCodeGenerator::Value(const CExpression* expression) { ValueOrAddress(expression, false); }

void CCodeGenerator::Address(const CExpression* expression) { ValueOrAddress(expression, true); }

// Pushes a String by address. An expression that has storage of its own gives that address; a
// computed one, such as a concatenation, is pushed as a value and then turned into a reference by
// RefS.
void CCodeGenerator::StringAddress(const CExpression* expression) {
  bool storage = false;
  if (const CLeaf* leaf = AsLeaf(expression); leaf != nullptr) {
    // A literal can be pushed by address as it is; an identifier needs the Variable mark as well,
    // since it may name something that is not storage.
    storage = leaf->IsLiteral() || (leaf->TokenId() == tok::Identifier && HasMark(expression, exprmark::Variable));
  } else if (HasMark(expression, exprmark::Variable)) {
    const auto& operation = static_cast<const COperation&>(*expression);
    const int32_t id = operation.OperatorId();
    if (id == op::Member || id == op::Qualify) {
      storage = true;
    } else if (id == op::CallOp || id == op::IndexOp || id == op::CallOrIndex) {
      const CLeaf* name = AsLeaf(operation.Operand(0));
      // The mark alone does not settle it for a form with parentheses: the name may belong to a
      // Function or a controller command, whose result has no storage. Only a data declaration,
      // thus an array element, counts.
      CSymbol* symbol = name != nullptr && name->TokenId() == tok::Identifier ? Resolve(statement_, expression, true) : nullptr;
      storage = symbol != nullptr && IsDataDeclaration(symbol->Kind());
    }
  }
  if (storage) {
    Address(expression);
    return;
  }
  Value(expression);
  Emit(line_, ins::RefS);
}

// Pushes a constant, by value with Pushv or by address with Pusha. The instruction comes first
// because its operand is attached afterwards through the index Emit returns.
void CCodeGenerator::Literal(const CLeaf& leaf, bool address) {
  CInstructionList& list = compiler_->Program().Instructions();
  const int32_t instruction = Emit(line_, address ? ins::Pusha : ins::Pushv);
  // A literal written as an integer but typed Float, such as 2 in a Float place, has to carry 2.0:
  // operators pick their .f forms by the type code, not by how the literal was spelled.
  if (leaf.TypeCode() == type::Float && leaf.TokenId() != tok::FloatLiteral) {
    list.AddFloatOperand(instruction, static_cast<float>(leaf.Value()));
  } else if (COperand operand; CInstruction::FromLeaf(leaf, operand)) {
    list.AddOperand(instruction, operand);
  }
}

// Pushes a variable by scope (L or G) and by need. Arrays and structures are given by address even
// when a value is asked for, and callers such as the index and member code rely on that. `name`
// serves only to tell a qualified use from a plain one.
void CCodeGenerator::Variable(const CExpression* name, const CDataSymbol& data, bool address) {
  // Variables of a module named through it (module::x) are always the module's globals.
  const bool qualified = OperatorOf(name) == op::Qualify;
  // Must come before the offset is read below: the variable may belong to another module, and its
  // address means something only once that module is laid out.
  if (qualified) CheckLaidOut(data);
  const bool local = IsLocalData(&data) && !qualified;
  const int32_t offset = data.Address();
  // A ByRef Float at offset 4 takes PushvL 4, which yields the address passed in, then Deref for
  // its value. Where the address is wanted, or the data is an array or structure, the first push
  // is already the answer.
  if (data.IsByRef()) {
    // The parameter holds the address of what was passed.
    Emit(line_, local ? ins::PushvL : ins::PushvG, 1, offset);
    if (!address && !data.IsArray() && data.TypeCode() != type::Structure) {
      Emit(line_, data.IsString() ? ins::DerefS : ins::Deref);
    }
    return;
  }
  // This test comes before the String test so that an array of Strings is pushed by address and
  // not as one String.
  if (address || data.IsArray() || data.TypeCode() == type::Structure) {
    Emit(line_, local ? ins::PushaL : ins::PushaG, 1, offset);
  } else if (data.IsString()) {
    Emit(line_, local ? ins::PushsL : ins::PushsG, 1, offset);
  } else {
    Emit(line_, local ? ins::PushvL : ins::PushvG, 1, offset);
  }
}

// The recursive heart of expression code: dispatches on the node, emits the operands first and
// then the instruction that uses them. With `address` the storage is pushed instead of its
// content, and the conversions at the end are left out.
void CCodeGenerator::ValueOrAddress(const CExpression* expression, bool address) {
  ValueDepth depth(valueDepth_, resolved_);
  if (expression == nullptr) Inconsistent("a missing expression");
  if (const CLeaf* leaf = AsLeaf(expression); leaf != nullptr) {
    if (leaf->IsLiteral()) {
      Literal(*leaf, address);
    } else if (leaf->TokenId() == kIsKeyword) {
      // An empty selector_ means that no Select is being generated, so there is nothing to compare
      // with.
      if (!selector_) Inconsistent("'Is' outside a Select");
      selector_();
    } else if (leaf->TokenId() == tok::Identifier) {
      const CDataSymbol* data = DataOf(leaf);
      if (data == nullptr) Inconsistent("the name '" + leaf->Text() + "' without data");
      Variable(leaf, *data, address);
    } else {
      // A keyword without parentheses is wrapped as a call with no argument list, so Intrinsic
      // handles both spellings alike. The call is built on a clone, and the leaf in the tree stays
      // where it is.
      const COperation call(op::CallOp, leaf->Clone());
      Intrinsic(call, *leaf, nullptr);
    }
  } else {
    const auto& operation = static_cast<const COperation&>(*expression);
    switch (operation.OperatorId()) {
      case op::Member: {
        const CDataSymbol* member = DataOf(expression);
        if (member == nullptr) Inconsistent("a member without its declaration");
        // The structure's address is the base and the member's offset is added to it. For a member
        // at offset 3, a.b becomes the address of a, Inca 3 and a Deref; at offset 0 the Inca is
        // left out. An array or structure member stays an address, as in Variable.
        Address(operation.Operand(0));
        if (member->Address() > 0) Emit(line_, ins::Inca, 1, member->Address());
        if (!address && !member->IsArray() && member->TypeCode() != type::Structure) {
          Emit(line_, member->IsString() ? ins::DerefS : ins::Deref);
        }
        break;
      }
      case op::Qualify: {
        const CDataSymbol* data = DataOf(expression);
        if (data == nullptr) Inconsistent("a qualified name without data");
        Variable(expression, *data, address);
        break;
      }
      case op::Arrow: {
        int32_t redirections = 0;
        // Arrows lead to a controller command only. They are stripped and counted here, and the
        // count travels as an operand of the call.
        const CExpression* target = Redirected(expression, redirections);
        CSymbol* symbol = Resolve(statement_, target, true);
        const COperation* command = AsOperation(target);
        if (symbol == nullptr || symbol->Kind() != kind::VmlApi || command == nullptr) {
          Inconsistent("a redirection to no controller command");
        }
        ApiCall(*command, *static_cast<CVmlApi*>(symbol), kUseValue, nullptr, redirections);
        break;
      }
      case op::CallOp:
      case op::IndexOp:
      case op::CallOrIndex: {
        const CLeaf* keyword = AsLeaf(operation.Operand(0));
        // A keyword in the callee's place is a built-in and has no declaration, so it must be
        // handled before ResolveName is tried.
        if (keyword != nullptr && keyword->TokenId() != tok::Identifier && !keyword->IsLiteral()) {
          Intrinsic(operation, *keyword, nullptr);
          break;
        }
        CSymbol* symbol = ResolveName(expression);
        if (symbol == nullptr) Inconsistent("a call of nothing declared");
        if (symbol->Kind() == kind::Function) {
          Call(operation, *static_cast<CModule*>(symbol));
        } else if (symbol->Kind() == kind::ReturnVariable) {
          // A name may resolve to a return variable; written with parentheses it is a call of the
          // Function that owns the variable, which is how a Function calls itself.
          Call(operation, *static_cast<CModule*>(symbol->Parent()));
        } else if (symbol->Kind() == kind::VmlApi) {
          ApiCall(operation, *static_cast<CVmlApi*>(symbol), kUseValue, nullptr);
        } else if (IsDataDeclaration(symbol->Kind())) {
          const auto& data = static_cast<const CDataSymbol&>(*symbol);
          const bool text = data.IsString();
          const CStructure* structure = StructureOf(data);
          if (HasMark(expression, exprmark::ConstantIndex)) {
            // The element's word offset was worked out by the analysis and appended last.
            Address(operation.Operand(0));
            // An offset of 6 words gives the array's address and Inca 6, with no index code at run
            // time. An element that is a structure then stays an address; others are read with
            // Deref or DerefS unless the address is wanted.
            const CLeaf* words = AsConstant(operation.Operand(operation.OperandCount() - 1));
            if (words == nullptr) Inconsistent("a constant index without its offset");
            Emit(line_, ins::Inca, 1, static_cast<int32_t>(words->Value()));
            if (!address && structure == nullptr) Emit(line_, text ? ins::DerefS : ins::Deref);
            break;
          }
          // The indices are pushed in order and the array's address after them, and the index
          // instruction expects exactly this layout. A brace list is flattened: a({1, 2}) pushes
          // 1, then 2, like a(1, 2).
          for (const CExpression* index : ArgumentsOf(operation)) {
            if (const COperation* inner = AsOperation(index); inner != nullptr && inner->OperatorId() == op::IndexList) {
              for (int32_t k = 0; k < inner->OperandCount(); ++k) Value(inner->Operand(k));
            } else {
              Value(index);
            }
          }
          Address(operation.Operand(0));
          // Structures are tested first because their instructions need the element size as an
          // operand; Strings and plain elements have instructions of their own without one.
          if (structure != nullptr) {
            Emit(line_, address ? ins::IndexaM : ins::IndexvM, 1, structure->Size());
          } else if (text) {
            Emit(line_, address ? ins::IndexaS : ins::IndexvS);
          } else {
            Emit(line_, address ? ins::Indexa : ins::Indexv);
          }
        } else {
          Inconsistent("a call of '" + compiler_->Semantic().Printed(expression, statement_) + "'");
        }
        break;
      }
      case op::AndAlso:
      case op::OrElse: ShortCircuit(operation); break;
      default: Operation(operation); break;
    }
  }
  // What follows converts a value on the stack and would spoil an address.
  if (address) return;
  // The time cast comes before the telegram conversion, which then works on the cast value. Types
  // other than Integer and Float are not converted for a telegram.
  if (HasMark(expression, exprmark::TimeAsInteger)) Emit(line_, ins::CastT);
  if (HasMark(expression, exprmark::TelegramWrite)) {
    if (expression->TypeCode() == type::Integer) Emit(line_, ins::Cvt2neutralI);
    else if (expression->TypeCode() == type::Float) Emit(line_, ins::Cvt2neutralF);
  }
}

// Emits a unary or binary operator after its operands. A missing second operand makes it unary, so
// the ids of Subtract and Add serve as sign operators too: -x is a negation and +x emits nothing
// beyond x.
void CCodeGenerator::Operation(const COperation& operation) {
  const int32_t id = operation.OperatorId();
  const CExpression* left = operation.Operand(0);
  const CExpression* right = operation.OperandCount() > 1 ? operation.Operand(1) : nullptr;
  if (right == nullptr) {
    Value(left);
    const bool f = IsFloat(left);
    switch (id) {
      case op::Not: Emit(line_, f ? ins::NotF : ins::NotI); break;
      case op::Complement: Emit(line_, f ? ins::CmplF : ins::CmplI); break;
      case op::Bool: Emit(line_, f ? ins::AffirmF : ins::AffirmI); break;
      case op::Negate:
      case op::Subtract: Emit(line_, f ? ins::NegF : ins::NegI); break;
      case op::Add: break;
      default: Inconsistent("the unary operator " + std::to_string(id));
    }
    return;
  }
  Value(left);
  Value(right);
  const int32_t l = left->TypeCode();
  const int32_t r = right->TypeCode();
  // A String on either side selects the string instructions. Two Characters join them only for Add
  // and only with the option set; otherwise they fall through to the numeric families and are
  // added as integers.
  if (l == type::String || r == type::String || (id == op::Add && l == type::Character && r == type::Character &&
                                                  compiler_->Option(opt::PromoteCharsToString) != 0)) {
    if (IsComparison(id)) {
      // Relies on the string comparisons standing in the same order as the operator ids: the
      // operator two after Equal gives EqSS + 2.
      Emit(line_, ins::EqSS + (id - op::Equal));
    } else if (id == op::Add) {
      // String + Character gives AddSC, Character + String AddCS. AddCC can be reached only
      // through the option tested above, since otherwise one side is a String.
      Emit(line_, l == type::String ? (r == type::Character ? ins::AddSC : ins::AddSS)
                                    : (r == type::String ? ins::AddCS : ins::AddCC));
    } else {
      Inconsistent("the operator " + std::to_string(id) + " on strings");
    }
    return;
  }
  const int32_t family = FamilyOf(id);
  if (family == 0) Inconsistent("the operator " + std::to_string(id));
  Emit(line_, family + Variant(left, right));
}

// Emits jumps so that the right operand is not evaluated once the left one decides. For a AndAlso
// b: test a, Jumpz to `decided`, test b, Jumpz to `decided`, push 1, jump to `x`; at `decided`
// push 0. OrElse is the mirror image with Jumpnz and the constants exchanged. The result is 1 or 0
// whatever the operand types.
void CCodeGenerator::ShortCircuit(const COperation& operation) {
  const bool andAlso = operation.OperatorId() == op::AndAlso;
  const int32_t decided = NewLabel();
  const int32_t x = NewLabel();
  for (int32_t i = 0; i < 2; ++i) {
    GenerateCondition(operation.Operand(i));
    Emit(line_, andAlso ? ins::Jumpz : ins::Jumpnz, 1, decided);
  }
  // Reached only when neither operand jumped: for AndAlso both were true, for OrElse both were
  // false.
  Emit(line_, ins::Pushv, 1, andAlso ? 1 : 0);
  Emit(line_, ins::Jump, 1, x);
  Emit(0, ins::Label, 1, decided);
  Emit(line_, ins::Pushv, 1, andAlso ? 0 : 1);
  Emit(0, ins::Label, 1, x);
}

// Calls a Sub or Function of the program: Incsp, the arguments from left to right, then Call with
// the module's label and the argument count. The parameters are matched to the arguments by their
// order in the module's declaration list.
void CCodeGenerator::Call(const COperation& call, CModule& module) {
  std::vector<const CDataSymbol*> parameters;
  for (CNode* n = module.Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::Parameter) parameters.push_back(static_cast<const CDataSymbol*>(n));
  }
  const COperation* list = ArgumentListOf(call);
  const int32_t count = list != nullptr ? list->OperandCount() : 0;
  const auto argument = [&](const COperation& holder, int32_t index, const CDataSymbol* parameter) {
    const CExpression* given = holder.Operand(index);
    // An array is passed by address even without ByRef. An argument beyond the declared parameters
    // has a null parameter and goes by value.
    const bool byReference = parameter != nullptr && (parameter->IsByRef() || parameter->IsArray());
    if (byReference && HasMark(given, exprmark::NeedsTemporary)) {
      const auto* temporary = static_cast<const CDataSymbol*>(holder.Temporary(index));
      if (temporary == nullptr) Inconsistent("an argument without its temporary");
      // The value is pushed first, then the address of the temporary, and Tmpinit works on the
      // two. The temporary belongs to the node that holds the argument, the brace aggregate or the
      // argument list, hence the `holder` parameter.
      Value(given);
      // A plain identifier leaf, so that Variable takes the unqualified path and a temporary
      // inside a Sub is addressed as local.
      CLeaf name(temporary->Name(), tok::Identifier, temporary->TypeCode());
      Variable(&name, *temporary, true);
      if (temporary->IsString()) Emit(line_, ins::TmpinitS, 1, compiler_->Option(opt::StringSize));
      else Emit(line_, ins::Tmpinit);
    } else if (byReference) {
      Address(given);
    } else {
      Value(given);
    }
  };
  // A brace aggregate in the first place calls once per element.
  const COperation* aggregate = count > 0 ? AsOperation(list->Operand(0)) : nullptr;
  // F({1, 2, 3}, x) makes three calls, F(1, x), F(2, x) and F(3, x); x is evaluated again for
  // each. Zero here means an ordinary single call.
  const int32_t calls = aggregate != nullptr && aggregate->OperatorId() == op::IndexList ? aggregate->OperandCount() : 0;
  for (int32_t element = 0; element < (calls > 0 ? calls : 1); ++element) {
    Emit(line_, ins::Incsp);
    for (int32_t i = 0; i < count; ++i) {
      const CDataSymbol* parameter = i < static_cast<int32_t>(parameters.size()) ? parameters[static_cast<size_t>(i)] : nullptr;
      if (i == 0 && calls > 0) argument(*aggregate, element, parameter);
      else argument(*list, i, parameter);
    }
    Emit(line_, ins::Call, 2, LabelOf(&module), count);
    // Joins this result with what the calls before it gave, so three elements yield (r1 And r2)
    // And r3. The first has nothing to join with.
    if (element > 0) Emit(line_, call.TypeCode() == type::Float ? ins::AndFF : ins::AndII);
  }
}

// Returns what stands behind the last arrow and sets `redirections` to the number of arrows. For
// a->(b->Cmd) the loop runs twice and adds 1 each time; for (a->b)->Cmd it runs once and adds 1
// plus the one arrow on the left. Both give Cmd and 2. Without an arrow the expression comes back
// unchanged with 0.
const CExpression* CCodeGenerator::Redirected(const CExpression* expression, int32_t& redirections) {
  // Arrows count on both sides: a->b->Cmd may be held as (a->b)->Cmd or a->(b->Cmd).
  const auto arrowsIn = [](const CExpression* e, const auto& self) -> int32_t {
    const COperation* o = AsOperation(e);
    if (o == nullptr || o->OperatorId() != op::Arrow) return 0;
    return 1 + self(o->Operand(0), self) + self(o->Operand(1), self);
  };
  redirections = 0;
  while (OperatorOf(expression) == op::Arrow) {
    const auto* arrow = static_cast<const COperation*>(expression);
    redirections += 1 + arrowsIn(arrow->Operand(0), arrowsIn);
    expression = arrow->Operand(1);
  }
  return expression;
}

// Emits a controller command call in its three uses: as a statement, for its value, or as the
// target of an assignment. The operands are worked out first, since they are the same for each
// element of a brace aggregate; the loop at the end then pushes arguments and values and emits the
// calls.
void CCodeGenerator::ApiCall(const COperation& call, const CVmlApi& command, int32_t use, const COperation* values,
                             int32_t redirections) {
  const int32_t kind = command.CallGroup();
  if (use == kUseStatement && kind == defaultkind::AxisCall) {
    // No call form is agreed with the virtual machines for this use: refuse rather than drop it.
    Report(std::make_unique<CGeneral>(2319, "VML API '" + command.Name() + "' is not callable"), statement_);
    return;
  }
  const COperation* list = ArgumentListOf(call);
  const COperation* aggregate = list != nullptr && list->OperandCount() > 0 ? AsOperation(list->Operand(0)) : nullptr;
  const int32_t calls = aggregate != nullptr && aggregate->OperatorId() == op::IndexList ? aggregate->OperandCount() : 0;
  const int32_t n = list != nullptr ? list->OperandCount() : 0;
  const int32_t maximum = command.ParameterCount();
  // The call group is passed on only when arguments are missing: with a maximum of 3, two
  // arguments give the group and three give 0. A negative maximum sets no limit, so nothing counts
  // as missing.
  const int32_t defaultKind = maximum >= 0 && n < maximum ? kind : 0;
  const int32_t retry = (command.CommandFlags() & kPassedToCall) != 0 ? kFlagRetry : 0;
  const bool text = call.TypeCode() == type::String;

  int32_t kindOperand = defaultKind;
  int32_t second = 0;
  int32_t flags = retry;
  int32_t extra = 0;
  bool third = false;
  int32_t mask = 0;
  std::vector<const CExpression*> written;
  if (use == kUseValue) {
    flags |= kFlagResult | (text ? kFlagString : 0);
  } else if (use == kUseStatement && kind == defaultkind::AxisArray) {
    kindOperand = defaultkind::AxisArray;
    if (n == 0) flags |= kFlagTaskAxes;
  } else if (use == kUseWrite) {
    const int32_t given = values != nullptr ? values->OperandCount() : 0;
    const bool fill = values != nullptr && HasMark(values, exprmark::OpenList);
    // One mask bit per value place (the mask word has 32).
    uint32_t bits = 0;
    for (int32_t i = 0; i < given; ++i) {
      const CExpression* value = values->Operand(i);
      // An empty place keeps its position but has no value: {5, , 7} pushes two values and sets
      // bits 0 and 2, a mask of 5.
      if (OperatorOf(value) == op::EmptyElement) continue;
      written.push_back(value);
      if (i < 32) bits |= 1u << i;
    }
    // An open list also sets the bits after the places given: two places, both filled, give 3 |
    // 0xFFFFFFFC, thus all 32 bits. The test keeps the shift below the word's width, where it is
    // defined.
    if (fill && given < 32) bits |= ~((1u << given) - 1u);
    mask = static_cast<int32_t>(bits);
    const bool stringValue = !written.empty() && written.back()->TypeCode() == type::String;
    second = static_cast<int32_t>(written.size());
    // The per-axis form: the axis is left out and the values go to the task's axes in turn (the
    // analysis admits up to one value per axis exactly when the axis parameter is left out).
    if (kind == defaultkind::Axis && maximum >= 0 && n < maximum && (given > 1 || fill)) {
      kindOperand = defaultkind::Axis;
      flags |= kFlagTaskAxes | kFlagThirdWord | kFlagPerAxis | (stringValue ? kFlagString : 0);
      third = true;
    } else if (kind == defaultkind::AxisArray) {
      kindOperand = defaultkind::AxisArray;
      if (n == 0) {
        flags |= kFlagTaskAxes | kFlagThirdWord;
        third = true;
      }
    } else if (kind == defaultkind::AxisCall) {
      kindOperand = defaultkind::AxisCall;
      // With the axis left out, the full parameter count goes into `extra`, because the argument
      // count n is 0 and says nothing about it.
      if (n == 0) {
        flags |= kFlagTaskAxes | kFlagExtraByte;
        extra = command.ParameterCount();
      }
    } else {
      flags |= stringValue ? kFlagString : 0;
    }
    // A form that carries a mask of no values writes nothing.
    if (third && mask == 0) return;
  }

  // One Callvml per element of a brace aggregate, or a single one. The other arguments and the
  // written values are pushed anew each time, because every call needs its own.
  for (int32_t element = 0; element < (calls > 0 ? calls : 1); ++element) {
    for (int32_t i = 0; i < n; ++i) {
      if (i == 0 && calls > 0) Value(aggregate->Operand(element));
      else Value(list->Operand(i));
    }
    for (const CExpression* value : written) Value(value);
    CInstructionList& list = compiler_->Program().Instructions();
    const int32_t instruction = Emit(line_, ins::Callvml);
    // The order of these seven operands is the instruction's format. The mask may only follow
    // them, as an eighth, when its flag is set.
    for (const int32_t operand : {command.Identifier(), kindOperand, redirections, n, second, flags, extra}) {
      list.AddIntOperand(instruction, operand);
    }
    if (third) list.AddIntOperand(instruction, mask);
    // The result is converted before it is joined with earlier ones below, so the And sees native
    // values on both sides.
    if (use == kUseValue && HasMark(&call, exprmark::TelegramRead)) {
      if (call.TypeCode() == type::Integer) Emit(line_, ins::Cvt2nativeI);
      else if (call.TypeCode() == type::Float) Emit(line_, ins::Cvt2nativeF);
    }
    if (use == kUseValue && element > 0) Emit(line_, call.TypeCode() == type::Float ? ins::AndFF : ins::AndII);
  }
}

// Emits a built-in keyword, as a function, a command or an assignment. `assignedValues` is null
// unless the keyword is being assigned to; only the pseudo-variables and Axes look at it.
void CCodeGenerator::Intrinsic(const COperation& call, const CLeaf& keyword, const COperation* assignedValues) {
  const std::vector<const CExpression*> arguments = ArgumentsOf(call);
  const auto pushAll = [&] {
    for (const CExpression* argument : arguments) Value(argument);
  };
  // Task names are settled at compile time into an operand; nothing is pushed for them. A name
  // must resolve to a task or startup module.
  const auto taskNumber = [&](const CExpression* name) {
    const CLeaf* leaf = AsLeaf(name);
    if (leaf != nullptr && leaf->TokenId() == keyword::Startup) return kStartupTask;
    CSymbol* task = leaf != nullptr ? Lookup(statement_, *leaf, true) : nullptr;
    if (task == nullptr || (task->Kind() != kind::Task && task->Kind() != kind::Startup)) {
      Inconsistent("a task name that names no task");
    }
    return task->Kind() == kind::Startup ? kStartupTask : static_cast<CTaskModule*>(task)->TaskNumber();
  };
  // The common shape of a built-in: the arguments from left to right, then one instruction. The
  // argument count is not checked here, so it must be right beforehand.
  const auto single = [&](int32_t instruction) {
    pushAll();
    Emit(line_, instruction);
  };
  // Pseudo-variables: read with `get`, written with `set`.
  const auto pseudo = [&](int32_t item, bool writable) {
    if (assignedValues == nullptr) {
      Emit(line_, ins::Get, 1, item);
      return;
    }
    // Only the first assigned value is used. Items such as Err are marked as not writable, and
    // assigning to them is refused.
    if (!writable || assignedValues->OperandCount() == 0) Inconsistent("an assignment to a read-only built-in");
    Value(assignedValues->Operand(0));
    Emit(line_, ins::Set, 1, item);
  };
  const CExpression* first = arguments.empty() ? nullptr : arguments.front();
  switch (keyword.TokenId()) {
    case keyword::Run:
    case keyword::End:
    case keyword::TaskSuspend:
    case keyword::TaskResume: {
      const int32_t instruction = keyword.TokenId() == keyword::Run           ? ins::Runtask
                                  : keyword.TokenId() == keyword::End         ? ins::Exittask
                                  : keyword.TokenId() == keyword::TaskSuspend ? ins::Suspendtask
                                                                              : ins::Resumetask;
      // One instruction for each name given; the operand is the task number, so Run of two tasks
      // emits two Runtask.
      for (const CExpression* name : arguments) Emit(line_, instruction, 1, taskNumber(name));
      if (!arguments.empty()) break;
      // Without names: Run starts the whole program again, End ends the module it stands in.
      if (keyword.TokenId() == keyword::Run) {
        Emit(line_, ins::Runtask, 1, kStartupTask);
      } else if (keyword.TokenId() == keyword::End) {
        CNode* module = statement_->EnclosingTaskLike();
        // The enclosing task is preferred, so the nearest module of whatever kind is taken only
        // where there is no task around the statement.
        if (module == nullptr) module = statement_->EnclosingModule();
        if (module == nullptr) Inconsistent("an End outside every module");
        GenerateEnding(static_cast<CModule*>(module));
      }
      break;
    }
    case keyword::TaskStatus: Emit(line_, ins::Pushstatus, 1, taskNumber(first)); break;
    case keyword::TaskPriority:
    case keyword::TaskQuantum:
      if (arguments.size() != 2) Inconsistent("a task setting without its two arguments");
      Value(arguments[1]);
      Emit(line_, keyword.TokenId() == keyword::TaskPriority ? ins::Setpriority : ins::Setquantum, 1,
           taskNumber(first));
      break;
    case keyword::Pause: {
      // Repeats the test until the condition holds. With multitasking the loop jumps over
      // Reschedule on entry, so a condition already true costs no task switch; after each failed
      // test Jumpz goes back to `p` and lets the others run. Without multitasking `p` stands right
      // before the test.
      const int32_t p = NewLabel();
      if (multitasking_) {
        const int32_t q = NewLabel();
        Emit(line_, ins::Jump, 1, q);
        Emit(0, ins::Label, 1, p);
        Emit(line_, ins::Reschedule);
        Emit(0, ins::Label, 1, q);
      } else {
        Emit(0, ins::Label, 1, p);
      }
      GenerateCondition(first);
      Emit(line_, ins::Jumpz, 1, p);
      break;
    }
    case keyword::Wait: single(ins::Wait); break;
    case keyword::Nop: Emit(line_, ins::Nop); break;
    case keyword::Err: pseudo(0, false); break;
    case keyword::Erl: pseudo(1, false); break;
    case keyword::ErrAxis: pseudo(2, false); break;
    case keyword::ErrStr: pseudo(3, false); break;
    case keyword::DprEventCode: pseudo(4, false); break;
    case keyword::IPend: pseudo(5, true); break;
    case keyword::Bank: pseudo(6, true); break;
    case keyword::Bus: pseudo(7, true); break;
    case keyword::Terminal: pseudo(8, true); break;
    case keyword::Time: pseudo(9, true); break;
    case keyword::Echo: pseudo(13, true); break;
    case keyword::Axes: {
      // The axis list, from the command's arguments or the assigned values.
      std::vector<const CExpression*> axes = arguments;
      if (assignedValues != nullptr) {
        axes.clear();
        for (int32_t i = 0; i < assignedValues->OperandCount(); ++i) axes.push_back(assignedValues->Operand(i));
      }
      // Without a list Axes is read like the other pseudo-variables. With one, the values are
      // pushed in order and Set gets their number as a second operand, since the list has no fixed
      // length.
      if (axes.empty()) {
        Emit(line_, ins::Get, 1, 10);
        break;
      }
      for (const CExpression* axis : axes) Value(axis);
      Emit(line_, ins::Set, 2, 10, static_cast<int32_t>(axes.size()));
      break;
    }
    case keyword::EInt: Emit(line_, ins::Cmd, 1, 11); break;
    case keyword::DInt: Emit(line_, ins::Cmd, 1, 12); break;
    case keyword::InKey:
    case keyword::ReadKey:
    case keyword::LastKey: {
      // The argument is optional; the first operand of GetC tells whether a value was pushed for
      // it, the second which of the three keywords it was.
      if (first != nullptr) Value(first);
      const int32_t action = keyword.TokenId() == keyword::InKey ? 1 : keyword.TokenId() == keyword::ReadKey ? 2 : 0;
      Emit(line_, ins::GetC, 2, first != nullptr ? 1 : 0, action);
      break;
    }
    case keyword::Sin: single(ins::Sin); break;
    case keyword::Cos: single(ins::Cos); break;
    case keyword::Tan: single(ins::Tan); break;
    case keyword::Asin: single(ins::Asin); break;
    case keyword::Acos: single(ins::Acos); break;
    case keyword::Atan: single(ins::Atan); break;
    case keyword::Atan2: single(ins::Atan2); break;
    case keyword::Sqrt: single(ins::Sqrt); break;
    case keyword::Log: single(ins::Log); break;
    case keyword::Log10: single(ins::Log10); break;
    case keyword::Exp: single(ins::Exp); break;
    case keyword::Rnd: single(ins::Rnd); break;
    case keyword::Frac: single(ins::Frac); break;
    case keyword::Round: single(ins::Round); break;
    case keyword::Abs: single(IsFloat(first) ? ins::AbsF : ins::AbsI); break;
    case keyword::Sgn: single(IsFloat(first) ? ins::SgnF : ins::SgnI); break;
    case keyword::Int: single(ins::CastIF); break;
    case keyword::Float: single(ins::CastFI); break;
    case keyword::Pow: single(ins::PowFF); break;
    case keyword::Chr:
      // A Character is its code on the stack: only a Chr typed String makes a String of it.
      if (call.TypeCode() == type::String) single(ins::CastSC);
      else pushAll();
      break;
    case keyword::Left: single(ins::LeftS); break;
    case keyword::Mid: single(ins::MidS); break;
    case keyword::Right: single(ins::RightS); break;
    case keyword::Len: single(ins::LenS); break;
    case keyword::InStr: single(ins::InSS); break;
    case keyword::Asc: single(ins::AscS); break;
    case keyword::Str: single(IsFloat(first) ? ins::CastSF : ins::CastSI); break;
    // The argument is text, so the call's own type chooses between the Float and the Integer
    // conversion; Str above goes by its argument instead.
    case keyword::Val: single(IsFloat(&call) ? ins::CastFS : ins::CastIS); break;
    case keyword::LBound:
    case keyword::UBound:
      if (first == nullptr) Inconsistent("a bound without its array");
      Address(first);
      for (size_t i = 1; i < arguments.size(); ++i) Value(arguments[i]);
      Emit(line_, ins::Getdim, 1, keyword.TokenId() == keyword::LBound ? 0 : 1);
      break;
    case keyword::Shift:
    case keyword::Rotate: {
      if (arguments.size() != 2) Inconsistent("a shift without its two arguments");
      // As a function it shifts the value; as a command the variable it names.
      const bool function = !(statement_->Kind() == kind::Call &&
                              static_cast<const CCallStatement*>(statement_)->CallExpression() == &call);
      // The command form writes its result back and so needs the variable's address; the function
      // form leaves the shifted value. The operand of the instruction tells the two apart, and
      // must match what was pushed.
      if (function) Value(first);
      else Address(first);
      Value(arguments[1]);
      Emit(line_, keyword.TokenId() == keyword::Shift ? ins::Shift : ins::Rotate, 1, function ? 1 : 0);
      break;
    }
    case keyword::CvtFlt2Ieee: single(ins::Cvt2neutralF); break;
    case keyword::CvtIeee2Flt: single(ins::Cvt2nativeF); break;
    case keyword::IIf: {
      if (arguments.size() != 3) Inconsistent("an IIf without its three arguments");
      // Only the chosen argument is evaluated: a zero condition jumps to `e` and the third
      // argument, otherwise the second is pushed and the jump to `x` skips the third.
      const int32_t e = NewLabel();
      const int32_t x = NewLabel();
      GenerateCondition(arguments[0]);
      Emit(line_, ins::Jumpz, 1, e);
      Value(arguments[1]);
      Emit(line_, ins::Jump, 1, x);
      Emit(0, ins::Label, 1, e);
      Value(arguments[2]);
      Emit(0, ins::Label, 1, x);
      break;
    }
    // Emits no instruction: it is a setting of the whole program.
    case keyword::Auto: compiler_->Program().SetAuto(true); break;
    case keyword::EventPriority:
    case keyword::Troff:
    case keyword::Tron: break;
    default: Inconsistent("the built-in '" + keyword.Text() + "'");
  }
}

// Emits Print, or Input when `input` is set: the terminal if one is given, then for each item its
// value or address, its Using values and one Put or Get instruction with a flag operand. Items
// without an expression emit nothing.
void CCodeGenerator::GeneratePrintItems(CPrint* statement, bool input) {
  const CExpression* terminal = statement->Channel();
  const int32_t given = terminal != nullptr ? kTerminalGiven : 0;
  const CTreeList<CPrintItem>& items = statement->Items();
  // The index of the last item that has an expression. It has to be known before the loop because
  // the terminal flag 0x80 goes on that item alone, and trailing items may be empty.
  int32_t last = -1;
  for (int32_t i = 0; i < items.Count(); ++i) {
    if (items[i].Expression() != nullptr) last = i;
  }
  if (last < 0) {
    // An Input without items emits nothing, while an empty Print still has an effect of its own
    // through Ioctl.
    if (input) return;
    if (terminal != nullptr) Value(terminal);
    Emit(line_, ins::Ioctl, 2, given, 5);
    return;
  }
  bool first = true;
  bool prompted = false;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const CPrintItem& item = items[i];
    const CExpression* expression = item.Expression();
    if (expression == nullptr) continue;
    // The terminal is pushed once, below everything the items push, and not again for later items.
    if (first && terminal != nullptr) Value(terminal);
    first = false;
    if (input && IsConstant(expression)) {
      // A constant is the prompt of the item after it; the machine takes a prompt by its
      // address, as it takes the "?" of an item without one.
      StringAddress(expression);
      // Holds until the next target has used the prompt: Input "Name", a, b pushes "Name" for a
      // and the "?" for b.
      prompted = true;
      continue;
    }
    int32_t flags = given;
    // Separator 0, thus nothing after the item, sets bit 0x01 and a semicolon 0x02; another
    // separator, such as a comma, sets neither.
    if (!input && item.Separator() == 0) flags |= 0x01;
    if (!input && item.Separator() == tok::Semicolon) flags |= 0x02;
    if (item.UsingCount() > 0) flags |= 0x04;
    // The format is stored as its distance from 77 in the bits from 3 up: 79 gives 2 << 3 = 16.
    // Distances up to 7 stay below the 0x40 used for a String Using.
    if (!input && item.Format() != 0) flags |= (item.Format() - 77) << 3;
    if (!input && item.UsingCount() > 0 && item.Using(0)->TypeCode() == type::String) flags |= 0x40;
    if (terminal != nullptr && i == last) flags |= 0x80;
    if (input) {
      if (!prompted) {
        CLeaf question("?", tok::StringLiteral, type::String);
        Literal(question, true);
      }
      prompted = false;
      Address(expression);
    } else if (expression->TypeCode() == type::String) {
      StringAddress(expression);
    } else {
      Value(expression);
    }
    int32_t numeric = 0;
    for (int32_t u = 0; u < item.UsingCount(); ++u) {
      Value(item.Using(u));
      if (IsNumericType(item.Using(u)->TypeCode())) ++numeric;
    }
    const int32_t t = expression->TypeCode();
    // A Float item with Using takes a further value after it: when a single one was given, a
    // number or a String, a 0 is pushed so that two stand there.
    if (t == type::Float && item.UsingCount() > 0 && numeric < 2) Emit(line_, ins::Pushv, 1, 0);
    int32_t instruction = 0;
    if (input) {
      // The type chooses the instruction; whatever is neither Float nor String is read as an
      // integer, and Print has a form for Character besides.
      instruction = t == type::Float ? ins::GetF : t == type::String ? ins::GetS : ins::GetI;
    } else {
      instruction = t == type::Float       ? ins::PutF
                    : t == type::String    ? ins::PutS
                    : t == type::Character ? ins::PutC
                                           : ins::PutI;
    }
    Emit(line_, instruction, 1, flags);
  }
}

}  // namespace vm::compiler
