// Generation of modules and statements: entry labels, prologues and endings, the control-flow
// statements with their labels, assignments (with the increment forms), declarations with
// initialisers and the terminal statements.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CodeSupport.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/InstructionKinds.h"

namespace vm::compiler {

using namespace semantic_detail;
using namespace codegen_detail;

namespace {


// The Critical blocks between a node and an ancestor (exclusive), innermost first.
std::vector<const CNode*> CriticalsBetween(const CNode* node, const CNode* ancestor) {
  // The node itself is not counted, only the blocks around it. A null ancestor matches nothing on
  // the way up, so the walk then runs to the root.
  std::vector<const CNode*> found;
  for (const CNode* p = node->Parent(); p != nullptr && p != ancestor; p = p->Parent()) {
    if (p->Kind() == kind::Critical) found.push_back(p);
  }
  return found;
}

// The values of an assignment's value list (the list itself for anything else).
const COperation* ValuesOf(const CExpression* values) {
  // Gives null for anything that is not a value list; callers then take the expression itself as
  // the one value.
  const COperation* list = AsOperation(values);
  return list != nullptr && list->IsValueList() ? list : nullptr;
}

}  // namespace

[[noreturn]] void CCodeGenerator::Inconsistent(const std::string& what) const {
  // Throws and does not come back, so callers go on to use a pointer right after the check that
  // reported it as null.
  throw CGeneral(kDiagInternal, "Code generation found " + what);
}

int32_t CCodeGenerator::Emit(int32_t line, int32_t kind, int32_t count, int32_t first, int32_t second) {
  CInstructionList& list = compiler_->Program().Instructions();
  if (kind == ins::Label) {
    lastLine_ = 0;
  } else if (line != 0 && line != lastLine_) {
    list.AddIntOperand(list.Append(ins::Line), line);
    lastLine_ = line;
  }
  const int32_t instruction = list.Append(kind);
  if (count > 0) list.AddIntOperand(instruction, first);
  if (count > 1) list.AddIntOperand(instruction, second);
  return instruction;
}

// Generates a whole program in one go. Layout comes first because code may name labels and data
// addresses that stand further down, such as the target of a forward GoTo.
void CCodeGenerator::Generate() {
  Reset();
  CProgram& program = compiler_->Program();
  CTask* main = program.OutermostTask();
  if (main == nullptr) Inconsistent("no main program");
  modules_.Add(main);
  SetLabel(main, NewLabel());
  int32_t offset = 0;
  Layout(main->Head(), main, offset);
  // The layout has given every module its pairs.
  NumberRecords();
  GenerateModule(main, true);
  // The table is built last, since the loops, Ifs and Selects took labels of their own while their
  // code was made.
  program.BuildLabelTable(labelCounter_);
}

// Starts the piecemeal path, where the main part's code is made before its layout is complete.
// GenerateMainStatement then takes each further statement, BeginUnits links and finishes the main
// part, GenerateUnit takes each outer module and EndUnits closes the program.
void CCodeGenerator::BeginMainStatements() {
  Reset();
  CTask* main = compiler_->Program().OutermostTask();
  if (main == nullptr) Inconsistent("no main program");
  mainStreamed_ = true;
  modules_.Add(main);
  SetLabel(main, NewLabel());
  statement_ = main;
  line_ = 0;
  Emit(0, ins::Label, 1, LabelOf(main));
  // The main part's record is the first; whether it holds a pair only the whole layout knows.
  mainInitialisation_ = Emit(0, ins::InitL, 1, DataRecord(main));
  // Statements already in the list are generated at once. Temporaries are passed over here because
  // their addresses stay open until LinkMainStatements.
  for (CNode* n = main->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::Temporary) continue;
    GenerateMainStatement(n);
  }
}

// Lays out and codes a single statement of the main part: the stop node is its successor, so
// nothing after it gets an address or a label yet.
void CCodeGenerator::GenerateMainStatement(CNode* statement) {
  CTask* main = compiler_->Program().OutermostTask();
  Layout(statement, main, mainOffset_, statement->Next());
  // The temporaries the checks have made so far stand at the head of the main part's list.
  for (CNode* n = main->Head(); n != nullptr && n->Kind() == kind::Temporary; n = n->Next()) {
    auto* temporary = static_cast<CDataSymbol*>(n);
    if (std::find(provisionalTemporaries_.begin(), provisionalTemporaries_.end(), temporary) != provisionalTemporaries_.end()) {
      continue;
    }
    provisionalTemporaries_.push_back(temporary);
    temporary->SetAddress(-static_cast<int32_t>(provisionalTemporaries_.size()));
  }
  // The destructor clears the flag even when generating the statement throws, so later labels are
  // not taken for provisional ones.
  struct CProvisional {
    bool& labels;
    ~CProvisional() { labels = false; }
  } provisional{provisionalLabels_};
  // Set only after Layout has run: label statements get their numbers with the flag off, and only
  // the labels made by the code itself fall under it.
  provisionalLabels_ = true;
  GenerateStatement(statement);
  if (releaseExpressions_) ReleaseStatementExpressions(statement);
}

