/*
 * Answers queries about the program tree the compiler holds: word lists, the module around a line,
 * what an expression names, the members behind a name, completion entries and the printed program.
 * A query by line first finds the module there, looks names up from its declarations outward, and
 * prints a match through Declaration. The queries start no compilation: they read program_,
 * diagnostics_ and the options as earlier calls left them, so the user's own names are found only
 * after a parse. Expression queries run on the compile stack, as a compilation does.
 */
#include <cctype>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "IntrinsicSignatures.h"
#include "VornCompiler/CompileStack.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Expression.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Symbol.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {

// The module of the user's program that holds the line, when it declares anything.
CNode* ModuleWithDeclarationsAt(CProgram& program, int32_t line) {
  CNode* module = FindModuleAt(program.OutermostTask(), line);
  // Callers go straight to Body()->Head() on the result, so each link of that chain is tested
  // here.
  if (module == nullptr || module->Body() == nullptr || module->Body()->Head() == nullptr) return nullptr;
  return module;
}

// GetKeywordLists tests this before BlockPairs, so a spelling accepted here goes to the operator
// list and is not looked at as a word or a block keyword.
bool IsOperatorToken(int32_t id) {
  return id == tok::Dot || id == tok::DoubleColon || (id >= 95 && id <= 114) || (id >= 233 && id <= 235);
}

// The block pairs (opening, continuing or closing) a spelling of the token table adds; empty for
// a word that is no continuing or closing keyword.
std::vector<std::pair<std::string_view, std::string_view>> BlockPairs(int32_t id, std::string_view text) {
  switch (id) {
    case tok::Else: return {{"If", text}, {"ElseIf", text}};
    // ElseIf both ends one part of a block and starts the next, so it gives four pairs: two with
    // it as the closing word and two with it as the opening one.
    case tok::ElseIf: return {{"If", text}, {"ElseIf", text}, {"ElseIf", "Else"}, {"ElseIf", "End If"}};
    case tok::EndIf: return {{"If", text}, {"ElseIf", text}, {"Else", text}};
    case tok::EndSelect: return {{"Select Case", text}, {"Select", text}};
    case 30: return {{"While", text}};
    case 32: return {{"Repeat", text}};
    case 34: return {{"Loop", text}};
    case 38: return {{"For", text}};
    case 59: return {{"Sub", text}};
    case 60: return {{"Function", text}};
    case 61: return {{"Task", text}};
    case 62: return {{"Event", text}};
    case 63: return {{"Startup", text}};
    case 152: return {{"Critical", text}};
    case 154: return {{"Assembler", text}};
    case tok::EndStructure: return {{"Structure", text}};
    case 226: return {{"With", text}};
    default: return {};
  }
}

// GetKeywordLists casts the nodes that pass to CSymbol to read their names, so a kind added here
// must be a named symbol.
bool IsListedDeclaration(int32_t k) {
  return (k >= 3 && k <= 6) || k == 11 || (k >= 33 && k <= 35) || (k >= 37 && k <= 43);
}

void AddLine(std::string& list, std::string_view word) {
  list.append(word);
  list.push_back('\n');
}

// The length test keeps a short text from matching on its own part alone. An empty prefix matches
// any text, so a query without a prefix gets the full list.
bool StartsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// The node a lookup "inside" the module starts from: its first declaration, or the module
// itself when it holds nothing (then only the enclosing scopes can match anyway).
const CNode* LookupContext(const CNode* module) {
  const CNodeList* list = module->Body();
  return list != nullptr && list->Head() != nullptr ? list->Head() : module;
}

// Gives null for a null expression as well as for a leaf, so a failed parse and a plain name need
// only one test at the caller.
const COperation* AsOperation(const CExpression* e) {
  return e != nullptr && !e->IsLeaf() ? static_cast<const COperation*>(e) : nullptr;
}

// Kinds without a case, Structure among them, give None. SymbolInfoAt ORs its flags onto the
// result, so the class values and the flag bits must not overlap.
int32_t SymbolClass(int32_t nodeKind) {
  switch (nodeKind) {
    case kind::Constant: return symbolclass::Constant;
    case kind::Variable:
    case kind::Parameter:
    case kind::ReturnVariable:
    case kind::Temporary: return symbolclass::Variable;
    case kind::Subroutine: return symbolclass::Subroutine;
    case kind::Function: return symbolclass::Function;
    case kind::Task: return symbolclass::Task;
    case kind::Event: return symbolclass::Event;
    case kind::Label: return symbolclass::Label;
    case kind::Define: return symbolclass::Define;
    case kind::VmlApi: return symbolclass::ControllerCommand;
    case kind::Startup: return symbolclass::Startup;
    default: return symbolclass::None;
  }
}

