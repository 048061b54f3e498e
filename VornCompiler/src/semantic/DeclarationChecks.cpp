// Checks of data declarations: names declared twice or hiding others, types and their sizes,
// array dimensions, the passing mechanisms of parameters and the size of a structure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The types a program may declare without "Vorn v5.5 keywords".
bool IsBasicType(int32_t t) { return t == type::Void || t == type::Integer || t == type::Float || t == type::String; }

// The declared name of a node that declares one (Option statements declare none).
const CSymbol* DeclaredName(const CNode* node) {
  if (node == nullptr || !node->IsDeclaration() || node->Kind() == kind::Option) return nullptr;
  return static_cast<const CSymbol*>(node);
}

// The names declared so far in the lists that lead from a module or structure down to the list
// being walked: per name and level (list depth) that declares it, the count. The outer level of a
// long program declares tens of thousands of Subs: an entry is the declaration's address and two
// words, in one table open by the name's hash (each declaration keeps its hash), where a map of
// names took a copy of each name and a list beside it.
}  // namespace

class CDeclaredNames {
 public:
  // The number of levels at which the declaration's name is declared.
  int32_t Levels(const CSymbol& name) const {
    int32_t levels = 0;
    if (places_.empty()) return 0;
    for (size_t slot = First(name); places_[slot].symbol != nullptr; slot = (slot + 1) & Mask()) {
      if (SameAs(places_[slot], name)) ++levels;
    }
    return levels;
  }
  // Room for `count` names at once, in a table still empty.
  void Reserve(size_t count) {
    if (count_ != 0) return;
    size_t places = 16;
    while (3 * places < 4 * (count + 1)) places *= 2;
    if (places > places_.size()) places_.assign(places, CPlace{});
  }
  void Add(const CSymbol& name, int32_t level) {
    if (4 * (count_ + 1) > 3 * places_.size()) Grow();
    size_t slot = First(name);
    for (; places_[slot].symbol != nullptr; slot = (slot + 1) & Mask()) {
      if (SameAs(places_[slot], name) && places_[slot].level == level) {
        ++places_[slot].count;
        return;
      }
    }
    places_[slot] = CPlace{&name, level, 1};
    ++count_;
  }
  // One declaration of the name fewer at its deepest level.
  void Remove(const CSymbol& name) {
    size_t deepest = places_.size();
    for (size_t slot = First(name); places_[slot].symbol != nullptr; slot = (slot + 1) & Mask()) {
      if (SameAs(places_[slot], name) && (deepest == places_.size() || places_[slot].level > places_[deepest].level)) {
        deepest = slot;
      }
    }
    if (deepest == places_.size() || --places_[deepest].count > 0) return;
    // Linear probing: the entries after the hole that could stand in it move back.
    size_t hole = deepest;
    places_[hole] = CPlace{};
    --count_;
    for (size_t slot = (hole + 1) & Mask(); places_[slot].symbol != nullptr; slot = (slot + 1) & Mask()) {
      const size_t home = First(*places_[slot].symbol);
      // The entry may move to the hole when the hole lies between its home and its place.
      if (((slot - home) & Mask()) >= ((slot - hole) & Mask())) {
        places_[hole] = places_[slot];
        places_[slot] = CPlace{};
        hole = slot;
      }
    }
  }

 private:
  struct CPlace {
    const CSymbol* symbol = nullptr;  // the first declaration of the name met at the level
    int32_t level = 0;
    int32_t count = 0;
  };
  size_t Mask() const { return places_.size() - 1; }
  size_t First(const CSymbol& name) const { return static_cast<size_t>(name.Hash() * 0x9E3779B1u) & Mask(); }
  static bool SameAs(const CPlace& place, const CSymbol& name) {
    return place.symbol->Hash() == name.Hash() && SameName(place.symbol->Name(), name.Name());
  }
  void Grow() {
    std::vector<CPlace> old(places_.empty() ? 16 : places_.size() * 2);
    old.swap(places_);
    for (const CPlace& place : old) {
      if (place.symbol == nullptr) continue;
      size_t slot = First(*place.symbol);
      while (places_[slot].symbol != nullptr) slot = (slot + 1) & Mask();
      places_[slot] = place;
    }
  }

  std::vector<CPlace> places_;
  size_t count_ = 0;
};

