#include <sstream>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

namespace {

// The module of the user's program that holds the line, when it declares anything.
CNode* ModuleWithDeclarationsAt(CProgram& program, int32_t line) {
  CNode* module = FindModuleAt(program.OutermostTask(), line);
  if (module == nullptr || module->Body() == nullptr || module->Body()->Head() == nullptr) return nullptr;
  return module;
}

}  // namespace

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