// A declaration's head line as the printer writes it, without its line end.
std::string Declaration(const CNode& node, CCompiler& printer) {
  std::ostringstream out;
  node.Print(out, printer, false);
  return std::move(out).str();
}

// One entry of the completion lists: "class,declaration".
void AddEntry(std::string& list, const CNode& node, CCompiler& printer) {
  std::ostringstream kindName;
  KindName(kindName, node.Kind());
  list.append(std::move(kindName).str());
  list.push_back(',');
  AddLine(list, Declaration(node, printer));
}

// Whether a keyword completes a prefix under the list's flags. `repeated` is true for a later
// spelling of a word already listed.
bool KeywordListed(int32_t id, std::string_view text, int32_t flags, bool vorn55, bool repeated) {
  const bool ordinary = (flags & symbollist::Ordinary) != 0;
  const bool types = (flags & symbollist::Types) != 0;
  switch (id) {
    case tok::Continuation:  // "_"
    case 153:                // Assembler
    case 154:                // End Assembler
    case 171:                // Option InlineAssembler
      return false;
    case tok::Integer:
    case tok::String: return types;
    // Float and Time are type names and also built-in words with a usage of their own, so the
    // ordinary list holds them too; Integer and String complete only as types.
    case tok::Float: return ordinary || types;
    case tok::Time: return ordinary || (types && vorn55);
    case 227:  // Echo
    case 228:  // EventPriority
      return ordinary && vorn55;
    default: {
      // Spellings that start with a sign are left out, as they complete no word. The cast matters
      // because isalpha is undefined for a negative char. `repeated` counts only in this branch.
      const unsigned char first = static_cast<unsigned char>(text.front());
      return ordinary && !repeated && (std::isalpha(first) != 0 || first == '_');
    }
  }
}

// Whether a declaration completes a prefix under the list's flags.
bool DeclarationListed(const CSymbol& symbol, const CNode& root, int32_t flags, bool vorn55) {
  switch (symbol.Kind()) {
    case kind::VmlApi: {
      const auto& command = static_cast<const CVmlApi&>(symbol);
      // The table's short spellings of a command stand beside it: the command is listed once.
      if (command.IsAbbreviation() || (command.CommandFlags() & (vmlflag::Alias | vmlflag::Legacy)) != 0) return false;
      return (flags & symbollist::Commands) != 0;
    }
    // A root event needs flags to equal Events exactly: a combination that merely includes that
    // bit leaves it out. An event declared elsewhere follows the Ordinary bit instead.
    case kind::Event:
      // The controller's own events (declared in the root) only in the list of the root.
      if (symbol.Parent() == &root) return flags == symbollist::Events;
      return (flags & symbollist::Ordinary) != 0;
    case kind::Structure: return (flags & symbollist::Types) != 0 && vorn55;
    case kind::Task: return (flags & symbollist::Tasks) != 0;
    default: return (flags & symbollist::Ordinary) != 0;
  }
}

}  // namespace

// Fills six lists, one entry per line: 0 plain words, 1 opening and 2 closing block words, 3
// operators, 4 comment starts, 5 predefined names. Lists 1 and 2 run in parallel, line n of one
// belonging to line n of the other, so they must grow together.
std::array<std::string, 6> CCompiler::GetKeywordLists() {
  std::array<std::string, 6> lists;
  for (const TokenEntry& entry : TokenTableWithEnd()) {
    // A string_view cannot be built from a null pointer, so entries without a text are passed over
    // first.
    if (entry.text == nullptr) continue;
    const std::string_view text(entry.text);
    if (IsOperatorToken(entry.id)) {
      AddLine(lists[3], text);
      continue;
    }
    const auto pairs = BlockPairs(entry.id, text);
    // A closing or continuing keyword goes only into the pair lists; a word without pairs is a
    // plain one.
    if (pairs.empty()) AddLine(lists[0], text);
    for (const auto& [opening, closing] : pairs) {
      AddLine(lists[1], opening);
      AddLine(lists[2], closing);
    }
  }
  AddLine(lists[4], "'");
  AddLine(lists[4], "Rem");
  const bool upper = Option(opt::VmlUppercase) != 0;
  // The predefined task comes before the root, which fixes the order within list 5. The casts give
  // both pointers the one type a braced list needs.
  for (const CNode* scope : {static_cast<const CNode*>(program_->PredefinedTask()), static_cast<const CNode*>(program_.get())}) {
    for (const CNode* n = scope->Body()->Head(); n != nullptr; n = n->Next()) {
      if (!IsListedDeclaration(n->Kind())) continue;
      const std::string& name = static_cast<const CSymbol*>(n)->Name();
      // This test comes before the upper-case one, so a marked name joins the plain words in its
      // declared spelling whatever the option says.
      if ((n->Flags() & nodeflag::KeywordMark) != 0) {
        AddLine(lists[0], name);
      } else if (upper && (n->Kind() == kind::VmlApi || n->Kind() == kind::Event)) {
        std::string shouted = name;
        for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        AddLine(lists[5], shouted);
      } else {
        AddLine(lists[5], name);
      }
    }
  }
  return lists;
}

