// The usage report after the walk: declarations never used, local variables read before any
// value was given them, and events an EventPriority list leaves out.
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// Nodes whose list the report walks: modules and every block statement.
bool HoldsStatements(int32_t k) { return IsModule(k) || IsBlock(k); }

}  // namespace

void CSemantic::CheckUsage(CNode* first) {
  const int32_t level = WarningLevel(Engine().Option(opt::DeclarationUnusedWarning));
  if (level < 1) return;
  const auto report = [&](CNode* node, int32_t code, std::string text) {
    Report(std::make_unique<CGeneral>(code, std::move(text), level >= 2), node);
  };
  const auto unused = [&](CNode* node) {
    report(node, 2303, KindText(node->Kind()) + " '" + static_cast<CSymbol*>(node)->Name() + "' declared but not used");
  };
  for (CNode* n = first; n != nullptr; n = n->Next()) {
    const int32_t k = n->Kind();
    // Declarations the predefined text makes are not the program's to use.
    const bool predefined = HasMark(n, nodeflag::Predefined);
    if (k == kind::Event) {
      const auto* event = static_cast<const CEvent*>(n);
      const int32_t enumeration = event->TaskNumber();
      if (!eventPriorities_.Empty() && enumeration >= 0 && enumeration < 32) {
        const uint32_t mask = 1u << enumeration;
        bool listed = false;
        for (int32_t i = 0; i < eventPriorities_.Count(); ++i) {
          listed = listed || (static_cast<uint32_t>(eventPriorities_[i]) & mask) != 0;
        }
        if (!listed) unused(n);
      }
    } else if ((k == kind::Constant || IsModule(k)) && !HasMark(n, nodemark::Used) && !predefined) {
      unused(n);
    } else if (k == kind::Variable) {
      const bool used = HasMark(n, nodemark::Used);
      const bool written = HasMark(n, nodemark::Written);
      const CNode* module = n->EnclosingModule();
      if (used && !written && !HasMark(n, nodemark::Initialised) && module != nullptr &&
          IsSubOrFunction(module->Kind()) && Engine().Option(opt::ZeroLocals) == 0) {
        report(n, 2368, "Variable '" + static_cast<CSymbol*>(n)->Name() + "' used without having been initialised");
      } else if (!used && !written && !predefined) {
        unused(n);
      }
    }
    if (HoldsStatements(k) && n->Body() != nullptr) CheckUsage(n->Body()->Head());
  }
}

}  // namespace vm::compiler