// Settles the data addresses of the main part once all its temporaries are known: temporaries
// first, then the data already laid out, then what is left of the main part. Last, it patches the
// addresses in the code made so far.
void CCodeGenerator::LinkMainStatements(const CNode* firstModule) {
  CTask* main = compiler_->Program().OutermostTask();
  // Must be cleared before the calls below. While it is set, LayoutData would add the temporaries
  // to streamedData_, which is shifted afterwards, and Layout would pass over temporaries.
  mainStreamed_ = false;
  // The temporaries come first, the data laid out meanwhile after them.
  int32_t shift = 0;
  // Here shift serves as the running offset and ends as the total size of the temporaries. With
  // temporaries of 2 and 1 words they get addresses 0 and 2, shift becomes 3, and a variable laid
  // out at 5 moves to 8.
  for (CNode* n = main->Head(); n != nullptr && n->Kind() == kind::Temporary; n = n->Next()) {
    LayoutData(static_cast<CDataSymbol*>(n), main, shift);
  }
  for (CDataSymbol* data : streamedData_) {
    // Summed in 64 bits, since the three terms together could pass what 32 bits hold before the
    // comparison is made.
    if (int64_t{data->Address()} + shift + data->StorageWords() > INT32_MAX) {
      CRangeDiagnostic beyond(2322, data->Name(), "");
      beyond.SetLine(data->Line());
      throw beyond;
    }
    data->SetAddress(data->Address() + shift);
  }
  main->ShiftDataPairs(shift);
  // The next free word moves along with the data, so that the rest of the main part and the data
  // of later tasks start after it.
  mainOffset_ += shift;
  mainShift_ = shift;
  if (mainRest_ != nullptr) Layout(mainRest_, main, mainOffset_, firstModule);
  // After portions the initialisation is the writer's second unit.
  if (main->DataPairCount() == 0) {
    // BeginMainStatements wrote the initialisation before it was known whether a pair would come.
    // Without a pair there is no record to initialise from, so it is taken back, from the writer
    // if portions have begun and from the instruction list otherwise.
    if (portionsBegun_) {
      compiler_->ObjectWriter().DropMainInitialisation();
    } else {
      compiler_->Program().Instructions().Remove(mainInitialisation_);
    }
  }
  // The code made meanwhile: its addresses of the main part's data moved with the data.
  CInstructionList& list = compiler_->Program().Instructions();
  // Only the instructions that push global data by address are touched.
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
    const int32_t k = list.Kind(n);
    if (k != ins::PushvG && k != ins::PushaG && k != ins::PushsG) continue;
    const int32_t address = list.IntOperand(n, 0);
    // A negative operand stands for a temporary: -3 leads to entry 2 of provisionalTemporaries_,
    // whose final address is taken. Any other operand is an offset given before the temporaries
    // had their place and moves by shift.
    list.SetIntOperand(n, 0, address < 0 ? provisionalTemporaries_[static_cast<size_t>(-address - 1)]->Address()
                                         : address + shift);
  }
  streamedData_.clear();
}

// Turns the provisional labels into final ones, counted from first. BeginUnits calls it only after
// every layout label has its number, so the two ranges cannot meet.
void CCodeGenerator::NumberProvisionalLabels(int32_t first) {
  // The labels of the code made meanwhile follow every label of the layout, in their order.
  CInstructionList& list = compiler_->Program().Instructions();
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
    const int32_t k = list.Kind(n);
    // These are the kinds whose first operand is taken as a label. The range test rests on the
    // order of the instruction kinds: a new kind of jump has to lie between Jump and ForincI to be
    // renumbered.
    if (k != ins::Label && k != ins::Call && !(k >= ins::Jump && k <= ins::ForincI)) continue;
    const int32_t label = list.IntOperand(n, 0);
    // With first at 40, kProvisionalLabel + 3 becomes 43. Lower numbers belong to label statements
    // and modules, which are final already.
    if (label >= kProvisionalLabel) list.SetIntOperand(n, 0, first + (label - kProvisionalLabel));
  }
  // Labels made from here on continue after the renumbered ones.
  labelCounter_ = first + provisionalLabelCount_;
  provisionalLabelCount_ = 0;
}

// Reserves a run of labels for each unit before its layout, so that code can name a module that is
// laid out later. Starting at 10, a unit of 3 labels takes 10 to 12 with its module at 12, the
// next unit of 1 label takes 13, and 14 is returned.
int32_t CCodeGenerator::NumberUnits(const std::vector<CUnit>& units, int32_t next) {
  // Each unit's labels follow the labels before it, its module's own after its list's; the
  // labels the code makes follow every layout label.
  numbers_.Reserve(numbers_.Count() + units.size());
  for (const CUnit& unit : units) {
    CNodeTable::CNumbers& numbers = numbers_.At(unit.module);
    numbers.firstLabel = next;
    // Counted only when not pending yet, so announcing the same unit again does not raise the
    // count that GenerateUnit lowers once.
    if (!numbers.pending) ++unitsToLayOut_;
    // Until GenerateUnit clears this, CheckLaidOut refuses data that lies inside the module.
    numbers.pending = true;
    next += unit.labels;
    numbers.label = next - 1;
    multitasking_ = multitasking_ || IsTaskLike(unit.module->Kind());
  }
  return next;
}

// Numbers the units while part of the main part is still to come; labels is how many layout labels
// that part will take. With the counter at 12 and 5 labels to come, the units start at 17.
// BeginUnits checks that the forecast held.
void CCodeGenerator::NumberUnitsAhead(const std::vector<CUnit>& units, int32_t labels) {
  unitsFrom_ = labelCounter_ + labels;
  unitsEnd_ = NumberUnits(units, unitsFrom_);
}

// Completes the main part up to firstModule and opens the way for GenerateUnit. With a null
// firstModule there are no units: the main part's ending is then left to EndUnits.
void CCodeGenerator::BeginUnits(const CNode* firstModule, const std::vector<CUnit>& units) {
  CTask* main = compiler_->Program().OutermostTask();
  if (main == nullptr) Inconsistent("no main program");
  // Read before LinkMainStatements, which clears the member; both the numbering and the choice of
  // what to generate below depend on it.
  const bool streamed = mainStreamed_;
  CNode* first = main->Head();
  if (streamed) {
    // The statements before mainRest_ have their code already, so generation resumes there. It is
    // read here because the member is reset further down.
    first = mainRest_;
    LinkMainStatements(firstModule);
  } else {
    Reset();
    modules_.Add(main);
    SetLabel(main, NewLabel());
    // Stops at the first module: each unit is laid out by its own GenerateUnit.
    Layout(main->Head(), main, mainOffset_, firstModule);
  }
  NumberRecords();
  int32_t next = 0;
  // A negative value means that NumberUnitsAhead was not called, so the units are numbered now.
  // Otherwise labels may already be in use in code, and the main part must have ended exactly
  // where the forecast said.
  if (unitsFrom_ >= 0) {
    if (labelCounter_ != unitsFrom_) Inconsistent("labels of the main part beyond those counted for its units");
    next = unitsEnd_;
  } else {
    next = NumberUnits(units, labelCounter_);
  }
  // Labels for code start after those of the main part's layout and of every announced unit.
  labelCounter_ = next;
  firstCodeLabel_ = next;
  if (streamed) {
    // In the streamed case the entry label and the initialisation were written by
    // BeginMainStatements, so only the provisional labels need their numbers and BeginModule must
    // not run again.
    NumberProvisionalLabels(next);
  } else {
    BeginModule(main, true);
  }
  mainRest_ = nullptr;
  for (CNode* n = first; n != nullptr && n != firstModule;) {
    // Fetched before the statement is generated, because the statement may be taken out of the
    // list below and its link would be lost.
    CNode* next = n->Next();
    GenerateStatement(n);
    if (releaseExpressions_) {
      ReleaseStatementExpressions(n);
      // Before units: the statement goes with its code, as EndStatements would let it go, so
      // that the pages of a long main part held to here go back as its code grows.
      if (firstModule != nullptr && !HoldsKeptNode(n)) {
        // statement_ still points at the node about to go, so it is moved to the main part first.
        statement_ = main;
        n->ReplaceWith(nullptr);
      }
    }
    n = next;
  }
  if (firstModule != nullptr) {
    // The main part has to end before the first unit's code, or execution would run on into that
    // module. mainEnded_ keeps EndUnits from writing a second ending.
    EndStatements(main, firstModule);
    mainEnded_ = true;
  }
}