// `name` is both input and output. Empty, it receives the name of the module at the line;
// otherwise it is looked up from there and replaced by the name of the module that owns the symbol
// found. When the result is false it is unchanged.
bool CCompiler::GetEnclosingModule(int32_t line, std::string& name) {
  CNode* module = ModuleWithDeclarationsAt(*program_, line);
  if (module == nullptr) return false;
  if (name.empty()) {
    name = static_cast<const CSymbol*>(module)->Name();
    return true;
  }
  const CSymbol* found = Lookup(module->Body()->Head(), name, true);
  if (found == nullptr) return false;
  const CNode* owner = found->EnclosingModule();
  if (owner == nullptr) return false;
  name = static_cast<const CSymbol*>(owner)->Name();
  return true;
}

CCompiler::SymbolInfo CCompiler::GetSymbolInfo(std::string_view expression, int32_t line) {
  SymbolInfo info;
  // The lambda writes to a local by reference, so the call has to finish before the return below
  // reads it.
  OnCompileStack([&] { info = SymbolInfoAt(expression, line); });
  return info;
}

CCompiler::SymbolInfo CCompiler::SymbolInfoAt(std::string_view expression, int32_t line) {
  SymbolInfo info;
  CNode* module = ModuleWithDeclarationsAt(*program_, line);
  // Outside a module with declarations the answer stays empty even for a built-in word, because
  // the signature table is asked only after a failed lookup.
  if (module == nullptr) return info;
  const std::unique_ptr<CExpression> parsed = parser_.ParseExpressionText(expression);
  const CNode* context = module->Body()->Head();
  std::string_view text = expression;
  CSymbol* found = Resolve(context, parsed.get(), true);
  const COperation* access = AsOperation(parsed.get());
  if (found != nullptr && found->Kind() == kind::VmlApi && access != nullptr && access->OperatorId() == op::Member) {
    // "Axis.Command": the command is the part after the full stop.
    found = Resolve(context, access->Operand(1), true);
    // The bare command name is needed for the length and spelling tests below: "Axis.Command"
    // becomes "Command". Without a full stop rfind gives npos, npos + 1 is 0, and the text stays
    // whole.
    text = text.substr(text.rfind('.') + 1);
  }
  if (found == nullptr) {
    // The whole text has to equal the word: "abs" gives "Abs(<expression>)", while "abs(x)"
    // matches no entry. Only the declaration is filled in; line, position and class keep their
    // defaults.
    if (const IntrinsicSignature* builtIn = FindIntrinsicSignature(text); builtIn != nullptr) {
      info.declaration.assign(builtIn->name).append(builtIn->usage);
    }
    return info;
  }
  // Inside a function its name can resolve to the return variable. The function is reported
  // instead, so the declaration, line and class below are all the function's.
  if (found->Kind() == kind::ReturnVariable && found->Parent() != nullptr && found->Parent()->Kind() == kind::Function) {
    found = static_cast<CSymbol*>(found->Parent());
  }
  {
    const CScopedOption conversions(*this, opt::ApplyConversions, 1);
    info.declaration = Declaration(*found, *this);
  }
  // Cuts trailing spaces and commas from the printed head: "x, " has its last kept character at 0
  // and is resized to 1, giving "x". A text of nothing else becomes empty.
  const size_t kept = info.declaration.find_last_not_of(" ,");
  info.declaration.resize(kept == std::string::npos ? 0 : kept + 1);
  info.line = found->Line();
  info.position = found->Column();
  int32_t flags = 0;
  // A command name longer than the typed text means the text was a shortened form, and that flag
  // then stands alone. Otherwise the comparison is exact, so a difference in case alone sets
  // Respelled.
  if (found->Kind() == kind::VmlApi && found->Name().size() > text.size()) {
    flags = symbolclass::Abbreviated;
  } else {
    if (found->Name() != text) flags |= symbolclass::Respelled;
    if (found->Kind() == kind::Variable) flags |= symbolclass::IsVariable;
  }
  info.classAndFlags = SymbolClass(found->Kind()) | flags;
  return info;
}