namespace {

// Whether the node's name counts for the declarations after it in its list.
bool Counted(const CSymbol* symbol) {
  return symbol != nullptr && !(symbol->Kind() == kind::Event && IsSystem(symbol));
}

template <class Found>
void FindEarlier(const CNode* owner, int32_t level, CDeclaredNames& names, const Found& found);

// One node of the list of `owner`, after those before it: what it declares is counted against
// `names`, then added to them (its name at level 0 stays; those of deeper levels go into `added`,
// which the caller takes out again once the list is walked).
template <class Found>
void FindEarlierAt(const CNode* owner, const CNode* n, int32_t level, CDeclaredNames& names,
                   std::vector<const CSymbol*>& added, const Found& found) {
  // A node whose parent is not the list's owner is left to the check's own scan.
  if (n->Parent() != owner) return;
  const CSymbol* symbol = DeclaredName(n);
  if (symbol != nullptr) found(n, symbol->Name().empty() ? 0 : names.Levels(*symbol));
  if (IsModule(n->Kind()) || n->Kind() == kind::Structure) {
    CDeclaredNames inner;
    FindEarlier(n, 0, inner, found);
  } else {
    FindEarlier(n, level + 1, names, found);
  }
  if (Counted(symbol)) {
    names.Add(*symbol, level);
    if (level > 0) added.push_back(symbol);
  }
}

// Walks the list of `owner`; `names` holds what the enclosing lists declared before it. `found`
// takes each declaration met with its count, once.
template <class Found>
void FindEarlier(const CNode* owner, int32_t level, CDeclaredNames& names, const Found& found) {
  const CNodeList* list = const_cast<CNode*>(owner)->Body();
  if (list == nullptr) return;
  // A list at level 0 has a table of its own, which goes with it: nothing is taken out of it, and
  // it takes its room at once (the outer level's Subs, tens of thousands in a long program).
  std::vector<const CSymbol*> added;
  if (level == 0) {
    size_t declarations = 0;
    for (const CNode* n = list->Head(); n != nullptr; n = n->Next()) {
      if (n->Parent() == owner && DeclaredName(n) != nullptr) ++declarations;
    }
    names.Reserve(declarations);
  }
  for (const CNode* n = list->Head(); n != nullptr; n = n->Next()) FindEarlierAt(owner, n, level, names, added, found);
  for (const CSymbol* symbol : added) names.Remove(*symbol);
}

}  // namespace

void CSemantic::FindMultipleDeclarations() {
  earlierDeclarations_.Clear();
  const CTask* main = Engine().Program().OutermostTask();
  // The outer level's names stay for the statements the parse reads next (CountMainStatement).
  mainNames_ = std::make_shared<CDeclaredNames>();
  FindEarlier(main, 0, *mainNames_, [this](const CNode* declaration, int32_t levels) {
    earlierDeclarations_.Reached(declaration, levels);
  });
  earlierDeclarations_.Settle();
  for (CNode* n = main->Head(); n != nullptr; n = n->Next()) n->AddFlags(nodemark::NamesCounted);
}

void CSemantic::CountMainStatement(CNode* statement) {
  const CTask* main = Engine().Program().OutermostTask();
  if (mainNames_ == nullptr || statement->Parent() != main || (statement->Flags() & nodemark::NamesCounted) != 0) return;
  // The nodes of the outer level read since the last counted, this one the last of them.
  std::vector<CNode*> uncounted;
  for (CNode* n = statement; n != nullptr && (n->Flags() & nodemark::NamesCounted) == 0; n = n->Previous()) {
    uncounted.push_back(n);
  }
  std::vector<const CSymbol*> added;
  for (auto n = uncounted.rbegin(); n != uncounted.rend(); ++n) {
    // A Define's name counts against the declarations after it; no check asks for its own count
    // (a program of a hundred thousand Defines would hold a count for each).
    FindEarlierAt(main, *n, 0, *mainNames_, added, [this](const CNode* declaration, int32_t levels) {
      if (declaration->Kind() != kind::Define) earlierDeclarations_.Set(declaration, levels);
    });
    (*n)->AddFlags(nodemark::NamesCounted);
  }
}

std::vector<const CNode*> CSemantic::FindMultipleDeclarationsIn(const CModule* module) {
  std::vector<const CNode*> declarations;
  CDeclaredNames names;
  FindEarlier(module, 0, names, [&](const CNode* declaration, int32_t levels) {
    earlierDeclarations_.Set(declaration, levels);
    declarations.push_back(declaration);
  });
  return declarations;
}