// Lays out and codes one announced outer module. Units must come after BeginUnits, and each must
// have the labels that NumberUnits counted for it.
void CCodeGenerator::GenerateUnit(CModule* module) {
  CNodeTable::CNumbers* numbers = &numbers_.At(module);
  if (numbers->firstLabel < 0) Inconsistent("a module of the outer level that was not announced");
  // The code's label counter is set aside while Layout numbers this unit from its reserved run,
  // and put back afterwards. Otherwise the code labels of the next unit would collide with numbers
  // already given out.
  const int32_t codeLabels = labelCounter_;
  const int32_t entry = numbers->label;
  labelCounter_ = numbers->firstLabel;
  if (numbers->pending) --unitsToLayOut_;
  numbers->pending = false;
  // A task takes its data from mainOffset_ onwards, after everything laid out before it; Layout
  // starts a Subroutine or Function at an offset of its own instead.
  Layout(module, compiler_->Program().OutermostTask(), mainOffset_, module->Next());
  // The layout may have added nodes to the table, which moves what it holds.
  numbers = &numbers_.At(module);
  // Layout must use up exactly the reserved run and give the module the last number in it. For a
  // run of 10 to 12 the entry is 12 and the counter has to stand at 13; code made earlier may
  // already jump to these numbers.
  if (labelCounter_ != entry + 1 || numbers->label != entry) {
    Inconsistent("a module whose labels changed after its parse");
  }
  labelCounter_ = codeLabels;
  // Numbers only the modules listed since the last call, so records given out earlier stay where
  // they are.
  NumberRecords();
  GenerateModule(module, false);
}

// Closes the program after the last unit. The main part gets its ending here only if BeginUnits
// met no module.
void CCodeGenerator::EndUnits() {
  CProgram& program = compiler_->Program();
  FinishModule(program.OutermostTask(), mainEnded_);
  program.BuildLabelTable(labelCounter_);
}

void CCodeGenerator::GenerateModule(CModule* module, bool main) {
  BeginModule(module, main);
  // Becomes true once the ending has been written ahead of a nested module, so that FinishModule
  // does not write it again.
  bool ended = false;
  for (CNode* n = module->Head(); n != nullptr; n = n->Next()) {
    if (IsModule(n->Kind())) {
      // A module declared after the statements of a task-like module: the statements end first.
      if (!ended && IsTaskLike(module->Kind())) {
        EndStatements(module, n);
        ended = true;
      }
      GenerateModule(static_cast<CModule*>(n), false);
      continue;
    }
    GenerateStatement(n);
    if (releaseExpressions_) ReleaseStatementExpressions(n);
  }
  FinishModule(module, ended);
}

// Writes a module's entry. The order matters for a routine: the frame must be allocated before the
// initialisation can write the headers of its Strings and arrays there, and the parameters are
// stored after that.
void CCodeGenerator::BeginModule(CModule* module, bool main) {
  statement_ = module;
  line_ = main ? 0 : module->Line();
  const bool routine = IsSubOrFunction(module->Kind());
  Emit(0, ins::Label, 1, LabelOf(module));
  if (routine && module->DataSize() > 0) Emit(line_, ins::Alloc, 1, module->DataSize());
  if (module->DataPairCount() > 0) Emit(line_, ins::InitL, 1, DataRecord(module));
  if (routine) {
    std::vector<const CDataSymbol*> parameters;
    for (CNode* n = module->Head(); n != nullptr; n = n->Next()) {
      if (n->Kind() == kind::Parameter) parameters.push_back(static_cast<const CDataSymbol*>(n));
    }
    // Parameters are stored last to first, the order in which arguments come off a stack they were
    // pushed onto in sequence.
    for (auto p = parameters.rbegin(); p != parameters.rend(); ++p) {
      Emit(line_, ins::PushaL, 1, (*p)->Address());
      Emit(line_, ins::Rmove);
    }
  }
}

// Ends a module's statements before a nested or following module. line_ is left as it stands, so
// the ending counts to the line of the last code made; FinishModule uses the end line instead.
void CCodeGenerator::EndStatements(CModule* module, const CNode* firstModule) {
  statement_ = module;
  GenerateEnding(module);
  if (releaseExpressions_) ReleaseCodedStatements(*module, firstModule);
}

void CCodeGenerator::FinishModule(CModule* module, bool ended) {
  if (!ended) {
    statement_ = module;
    line_ = module->EndLine() > 0 ? module->EndLine() : line_;
    GenerateEnding(module);
  }
  // The module's statements go with their code, before the next module's code grows.
  if (releaseExpressions_) ReleaseCodedStatements(*module, nullptr);
}

// A module without a number yet gets the place where the next record will start. For the main part
// right after Reset that is 1, the same place NumberRecords gives it later as the first module
// listed.
int32_t CCodeGenerator::DataRecord(const CModule* module) const {
  const CNodeTable::CNumbers* numbers = numbers_.Find(module);
  return numbers != nullptr && numbers->record >= 0 ? numbers->record : dataRecordsEnd_;
}

// Also serves an Exit that leaves a whole module, so the same ending can occur several times in
// one module.
void CCodeGenerator::GenerateEnding(CModule* module) {
  switch (module->Kind()) {
    case kind::Task: Emit(line_, ins::Exittask, 1, static_cast<CTaskModule*>(module)->TaskNumber()); break;
    case kind::Event: Emit(line_, ins::Ret); break;
    case kind::Startup: Emit(line_, ins::Runtask, 1, 0); break;
    case kind::Subroutine: Emit(line_, ins::Ret); break;
    case kind::Function: {
      const CDataSymbol* result = module->ReturnVariable();
      // Only a result of type String takes the string form of the return; a Function without a
      // return variable gets the plain one.
      Emit(line_, result != nullptr && result->TypeCode() == type::String ? ins::RetvS : ins::Retv);
      break;
    }
    default: Inconsistent("a module of kind " + std::to_string(module->Kind()));
  }
}

