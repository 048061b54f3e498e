// Compilation a unit at a time: the tree holds the outer level's declarations and one module's
// statements at a time, so that a long program's peak memory does not grow with its length.
#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "MainStatements.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Statements.h"

namespace vm::compiler {

namespace {

// Thrown where a body read again does not end where it ended the first time.
struct CBodyNotReadAgain {};

// Array parameters without bounds take their dimensions from the arguments of calls checked
// later: the code made before must not have seen them otherwise.
class COpenParameters {
 public:
  // The open array parameters of a module and of the modules inside it, as they stand now.
  void Add(const CNode* module) {
    for (const CNode* n = static_cast<const CModule*>(module)->Head(); n != nullptr; n = n->Next()) {
      if (n->Kind() == kind::Parameter && static_cast<const CDataSymbol*>(n)->ElementCount() == -1) {
        seen_.emplace_back(static_cast<const CDataSymbol*>(n), static_cast<const CDataSymbol*>(n)->DimensionCount());
      } else if (IsModule(n->Kind())) {
        Add(n);
      }
    }
  }
  bool Empty() const { return seen_.empty(); }
  bool Unchanged() const {
    for (const auto& [parameter, dimensions] : seen_) {
      if (parameter->DimensionCount() != dimensions) return false;
    }
    return true;
  }

 private:
  std::vector<std::pair<const CDataSymbol*, int32_t>> seen_;
};

// Whether the options stand still once the main part's leading Option statements are checked:
// no Option statement after a statement of another kind (remarks aside), none in a module.
bool OptionsLead(const CNode* main, const CNode* firstModule, bool optionInUnits) {
  if (optionInUnits) return false;
  bool other = false;
  for (const CNode* n = main; n != nullptr && n != firstModule; n = n->Next()) {
    if (n->Kind() == kind::Remark) continue;
    if (n->Kind() == kind::Option ? other : HoldsOption(n)) return false;
    other = other || n->Kind() != kind::Option;
  }
  return true;
}

// One run a unit at a time, in named steps. Each step that finds the program of a shape this run
// cannot take exactly as the whole program's run takes it refuses with the reason, and the
// program goes to the whole program's run (or, where the main part's statements taken as they
// were read are what differs, to a run that holds the main part whole).
class CUnitRun {
 public:
  CUnitRun(CCompiler& compiler, bool takeMainStatements, bool keepInstructionTexts)
      : compiler_(compiler),
        parser_(compiler.Parser()),
        semantic_(compiler.Semantic()),
        codegen_(compiler.CodeGenerator()),
        writer_(compiler.ObjectWriter()),
        diagnostics_(compiler.Diagnostics()),
        before_(diagnostics_.Count()),
        takeMainStatements_(takeMainStatements),
        keepInstructionTexts_(keepInstructionTexts),
        mainStatements_(compiler) {
    mainStatements_.AllowPortions(writer_.ReleasesInstructions() && !keepInstructionTexts);
  }
  CUnitRun(const CUnitRun&) = delete;
  CUnitRun& operator=(const CUnitRun&) = delete;
  // However the run ends, the hooks, the reader, the text and the list of units go with it: what
  // follows (the program's write, or the whole program's run) reads none of them.
  ~CUnitRun() {
    parser_.SetStatementHook(nullptr);
    parser_.SetUnitHook(nullptr);
    semantic_.SetBodyReader(nullptr);
    parser_.SetSource(nullptr);
    parser_.ForgetUnits();
  }

  // The parse of the whole text, each module's body let go and the main part's statements
  // checked and coded as they are read, while they can be.
  void Parse(CCharStream& text);
  // The checks and code of what the parse left, a unit at a time; false with the reason.
  bool Compile();
  // Why the run refused the program, and whether the main part's statements taken as they were
  // read are the reason (the program is then taken again a unit at a time, the main part held).
  const char* Reason() const { return reason_; }
  bool MainPartRefused() const { return mainPartRefused_; }

