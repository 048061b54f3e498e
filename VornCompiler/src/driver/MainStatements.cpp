#include "MainStatements.h"

#include <memory>

#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Modules.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Semantic.h"
#include "VornCompiler/Statements.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

bool HoldsOption(const CNode* top) {
  return AnyNodeIn(top, [](const CNode* n) { return n->Kind() == kind::Option; });
}

CMainStatements::CMainStatements(CCompiler& compiler)
    : compiler_(compiler), diagnostics_(compiler.Diagnostics().Count()) {}

bool CMainStatements::Stop(CNode* first) {
  taking_ = false;
  rest_ = first;
  compiler_.Parser().StopShowing();
  // Statements coded one at a time after the parse need none of their trees held till then.
  if (first != nullptr && begun_ && !refused_ && coding_ && compiler_.CodeGenerator().MainStatementsBegun()) {
    compiler_.Parser().LetHeldStatementsGo();
  }
  return false;
}

bool CMainStatements::Settled(CNode& statement, std::span<const std::string> names) {
  const CTask* main = compiler_.Program().OutermostTask();
  for (const std::string& name : names) {
    if (const CSymbol* own = Lookup(&statement, name, false); own != nullptr) {
      // Declared in the main part: by a statement checked before this one, by the predefined
      // part (checked first), by this statement, or by one read after it (the names are those
      // of the statements read since the last taken), which the check of this one must not meet
      // (Take refuses a check that met one). A module read after it is checked where the unit
      // order checks the rest.
      const CNode* top = own;
      while (top->Parent() != nullptr && top->Parent() != main) top = top->Parent();
      if (top != &statement && IsModule(top->Kind()) && (top->Flags() & nodemark::Checked) == 0 &&
          (top->Flags() & nodeflag::Predefined) == 0) {
        return false;
      }
      continue;
    }
    // Nothing the main part declares: a name of the symbol table, unless a later declaration
    // hides it (Finish looks again), or a name declared further on.
    const CSymbol* found = Lookup(&statement, name, true);
    if (found == nullptr) return false;
    const auto [at, added] = outside_.emplace(name, found);
    if (!added && at->second != found) return false;
  }
  // A name declared again in the main part is the earlier one's for the lookups of both; a label
  // named as a predefined name may be a labelled event, which the checks compare with the events
  // and labels before it in the whole list.
  return !AnyNodeIn(&statement, [&](const CNode* n) {
    if (!IsNamedDeclaration(n->Kind()) || n->EnclosingScopeOwner() != main) return false;
    const std::string& name = static_cast<const CSymbol*>(n)->Name();
    if (Lookup(&statement, name, false) != n) return true;
    return n->Kind() == kind::Label && (compiler_.Program().Find(name) != nullptr || Lookup(main, name, true) != nullptr);
  });
}

bool CMainStatements::LabelBehind(const CNode& jump, const CNode& statement, const CNode* main) {
  const CSymbol* label = Lookup(&jump, static_cast<const CJump&>(jump).LabelName(), false);
  if (label == nullptr || label->Kind() != kind::Label) return false;
  const CNode* top = label;
  while (top->Parent() != nullptr && top->Parent() != main) top = top->Parent();
  return top != &statement && top->Parent() == main &&
         ((top->Flags() & nodemark::Checked) != 0 || (top->Flags() & nodeflag::Predefined) != 0);
}

bool CMainStatements::CutPortion(const CNode& next) {
  if (!portionsAllowed_ || compiler_.Option(opt::OptimisationLevel) > 3) return true;
  return compiler_.CodeGenerator().CutMainPortion(next);
}

bool CMainStatements::Take(CNode& statement, std::span<const std::string> names) {
  if (!taking_) return false;
  // What the parse reported after the last statement taken comes before every check's report in
  // the whole program's run (and the report of a parse is read again differently).
  if (compiler_.Diagnostics().Count() != diagnostics_) {
    refused_ = refused_ || begun_;
    return Stop(&statement);
  }
  if (IsModule(statement.Kind())) return Stop(&statement);
  // The whole program's checks see the options as the whole parse leaves them: an Option
  // statement after the others would change what the checks of those saw.
  const bool option = HoldsOption(&statement);
  if (option && otherSeen_) {
    refused_ = refused_ || begun_;
    return Stop(&statement);
  }
  if (!Settled(statement, names)) return Stop(&statement);
  CSemantic& semantic = compiler_.Semantic();
  CCodeGenerator& codegen = compiler_.CodeGenerator();
  const CModule* main = compiler_.Program().OutermostTask();
  CNode* standing = nullptr;
  try {
    if (!begun_) {
      begun_ = true;
      semantic.BeginAnalysis();
      semantic.CheckMainPart(compiler_.Program().OutermostTask()->Head(), nullptr);
      coding_ = !compiler_.Diagnostics().HasError();
      if (coding_ && main->TemporariesAllocated(false) == 0) codegen.BeginMainStatements();
    }
    const int32_t ahead = semantic.MainDeclarationsCheckedAhead();
    standing = semantic.CheckMainStatement(&statement);
    // A declaration after the statement met by its check is checked before its place, and laid
    // out before the statement's code in the whole program's run.
    if (semantic.MainDeclarationsCheckedAhead() != ahead) {
      refused_ = true;
      return Stop(nullptr);
    }
    // A String temporary has data pairs and a data table ahead of the main part's own.
    if (main->TemporariesAllocated(false) > 0) {
      refused_ = true;
      return Stop(nullptr);
    }
    coding_ = coding_ && !compiler_.Diagnostics().HasError();
    if (coding_ && standing != nullptr) {
      if (!option && !CutPortion(*standing)) {
        refused_ = true;
        return Stop(nullptr);
      }
      codegen.GenerateMainStatement(standing);
    }
  } catch (const CDiagnostic&) {
    // A diagnostic thrown by a phase: the whole program's run gives it after the parse.
    refused_ = true;
    return Stop(nullptr);
  }
  checkReports_ += compiler_.Diagnostics().Count() - diagnostics_;
  diagnostics_ = compiler_.Diagnostics().Count();
  otherSeen_ = otherSeen_ || (!option && statement.Kind() != kind::Remark);
  if (standing == nullptr) return false;
  // The parser holds the next statement read: the first held unless it is taken too.
  rest_ = standing->Next();
  lastLine_ = rest_ != nullptr ? rest_->Line() : standing->Line();
  return !HoldsKeptNode(standing);
}