void CCodeGenerator::GenerateStatements(CNode* first) {
  for (CNode* n = first; n != nullptr; n = n->Next()) GenerateStatement(n);
}

// Sets statement_ and line_ for everything generated below it. Statements inside a block overwrite
// both, which is why the block cases set statement_ again, and line_ where they need it, before
// writing their closing code.
void CCodeGenerator::GenerateStatement(CNode* node) {
  statement_ = node;
  line_ = node->Line();
  switch (node->Kind()) {
    case kind::Variable: GenerateDeclaration(static_cast<CDataSymbol*>(node)); break;
    case kind::Label: Emit(0, ins::Label, 1, LabelOf(node)); break;
    case kind::Assignment: {
      auto* assignment = static_cast<CAssignment*>(node);
      GenerateAssignment(node, assignment->Target(), assignment->Value());
      break;
    }
    case kind::Call: {
      const COperation* call = AsOperation(static_cast<CCallStatement*>(node)->CallExpression());
      if (call == nullptr) Inconsistent("a call statement without a call");
      const CExpression* callee = call->Operand(0);
      const CLeaf* keyword = AsLeaf(callee);
      // A callee that is a leaf but no identifier is a built-in keyword, which Intrinsic handles;
      // there is no symbol to resolve for it.
      if (keyword != nullptr && keyword->TokenId() != tok::Identifier) {
        Intrinsic(*call, *keyword, nullptr);
        break;
      }
      // Controller->Command: the command's call stands at the end of the redirection.
      int32_t redirections = 0;
      const COperation* command = call;
      if (OperatorOf(callee) == op::Arrow) command = AsOperation(Redirected(callee, redirections));
      CSymbol* symbol = command != nullptr ? Resolve(node, command, true) : nullptr;
      if (symbol != nullptr && symbol->Kind() == kind::Subroutine) {
        Call(*call, *static_cast<CModule*>(symbol));
      } else if (symbol != nullptr && symbol->Kind() == kind::VmlApi) {
        ApiCall(*command, *static_cast<CVmlApi*>(symbol), 0, nullptr, redirections);
      } else {
        Inconsistent("a call statement of '" + compiler_->Semantic().Printed(call, node) + "'");
      }
      break;
    }
    case kind::GoTo:
    case kind::GoSub: GenerateJump(node); break;
    case kind::Return: Emit(line_, ins::Ret); break;
    case kind::Loop: {
      auto* loop = static_cast<CBlock*>(node);
      const int32_t c = NewLabel();
      const int32_t x = NewLabel();
      // The labels are set before the body is generated, since a Continue or Exit inside reads
      // them from the block. Here Continue goes back to the top.
      loop->SetLabels(c, x);
      Emit(0, ins::Label, 1, c);
      GenerateStatements(loop->Head());
      statement_ = node;
      Emit(0, ins::Jump, 1, c);
      Emit(0, ins::Label, 1, x);
      break;
    }
    case kind::Repeat: {
      auto* loop = static_cast<CConditionalBlock*>(node);
      // Repeat needs a label more than Loop: the condition stands at the bottom, so Continue goes
      // there, while a failed condition jumps to the start of the body.
      const int32_t s = NewLabel();
      const int32_t c = NewLabel();
      const int32_t x = NewLabel();
      loop->SetLabels(c, x);
      Emit(0, ins::Label, 1, s);
      GenerateStatements(loop->Head());
      statement_ = node;
      // The condition is tested after the body, so it counts to the end line where that is known.
      line_ = loop->EndLine() > 0 ? loop->EndLine() : node->Line();
      Emit(0, ins::Label, 1, c);
      GenerateCondition(loop->Condition());
      Emit(line_, ins::Jumpz, 1, s);
      Emit(0, ins::Label, 1, x);
      break;
    }
    case kind::While: {
      auto* loop = static_cast<CConditionalBlock*>(node);
      const int32_t c = NewLabel();
      const int32_t x = NewLabel();
      // The continue label stands before the condition, so that both Continue and the jump at the
      // end of the body test it again.
      loop->SetLabels(c, x);
      Emit(0, ins::Label, 1, c);
      GenerateCondition(loop->Condition());
      Emit(line_, ins::Jumpz, 1, x);
      GenerateStatements(loop->Head());
      statement_ = node;
      Emit(0, ins::Jump, 1, c);
      Emit(0, ins::Label, 1, x);
      break;
    }
    case kind::For: GenerateFor(static_cast<CFor*>(node)); break;
    case kind::If: GenerateIf(static_cast<CBlock*>(node)); break;
    case kind::Select: GenerateSelect(static_cast<CSelect*>(node)); break;
    case kind::Critical: {
      auto* critical = static_cast<CConditionalBlock*>(node);
      Value(critical->Condition());
      // Entering writes Critical with 1 and leaving writes it with 0. The two must balance on
      // every path: a jump out of the block never reaches the closing one, so LeaveCriticals
      // writes it ahead of the jump.
      Emit(line_, ins::Critical, 1, 1);
      GenerateStatements(critical->Head());
      statement_ = node;
      line_ = node->Line();
      Emit(0, ins::Critical, 1, 0);
      break;
    }
    case kind::Assembler:
      // Instructions go into the program as they stand, without Emit and its line handling. Nodes
      // of other kinds are passed over, and Layout does not look inside this block either.
      for (CNode* n = static_cast<CBlock*>(node)->Head(); n != nullptr; n = n->Next()) {
        if (n->Kind() != kind::Instruction) continue;
        compiler_->Program().AppendInstruction(static_cast<const CInstructionNode&>(*n).Instruction());
      }
      break;
    case kind::Continue:
    case kind::Exit: GenerateExitOrContinue(static_cast<CContinue*>(node)); break;
    case kind::Print:
    case kind::Input:
    case kind::Line:
    case kind::Locate:
    case kind::Cls:
    case kind::Beep:
    case kind::Bol: GenerateTerminal(static_cast<CIoStatement*>(node)); break;
    default: break;  // declarations without code, remarks, Option statements
  }
}

// A Float goes through AffirmF before the conditional jump that the caller writes; other types are
// tested as they are.
void CCodeGenerator::GenerateCondition(const CExpression* condition) {
  Value(condition);
  if (TypeOf(condition) == type::Float) Emit(line_, ins::AffirmF);
}