void CSemantic::CheckMultipleDeclaration(CNode* statement, CSymbol* declaration) {
  const std::string& name = declaration->Name();
  if (name.empty()) return;
  if (const int32_t levels = earlierDeclarations_.Levels(declaration); levels >= 0) {
    for (int32_t level = 0; level < levels; ++level) Error(statement, 2301, "Multiple declaration of '" + name + "'");
    return;
  }
  // The declaration's own list, then the list of each block around it, up to its module or
  // structure: the names a block declares belong to the module's scope.
  for (CNode* level = declaration; level != nullptr; level = level->Parent()) {
    if (level != declaration && (IsModule(level->Kind()) || level->Kind() == kind::Structure)) return;
    for (CNode* earlier = level->Previous(); earlier != nullptr; earlier = earlier->Previous()) {
      const CSymbol* other = DeclaredName(earlier);
      if (other == nullptr || (other->Kind() == kind::Event && IsSystem(other))) continue;
      if (!SameName(other->Name(), name)) continue;
      Error(statement, 2301, "Multiple declaration of '" + name + "'");
      break;
    }
  }
}

void CSemantic::CheckHiding(CNode* statement, CSymbol* declaration) {
  if (declaration->Kind() == kind::ReturnVariable || declaration->Kind() == kind::Member) return;
  const CNode* module = declaration->EnclosingModule();
  if (module == nullptr || declaration->Name().empty()) return;
  // From the scope around the module outward: the module's own names are not searched.
  const CSymbol* hidden = Lookup(module, declaration->Name(), true);
  if (hidden == nullptr || hidden == declaration) return;
  const bool predefined = IsSystem(hidden);
  std::string text = KindText(hidden->Kind()) + " '" + hidden->Name() + "'";
  if (hidden->Line() != 0) text += " on line " + std::to_string(hidden->Line());
  text += " is hidden by declaration '" + declaration->Name() + "'";
  Warn(statement, predefined ? opt::DeclarationHidesPredefinedWarning : opt::DeclarationHiddenWarning,
       predefined ? 2305 : 2320, std::move(text));
}

void CSemantic::CheckDeclaration(CNode* scope, CDataSymbol* declaration) {
  CheckMultipleDeclaration(scope, declaration);
  CheckHiding(scope, declaration);
  if (declaration->Kind() != kind::Constant && declaration->TypeExpression() == nullptr) {
    declaration->SetTypeCode(type::Float);
  }
  const int32_t t = declaration->TypeCode();
  if (Engine().Option(opt::Vorn55Keywords) == 0 && !IsBasicType(t)) {
    ReportExpectedText(scope, 2389, t == type::Time ? "Time" : Printed(declaration->TypeExpression(), declaration), "");
  }
  CheckSize(scope, declaration);
}

void CSemantic::CheckSize(CNode* statement, CDataSymbol* declaration) {
  const int32_t t = declaration->TypeCode();
  const int32_t defaultSize = t == type::String ? Engine().Option(opt::StringSize) : 1;
  if (CExpression* sized = declaration->SizedStringLength(); sized != nullptr) {
    const std::string written = Printed(sized, statement);
    if (declaration->Kind() == kind::Parameter) {
      Error(statement, 2353, "Size specification '*" + written + "' not allowed in parameter '" +
                                 declaration->Name() + "'");
      declaration->SetElementSize(defaultSize);
      return;
    }
    int32_t size = defaultSize;
    CChecked value = ConvertTo(statement, type::Integer, true, sized, nullptr, nullptr);
    if (value) {
      if (CheckConstant(statement, sized, value.Get())) size = static_cast<int32_t>(LiteralNumber(value.Get()));
      PutInPlace(*static_cast<COperation*>(declaration->TypeExpression()), 1, value);
    }
    if (t != type::String) {
      Error(statement, 2353, "Size specification '*" + written + "' only valid for string variables");
    } else if (size > kStringLiteralLimit) {
      Error(statement, 2322, "String declaration exceeds maximum size of " + std::to_string(kStringLiteralLimit) +
                                 " characters");
    }
    declaration->SetElementSize(size);
    return;
  }
  if (t != type::Structure) {
    declaration->SetElementSize(defaultSize);
    return;
  }
  const CLeaf* typeName = AsLeaf(declaration->TypeExpression());
  // A structure not checked yet is checked now; one being checked is the declaration's own.
  CSymbol* found = typeName != nullptr ? LookUp(declaration, *typeName, true) : nullptr;
  if (found == nullptr) {
    ReportNotFound(statement, Printed(declaration->TypeExpression(), statement), "");
    declaration->SetTypeCode(type::Void);
    declaration->SetElementSize(0);
    return;
  }
  if (found->Kind() != kind::Structure) {
    ReportExpected(statement, 2389, declaration->TypeExpression(), nullptr);
    declaration->SetElementSize(0);
    return;
  }
  if (HasMark(found, nodemark::InProgress)) {
    Error(statement, 2392, "Declaration '" + found->Name() + "' references itself");
    declaration->SetElementSize(0);
    return;
  }
  found->AddFlags(nodemark::Used);
  declaration->SetTypeDeclaration(found);
  declaration->SetElementSize(static_cast<CStructure*>(found)->Size());
  if (HasMark(found, nodemark::MarkedForInitialisation)) declaration->AddFlags(nodemark::MarkedForInitialisation);
}

