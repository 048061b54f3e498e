// Checks of Option statements, modules (Task, Event, Startup, Subroutine, Function), labels and
// labelled events.
#include <sstream>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// Tests Option statements and the declarations of tasks, events, Startup, subroutines, functions
// and labels. The module checks look at the declaration first and then hand its statements to
// CheckStatements; a failed declaration test is reported without stopping the rest. Events and
// labels share PredefinedEventNamed, whose result supplies the event value that
// CheckEventExclusion compares with earlier siblings. State kept between calls lies in
// optionCounters_, handlers_ and the marks set on the nodes.
constexpr int32_t kFirstOptionKeyword = 156;
constexpr int32_t kLastOptionKeyword = 218;

}  // namespace

bool CSemantic::IsOutermost(const CNode* node) const {
  return node != nullptr && node == Engine().Program().OutermostTask();
}

// An option is named by its keyword or by an integer literal, and both forms end in the same id,
// so they share one counter. A statement off the outer level is reported but still takes effect.
void CSemantic::CheckOption(COptionStatement* option) {
  CheckOuterLevel(option);
  const auto refuse = [&](int32_t code) {
    Report(std::make_unique<COptionDiagnostic>(code, option->OptionText(), option->ValueText()), option);
  };
  const int32_t token = option->OptionToken();
  int32_t id = -1;
  // Keyword tokens 156 to 218 map to ids 0 to 62, so token 158 gives id 2. Another kind of token
  // leaves id at -1, which the range test below refuses before it can index optionCounters_.
  if (token >= kFirstOptionKeyword && token <= kLastOptionKeyword) {
    id = token - kFirstOptionKeyword;
  } else if (token == tok::IntegerLiteral) {
    id = OptionStatementValue(option->OptionText());
  }
  if (id < 0 || id >= opt::IdCount) return refuse(2345);
  int32_t& counter = optionCounters_[id];
  if (counter > 0) return refuse(2348);
  if (option->ValueToken() != tok::IntegerLiteral) return refuse(2347);
  int32_t value = OptionStatementValue(option->ValueText());
  // The engine has the last word on the value: -2 refuses the option itself, -1 gives 2346 and
  // other nonzero results count as a bad value.
  const int32_t result = Engine().AccessOption(kOptionCopy | static_cast<uint32_t>(id), &value);
  if (result == -2) {
    refuse(2345);
  } else if (result == -1) {
    refuse(2346);
  } else if (result != 0) {
    refuse(2347);
  }
  // Counted even when the engine refused the value, so a second statement for the same option gets
  // 2348. The early returns above leave the counter alone.
  ++counter;
}

// A task-like node is judged by its direct parent, other nodes by their enclosing module. A null
// parent or module counts as not outermost and is reported.
bool CSemantic::CheckOuterLevel(CNode* node) {
  const int32_t k = node->Kind();
  if (IsTaskLike(k)) {
    if (IsOutermost(node->Parent())) return true;
    const std::string& name = static_cast<const CSymbol*>(node)->Name();
    Error(node, 2378, KindText(k) + (name.empty() ? "" : " '" + name + "'") + " is not declared at the outer level");
    return false;
  }
  if (IsOutermost(node->EnclosingModule())) return true;
  Error(node, 2378,
        std::string(k == kind::Label ? "Labelled event '" : "Statement '") + PrintedStatement(node) +
            "' not in the outermost level");
  return false;
}

void CSemantic::CheckTaskCount(CNode* task) {
  const int32_t allowed = Engine().Option(opt::MaxTasks);
  // The limit itself is allowed: with a limit of 2, a task counter of 2 passes and 3 is reported.
  if (allowed >= Engine().TaskCounter()) return;
  Error(task, kDiagNoVorn,
        "The declaration of '" + static_cast<const CSymbol*>(task)->Name() + "' exceeds the " +
            std::to_string(allowed) + (allowed > 1 ? " tasks" : " task") + " allowed");
}

void CSemantic::CheckTask(CNode* task) {
  auto* symbol = static_cast<CSymbol*>(task);
  CheckTaskCount(task);
  CheckHiding(task, symbol);
  CheckMultipleDeclaration(task, symbol);
  CheckOuterLevel(task);
  CheckStatements(task->Body()->Head());
}

// Returns null unless the name leads to an Event marked as system. When the scope lookup meets a
// VmlApi symbol first, the program is asked for an event of the same name, so that symbol does not
// hide it.
CEvent* CSemantic::PredefinedEventNamed(const CNode* from, std::string_view name) {
  CSymbol* found = LookUp(from, name, true);
  if (found != nullptr && found->Kind() == kind::VmlApi) {
    CSymbol* event = Engine().Program().Find(name);
    if (event != nullptr && event->Kind() == kind::Event) found = event;
  }
  if (found == nullptr || found->Kind() != kind::Event || !IsSystem(found)) return nullptr;
  return static_cast<CEvent*>(found);
}

