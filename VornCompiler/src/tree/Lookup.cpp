// Name lookup along the chain of scope owners, resolution of name expressions, and the walks
// over a program's modules.
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Expression.h"
#include "VornCompiler/Symbol.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {

// The kind is tested before the cast, since the cast itself checks nothing. Null goes in and comes
// out as null, so callers can pass the result of a search straight in.
const CScope* AsScope(const CNode* node) {
  return node != nullptr && IsScopeOwner(node->Kind()) ? static_cast<const CScope*>(node) : nullptr;
}

const CLeaf* AsLeaf(const CExpression* e) { return e != nullptr && e->IsLeaf() ? static_cast<const CLeaf*>(e) : nullptr; }

const COperation* AsOperation(const CExpression* e) {
  return e != nullptr && !e->IsLeaf() ? static_cast<const COperation*>(e) : nullptr;
}

// The declaration's list's first node, as the context of a lookup inside that scope.
const CNode* FirstDeclaration(const CNode* scope) {
  // Null for a null scope, a scope without a body and an empty body alike; callers treat all three
  // as nothing to find.
  const CNodeList* list = scope != nullptr ? scope->Body() : nullptr;
  return list != nullptr ? list->Head() : nullptr;
}

// Declared ahead because it and the three helpers below call each other.
CSymbol* ResolveIn(const CNode* context, const CExpression* expression, bool outer, CResolutions* known);

// Resolves the left side first, then looks for the member in the structure that types it. When the
// left side is not structure data, or the right side is no name, the answer falls back to the left
// side's symbol.
CSymbol* ResolveMember(const CNode* context, const COperation& access, CResolutions* known) {
  CSymbol* left = ResolveIn(context, access.Operand(0), true, known);
  const CLeaf* member = AsLeaf(access.Operand(1));
  if (member != nullptr && member->IsLiteral()) member = nullptr;  // x.3 names no member
  if (left == nullptr || member == nullptr || !IsDataObject(left->Kind())) return left;
  const auto* data = static_cast<const CDataSymbol*>(left);
  if (data->TypeCode() != type::Structure) return left;
  // The type name is looked up from the variable's own declaration, not from the place of use, so
  // a structure visible only where the variable was declared is still found.
  CSymbol* structure = Resolve(data, data->TypeExpression(), true);
  if (structure == nullptr || structure->Kind() != kind::Structure) return left;
  const CNode* first = FirstDeclaration(structure);
  // The search stays inside the structure: going outward could return an unrelated symbol of the
  // same name. A structure without the member therefore gives null, not the left symbol.
  return first != nullptr ? Lookup(first, *member, false) : nullptr;
}

// The left side must resolve to a module, and the name is then sought only in that module's own
// scope. For A::B::x the left operand A::B recurses here and yields module B, in which x is looked
// up.
CSymbol* ResolveQualification(const CNode* context, const COperation& qualification, CResolutions* known) {
  const CExpression* left = qualification.Operand(0);
  const CLeaf* leftLeaf = AsLeaf(left);
  CSymbol* module = leftLeaf != nullptr ? Lookup(context, *leftLeaf, true) : ResolveIn(context, left, true, known);
  if (module == nullptr || !IsModule(module->Kind())) return nullptr;
  const CExpression* right = qualification.Operand(1);
  // With no right operand the qualification stands for the module itself.
  if (right == nullptr) return module;
  const CLeaf* name = AsLeaf(right);
  const CNode* first = FirstDeclaration(module);
  // Only a name can stand on the right (M::(a.b) means nothing).
  if (name == nullptr || first == nullptr) return nullptr;
  return Lookup(first, *name, false);
}

// A call or index resolves to the symbol of what is called or indexed, so f(1) gives f; the
// arguments matter only for IIf.
CSymbol* ResolveCall(const CNode* context, const COperation& call, bool outer, CResolutions* known) {
  const CExpression* callee = call.Operand(0);
  if (const CLeaf* leaf = AsLeaf(callee); leaf != nullptr) {
    if (leaf->TokenId() == tok::IIf) {
      const COperation* arguments = AsOperation(call.Operand(1));
      // IIf(c, a, b) is represented by its middle argument, so the result is the symbol of a, and
      // b is not examined. Another number of arguments gives null.
      if (arguments != nullptr && arguments->OperandCount() == 3) {
        return ResolveIn(context, arguments->Operand(1), outer, known);
      }
      return nullptr;
    }
    return Lookup(context, *leaf, outer);
  }
  const COperation* operation = AsOperation(callee);
  // M::f(1) and s.a(2) resolve through their callee. Other computed callees, such as the inner
  // call in f(1)(2), name no symbol.
  if (operation != nullptr && (operation->OperatorId() == op::Qualify || operation->OperatorId() == op::Member)) {
    return ResolveIn(context, callee, outer, known);
  }
  return nullptr;
}