void CCodeGenerator::GenerateDeclaration(CDataSymbol* data) {
  const CExpression* initialiser = data->Initialiser();
  if (initialiser == nullptr) return;
  CModule* module = static_cast<CModule*>(data->EnclosingModule());
  // Data inside a nested block is not direct: it gets its value in code each time execution passes
  // the declaration. AddStaticData makes the same distinction, and the two must agree, or a value
  // would be set twice or not at all.
  const bool direct = data->Parent() == module;
  // Constant initialisers directly in a task-like module are in the data tables; the locals of a
  // Subroutine or Function live in its frame, so each call gives them their values in code.
  if (direct && IsTaskLike(module->Kind()) && IsConstant(initialiser)) return;
  if (direct && IsTaskLike(module->Kind()) && IsConstantInitialiser(initialiser)) return;
  const COperation* list = ValuesOf(initialiser);
  // A leaf made for the occasion, so that Variable and Address can work on the declared name as if
  // it were written in an expression.
  auto name = std::make_unique<CLeaf>(data->Name(), tok::Identifier, data->TypeCode());
  if (const CStructure* structure = StructureOf(*data); structure != nullptr && !data->IsArray()) {
    const COperation* members = InitialiserList(initialiser);
    // A list whose only entry is another list is unwrapped until the list of member values is
    // reached.
    while (members != nullptr && members->OperandCount() == 1 && InitialiserList(members->Operand(0)) != nullptr) {
      members = InitialiserList(members->Operand(0));
    }
    if (members == nullptr) Inconsistent("a structure initialiser that is no list");
    InitialiseStructure(name.get(), *structure, *members);
    return;
  }
  if (data->IsArray()) {
    // The address goes first and the values follow, the order that GenerateFill and GenerateMove
    // build on.
    Variable(name.get(), *data, true);
    if (list == nullptr) Inconsistent("an array initialiser that is no list");
    GenerateFill(data->TypeCode(), list->OperandCount(), HasMark(list, exprmark::OpenList), *list);
    return;
  }
  const CExpression* value = list != nullptr && list->OperandCount() > 0 ? list->Operand(0) : initialiser;
  Variable(name.get(), *data, true);
  GenerateMove(data->TypeCode(), value);
}

// Pairs the values with the structure's members in order. A shorter list leaves the remaining
// members without code. Member offsets must have been set by LayoutStructure before.
void CCodeGenerator::InitialiseStructure(const CExpression* base, const CStructure& structure,
                                         const COperation& values) {
  int32_t index = 0;
  for (CNode* n = structure.Head(); n != nullptr && index < values.OperandCount(); n = n->Next()) {
    if (n->Kind() != kind::Member) continue;
    const auto* member = static_cast<const CDataSymbol*>(n);
    // The index moves on before the test for an empty element, so that an omitted value skips its
    // member instead of passing to the next one.
    const CExpression* value = values.Operand(index++);
    if (OperatorOf(value) == op::EmptyElement) continue;
    // Pushes the structure's address and steps to the member. It is written again for every value
    // stored; a member at offset 0 needs no step.
    const auto address = [&] {
      Address(base);
      if (member->Address() > 0) Emit(line_, ins::Inca, 1, member->Address());
    };
    if (const CStructure* inner = StructureOf(*member); inner != nullptr && !member->IsArray()) {
      const COperation* list = InitialiserList(value);
      if (list == nullptr) Inconsistent("a member initialiser that is no list");
      // The inner structure's members are reached from the member's address.
      int32_t at = 0;
      for (CNode* m = inner->Head(); m != nullptr && at < list->OperandCount(); m = m->Next()) {
        if (m->Kind() != kind::Member) continue;
        const auto* field = static_cast<const CDataSymbol*>(m);
        const CExpression* fieldValue = list->Operand(at++);
        if (OperatorOf(fieldValue) == op::EmptyElement || InitialiserList(fieldValue) != nullptr) continue;
        // Two steps lead to a field of an inner structure: with the member at offset 4 and the
        // field at 2, the code adds 4 and then 2 to the base address.
        address();
        if (field->Address() > 0) Emit(line_, ins::Inca, 1, field->Address());
        GenerateMove(field->TypeCode(), fieldValue);
      }
      continue;
    }
    address();
    if (const COperation* list = InitialiserList(value); list != nullptr) {
      GenerateFill(member->TypeCode(), list->OperandCount(), HasMark(list, exprmark::OpenList), *list);
      continue;
    }
    GenerateMove(member->TypeCode(), value);
  }
}

// Expects the target's address to be pushed already. The values are not computed at run time but
// become operands of the instruction, after the count and the flag for an open list, so each has
// to be a literal.
void CCodeGenerator::GenerateFill(int32_t elementType, int32_t count, bool fill, const COperation& values) {
  const int32_t kindOfFill =
      elementType == type::Time ? ins::MemfillT : elementType == type::String ? ins::MemfillS : ins::Memfill;
  CInstructionList& list = compiler_->Program().Instructions();
  const int32_t instruction = Emit(line_, kindOfFill, 2, count, fill ? 1 : 0);
  for (int32_t i = 0; i < values.OperandCount(); ++i) {
    const CLeaf* literal = AsConstant(values.Operand(i));
    if (literal == nullptr) Inconsistent("a fill value that is no literal");
    if (kindOfFill == ins::MemfillS) {
      list.AddStringOperand(instruction, literal->Text());
    } else if (elementType == type::Float) {
      list.AddFloatOperand(instruction, static_cast<float>(literal->Value()));
    } else {
      // The way through 64 bits keeps literals above the signed 32-bit range defined: 4294967295
      // fits in 64 bits and then wraps to -1, the same bit pattern.
      list.AddIntOperand(instruction, static_cast<int32_t>(static_cast<int64_t>(literal->Value())));
    }
  }
}

// Stores a value at an address the caller has pushed, converting between Integer and Float by the
// choice of move. A null value pushes nothing, and a numeric target then gets no move.
void CCodeGenerator::GenerateMove(int32_t targetType, const CExpression* value) {
  const int32_t valueType = value != nullptr ? value->TypeCode() : type::Void;
  const bool text = targetType == type::String || targetType == type::SizedString;
  // For a string target only a Character is pushed as a value here, to be cast below; other
  // strings are passed by address through StringAddress.
  if (value != nullptr && (!text || valueType == type::Character)) Value(value);
  const bool integral = valueType == type::Integer || valueType == type::Time || valueType == type::Character ||
                        valueType == type::Boolean;
  switch (targetType) {
    case type::Integer:
    case type::Time:
      if (integral) Emit(line_, ins::Move);
      else if (valueType == type::Float) Emit(line_, ins::MoveIF);
      break;
    case type::Float:
      if (valueType == type::Float) Emit(line_, ins::Move);
      else if (valueType == type::Integer || valueType == type::Character || valueType == type::Boolean) {
        Emit(line_, ins::MoveFI);
      }
      break;
    case type::String:
    case type::SizedString:
      if (valueType == type::Character) {
        Emit(line_, ins::CastSC);
        Emit(line_, ins::RefS);
      } else if (value != nullptr) {
        StringAddress(value);
      }
      Emit(line_, ins::MoveS);
      break;
    default: break;
  }
}