void CSemantic::CheckConstantDeclaration(CDataSymbol* constant) {
  CheckDeclaration(constant, constant);
  if (constant->IsArray()) {
    Error(constant, 2355, "Constant '" + constant->Name() + "' is not scalar");
  } else if (!IsBasicType(constant->TypeCode())) {
    Error(constant, 2381, "Constant '" + constant->Name() + "' is not of type Integer, Float or String");
  }
  constant->SetElementCount(1);
  if (constant->Initialiser() == nullptr) return;
  constant->AddFlags(nodemark::Initialised);
  CheckValueList(constant, constant, nullptr, constant->Initialiser());
  // A value that did not fold after an error (one it met, or one of a constant it names) is not
  // copied into its users: in a chain or cycle of such constants each would copy all before it.
  const COperation* list = AsOperation(constant->Initialiser());
  const CExpression* value = list != nullptr && list->IsValueList() && list->OperandCount() > 0 ? list->Operand(0)
                                                                                              : constant->Initialiser();
  if (!IsConstant(value) && Engine().Diagnostics().HasError()) constant->AddFlags(nodemark::ValueLost);
}

void CSemantic::CheckDimensions(CDataSymbol* declaration) {
  if (declaration->DimensionCount() == 0) return;
  const char* base = Engine().Option(opt::ArrayBase) != 0 ? "1" : "0";
  int64_t count = 1;
  bool known = true;
  for (int32_t i = 0; i < declaration->DimensionCount(); ++i) {
    CRange& range = declaration->Dimension(i);
    if (range.Lower() == nullptr) range.SetLower(std::make_unique<CLeaf>(base, tok::IntegerLiteral, type::Integer));
    bool constant = true;
    for (const bool upper : {false, true}) {
      CExpression* bound = upper ? range.Upper() : range.Lower();
      CChecked checked = CheckExpression(declaration, bound, true, nullptr, nullptr);
      if (!checked) {
        constant = false;
        continue;
      }
      if (!IsConstant(checked.Get())) {
        ReportExpected(declaration, 2310, bound, nullptr);
        constant = false;
      } else if (!IsNumericType(checked->TypeCode())) {
        ReportExpected(declaration, 2307, bound, nullptr);
        constant = false;
      }
      if (checked.IsNew()) {
        if (upper) {
          range.SetUpper(checked.TakeNew());
        } else {
          range.SetLower(checked.TakeNew());
        }
      }
    }
    if (!constant) {
      known = false;
      continue;
    }
    double lower = std::trunc(LiteralNumber(range.Lower()));
    double upper = std::trunc(LiteralNumber(range.Upper()));
    // Bounds are Integer values: one beyond them would wrap the count.
    bool inRange = true;
    for (const auto& [value, bound] : {std::pair{lower, range.Lower()}, std::pair{upper, range.Upper()}}) {
      if (!(value >= INT32_MIN && value <= INT32_MAX)) {
        ReportRange(declaration, 2322, bound, nullptr);
        inRange = false;
      }
    }
    if (!inRange) {
      known = false;
      continue;
    }
    if (upper < lower) {
      std::unique_ptr<CExpression> low = range.Lower()->Clone();
      std::unique_ptr<CExpression> high = range.Upper()->Clone();
      range.SetLower(std::move(high));
      range.SetUpper(std::move(low));
      std::swap(lower, upper);
    }
    // Bounds are 32-bit values, so the product is kept within 64 bits before it is limited.
    count = std::min<int64_t>(count * (static_cast<int64_t>(upper - lower) + 1), INT32_MAX);
  }
  declaration->SetElementCount(known ? static_cast<int32_t>(count) : 0);
  // The program's data is addressed in words that 32 bits count.
  if (known && declaration->StorageWords() > INT32_MAX) {
    ReportRange(declaration, 2322, declaration->Dimension(declaration->DimensionCount() - 1).Upper(), nullptr);
  }
}

