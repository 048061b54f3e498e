// The analysis walk: its entry point, statement lists, the dispatch by node kind and the lookup
// that checks a declaration at its first use.
#include <algorithm>
#include <iterator>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

void CSemantic::ResetLists() {
  handlers_.Clear();
  eventPriorities_.Clear();
  bodiesToCome_ = 0;
  bodiesLetGo_.clear();
  heldBodies_.clear();
  heldLines_ = 0;
  settledUsage_.clear();
  settledHeads_.clear();
  // The marks went with the tree they were on.
  headsMarked_ = 0;
  deferBodies_ = false;
}

// Messages quote the program as written, so conversions are off while the analysis runs.
void CSemantic::Analyse() {
  const CScopedOption conversionsOff(Engine(), opt::ApplyConversions, 0);
  BeginAnalysis();
  CheckStatements(Engine().Program().OutermostTask()->Head());
  EndAnalysis();
}

void CSemantic::BeginAnalysis() {
  const CScopedOption conversionsOff(Engine(), opt::ApplyConversions, 0);
  std::fill(std::begin(optionCounters_), std::end(optionCounters_), 0);
  eventPriorityCalls_ = 0;
  bodiesDeferred_ = 0;
  bodiesReadAgain_ = 0;
  mainDeclarationsAhead_ = 0;
  FindMultipleDeclarations();
}

void CSemantic::AwaitBody(const CModule* module) { AwaitBodyOf(const_cast<CModule*>(module)); }

void CSemantic::AwaitBodyOf(CNode* module) {
  if (HasMark(module, nodemark::BodyToCome)) return;
  module->AddFlags(nodemark::BodyToCome);
  ++bodiesToCome_;
}

bool CSemantic::MarkHead(CNode* module, uint32_t mark) {
  if (HasMark(module, mark)) return false;
  module->AddFlags(mark);
  ++headsMarked_;
  return true;
}

bool CSemantic::TakeHeadMark(CNode* module, uint32_t mark) {
  if (!HasMark(module, mark)) return false;
  module->SetFlags(module->Flags() & ~mark);
  --headsMarked_;
  return true;
}

void CSemantic::TakeHeadMarksLeft() {
  // Only modules of the outer level are marked.
  for (CNode* n = Engine().Program().OutermostTask()->Head(); n != nullptr && headsMarked_ > 0; n = n->Next()) {
    TakeHeadMark(n, nodemark::HeadAhead);
    TakeHeadMark(n, nodemark::HeadChecked);
  }
  headsMarked_ = 0;
}

bool CSemantic::BodyComes(CNode* module) {
  if (bodiesToCome_ == 0 || !HasMark(module, nodemark::BodyToCome)) return false;
  module->SetFlags(module->Flags() & ~nodemark::BodyToCome);
  --bodiesToCome_;
  return true;
}

void CSemantic::CheckMainPart(CNode* first, const CNode* firstModule) {
  const CScopedOption conversionsOff(Engine(), opt::ApplyConversions, 0);
  CheckStatements(first, firstModule);
}

CNode* CSemantic::CheckMainStatement(CNode* statement) {
  const CScopedOption conversionsOff(Engine(), opt::ApplyConversions, 0);
  CountMainStatement(statement);
  return CheckStatement(statement);
}

void CSemantic::CheckUnit(CModule* module) {
  const CScopedOption conversionsOff(Engine(), opt::ApplyConversions, 0);
  unitInPlace_ = module;
  // A body held since its check before its place is checked: as in the whole program, its place
  // checks nothing more.
  StopHolding(module);
  if (bodiesLetGo_.contains(module)) {
    // Checked before its place, with what it said reported then: after an error no code is
    // made, otherwise its body is read and checked again for the code, saying nothing new.
    if (Engine().Diagnostics().HasError()) {
      unitInPlace_ = nullptr;
      return;
    }
    bodiesLetGo_.erase(module);
    ++bodiesReadAgain_;
    module->SetFlags(module->Flags() & ~(nodemark::InProgress | nodemark::Checked));
    AwaitBodyOf(module);
    quiet_ = true;
  }
  struct CEnd {
    CSemantic& semantic;
    ~CEnd() {
      semantic.quiet_ = false;
      semantic.unitInPlace_ = nullptr;
    }
  } end{*this};
  CheckStatement(module);
}

std::vector<const CNode*> CSemantic::ReadBody(CModule* module) {
  bodyReader_(*module);
  return FindMultipleDeclarationsIn(module);
}