// The cases go from special to general: keywords, controller commands, whole arrays, structures,
// increments, and then the plain move. Each returns when it applies, so the order decides which
// form an assignment takes.
void CCodeGenerator::GenerateAssignment(CNode* statement, CExpression* target, CExpression* values) {
  const COperation* list = ValuesOf(values);
  const COperation* call = AsOperation(target);
  // Pseudo-variables and controller commands take their values themselves.
  if (call != nullptr && call->OperatorId() == op::CallOp) {
    const CLeaf* keyword = AsLeaf(call->Operand(0));
    if (keyword != nullptr && keyword->TokenId() != tok::Identifier) {
      Intrinsic(*call, *keyword, list);
      return;
    }
  }
  CSymbol* symbol = Resolve(statement, target, true);
  if (symbol != nullptr && symbol->Kind() == kind::VmlApi) {
    int32_t redirections = 0;
    const COperation* command = AsOperation(Redirected(target, redirections));
    if (command == nullptr) Inconsistent("a controller command written without its call");
    ApiCall(*command, *static_cast<CVmlApi*>(symbol), 2, list, redirections);
    return;
  }
  if (symbol == nullptr || !IsDataDeclaration(symbol->Kind())) {
    Inconsistent("an assignment to '" + compiler_->Semantic().Printed(target, statement) + "'");
  }
  const auto* data = static_cast<const CDataSymbol*>(symbol);
  // The mark stands for an array named without an index, which is copied or filled as a whole.
  if (HasMark(target, exprmark::Array)) {
    GenerateWholeArray(target, data, values);
    return;
  }
  const CExpression* value = list != nullptr && list->OperandCount() > 0 ? list->Operand(0) : values;
  if (value == nullptr) return;
  if (HasMark(target, exprmark::StructureValue) || target->TypeCode() == type::Structure) {
    // Target first, then source: MoveM copies the given size between the two addresses.
    Address(target);
    Address(value);
    const CStructure* structure = StructureOf(*data);
    Emit(line_, ins::MoveM, 1, structure != nullptr ? structure->Size() : data->ElementSize());
    return;
  }
  // Tried before anything is pushed, because it pushes the target's address itself and leaves no
  // code behind when it declines.
  if (GenerateIncrement(target, data, value)) return;
  Address(target);
  // A target that carries no type of its own takes that of its declaration.
  GenerateMove(target->TypeCode() == type::Void ? data->TypeCode() : target->TypeCode(), value);
}

// Recognises x = x + e, x = e + x and x = x - e for a plain Integer or Float variable and changes
// it in place. Every refusal comes before the first instruction, so the caller can still write the
// general form.
bool CCodeGenerator::GenerateIncrement(CExpression* target, const CDataSymbol* declaration, const CExpression* value) {
  const int32_t t = declaration->TypeCode();
  if ((t != type::Integer && t != type::Float) || declaration->IsArray() || !target->IsLeaf()) return false;
  if (TypeOf(target) == type::Time) return false;
  const COperation* operation = AsOperation(value);
  if (operation == nullptr || operation->OperandCount() != 2) return false;
  const int32_t id = operation->OperatorId();
  if (id != op::Add && id != op::Subtract) return false;
  const CExpression* e = nullptr;
  // For a subtraction only the left operand may be the target: x = e - x is not a step from x.
  if (Equal(operation->Operand(0), target)) e = operation->Operand(1);
  else if (id == op::Add && Equal(operation->Operand(1), target)) e = operation->Operand(0);
  if (e == nullptr || TypeOf(operation->Operand(0)) == type::Time) return false;
  const bool floatTarget = t == type::Float;
  const CLeaf* literal = AsConstant(e);
  if (literal != nullptr && literal->TokenId() != tok::StringLiteral) {
    const double amount = literal->Value();
    const double magnitude = std::fabs(amount);
    if (magnitude < 16777216.0 && std::fabs(magnitude - std::round(magnitude)) < 1.0 / 8388608.0) {
      // The sign of the literal is folded into the direction: x - -3 becomes an increment by 3 and
      // x + -3 a decrement by 3, so the operand is never negative.
      const bool up = (id == op::Add) == (amount >= 0);
      Address(target);
      Emit(line_, up ? (floatTarget ? ins::IncF : ins::IncI) : (floatTarget ? ins::DecF : ins::DecI), 1,
           static_cast<int32_t>(std::round(magnitude)));
      return true;
    }
  }
  Address(target);
  Value(e);
  // The amount is brought to the target's type before the step; x = x + 2.5 on an Integer comes
  // here too, as 2.5 is not whole, and is cast first.
  const int32_t given = e->TypeCode();
  if (floatTarget && given != type::Float) Emit(line_, ins::CastFI);
  if (!floatTarget && given == type::Float) Emit(line_, ins::CastIF);
  const bool add = id == op::Add;
  Emit(line_, add ? (floatTarget ? ins::IncvF : ins::IncvI) : (floatTarget ? ins::DecvF : ins::DecvI));
  return true;
}

// A single value that is itself a whole array is copied; anything else is a list of literals to
// fill from.
void CCodeGenerator::GenerateWholeArray(CExpression* target, const CDataSymbol* declaration, CExpression* values) {
  Address(target);
  const COperation* list = ValuesOf(values);
  const CExpression* single = list != nullptr && list->OperandCount() == 1 ? list->Operand(0) : nullptr;
  if (single != nullptr && HasMark(single, exprmark::Array)) {
    Address(single);
    const CStructure* structure = StructureOf(*declaration);
    if (structure != nullptr) Emit(line_, ins::MemcopyM, 1, structure->Size());
    else if (declaration->IsString()) Emit(line_, ins::MemcopyS);
    else Emit(line_, ins::Memcopy);
    return;
  }
  if (list == nullptr) Inconsistent("an array assignment without values");
  GenerateFill(declaration->TypeCode(), list->OperandCount(), HasMark(list, exprmark::OpenList), *list);
}