void CSemantic::CheckVariable(CDataSymbol* variable) {
  CheckDeclaration(variable, variable);
  CheckDimensions(variable);
  if (variable->Initialiser() == nullptr) return;
  if (variable->Kind() == kind::Member) {
    Error(variable, 2366, "Initialisation of '" + variable->Name() + "' not allowed");
    return;
  }
  variable->AddFlags(nodemark::Initialised);
  CChecked initialiser = CheckInitialiser(variable, variable, nullptr, variable->Initialiser(), true);
  if (initialiser.IsNew()) variable->SetInitialiser(initialiser.TakeNew());
}

void CSemantic::CheckStructure(CNode* node) {
  auto* structure = static_cast<CStructure*>(node);
  int64_t size = 0;
  bool overflowed = false;
  for (CNode* n = structure->Head(); n != nullptr; n = n->Next()) {
    if (!IsDataDeclaration(n->Kind())) continue;
    auto* member = static_cast<CDataSymbol*>(n);
    if (!HasMark(member, nodemark::InProgress | nodemark::Checked)) {
      // Members are checked only here, so they carry their own marks.
      member->AddFlags(nodemark::InProgress);
      CheckVariable(member);
      member->SetFlags((member->Flags() & ~nodemark::InProgress) | nodemark::Checked);
    }
    size += member->StorageWords();
    if (size > INT32_MAX && !overflowed) {
      // The member that takes the structure beyond the words 32 bits count, by its last bound.
      const int32_t dimensions = member->DimensionCount();
      const std::string quoted = dimensions > 0 ? Printed(member->Dimension(dimensions - 1).Upper(), member)
                                                : member->Name();
      Report(std::make_unique<CRangeDiagnostic>(2322, quoted, PrintedStatement(member)), member);
      overflowed = true;
    }
    if (HasMark(member, nodemark::MarkedForInitialisation)) structure->AddFlags(nodemark::MarkedForInitialisation);
  }
  if (size > INT32_MAX) size = INT32_MAX;
  structure->SetSize(static_cast<int32_t>(size));
  structure->SetLaidOut(true);
}

void CSemantic::CheckParameter(CDataSymbol* parameter) {
  CheckDeclaration(parameter, parameter);
  const int32_t t = parameter->TypeCode();
  const bool whole = parameter->IsArray() || t == type::String || t == type::Structure;
  if (parameter->PassingMode() == 0) {
    const bool byRef = whole || Engine().Option(opt::ByRefDefault) != 0;
    parameter->SetPassingMode(byRef ? tok::ByRef : tok::ByVal);
  } else if (parameter->PassingMode() == tok::ByVal && whole) {
    Error(parameter, 2352, "Parameter '" + parameter->Name() + "' must be passed by reference");
  }
  if (parameter->Initialiser() != nullptr) {
    Error(parameter, 2366, "Initialisation of '" + parameter->Name() + "' not allowed");
  }
  if (parameter->ElementCount() != -1) parameter->SetElementCount(1);
  if (t == type::Structure && parameter->TypeDeclaration() == nullptr) {
    ReportExpectedText(parameter, 2382, parameter->Name(), "");
  }
}

void CSemantic::CheckDataDeclaration(CNode* node) {
  auto* declaration = static_cast<CDataSymbol*>(node);
  switch (node->Kind()) {
    case kind::Constant: CheckConstantDeclaration(declaration); break;
    case kind::Parameter: CheckParameter(declaration); break;
    case kind::ReturnVariable:
      CheckDeclaration(declaration, declaration);
      declaration->SetElementCount(1);
      break;
    default: CheckVariable(declaration); break;
  }
}

}  // namespace vm::compiler