 private:
  bool Refuse(const char* reason) {
    reason_ = reason;
    return false;
  }
  bool RefuseMainPart(const char* reason) {
    mainPartRefused_ = true;
    return Refuse(reason);
  }
  // The writer's reason; after portions of the main part, the main part is held whole next.
  bool RefuseAssembly() {
    return writer_.MainPortionsAssembled() ? RefuseMainPart(writer_.UnitsRefusal()) : Refuse(writer_.UnitsRefusal());
  }
  // The unit whose module the node is (null: none).
  const CParser::CUnitStart* PlaceOf(const CNode* node) const;
  // Steps of Compile, in their order.
  bool LayoutTakesUnits();
  void BeginChecks();
  bool CheckMainPart();
  bool BeginCode();
  bool TakeUnit(const CParser::CUnitStart& start);
  bool EndUnits();

  CCompiler& compiler_;
  CParser& parser_;
  CSemantic& semantic_;
  CCodeGenerator& codegen_;
  CObjectWriter& writer_;
  CDiagnosticList& diagnostics_;
  const int32_t before_;
  const bool takeMainStatements_;
  const bool keepInstructionTexts_;
  CMainStatements mainStatements_;
  std::vector<CCodeGenerator::CUnit> units_;
  bool optionInUnits_ = false;
  // What the parse reported stands: a body read again reports nothing of its own.
  bool reported_ = false;
  CNode* firstModule_ = nullptr;
  int32_t unfinishedBefore_ = 0;
  // After the first error of the checks no code is made, and the units are only checked.
  bool coding_ = false;
  // Whether each unit's code is assembled as soon as it is made.
  bool assembling_ = false;
  // The open array parameters the code made so far has seen.
  COpenParameters open_;
  const char* reason_ = nullptr;
  bool mainPartRefused_ = false;
};

void CUnitRun::Parse(CCharStream& text) {
  parser_.SetUnitHook([this](CModule& module) {
    units_.push_back(CCodeGenerator::CUnit{&module, CCodeGenerator::LayoutLabels(&module)});
    optionInUnits_ = optionInUnits_ || HoldsOption(&module);
    return true;
  });
  if (takeMainStatements_) {
    parser_.SetStatementHook([this](CNode& statement, std::span<const std::string> names) {
      return mainStatements_.Take(statement, names);
    });
  }
  parser_.SetSource(&text);
  parser_.Parse();
  parser_.SetUnitHook(nullptr);
  // Each unit's place in the starts, kept by its module.
  const std::deque<CParser::CUnitStart>& starts = parser_.Units();
  for (size_t i = 0; i < starts.size(); ++i) starts[i].module->SetUnitPlace(static_cast<int32_t>(i));
  reported_ = diagnostics_.Count() - mainStatements_.CheckReports() != before_;
}

const CParser::CUnitStart* CUnitRun::PlaceOf(const CNode* node) const {
  if (!IsModule(node->Kind())) return nullptr;
  const std::deque<CParser::CUnitStart>& starts = parser_.Units();
  const int32_t place = static_cast<const CModule*>(node)->UnitPlace();
  if (place < 0 || static_cast<size_t>(place) >= starts.size() || starts[static_cast<size_t>(place)].module != node) {
    return nullptr;
  }
  return &starts[static_cast<size_t>(place)];
}

bool CUnitRun::Compile() {
  if (!mainStatements_.Finish(optionInUnits_)) return RefuseMainPart("a statement taken as it was read may differ");
  // A parse abandoned at a limit is all the whole program's run would give: it analyses nothing.
  if (parser_.Abandoned()) return true;
  if (!LayoutTakesUnits()) return false;
  BeginChecks();
  if (!CheckMainPart() || !BeginCode()) return false;
  for (const CParser::CUnitStart& start : parser_.Units()) {
    if (!TakeUnit(start)) return false;
  }
  return EndUnits();
}

// Before the first unit no module stands, after it nothing but units and remarks.
bool CUnitRun::LayoutTakesUnits() {
  const std::deque<CParser::CUnitStart>& starts = parser_.Units();
  if (!parser_.UnitsReadable()) return Refuse("a body cannot be read again on its own");
  if (starts.size() != units_.size()) return Refuse("the parse's units and modules differ in number");
  firstModule_ = starts.empty() ? nullptr : starts.front().module;
  bool seen = false;
  for (CNode* n = compiler_.Program().OutermostTask()->Head(); n != nullptr; n = n->Next()) {
    seen = seen || n == firstModule_;
    if (seen ? PlaceOf(n) == nullptr && n->Kind() != kind::Remark : IsModule(n->Kind())) {
      return Refuse("the main part goes on after a module");
    }
  }
  return true;
}

void CUnitRun::BeginChecks() {
  semantic_.SetBodyReader([this](CModule& module) {
    const CParser::CUnitStart* start = PlaceOf(&module);
    if (start == nullptr || !parser_.ParseUnitBody(*start, reported_)) throw CBodyNotReadAgain{};
  });
  for (const CParser::CUnitStart& start : parser_.Units()) semantic_.AwaitBody(start.module);
  // A Sub called by value before its place is checked there by its head and in its place whole,
  // where the whole program's run checks it there whole: the same, while no Option statement
  // can change the options between the two.
  semantic_.DeferBodies(OptionsLead(compiler_.Program().OutermostTask()->Head(), firstModule_, optionInUnits_));
  unfinishedBefore_ = semantic_.UnfinishedCallsByReference();
  // After statements taken as the parse read them the analysis goes on from the first held.
  if (!mainStatements_.Begun()) semantic_.BeginAnalysis();
}

bool CUnitRun::CheckMainPart() {
  CTask* outermost = compiler_.Program().OutermostTask();
  if (parser_.HeldStatementsLetGo()) {
    COpenParameters bounds;
    for (const CParser::CUnitStart& start : parser_.Units()) bounds.Add(start.module);
    if (!mainStatements_.TakeRest(firstModule_, units_, !bounds.Empty())) {
      return RefuseMainPart("a held statement read again may differ");
    }
  } else {
    semantic_.CheckMainPart(mainStatements_.Begun() ? mainStatements_.Rest() : outermost->Head(), firstModule_);
  }
  // A String temporary has data pairs and a data table ahead of those of the statements taken.
  if (mainStatements_.Begun() && outermost->TemporariesAllocated(false) > 0) {
    return RefuseMainPart("the main part has String temporaries");
  }
  return true;
}

bool CUnitRun::BeginCode() {
  const std::deque<CParser::CUnitStart>& starts = parser_.Units();
  coding_ = !diagnostics_.HasError();
  // A writer that lets the instructions go takes each unit's code as soon as it is made, where
  // the optimiser's passes run once each (a level that repeats them needs the whole list). A
  // main program alone is one unit: the writer lets its instructions go as it emits them.
  const bool portions = writer_.MainPortionsAssembled();
  assembling_ = coding_ && (!starts.empty() || portions) && writer_.ReleasesInstructions() && !keepInstructionTexts_ &&
                compiler_.Option(opt::OptimisationLevel) <= 3;
  if (!coding_) return true;
  if (portions && !assembling_) return RefuseMainPart("the main part's portions cannot be settled");
  // The main program's code calls the units by their heads; each unit's code reads its own.
  for (const CParser::CUnitStart& start : starts) open_.Add(start.module);
  codegen_.BeginUnits(firstModule_, units_);
  // The units' labels are numbered: the list's memory serves what the units make next.
  std::vector<CCodeGenerator::CUnit>().swap(units_);
  if (assembling_) writer_.ReserveUnits(starts.size() + 1);
  // The main program's code has ended where the first unit starts.
  if (assembling_ && firstModule_ != nullptr && !writer_.AssembleUnit(-1)) return RefuseAssembly();
  return true;
}

bool CUnitRun::TakeUnit(const CParser::CUnitStart& start) {
  semantic_.CheckUnit(start.module);
  coding_ = coding_ && !diagnostics_.HasError();
  if (coding_) {
    open_.Add(start.module);
    codegen_.GenerateUnit(start.module);
    // An error of the code's own: the whole program's run makes no code after its checks.
    if (diagnostics_.HasError()) return Refuse("a unit's code met an error");
  }
  // A Sub's or Function's data goes with its code when its statements do.
  bool dataLetGo = false;
  if (codegen_.ReleasesExpressions() && IsSubOrFunction(start.module->Kind()) && !semantic_.BodyLetGo(start.module) &&
      semantic_.SettleUsage(start.module)) {
    if (coding_) {
      ReleaseCodedData(*start.module, compiler_);
      dataLetGo = true;
    } else {
      ReleaseBody(*start.module, compiler_);
    }
  }
  if (coding_ && assembling_) {
    const int32_t entry = IsSubOrFunction(start.module->Kind()) ? codegen_.LabelNumber(start.module) : -1;
    if (!writer_.AssembleUnit(entry)) return RefuseAssembly();
  }
  // Then a Sub or Function whose name no later unit reads goes whole, its head too: no later
  // check or code can ask for it, and the report and the writer keep what they need of it (a
  // long program's Subs that no one calls, or that only the main part calls).
  if (dataLetGo && assembling_ &&
      semantic_.MayLetHeadGo(start.module, !parser_.NameReadOnceInUnits(start.module->Name())) &&
      codegen_.ForgetRoutine(start.module)) {
    semantic_.LetHeadGo(start.module);
    compiler_.Program().OutermostTask()->Remove(start.module, compiler_);
    start.module->ReplaceWith(nullptr);
  }
  return true;
}

bool CUnitRun::EndUnits() {
  // Every body has been read: the list of the units goes before the end of the analysis and the
  // program's settling add their own (a body still to read is then not found and the whole
  // program's run reads it).
  parser_.ForgetUnits();
  semantic_.EndAnalysis();
  // The order of the checks shows only where a call by reference met a module being checked
  // (what it knew of the module depends on which was checked first), or where errors went past
  // the limit (which are dropped depends on the order): such a program with a body checked in
  // its place goes through the whole program's run.
  if (semantic_.BodiesDeferred() > 0) {
    if (semantic_.UnfinishedCallsByReference() != unfinishedBefore_) {
      return Refuse("a call by reference met a body checked in its place");
    }
    if (diagnostics_.ErrorCount() > diagnostics_.ErrorLimit()) {
      return Refuse("errors past the limit with a body checked in its place");
    }
  }
  // Which errors past the limit are dropped depends on the order of the reports too.
  if (mainStatements_.Begun() && diagnostics_.ErrorCount() > diagnostics_.ErrorLimit()) {
    return RefuseMainPart("errors past the limit with statements taken as they were read");
  }
  if (!coding_) return true;
  if (diagnostics_.HasError()) return Refuse("the end of the analysis met an error");
  if (!open_.Unchanged()) return Refuse("a later call gave an open array parameter its bounds");
  codegen_.EndUnits();
  if (diagnostics_.HasError()) return Refuse("the end of the code met an error");
  if (!assembling_) return true;
  // A main part alone ends here: what its portions left is its last unit.
  if (firstModule_ == nullptr && !writer_.AssembleUnit(-1)) return RefuseAssembly();
  if (!writer_.SettleUnits()) return RefuseAssembly();
  return true;
}

}  // namespace

bool CCompiler::CompileUnits(CCharStream& text) {
  CUnitRun run(*this, takeMainStatements_, keepInstructionTexts_);
  const auto refused = [&](const char* reason) {
    unitsRefusal_ = reason;
    mainStatementsRefused_ = run.MainPartRefused();
    return false;
  };
  run.Parse(text);
  try {
    return run.Compile() || refused(run.Reason());
  } catch (const CBodyNotReadAgain&) {
    return refused("a body read again did not end where it ended");
  } catch (const CDiagnostic&) {
    // A diagnostic thrown by a unit's phase: the whole program's run gives it with its context.
    return refused("a unit's phase threw a diagnostic");
  }
  // Anything else (no memory for the units) is no reason to try the whole program, which needs
  // more: it goes to the caller, which reports it.
}

}  // namespace vm::compiler