// Resolve, through `known` where there is one.
CSymbol* ResolveIn(const CNode* context, const CExpression* expression, bool outer, CResolutions* known) {
  if (const CLeaf* leaf = AsLeaf(expression); leaf != nullptr) return Lookup(context, *leaf, outer);
  const COperation* operation = AsOperation(expression);
  if (operation == nullptr) return nullptr;
  if (known != nullptr) {
    // A stored null counts as an answer too, so failed resolutions are not repeated. The key is
    // the operation's address alone, without the context: a map must not be reused where another
    // context could give another answer, nor after the expressions are freed.
    if (auto at = known->find(operation); at != known->end()) return at->second;
  }
  CSymbol* found = nullptr;
  switch (operation->OperatorId()) {
    case op::Member: found = ResolveMember(context, *operation, known); break;
    case op::Qualify: found = ResolveQualification(context, *operation, known); break;
    case op::Arrow: found = ResolveIn(context, operation->Operand(1), outer, known); break;
    case op::CallOp:
    case op::IndexOp:
    case op::CallOrIndex: found = ResolveCall(context, *operation, outer, known); break;
    default: break;
  }
  // Stored by a fresh insertion because the recursion above may have added entries of its own.
  if (known != nullptr) known->emplace(operation, found);
  return found;
}

}  // namespace

// Searches the scope around the context, then, if `outer` is set, each enclosing one; the
// innermost match wins. The context's own contents are not searched when it is itself a scope,
// which is why lookups inside a scope start from its first declaration.
CSymbol* Lookup(const CNode* context, std::string_view name, bool outer) {
  // Computed once and used for each scope on the way out.
  const uint32_t hash = NameHash(name);
  const CNode* at = context;
  while (at != nullptr) {
    const CScope* scope = AsScope(at->EnclosingScopeOwner());
    if (scope == nullptr) return nullptr;
    if (CSymbol* found = scope->Find(name, hash); found != nullptr) return found;
    if (!outer || scope->Parent() == nullptr) return nullptr;
    // The scope just searched becomes the context, so the next turn asks for the owner around it.
    at = scope;
  }
  return nullptr;
}

CSymbol* Lookup(const CNode* context, const CLeaf& name, bool outer) {
  return Lookup(context, std::string_view(name.Text()), outer);
}

CSymbol* Resolve(const CNode* context, const CExpression* expression, bool outer) {
  return ResolveIn(context, expression, outer, nullptr);
}

CSymbol* Resolve(const CNode* context, const CExpression* expression, CResolutions& known) {
  return ResolveIn(context, expression, true, &known);
}

// Gives the name as the found symbol spells it, or the text unchanged when nothing is found.
std::string LookupSpelling(const CNode* context, std::string_view text) {
  const CSymbol* found = Lookup(context, text, true);
  return found != nullptr ? found->Name() : std::string(text);
}

CNode* FindModuleAt(CNode* module, int32_t line) {
  if (module == nullptr) return nullptr;
  const CNodeList* list = module->Body();
  if (list == nullptr || line < module->Line() || line > list->EndLine()) return nullptr;
  for (CNode* n = list->Head(); n != nullptr; n = n->Next()) {
    if (!IsModule(n->Kind())) continue;
    if (CNode* inner = FindModuleAt(n, line); inner != nullptr) return inner;
  }
  return module;
}

namespace {
// Visits the modules below `node` in depth-first pre-order; stops when `visit` returns true.
template <class Visit>
bool WalkModules(const CNode* node, Visit& visit) {
  const CNodeList* list = node != nullptr ? node->Body() : nullptr;
  if (list == nullptr) return false;
  for (CNode* n = list->Head(); n != nullptr; n = n->Next()) {
    if (!IsModule(n->Kind())) continue;
    // True passes up through all levels, so one hit ends the whole walk. Only modules are entered;
    // one nested in another kind of node is not reached.
    if (visit(n) || WalkModules(n, visit)) return true;
  }
  return false;
}
}  // namespace

// Counts nested modules at all depths but not `node` itself. The visitor returns false each time
// so that the walk runs to its end.
int32_t ModuleCount(const CNode* node) {
  int32_t count = 0;
  auto visit = [&count](CNode*) {
    ++count;
    return false;
  };
  WalkModules(node, visit);
  return count;
}

// Numbers modules in the order ModuleCount visits them, from 0. If A contains B and C follows A,
// index 0 is A, 1 is B and 2 is C; an index outside the range gives null.
CNode* ModuleAt(const CNode* node, int32_t index) {
  CNode* found = nullptr;
  int32_t at = 0;
  auto visit = [&](CNode* module) {
    if (at++ != index) return false;
    found = module;
    return true;
  };
  if (index >= 0) WalkModules(node, visit);
  return found;
}

}  // namespace vm::compiler