std::string CCompiler::GetMembers(int32_t line, std::string_view expression) {
  std::string list;
  OnCompileStack([&] { list = MembersAt(line, expression); });
  return list;
}

std::string CCompiler::MembersAt(int32_t line, std::string_view expression) {
  CNode* module = FindModuleAt(program_->OutermostTask(), line);
  if (module == nullptr) return {};
  const std::unique_ptr<CExpression> parsed = parser_.ParseExpressionText(expression);
  const CExpression* name = parsed.get();
  // Stays 0 for a bare name, which the test further down accepts for structures and tasks alike.
  int32_t access = 0;
  if (const COperation* o = AsOperation(name);
      o != nullptr && (o->OperatorId() == op::Member || o->OperatorId() == op::Qualify) && o->OperandCount() == 1) {
    // An access operator with a single operand is a name still waiting for its right side: that
    // operand is what gets resolved, and the operator is kept to check against the kind found.
    access = o->OperatorId();
    name = o->Operand(0);
  }
  const CSymbol* found = Resolve(LookupContext(module), name, true);
  if (found != nullptr && IsDataObject(found->Kind())) {
    const auto* data = static_cast<const CDataSymbol*>(found);
    // A variable leads on to its structure, with the type name looked up from the variable's own
    // place. Data of another type has no members and ends in an empty list.
    found = data->TypeCode() == type::Structure ? Resolve(data, data->TypeExpression(), true) : nullptr;
  }
  if (found == nullptr) return {};
  // Structures reject Qualify and task-like modules reject Member; other kinds have no member
  // list.
  const bool accepted = found->Kind() == kind::Structure ? access != op::Qualify
                        : IsTaskLike(found->Kind())    ? access != op::Member
                                                       : false;
  if (!accepted) return {};
  std::string list;
  for (const CNode* n = found->Body()->Head(); n != nullptr; n = n->Next()) {
    if (IsNamedDeclaration(n->Kind())) AddEntry(list, *n, *this);
  }
  return list;
}

std::string CCompiler::GetSymbolList(int32_t line, int32_t flags, std::string_view prefix) {
  std::string list;
  const bool vorn55 = Option(opt::Vorn55Keywords) != 0;
  // Remembers the id of the last keyword listed, not the last one seen. When a word's first
  // spelling misses the prefix, a later one can still be listed; when both match, only the first
  // is, for words under the default rule.
  int32_t lastListed = -1;
  for (const TokenEntry& entry : TokenTableWithEnd()) {
    if (entry.text == nullptr || entry.id < 2 || entry.id > 240) continue;
    const std::string_view text(entry.text);
    if (!StartsWithName(text, prefix) || !KeywordListed(entry.id, text, flags, vorn55, entry.id == lastListed)) continue;
    list.append("Keyword,");
    AddLine(list, text);
    lastListed = entry.id;
  }

  // Commands and Events pick their starting scope only when flags equal that value exactly. Other
  // values start at the module around the line, and if there is none only keywords are listed.
  const CNode* scope = flags == symbollist::Commands ? program_->PredefinedTask()
                       : flags == symbollist::Events ? program_.get()
                                                     : FindModuleAt(program_->OutermostTask(), line);
  const CScopedOption conversions(*this, opt::ApplyConversions, 1);
  // Climbs from the inner scope outward, so nearer declarations come first. A name declared in two
  // scopes is listed for both, since nothing here drops the hidden one.
  for (; scope != nullptr; scope = scope->EnclosingModule()) {
    for (const CNode* n = scope->Body()->Head(); n != nullptr; n = n->Next()) {
      if (!IsNamedDeclaration(n->Kind())) continue;
      const auto& symbol = static_cast<const CSymbol&>(*n);
      if (symbol.Name().empty() || !StartsWithName(symbol.Name(), prefix)) continue;
      if (DeclarationListed(symbol, *program_, flags, vorn55)) AddEntry(list, symbol, *this);
    }
  }
  return list;
}

std::string CCompiler::GetFormattedProgram() {
  // Holds back the text while an error is on record. That includes errors of a failed symbol table
  // load, which BeginCall keeps from call to call.
  if (diagnostics_.HasError()) return {};
  std::ostringstream text;
  PrintProgram(text);
  return std::move(text).str();
}

// The qualified name reaches the free function, which this member of the same name would otherwise
// hide; ModuleAt below needs it for the same reason.
int32_t CCompiler::ModuleCount() { return vm::compiler::ModuleCount(program_->OutermostTask()); }

CNode* CCompiler::ModuleAt(int32_t index) { return vm::compiler::ModuleAt(program_->OutermostTask(), index); }

}  // namespace vm::compiler
