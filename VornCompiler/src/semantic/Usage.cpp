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

// What the report says of a constant or a variable, by its marks alone: 2368 holds only while
// locals do not start at zero.
enum class Finding { None, Unused, Uninitialised };

Finding FindingOf(const CNode* n) {
  const int32_t k = n->Kind();
  // Declarations the predefined text makes are not the program's to use.
  const bool predefined = HasMark(n, nodeflag::Predefined);
  const bool used = HasMark(n, nodemark::Used);
  if (k == kind::Constant) return !used && !predefined ? Finding::Unused : Finding::None;
  if (k != kind::Variable) return Finding::None;
  const bool written = HasMark(n, nodemark::Written);
  const CNode* module = n->EnclosingModule();
  if (used && !written && !HasMark(n, nodemark::Initialised) && module != nullptr && IsSubOrFunction(module->Kind())) {
    return Finding::Uninitialised;
  }
  return !used && !written && !predefined ? Finding::Unused : Finding::None;
}

// Where a settled finding is reported: its declaration's line, with the errors reported against
// the declaration.
class CSettledPlace final : public IReportNode {
 public:
  CSettledPlace(int32_t line, int32_t errors) : line_(line), errors_(errors) {}
  int32_t GetLine() const override { return line_; }
  int32_t GetErrorCount() const override { return errors_; }
  void IncrementErrorCount() override { ++errors_; }

 private:
  int32_t line_;
  int32_t errors_;
};

}  // namespace

void CSemantic::CheckUsage(CNode* first, bool outer) {
  const int32_t level = WarningLevel(Engine().Option(opt::DeclarationUnusedWarning));
  if (level < 1) return;
  const bool zeroLocals = Engine().Option(opt::ZeroLocals) != 0;
  const auto unused = [&](IReportNode* node, int32_t k, const std::string& name) {
    Report(std::make_unique<CAroundName>(2303, KindText(k) + " '", name, "' declared but not used", level >= 2), node);
  };
  const auto say = [&](IReportNode* node, int32_t k, const std::string& name, Finding finding) {
    if (finding == Finding::Unused) {
      unused(node, k, name);
    } else if (finding == Finding::Uninitialised && !zeroLocals) {
      Report(std::make_unique<CAroundName>(2368, "Variable '", name, "' used without having been initialised", level >= 2),
             node);
    }
  };
  // A module let go whole stood above every node of the outer level whose line is below its
  // findings' lines: no two modules there begin on one line, and each ends before the next begins.
  const auto settledHeadsAbove = [&](const CNode* n) {
    while (outer && !settledHeads_.empty() && (n == nullptr || settledHeads_.front().line <= n->GetLine())) {
      const SettledFinding& f = settledHeads_.front();
      CSettledPlace place(f.line, f.errors);
      say(&place, f.kind, f.name, f.uninitialised ? Finding::Uninitialised : Finding::Unused);
      settledHeads_.pop_front();
    }
  };
  for (CNode* n = first; n != nullptr; n = n->Next()) {
    settledHeadsAbove(n);
    const int32_t k = n->Kind();
    if (k == kind::Event) {
      const auto* event = static_cast<const CEvent*>(n);
      const int32_t enumeration = event->TaskNumber();
      if (!eventPriorities_.Empty() && enumeration >= 0 && enumeration < 32) {
        const uint32_t mask = 1u << enumeration;
        bool listed = false;
        for (int32_t i = 0; i < eventPriorities_.Count(); ++i) {
          listed = listed || (static_cast<uint32_t>(eventPriorities_[i]) & mask) != 0;
        }
        if (!listed) unused(n, k, event->Name());
      }
    } else if (IsModule(k)) {
      if (!HasMark(n, nodemark::Used) && !HasMark(n, nodeflag::Predefined)) unused(n, k, static_cast<CSymbol*>(n)->Name());
    } else if (const Finding finding = FindingOf(n); finding != Finding::None) {
      say(n, k, static_cast<CSymbol*>(n)->Name(), finding);
    }
    if (const auto settled = settledUsage_.find(n); settled != settledUsage_.end()) {
      for (const SettledFinding& f : settled->second) {
        CSettledPlace place(f.line, f.errors);
        say(&place, f.kind, f.name, f.uninitialised ? Finding::Uninitialised : Finding::Unused);
      }
    } else if (HoldsStatements(k) && n->Body() != nullptr) {
      CheckUsage(n->Body()->Head());
    }
  }
  settledHeadsAbove(nullptr);
}

bool CSemantic::MayLetHeadGo(const CModule* module, bool named) const {
  if (named || !IsSubOrFunction(module->Kind()) || module->Parent() != Engine().Program().OutermostTask() ||
      HasMark(module, nodemark::InProgress | nodeflag::Predefined | nodeflag::System) ||
      !HasMark(module, nodemark::Checked) || module == unitInPlace_ || HasMark(module, nodemark::BodyToCome) ||
      bodiesLetGo_.contains(module) || HasMark(module, nodemark::HeadAhead | nodemark::HeadChecked)) {
    return false;
  }
  for (const CHeldBody& held : heldBodies_) {
    if (held.module == module) return false;
  }
  for (const CNode* n = module->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() != kind::Parameter && n->Kind() != kind::ReturnVariable) return false;
    if (static_cast<const CDataSymbol*>(n)->ElementCount() == -1) return false;
  }
  return true;
}

void CSemantic::LetHeadGo(const CModule* module) {
  // The report's own order: the module, then what its list held, settled with its code.
  if (!HasMark(module, nodemark::Used)) {
    settledHeads_.push_back(
        SettledFinding{module->Kind(), module->GetLine(), module->GetErrorCount(), false, module->Name()});
  }
  if (const auto settled = settledUsage_.find(module); settled != settledUsage_.end()) {
    for (SettledFinding& f : settled->second) settledHeads_.push_back(std::move(f));
    settledUsage_.erase(settled);
  }
  earlierDeclarations_.Forget(module);
  for (const CNode* n = module->Head(); n != nullptr; n = n->Next()) earlierDeclarations_.Forget(n);
}

bool CSemantic::SettleUsage(const CModule* module) {
  std::vector<SettledFinding> findings;
  // The report's own order: each node, then the list it holds.
  const auto settle = [&](const auto& self, const CNode* first) -> bool {
    for (const CNode* n = first; n != nullptr; n = n->Next()) {
      const int32_t k = n->Kind();
      if (k == kind::Event || IsModule(k)) return false;
      if (const Finding finding = FindingOf(n); finding != Finding::None) {
        findings.push_back(SettledFinding{k, n->GetLine(), n->GetErrorCount(), finding == Finding::Uninitialised,
                                          static_cast<const CSymbol*>(n)->Name()});
      }
      if (HoldsStatements(k) && n->Body() != nullptr && !self(self, n->Body()->Head())) return false;
    }
    return true;
  };
  if (!settle(settle, module->Head())) return false;
  // A module with nothing to report keeps no entry: what stays of it after its data goes (its
  // parameters, its constants) is walked at the end as it was now, with the marks it has now.
  if (!findings.empty()) settledUsage_[module] = std::move(findings);
  return true;
}

}  // namespace vm::compiler