// Tests the branches in order. With If, ElseIf and Else, a failed first test jumps to a label
// before the second, a failed second one to a label before the Else body, and each body but the
// last jumps to the common end.
void CCodeGenerator::GenerateIf(CBlock* statement) {
  const int32_t e = NewLabel();
  // An If has an exit label but no continue label; -1 makes GenerateExitOrContinue refuse a
  // Continue aimed at it.
  statement->SetLabels(-1, e);
  std::vector<CConditionalBlock*> branches;
  for (CNode* n = statement->Head(); n != nullptr; n = n->Next()) {
    // Dead branches are dropped before the loop, so that the last entry is one that really gets
    // code.
    if (n->Kind() == kind::StatementBlock && !HasMark(n, nodemark::Dead)) {
      branches.push_back(static_cast<CConditionalBlock*>(n));
    }
  }
  for (size_t i = 0; i < branches.size(); ++i) {
    CConditionalBlock* branch = branches[i];
    const bool last = i + 1 == branches.size();
    // After the last branch the end follows at once, so its failed test goes straight there and
    // needs no label of its own.
    const int32_t t = last ? e : NewLabel();
    statement_ = branch;
    line_ = branch->Line();
    if (branch->Condition() != nullptr) {
      GenerateCondition(branch->Condition());
      Emit(line_, ins::Jumpz, 1, t);
    }
    GenerateStatements(branch->Head());
    if (!last) {
      Emit(0, ins::Jump, 1, e);
      Emit(0, ins::Label, 1, t);
    }
  }
  Emit(0, ins::Label, 1, e);
  const int32_t end = statement->EndLine();
  if (end > 0) {
    CInstructionList& list = compiler_->Program().Instructions();
    // Written directly because no instruction goes with it. Recording it in lastLine_ keeps Emit
    // from repeating the same line right after.
    list.AddIntOperand(list.Append(ins::Line), end);
    lastLine_ = end;
  }
}

// Each Case gets a test part and a body. A failed test goes on to the next Case's test, and a
// finished body jumps to the end, so one body never runs on into the next.
void CCodeGenerator::GenerateSelect(CSelect* select) {
  const int32_t e = NewLabel();
  select->SetLabels(-1, e);
  statement_ = select;
  line_ = select->Line();
  const auto* temporary = static_cast<const CDataSymbol*>(select->SelectorTemporary());
  const CExpression* selector = select->Condition();
  const bool text = selector != nullptr && selector->TypeCode() == type::String;
  // With a temporary the selector is evaluated once and stored; without one its expression is
  // evaluated again for each comparison.
  if (temporary != nullptr) {
    Variable(selector, *temporary, true);
    if (text) StringAddress(selector);
    else Value(selector);
    Emit(line_, text ? ins::MoveS : ins::Move);
  }
  // Every comparison reads the selector again: the temporary, or the expression itself.
  const auto pushSelector = [&] {
    if (temporary != nullptr) {
      CLeaf name(temporary->Name(), tok::Identifier, temporary->TypeCode());
      Variable(&name, *temporary, false);
    } else {
      Value(selector);
    }
  };
  selector_ = pushSelector;
  std::vector<CBlock*> cases;
  for (CNode* n = select->Head(); n != nullptr; n = n->Next()) {
    if ((n->Kind() == kind::Case || n->Kind() == kind::CaseElse) && !HasMark(n, nodemark::Dead)) {
      cases.push_back(static_cast<CBlock*>(n));
    }
  }
  int32_t test = -1;
  for (size_t i = 0; i < cases.size(); ++i) {
    CBlock* item = cases[i];
    const bool last = i + 1 == cases.size();
    // This is where the previous Case goes when none of its ranges matched.
    if (test >= 0) Emit(0, ins::Label, 1, test);
    const int32_t b = NewLabel();
    test = last ? e : NewLabel();
    statement_ = item;
    line_ = item->Line();
    if (item->Kind() == kind::Case) {
      auto* c = static_cast<CCase*>(item);
      for (int32_t r = 0; r < c->RangeCount(); ++r) {
        const CRange& range = c->Range(r);
        if (range.Lower() != nullptr) {
          // Strings compare against both bounds separately and join the results, which takes the
          // selector twice. Numbers push the selector and both bounds once for a single
          // instruction.
          if (text) {
            pushSelector();
            Value(range.Lower());
            Emit(line_, ins::GeSS);
            pushSelector();
            Value(range.Upper());
            Emit(line_, ins::LeSS);
            Emit(line_, ins::AndII);
          } else {
            pushSelector();
            Value(range.Lower());
            Value(range.Upper());
            // Chooses among eight forms by operand type, so the instruction kinds from InFFF on
            // must keep this order. An Integer selector with an Integer lower and a Float upper
            // bound gives 4 + 2 + 0, the form at InFFF + 6.
            const int32_t variant = (TypeOf(selector) == type::Float ? 0 : 4) +
                                    (TypeOf(range.Lower()) == type::Float ? 0 : 2) +
                                    (TypeOf(range.Upper()) == type::Float ? 0 : 1);
            Emit(line_, ins::InFFF + variant);
          }
        } else if (HasMark(range.Upper(), exprmark::IsComparison)) {
          // A comparison yields its own truth value, so no equality test is added.
          Value(range.Upper());
        } else {
          pushSelector();
          Value(range.Upper());
          // The numeric forms follow EqFF in a fixed order: a Float selector with an Integer value
          // takes EqFF + 1, two Integers take EqFF + 3.
          if (text) Emit(line_, ins::EqSS);
          else Emit(line_, ins::EqFF + (TypeOf(selector) == type::Float ? 0 : 2) +
                               (TypeOf(range.Upper()) == type::Float ? 0 : 1));
        }
        // The first range that matches enters the body, so the ranges of one Case act as
        // alternatives.
        Emit(line_, ins::Jumpnz, 1, b);
      }
      Emit(line_, ins::Jump, 1, test);
    }
    Emit(0, ins::Label, 1, b);
    GenerateStatements(item->Head());
    statement_ = item;
    if (!last) Emit(0, ins::Jump, 1, e);
  }
  // The stored function refers to locals of this call and must not outlive it.
  selector_ = nullptr;
  Emit(0, ins::Label, 1, e);
}