void CSemantic::EndAnalysis() {
  const CScopedOption conversionsOff(Engine(), opt::ApplyConversions, 0);
  // Emptied with their tables, which a program of many units made large: what the compilation
  // does after its checks does not have them beside it.
  // A body never read keeps its mark: the tree goes with the compilation, or the whole program's
  // run makes it again.
  bodiesToCome_ = 0;
  bodiesLetGo_ = decltype(bodiesLetGo_){};
  heldBodies_ = decltype(heldBodies_){};
  heldLines_ = 0;
  TakeHeadMarksLeft();
  deferBodies_ = false;
  earlierDeclarations_.Clear();
  CheckUsage(Engine().Program().OutermostTask()->Head(), true);
  settledUsage_ = decltype(settledUsage_){};
  settledHeads_ = decltype(settledHeads_){};
}

void CSemantic::CheckStatements(CNode* first, const CNode* stop) {
  bool moduleSeen = false;
  bool reported = false;
  CNode* n = first;
  while (n != nullptr && n != stop) {
    CNode* next = n->Next();
    if (!HasMark(n, nodemark::InProgress | nodemark::Checked)) {
      n = CheckStatement(n);
      if (n == nullptr) {
        n = next;
        continue;
      }
      next = n->Next();
    }
    if (IsModule(n->Kind())) {
      moduleSeen = true;
    } else if (n->Kind() != kind::Remark && moduleSeen && !reported) {
      Error(n, 2377, "Statement '" + PrintedStatement(n) + "' present after a module declaration");
      reported = true;
    }
    n = next;
  }
}

CNode* CSemantic::CheckStatement(CNode* node) {
  if (node == nullptr || HasMark(node, nodemark::InProgress | nodemark::Checked)) return node;
  // At the top the node and what it uses are checked from the work list; inside a check, the
  // statements of the list being checked are checked in their place.
  if (orderedChecks_ == 0) return CheckInOrder(node);
  // A module whose body is still to be read is checked where the whole program would check it;
  // its declarations are all checked with it.
  std::vector<const CNode*> read;
  if (IsModule(node->Kind()) && BodyComes(node)) {
    read = ReadBody(static_cast<CModule*>(node));
  }
  node->AddFlags(nodemark::InProgress);
  CNode* standing = CheckByKind(node);
  if (standing != nullptr) standing->SetFlags((standing->Flags() & ~nodemark::InProgress) | nodemark::Checked);
  for (const CNode* declaration : read) earlierDeclarations_.Forget(declaration);
  return standing;
}

CNode* CSemantic::CheckByKind(CNode* node) {
  CNode* standing = node;
  switch (node->Kind()) {
    case kind::Option: CheckOption(static_cast<COptionStatement*>(node)); break;
    case kind::Constant:
    case kind::Variable:
    case kind::Parameter:
    case kind::ReturnVariable: CheckDataDeclaration(node); break;
    case kind::Structure: CheckStructure(node); break;
    case kind::Label: CheckLabel(static_cast<CLabel*>(node)); break;
    case kind::If: standing = CheckIf(node); break;
    case kind::Assignment:
    case kind::Call:
    case kind::GoTo:
    case kind::GoSub:
    case kind::Return:
    case kind::Loop:
    case kind::Repeat:
    case kind::While:
    case kind::For:
    case kind::Select:
    case kind::Critical:
    case kind::Continue:
    case kind::Exit:
    case kind::Print:
    case kind::Input:
    case kind::Line:
    case kind::Locate:
    case kind::Cls:
    case kind::Beep:
    case kind::Bol: CheckExecutable(node); break;
    case kind::Task: CheckTask(node); break;
    case kind::Event: CheckEvent(static_cast<CEvent*>(node)); break;
    case kind::Startup: CheckStartup(node); break;
    case kind::Subroutine:
    case kind::Function: CheckSubOrFunction(static_cast<CModule*>(node)); break;
    default: break;  // remarks, Define entries, commands, members and temporaries: through their users
  }
  return standing;
}

CSymbol* CSemantic::LookUp(const CNode* scope, std::string_view name, bool outward) {
  CSymbol* found = Lookup(scope, name, outward);
  if (found != nullptr && !HasMark(found, nodemark::InProgress | nodemark::Checked) && !IsSystem(found) &&
      !HasMark(found, nodemark::HeadAhead)) {
    CheckInOrder(found);
  }
  return found;
}

CSymbol* CSemantic::LookUp(const CNode* scope, const CLeaf& name, bool outward) {
  return LookUp(scope, std::string_view(name.Text()), outward);
}

}  // namespace vm::compiler
