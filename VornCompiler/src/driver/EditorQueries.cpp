#include <cctype>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Symbol.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {

// The module of the user's program that holds the line, when it declares anything.
CNode* ModuleWithDeclarationsAt(CProgram& program, int32_t line) {
  CNode* module = FindModuleAt(program.OutermostTask(), line);
  if (module == nullptr || module->Body() == nullptr || module->Body()->Head() == nullptr) return nullptr;
  return module;
}

bool IsOperatorToken(int32_t id) {
  return id == tok::Dot || id == tok::DoubleColon || (id >= 95 && id <= 114) || (id >= 233 && id <= 235);
}

// The block pairs (opening, continuing or closing) a spelling of the token table adds; empty for
// a word that is no continuing or closing keyword.
std::vector<std::pair<std::string_view, std::string_view>> BlockPairs(int32_t id, std::string_view text) {
  switch (id) {
    case tok::Else: return {{"If", text}, {"ElseIf", text}};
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

bool IsListedDeclaration(int32_t k) {
  return (k >= 3 && k <= 6) || k == 11 || (k >= 33 && k <= 35) || (k >= 37 && k <= 43);
}

void AddLine(std::string& list, std::string_view word) {
  list.append(word);
  list.push_back('\n');
}

}  // namespace

std::array<std::string, 6> CCompiler::GetKeywordLists() {
  std::array<std::string, 6> lists;
  for (const TokenEntry& entry : TokenTableWithEnd()) {
    if (entry.text == nullptr) continue;
    const std::string_view text(entry.text);
    if (IsOperatorToken(entry.id)) {
      AddLine(lists[3], text);
      continue;
    }
    const auto pairs = BlockPairs(entry.id, text);
    if (pairs.empty()) AddLine(lists[0], text);
    for (const auto& [opening, closing] : pairs) {
      AddLine(lists[1], opening);
      AddLine(lists[2], closing);
    }
  }
  AddLine(lists[4], "'");
  AddLine(lists[4], "Rem");
  const bool upper = Option(opt::VmlUppercase) != 0;
  for (const CNode* scope : {static_cast<const CNode*>(program_->PredefinedTask()), static_cast<const CNode*>(program_.get())}) {
    for (const CNode* n = scope->Body()->Head(); n != nullptr; n = n->Next()) {
      if (!IsListedDeclaration(n->Kind())) continue;
      const std::string& name = static_cast<const CSymbol*>(n)->Name();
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

std::string CCompiler::GetFormattedProgram() {
  if (diagnostics_.HasError()) return {};
  std::ostringstream text;
  PrintProgram(text);
  return std::move(text).str();
}

int32_t CCompiler::ModuleCount() { return vm::compiler::ModuleCount(program_->OutermostTask()); }

CNode* CCompiler::ModuleAt(int32_t index) { return vm::compiler::ModuleAt(program_->OutermostTask(), index); }

}  // namespace vm::compiler