void CSemantic::CheckEvent(CEvent* event) {
  const std::string& name = event->Name();
  // A one-character or empty name is not looked up and goes straight to error 2300.
  const CEvent* predefined = name.size() >= 2 ? PredefinedEventNamed(event->Parent(), name) : nullptr;
  if (predefined != nullptr) {
    event->SetTaskNumber(predefined->TaskNumber());
    event->SetPriority(predefined->Priority());
    event->SetEventValue(predefined->EventValue());
  } else {
    Error(event, 2300, "Invalid event name '" + name + "'");
  }
  // Must follow the copy above, because the event's own value is the group compared here.
  CheckEventExclusion(event, event->EventValue(), nullptr);
  CheckMultipleDeclaration(event, event);
  CheckOuterLevel(event);
  CheckStatements(event->Head());
  event->AddFlags(nodemark::Used);
}

// Two events exclude each other when their values are opposite, such as 3 and -3; 0 belongs to no
// group. Looking back only through earlier siblings reports a pair once, at the later declaration,
// and the nearest conflict ends the search.
void CSemantic::CheckEventExclusion(CNode* declaration, int32_t group, CLabel* label) {
  if (group == 0) return;
  const std::string newcomer = label != nullptr ? "labelled event '" + label->Name() + "'"
                                                : "'" + static_cast<const CSymbol*>(declaration)->Name() + "'";
  for (CNode* earlier = declaration->Previous(); earlier != nullptr; earlier = earlier->Previous()) {
    if (earlier->Kind() == kind::Event) {
      const auto* event = static_cast<const CEvent*>(earlier);
      if (event->EventValue() != -group) continue;
      Error(declaration, 2302, "Event '" + event->Name() + "' precludes the use of " + newcomer);
      return;
    }
    if (earlier->Kind() == kind::Label) {
      const auto* other = static_cast<const CLabel*>(earlier);
      // A label is not given an event value of its own, so the value is looked up again from its
      // name.
      const CEvent* event = PredefinedEventNamed(other->EnclosingScopeOwner(), other->Name());
      if (event == nullptr || event->EventValue() != -group) continue;
      Error(declaration, 2302, "Labelled event '" + other->Name() + "' precludes the use of " + newcomer);
      return;
    }
  }
}

void CSemantic::CheckStartup(CNode* startup) {
  CheckMultipleDeclaration(startup, static_cast<CSymbol*>(startup));
  CheckOuterLevel(startup);
  CheckStatements(startup->Body()->Head());
  startup->AddFlags(nodemark::Used);
}

void CSemantic::CheckSubOrFunction(CModule* module) {
  // A head checked before its place had these checks then.
  if (!TakeHeadMark(module, nodemark::HeadChecked)) CheckSubOrFunctionHead(module);
  CheckStatements(module->Head());
  if (module->Kind() == kind::Function) CheckReturnPaths(static_cast<CFunction*>(module));
}

void CSemantic::CheckSubOrFunctionHead(CModule* module) {
  CheckHiding(module, module);
  CheckMultipleDeclaration(module, module);
  // A module without a parent gets kind::None, which lets both branches below test the kind
  // without a null check.
  const int32_t parent = module->Parent() != nullptr ? module->Parent()->Kind() : kind::None;
  // With ModuleNesting set, a task-like parent of whatever kind will do; at 0 the parent must be a
  // Task.
  if (Engine().Option(opt::ModuleNesting) != 0) {
    if (!IsTaskLike(parent)) {
      Error(module, 2356, KindText(module->Kind()) + " '" + module->Name() + "' is not declared within a static module");
    }
  } else if (parent != kind::Task) {
    Error(module, 2356, KindText(module->Kind()) + " '" + module->Name() + "' is not declared within a task");
  }
}

void CSemantic::CheckLabel(CLabel* label) {
  CheckMultipleDeclaration(label, label);
  CEvent* event = PredefinedEventNamed(label->EnclosingScopeOwner(), label->Name());
  // An ordinary label is finished here; what follows concerns labels named after a predefined
  // event.
  if (event == nullptr) return;
  // Recorded before the level and exclusion checks, so the handler stays listed even if one of
  // them reports an error.
  handlers_.Add(Handler{label, event});
  CheckOuterLevel(label);
  CheckEventExclusion(label, event->EventValue(), label);
  Warn(label, opt::LegacyFeatureWarning, 2371,
       "Use 'Event " + label->Name() + "' instead of '#" + label->Name() + "'");
  label->AddFlags(nodemark::Used);
}

}  // namespace vm::compiler