bool CMainStatements::Finish(bool optionInUnits) {
  taking_ = false;
  if (!begun_) return true;
  if (refused_ || optionInUnits || compiler_.Parser().Abandoned()) return false;
  const CModule* main = compiler_.Program().OutermostTask();
  const CNode* context = rest_ != nullptr ? rest_ : main->Head();
  if (context == nullptr) return false;
  for (const auto& [name, symbol] : outside_) {
    if (Lookup(context, name, true) != symbol) return false;
  }
  // The parse's reports on the lines of the statements taken would come before their checks'.
  const CDiagnosticList& list = compiler_.Diagnostics();
  for (int32_t i = diagnostics_; i < list.Count(); ++i) {
    if (list.At(i).Line() <= lastLine_) return false;
  }
  compiler_.Semantic().ResumeAnalysis();
  if (coding_) compiler_.CodeGenerator().MainRest(rest_);
  return true;
}

bool CMainStatements::TakeRest(const CNode* firstModule, const std::vector<CCodeGenerator::CUnit>& units,
                               bool openParameters) {
  CParser& parser = compiler_.Parser();
  CSemantic& semantic = compiler_.Semantic();
  CCodeGenerator& codegen = compiler_.CodeGenerator();
  const CDiagnosticList& list = compiler_.Diagnostics();
  const CModule* main = compiler_.Program().OutermostTask();
  if (!parser.HeldStatementsReadable()) return false;
  CNode* n = rest_;
  if (coding_ && codegen.MainStatementsBegun() && !list.HasError() && !openParameters) {
    // The units' labels follow every label of the main part, the held ones among them.
    int32_t labels = 0;
    for (const CNode* m = rest_; m != nullptr && m != firstModule; m = m->Next()) labels += CCodeGenerator::LayoutLabels(m);
    codegen.NumberUnitsAhead(units, labels);
    const int32_t ahead = semantic.MainDeclarationsCheckedAhead();
    while (n != nullptr && n != firstModule) {
      // A jump's label may be laid out further on (a jump back to a label statement coded before
      // is coded as one taken while read); an Option statement changes what the checks of the
      // statements before it see in the whole program's run.
      if (AnyNodeIn(n, [&](const CNode* m) {
            return m->Kind() == kind::Option ||
                   ((m->Kind() == kind::GoTo || m->Kind() == kind::GoSub) && !LabelBehind(*m, *n, main));
          })) {
        break;
      }
      CNode* const read = n;
      CNode* standing = semantic.CheckMainStatement(n);
      if (standing == nullptr) return false;
      // A declaration checked before its place is laid out there, after this statement's code
      // would use it: the rest go as held.
      if (semantic.MainDeclarationsCheckedAhead() != ahead) {
        n = standing;
        break;
      }
      // A String temporary has data pairs and a data table ahead of the main part's own.
      if (main->TemporariesAllocated(false) > 0) return false;
      const bool coding = !list.HasError();
      if (coding) {
        // What the code reports comes after every check in the whole program's run.
        const int32_t reports = list.Count();
        if (!CutPortion(*standing)) return false;
        codegen.GenerateMainStatement(standing);
        if (list.Count() != reports) return false;
      }
      if (std::unique_ptr<CNode> next = parser.ReadHeldStatement(read)) standing->InsertAfter(std::move(next));
      n = standing->Next();
      if (!coding) break;
      if (!HoldsKeptNode(standing)) standing->ReplaceWith(nullptr);
    }
  }
  // The rest read into their places, checked, and held for the units' code.
  if (coding_) codegen.MainRest(n != firstModule ? n : nullptr);
  for (CNode* m = n; m != nullptr && m != firstModule; m = m->Next()) {
    for (std::unique_ptr<CNode> next; (next = parser.ReadHeldStatement(m)) != nullptr; m = m->Next()) {
      m->InsertAfter(std::move(next));
    }
  }
  if (parser.HeldStatementsLetGo() || !parser.HeldStatementsReadable()) return false;
  semantic.CheckMainPart(n, firstModule);
  return true;
}

}  // namespace vm::compiler