// Limit and step are evaluated once, before the body, and the closing instruction is given only
// the control data. Changing a variable used in the limit while the loop runs therefore does not
// change the number of passes.
void CCodeGenerator::GenerateFor(CFor* loop) {
  const auto* assignment = static_cast<const CAssignment*>(loop->Control());
  if (assignment == nullptr || assignment->Kind() != kind::Assignment) Inconsistent("a For without its counter");
  const auto* control = static_cast<const CDataSymbol*>(loop->LoopTemporary());
  if (control == nullptr) Inconsistent("a For without its control data");
  const int32_t b = NewLabel();
  const int32_t c = NewLabel();
  const int32_t x = NewLabel();
  loop->SetLabels(c, x);
  const CExpression* counter = assignment->Target();
  const COperation* start = ValuesOf(assignment->Value());
  const bool floatCounter = TypeOf(counter) == type::Float;
  CLeaf controlName(control->Name(), tok::Identifier, type::Integer);
  // The order of the pushes is what Forinit works on: counter address, start, limit, step, control
  // data. Its operand is the label behind the loop.
  Address(counter);
  Value(start != nullptr && start->OperandCount() > 0 ? start->Operand(0) : assignment->Value());
  Value(loop->Limit());
  Value(loop->Step());
  Variable(&controlName, *control, true);
  Emit(line_, floatCounter ? ins::ForinitF : ins::ForinitI, 1, x);
  Emit(0, ins::Label, 1, b);
  GenerateStatements(loop->Head());
  statement_ = loop;
  line_ = loop->EndLine() > 0 ? loop->EndLine() : loop->Line();
  // Continue lands here, so the counter still advances before the next pass.
  Emit(0, ins::Label, 1, c);
  Variable(&controlName, *control, true);
  Emit(line_, floatCounter ? ins::ForincF : ins::ForincI, 1, b);
  Emit(0, ins::Label, 1, x);
}

// Writes one leave for each Critical block around from, up to but not including until, ahead of a
// jump that would skip their closing code.
void CCodeGenerator::LeaveCriticals(const CNode* from, const CNode* until) {
  for (const CNode* critical : CriticalsBetween(from, until)) {
    (void)critical;
    Emit(line_, ins::Critical, 1, 0);
  }
}

void CCodeGenerator::EnterCriticals(const CNode* label, const CNode* until) {
  std::vector<const CNode*> entered = CriticalsBetween(label, until);
  CNode* saved = statement_;
  // Blocks are entered from the outside in, as if execution had come through their heads, so the
  // list is walked backwards.
  for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
    const auto* critical = static_cast<const CConditionalBlock*>(*it);
    // The condition belongs to the Critical block rather than to the jump, so the block counts as
    // the current statement while it is evaluated; the jump is put back afterwards.
    statement_ = const_cast<CConditionalBlock*>(critical);
    Value(critical->Condition());
    Emit(line_, ins::Critical, 1, 1);
  }
  statement_ = saved;
}

void CCodeGenerator::GenerateJump(CNode* statement) {
  const auto* jump = static_cast<const CJump*>(statement);
  CSymbol* found = Lookup(statement, jump->LabelName(), true);
  // A name that leads to no label gives no code.
  if (found == nullptr || found->Kind() != kind::Label) return;
  // A GoSub is coded as a call, and the Ret of a Return statement ends it.
  if (statement->Kind() == kind::GoSub) {
    Emit(line_, ins::Incsp);
    Emit(line_, ins::Call, 2, LabelOf(found), 0);
    return;
  }
  // The innermost block holding both: neither left nor entered.
  const CNode* common = nullptr;
  // Tries the jump's ancestors from the inside out against all of the label's, so the first match
  // is the innermost. A jump from one Critical block into a sibling writes the leave, the new
  // block's condition, the enter and then the jump.
  for (const CNode* a = statement->Parent(); a != nullptr && common == nullptr; a = a->Parent()) {
    for (const CNode* b = found->Parent(); b != nullptr; b = b->Parent()) {
      if (a == b) {
        common = a;
        break;
      }
    }
  }
  LeaveCriticals(statement, common);
  EnterCriticals(found, common);
  Emit(line_, ins::Jump, 1, LabelOf(found));
}

void CCodeGenerator::GenerateExitOrContinue(CContinue* statement) {
  CNode* target = statement->Target();
  if (target == nullptr) Inconsistent("an Exit or Continue without its block");
  // Critical blocks outside the target stay entered, because execution is still inside them after
  // the jump.
  LeaveCriticals(statement, target);
  // A module has no exit label, so leaving it writes its ending on the spot.
  if (IsModule(target->Kind())) {
    GenerateEnding(static_cast<CModule*>(target));
    return;
  }
  const auto* block = static_cast<const CBlock*>(target);
  const int32_t label = statement->Kind() == kind::Exit ? block->ExitLabel() : block->ContinueLabel();
  // Labels are negative where a block has none to offer, such as the continue label of an If or
  // Select.
  if (label < 0) Inconsistent("an Exit or Continue of a block without labels");
  Emit(line_, ins::Jump, 1, label);
}

void CCodeGenerator::GenerateTerminal(CIoStatement* statement) {
  const CExpression* terminal = statement->Channel();
  // Tells Ioctl whether a channel was pushed. It is always pushed last, after the statement's own
  // arguments.
  const int32_t given = terminal != nullptr ? kTerminalGiven : 0;
  switch (statement->Kind()) {
    case kind::Print:
    case kind::Input: GeneratePrintItems(static_cast<CPrint*>(statement), statement->Kind() == kind::Input); break;
    case kind::Line: {
      auto* line = static_cast<CLine*>(statement);
      Value(line->FirstExpression());
      if (terminal != nullptr) Value(terminal);
      Emit(line_, ins::Ioctl, 2, given, 4);
      // Items that follow the line's first expression are printed as a Print statement would print
      // them.
      if (line->Items().Count() > 0) GeneratePrintItems(line, false);
      break;
    }
    case kind::Locate: {
      auto* locate = static_cast<CLocate*>(statement);
      for (int32_t i = 0; i < locate->ArgumentCount(); ++i) Value(locate->Argument(i));
      if (terminal != nullptr) Value(terminal);
      Emit(line_, ins::Ioctl, 2, given, 3);
      break;
    }
    default: {
      if (terminal != nullptr) Value(terminal);
      // Cls, Beep and Bol are actions 0, 1 and 2 of the same instruction that Locate uses with 3
      // and Line with 4.
      const int32_t action = statement->Kind() == kind::Cls ? 0 : statement->Kind() == kind::Beep ? 1 : 2;
      Emit(line_, ins::Ioctl, 2, given, action);
      break;
    }
  }
}

}  // namespace vm::compiler
