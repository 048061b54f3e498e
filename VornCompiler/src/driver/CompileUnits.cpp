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

}  // namespace

bool CCompiler::CompileUnits(CCharStream& text) {
  const int32_t before = diagnostics_.Count();
  std::vector<CCodeGenerator::CUnit> units;
  bool optionInUnits = false;
  parser_.SetUnitHook([&units, &optionInUnits](CModule& module) {
    units.push_back(CCodeGenerator::CUnit{&module, CCodeGenerator::LayoutLabels(&module)});
    optionInUnits = optionInUnits || HoldsOption(&module);
    return true;
  });
  // The main part's statements are checked and coded as the parse reads them, while they can be.
  CMainStatements mainStatements(*this);
  // However the parse ends, the hook goes with it.
  struct CUnhook {
    CParser& parser;
    ~CUnhook() { parser.SetStatementHook(nullptr); }
  } unhook{parser_};
  if (takeMainStatements_) {
    parser_.SetStatementHook([&mainStatements](CNode& statement, std::span<const std::string> names) {
      return mainStatements.Take(statement, names);
    });
  }
  parser_.SetSource(&text);
  parser_.Parse();
  parser_.SetUnitHook(nullptr);
  const std::deque<CParser::CUnitStart>& starts = parser_.Units();
  // Each unit's place in the starts, kept by its module.
  for (size_t i = 0; i < starts.size(); ++i) starts[i].module->SetUnitPlace(static_cast<int32_t>(i));
  const auto placeOf = [&](const CNode* node) -> const CParser::CUnitStart* {
    if (!IsModule(node->Kind())) return nullptr;
    const int32_t place = static_cast<const CModule*>(node)->UnitPlace();
    if (place < 0 || static_cast<size_t>(place) >= starts.size() || starts[static_cast<size_t>(place)].module != node) {
      return nullptr;
    }
    return &starts[static_cast<size_t>(place)];
  };

  // What the parse reported stands: a body read again reports nothing of its own.
  const bool reported = diagnostics_.Count() - mainStatements.CheckReports() != before;
  const auto compile = [&]() {
    if (!mainStatements.Finish(optionInUnits)) {
      mainStatementsRefused_ = true;
      return false;
    }
    // A parse abandoned at a limit is all the whole program's run would give: it analyses nothing.
    if (parser_.Abandoned()) return true;
    if (!parser_.UnitsReadable() || starts.size() != units.size()) return false;
    // Before the first unit no module stands, after it nothing but units and remarks.
    CNode* firstModule = starts.empty() ? nullptr : starts.front().module;
    bool seen = false;
    for (CNode* n = program_->OutermostTask()->Head(); n != nullptr; n = n->Next()) {
      seen = seen || n == firstModule;
      if (seen ? placeOf(n) == nullptr && n->Kind() != kind::Remark : IsModule(n->Kind())) return false;
    }
    semantic_.SetBodyReader([&](CModule& module) {
      const CParser::CUnitStart* start = placeOf(&module);
      if (start == nullptr || !parser_.ParseUnitBody(*start, reported)) throw CBodyNotReadAgain{};
    });
    for (const CParser::CUnitStart& start : starts) semantic_.AwaitBody(start.module);
    // A Sub called by value before its place is checked there by its head and in its place whole,
    // where the whole program's run checks it there whole: the same, while no Option statement
    // can change the options between the two.
    semantic_.DeferBodies(OptionsLead(program_->OutermostTask()->Head(), firstModule, optionInUnits));
    const int32_t unfinishedBefore = semantic_.UnfinishedCallsByReference();
    // After statements taken as the parse read them the analysis goes on from the first held.
    if (!mainStatements.Begun()) semantic_.BeginAnalysis();
    if (parser_.HeldStatementsLetGo()) {
      COpenParameters bounds;
      for (const CParser::CUnitStart& start : starts) bounds.Add(start.module);
      if (!mainStatements.TakeRest(firstModule, units, !bounds.Empty())) {
        mainStatementsRefused_ = true;
        return false;
      }
    } else {
      semantic_.CheckMainPart(mainStatements.Begun() ? mainStatements.Rest() : program_->OutermostTask()->Head(),
                              firstModule);
    }
    // A String temporary has data pairs and a data table ahead of those of the statements taken.
    if (mainStatements.Begun() && program_->OutermostTask()->TemporariesAllocated(false) > 0) {
      mainStatementsRefused_ = true;
      return false;
    }
    // After the first error of the checks no code is made, and the units are only checked, each
    // let go after its check as after its code: the whole program's run would say the same.
    bool coding = !diagnostics_.HasError();
    // The main program's code calls the units by their heads; each unit's code reads its own.
    COpenParameters open;
    // A writer that lets the instructions go takes each unit's code as soon as it is made, where
    // the optimiser's passes run once each (a level that repeats them needs the whole list). A
    // main program alone is one unit: the writer lets its instructions go as it emits them.
    const bool assembling = coding && !starts.empty() && writer_.ReleasesInstructions() && !keepInstructionTexts_ &&
                            Option(opt::OptimisationLevel) <= 3;
    if (coding) {
      for (const CParser::CUnitStart& start : starts) open.Add(start.module);
      codegen_.BeginUnits(firstModule, units);
      // The units' labels are numbered: the list's memory serves what the units make next.
      std::vector<CCodeGenerator::CUnit>().swap(units);
      if (assembling) writer_.ReserveUnits(starts.size() + 1);
      // The main program's code has ended where the first unit starts.
      if (assembling && firstModule != nullptr && !writer_.AssembleUnit(-1)) return false;
    }
    for (const CParser::CUnitStart& start : starts) {
      semantic_.CheckUnit(start.module);
      coding = coding && !diagnostics_.HasError();
      if (coding) {
        open.Add(start.module);
        codegen_.GenerateUnit(start.module);
        // An error of the code's own: the whole program's run makes no code after its checks.
        if (diagnostics_.HasError()) return false;
      }
      // A Sub's or Function's data goes with its code when its statements do.
      bool dataLetGo = false;
      if (codegen_.ReleasesExpressions() && IsSubOrFunction(start.module->Kind()) &&
          !semantic_.BodyLetGo(start.module) && semantic_.SettleUsage(start.module)) {
        if (coding) {
          ReleaseCodedData(*start.module, *this);
          dataLetGo = true;
        } else {
          ReleaseBody(*start.module, *this);
        }
      }
      if (coding && assembling) {
        const int32_t entry = IsSubOrFunction(start.module->Kind()) ? codegen_.LabelNumber(start.module) : -1;
        if (!writer_.AssembleUnit(entry)) return false;
      }
      // Then a Sub or Function whose name no later unit reads goes whole, its head too: no later
      // check or code can ask for it, and the report and the writer keep what they need of it (a
      // long program's Subs that no one calls, or that only the main part calls).
      if (dataLetGo && assembling &&
          semantic_.MayLetHeadGo(start.module, !parser_.NameReadOnceInUnits(start.module->Name())) &&
          codegen_.ForgetRoutine(start.module)) {
        semantic_.LetHeadGo(start.module);
        program_->OutermostTask()->Remove(start.module, *this);
        start.module->ReplaceWith(nullptr);
      }
    }
    // Every body has been read: the list of the units goes before the end of the
    // analysis and the program's settling add their own (a body still to read is then not found
    // and the whole program's run reads it).
    parser_.ForgetUnits();
    semantic_.EndAnalysis();
    // The order of the checks shows only where a call by reference met a module being checked
    // (what it knew of the module depends on which was checked first), or where errors went past
    // the limit (which are dropped depends on the order): such a program with a body checked in
    // its place goes through the whole program's run.
    if (semantic_.BodiesDeferred() > 0 &&
        (semantic_.UnfinishedCallsByReference() != unfinishedBefore ||
         diagnostics_.ErrorCount() > diagnostics_.ErrorLimit())) {
      return false;
    }
    // Which errors past the limit are dropped depends on the order of the reports too.
    if (mainStatements.Begun() && diagnostics_.ErrorCount() > diagnostics_.ErrorLimit()) {
      mainStatementsRefused_ = true;
      return false;
    }
    if (!coding) return true;
    if (diagnostics_.HasError() || !open.Unchanged()) return false;
    codegen_.EndUnits();
    if (diagnostics_.HasError()) return false;
    if (!assembling) return true;
    return writer_.SettleUnits();
  };
  // However the units end, the reader, the text and the list of units go with this call: what
  // follows (the program's write, or the whole program's run) reads none of them.
  struct CDetach {
    CCompiler& compiler;
    ~CDetach() {
      compiler.semantic_.SetBodyReader(nullptr);
      compiler.parser_.SetSource(nullptr);
      compiler.parser_.ForgetUnits();
    }
  } detach{*this};
  try {
    return compile();
  } catch (const CBodyNotReadAgain&) {
    // A body that does not read alone: the whole program's run reads it in its place.
  } catch (const CDiagnostic&) {
    // A diagnostic thrown by a unit's phase: the whole program's run gives it with its context.
  }
  // Anything else (no memory for the units) is no reason to try the whole program, which needs
  // more: it goes to the caller, which reports it.
  return false;
}

}  // namespace vm::compiler
