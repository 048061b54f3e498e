/*
 * Runs a parsed script by walking its syntax tree. Run registers the procedures and executes the
 * body in a base frame without a procedure; callProcedure pushes a further frame for each call.
 * Statements return a Flow, by which an Exit travels up to its loop or procedure, while errors
 * travel as ScriptError to execBlock, which records them in Err and goes on or passes them up.
 * Variables are shared cells, so a by-reference parameter is the caller's cell under another name.
 * Step, depth and nesting limits bound what a script can use.
 */
#include "Interpreter.h"

#include <exception>
#include <new>

#include "Builtins.h"
#include "Convert.h"
#include "Lexer.h"

namespace vm::script::detail {

namespace {

// The base frame counts too, so 119 procedure calls can be open at once.
constexpr size_t kMaxCallDepth = 120;
// Bounds blocks and expressions nested across all calls, so deep nesting inside deep recursion
// cannot exhaust the native stack.
constexpr int kMaxNesting = 3000;

// Counts one open block or expression for as long as it lives. execBlock and eval each hold one,
// so the count also falls when an error unwinds them.
class NestingGuard {
 public:
  explicit NestingGuard(int& nesting) : nesting_(nesting) {
    if (++nesting_ > kMaxNesting) {
      // The destructor does not run for an object whose constructor throws, so the count is taken
      // back here.
      --nesting_;
      Throw(kErrOutOfStack);
    }
  }
  ~NestingGuard() { --nesting_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& nesting_;
};
// Applies to the elements of all dimensions together, see ElementCount.
constexpr std::int32_t kArrayLimit = 1'000'000;

// HRESULTs a component object may fail with and the language's own numbers and texts for them.
constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kENotImpl = static_cast<std::int32_t>(0x80004001u);
constexpr std::int32_t kEInvalidArg = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t kEOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);
constexpr std::int32_t kDispMemberNotFound = static_cast<std::int32_t>(0x80020003u);
constexpr std::int32_t kDispTypeMismatch = static_cast<std::int32_t>(0x80020005u);
constexpr std::int32_t kDispUnknownName = static_cast<std::int32_t>(0x80020006u);
constexpr std::int32_t kDispBadParamCount = static_cast<std::int32_t>(0x8002000Eu);
constexpr std::int32_t kDispParamNotOptional = static_cast<std::int32_t>(0x8002000Fu);

// Turns a failed object call into a script error. A description supplied by the object is used as
// it is; otherwise the well-known HRESULTs become the language's own errors, with `what` naming
// the member. Throw does not return, so those cases do not run into the next one.
[[noreturn]] void ThrowFromObject(const ErrorInfo& info, const std::string& what) {
  ScriptError e;
  // A failure reported without a number becomes kEFail, so that Err.Number does not read 0 after
  // an error.
  e.number = info.number != 0 ? info.number : kEFail;
  e.source = info.source;
  if (!info.description.empty()) {
    e.description = info.description;
    throw e;
  }
  switch (e.number) {
    case kDispMemberNotFound:
    case kDispUnknownName: Throw(kErrNoMember, what);
    case kDispTypeMismatch: Throw(kErrTypeMismatch, what);
    case kDispBadParamCount:
    case kDispParamNotOptional: Throw(kErrWrongArgs, what);
    case kEInvalidArg: Throw(kErrInvalidCall, what);
    case kEOutOfMemory: Throw(kErrOutOfMemory);
    case kENotImpl: e.description = "Not implemented"; break;
    case kEFail: e.description = "Unspecified error"; break;
    default: e.description = RuntimeErrorText(e.number); break;
  }
  if (!what.empty()) e.description += ": '" + what + "'";
  throw e;
}

}  // namespace

// The Err object: the last handled runtime error.
class ErrObject : public Object {
 public:
  // Called by execBlock when it resumes after an error, so a script finds here the last error that
  // was passed over.
  void Set(const ScriptError& e) {
    number_ = e.number;
    description_ = e.description;
    source_ = e.source.empty() ? "Script runtime error" : e.source;
  }
  void Clear() {
    number_ = 0;
    description_.clear();
    source_.clear();
  }

  // The position in kNames is the member id that Invoke switches on, so both must keep the same
  // order. The number comes first because id 0 is the default member.
  bool FindMember(std::string_view name, std::int32_t& id) override {
    static constexpr std::string_view kNames[] = {"number", "description", "source", "clear", "raise"};
    for (std::int32_t i = 0; i < 5; ++i) {
      if (NameEquals(name, kNames[i])) {
        id = i;
        return true;
      }
    }
    return false;
  }

  // The first three members are read without arguments and written with one; other counts fail
  // through badArgs.
  bool Invoke(std::int32_t id, unsigned kind, std::span<Value> args, std::span<const bool>, Value& result,
              ErrorInfo& error) override {
    const bool put = (kind & (kInvokePropertyPut | kInvokePropertyPutRef)) != 0;
    switch (id) {
      case 0:
        if (put && args.size() == 1) number_ = ToLong(args[0]);
        else if (args.empty()) result = Value::Long(number_);
        else return badArgs(error);
        return true;
      case 1:
        if (put && args.size() == 1) description_ = ToString(args[0]);
        else if (args.empty()) result = Value::Str(description_);
        else return badArgs(error);
        return true;
      case 2:
        if (put && args.size() == 1) source_ = ToString(args[0]);
        else if (args.empty()) result = Value::Str(source_);
        else return badArgs(error);
        return true;
      case 3:
        if (!args.empty()) return badArgs(error);
        Clear();
        return true;
      case 4: {
        if (args.empty() || args.size() > 3) return badArgs(error);
        // Raise reports failure on purpose: invokeMember then throws the error filled in here, and
        // it travels like any other. Source and description may be left out or Empty; Raise 13
        // alone gets the text "Type mismatch".
        error.number = ToLong(args[0]);
        error.source = args.size() > 1 && !args[1].isEmpty() ? ToString(args[1]) : std::string();
        error.description = args.size() > 2 && !args[2].isEmpty() ? ToString(args[2])
                                                                  : std::string(RuntimeErrorText(error.number));
        return false;
      }
      default: return false;
    }
  }

  std::string TypeName() const override { return "ErrObject"; }

 private:
  // Returns false so that a caller can fill in the error and leave in one statement.
  static bool badArgs(ErrorInfo& error) {
    error.number = kErrWrongArgs;
    error.description = RuntimeErrorText(kErrWrongArgs);
    return false;
  }
  std::int32_t number_ = 0;
  std::string description_;
  std::string source_;
};

Interpreter::Interpreter(InterpreterHooks hooks) : hooks_(std::move(hooks)), err_(std::make_shared<ErrObject>()) {}

Interpreter::~Interpreter() = default;

// Forgets what earlier runs left behind. Without it, variables, constants and procedures stay for
// the next Run; steps, nesting and frames are set anew by Run itself.
void Interpreter::Reset() {
  globals_.clear();
  globalConsts_.clear();
  procedures_.clear();
  itemCache_.clear();
  err_->Clear();
}

// `lower` must already be in lower case. The pointer is borrowed from the variable's cell and may
// not outlive a Reset.
const Value* Interpreter::FindGlobal(const std::string& lower) const {
  auto it = globals_.find(lower);
  return it == globals_.end() ? nullptr : it->second.get();
}

// Without a hook nothing is shown and the answer is 1.
int Interpreter::MessageBox(const std::string& text, int buttons, const std::string& title) {
  if (hooks_.messageBox) return hooks_.messageBox(text, buttons, title);
  return 1;
}

// `error` is filled only when the result is false. Run clears frames_, so a hook must not call it
// again on the same interpreter while a script is running.
bool Interpreter::Run(Program& program, ScriptError& error) {
  // Registered before the body runs, so a statement can call a procedure defined further down. A
  // later procedure of the same name replaces the earlier one.
  for (auto& proc : program.procedures) procedures_[proc->lower] = proc;
  optionExplicit_ = program.optionExplicit;
  steps_ = 0;
  nesting_ = 0;
  frames_.clear();
  // The base frame has no procedure, and that is how the other methods tell that names belong to
  // globals_.
  frames_.emplace_back();
  frames_.back().source = program.source;
  frames_.back().firstLine = program.firstLine;
  try {
    execBlock(program.body);
  } catch (ScriptError& e) {
    error = std::move(e);
    frames_.clear();
    return false;
  } catch (const std::bad_alloc&) {
    // execBlock already reports memory failures inside a statement with their line. This catches
    // one thrown outside that, for instance while the error itself is being built, so no line is
    // known.
    error = ScriptError{kErrOutOfMemory, RuntimeErrorText(kErrOutOfMemory), {}, true, -1, nullptr, 0};
    frames_.clear();
    return false;
  } catch (const std::exception&) {
    error = ScriptError{kErrInvalidCall, RuntimeErrorText(kErrInvalidCall), {}, true, -1, nullptr, 0};
    frames_.clear();
    return false;
  }
  frames_.clear();
  return true;
}

void Interpreter::step() {
  // Counts statements and also loop turns, so a loop with an empty body is stopped too. The error
  // is fatal, and On Error Resume Next cannot pass it.
  if (++steps_ > stepLimit_) Throw(kErrStepLimit);
}

// A sign and parentheses do not take away the literal's nature: -5 is a Neg over 5, and both -5
// and (5) count. Binary and CaseMatches use this to choose which side of a comparison is
// converted.
bool Interpreter::isLiteral(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Literal: return e.value.isNumber() || e.value.isString();
    case Expr::Kind::Unary: return e.uop == UnOp::Neg && isLiteral(*e.left);
    case Expr::Kind::Paren: return isLiteral(*e.left);
    default: return false;
  }
}

std::string Interpreter::describe(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Name: return e.name;
    case Expr::Kind::Member: return describeObject(e) + "." + e.name;
    case Expr::Kind::Call: return describe(*e.left);
    case Expr::Kind::Paren: return describe(*e.left);
    case Expr::Kind::Literal:
      if (e.value.isString()) return "\"" + e.value.string() + "\"";
      if (e.value.isNumber()) return ToString(e.value);
      return TypeNameOf(e.value);
    default: return "expression";
  }
}

// ---- statements

Interpreter::Flow Interpreter::execBlock(const Block& block) {
  // Taken outside the try below, so a block nested too deeply is reported at the statement that
  // contains it.
  NestingGuard guard(nesting_);
  for (const auto& sp : block) {
    const Stmt& s = *sp;
    try {
      step();
      const Flow f = exec(s);
      // An Exit ends this block at once and is handed up until a loop or procedure of its kind
      // takes it.
      if (f != Flow::Normal) return f;
    } catch (const std::bad_alloc&) {
      // Reported at the statement that ran out, like any other error; nothing is resumed after it.
      ScriptError e{kErrOutOfMemory, RuntimeErrorText(kErrOutOfMemory), {}, true, s.line, frames_.back().source,
                    frames_.back().firstLine};
      // Leaves the function directly, since the handler below does not catch what its sibling
      // throws. The line is set already, and the outer blocks keep it.
      throw e;
    } catch (ScriptError& e) {
      // The innermost block sees the error first and its frame is still on top, so line and text
      // are those of the failing statement. Outer blocks find the line set and leave it.
      if (e.line < 0) {
        e.line = s.line;
        e.text = frames_.back().source;
        e.firstLine = frames_.back().firstLine;
      }
      // The setting belongs to the frame. An error in a procedure without its own On Error Resume
      // Next ends that procedure, and a caller that has it goes on after the calling statement. A
      // failing If condition skips the whole If, because the error is caught in the block around
      // it.
      if (!e.fatal && frames_.back().resumeNext) {
        err_->Set(e);
        continue;
      }
      throw;
    }
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const Stmt& s) {
  switch (s.kind) {
    case Stmt::Kind::Dim: execDim(s); return Flow::Normal;
    case Stmt::Kind::ReDim: execReDim(s); return Flow::Normal;
    case Stmt::Kind::Const: execConst(s); return Flow::Normal;
    case Stmt::Kind::Assign: execAssign(s); return Flow::Normal;
    case Stmt::Kind::Call: execCall(s); return Flow::Normal;
    case Stmt::Kind::If: return execIf(s);
    case Stmt::Kind::Select: return execSelect(s);
    case Stmt::Kind::For: return execFor(s);
    case Stmt::Kind::ForEach: return execForEach(s);
    case Stmt::Kind::Do: return execDo(s);
    case Stmt::Kind::Exit:
      switch (s.exitKind) {
        case Stmt::ExitKind::Do: return Flow::ExitDo;
        case Stmt::ExitKind::For: return Flow::ExitFor;
        // Leaves the procedure, where callProcedure drops the flow. Outside a procedure it reaches
        // Run and ends the script.
        default: return Flow::ExitProc;
      }
    case Stmt::Kind::OnError:
      // Lasts until the frame is popped, so it does not leak to the caller. Both forms of the
      // statement also clear Err.
      frames_.back().resumeNext = s.resumeNext;
      err_->Clear();
      return Flow::Normal;
    case Stmt::Kind::With: return execWith(s);
  }
  return Flow::Normal;
}

namespace {
// A Null condition counts as not true: an If moves on to its next branch, and a Do Until keeps
// looping.
bool IsTrue(const Value& v) { return !v.isNull() && ToBool(v); }
}  // namespace

Interpreter::Flow Interpreter::execIf(const Stmt& s) {
  for (const auto& b : s.branches) {
    // Later conditions are not evaluated once one holds, so their side effects do not happen.
    if (IsTrue(eval(*b.cond))) return execBlock(b.body);
  }
  if (s.hasElse) return execBlock(s.elseBody);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::execSelect(const Stmt& s) {
  // Evaluated once, however many cases are compared with it.
  const Value subject = eval(*s.expr);
  for (const auto& c : s.cases) {
    // A case without values is Case Else and is taken as soon as it is reached.
    if (c.values.empty()) return execBlock(c.body);
    for (const auto& v : c.values) {
      if (CaseMatches(subject, eval(*v), isLiteral(*v))) return execBlock(c.body);
    }
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::execFor(const Stmt& s) {
  // Prepares start, end and step. Strings become Doubles and Empty becomes Integer 0, while
  // numbers keep their subtype, which the counter then starts with.
  auto numeric = [](Value v) {
    if (v.isObject()) v = DefaultValue(v);
    if (v.isNull()) Throw(kErrInvalidNull);
    if (v.isString() || v.isArray()) return Value::Double(ToDouble(v));
    if (v.isEmpty()) return Value::Int(0);
    return v;
  };
  const Value from = numeric(eval(*s.expr));
  const Value to = numeric(eval(*s.to));
  const Value stepValue = s.step ? numeric(eval(*s.step)) : Value::Int(1);
  const double toD = ToDouble(to);
  const double stepD = ToDouble(stepValue);
  // The counter is set before the first test, so it holds the start value even when the body does
  // not run.
  assignName(s.varLower, s.var, from, s.line);
  for (;;) {
    step();
    // Read again by name on each turn, because the body may assign to the counter and the loop has
    // to follow that.
    const Cell counter = findVariable(s.varLower);
    const Value current = counter ? *counter : Value();
    const double c = ToDouble(current);
    // With a step of 0 the counter does not move, so such a loop ends through Exit For, a change
    // in the body or the step limit.
    if (stepD >= 0 ? c > toD : c < toD) break;
    const Flow f = execBlock(s.body);
    if (f == Flow::ExitFor) break;
    if (f != Flow::Normal) return f;
    const Cell after = findVariable(s.varLower);
    // Runs after a completed turn, so For i = 1 To 3 leaves 4 in the counter, while Exit For
    // leaves it at the value of that turn.
    assignName(s.varLower, s.var, Binary(BinOp::Add, after ? *after : Value(), stepValue), s.line);
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::execForEach(const Stmt& s) {
  const Value coll = eval(*s.expr);
  std::vector<Value> items;
  if (coll.isArray()) {
    // The loop walks a copy, so changes the body makes to the array do not affect the items still
    // to come.
    items = coll.array().items;
  } else if (coll.isObject() && coll.object()) {
    // A collection is read to its end before the body first runs.
    if (!coll.object()->Enumerate(items)) Throw(kErrNotCollection, describe(*s.expr));
  } else {
    Throw(kErrNotCollection, describe(*s.expr));
  }
  for (auto& item : items) {
    step();
    assignName(s.varLower, s.var, std::move(item), s.line);
    const Flow f = execBlock(s.body);
    if (f == Flow::ExitFor) break;
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::execWith(const Stmt& s) {
  // Evaluated before the push, so a leading dot in the expression of a nested With still means the
  // outer object.
  ObjectPtr object = evalObject(*s.expr);
  // The deque keeps this frame where it is while calls push and pop their own.
  std::vector<ObjectPtr>& objects = frames_.back().withObjects;
  objects.push_back(std::move(object));
  // A destructor does the pop, so the object also leaves the list on an Exit or an error;
  // otherwise later leading dots would reach the wrong object.
  struct Pop {
    std::vector<ObjectPtr>& objects;
    ~Pop() { objects.pop_back(); }
  } pop{objects};
  return execBlock(s.body);
}

Interpreter::Flow Interpreter::execDo(const Stmt& s) {
  using K = Stmt::DoKind;
  for (;;) {
    // Counted before any test, so a Do without a condition and with an empty body still meets the
    // step limit.
    step();
    if (s.doKind == K::PreWhile && !IsTrue(eval(*s.expr))) break;
    if (s.doKind == K::PreUntil && IsTrue(eval(*s.expr))) break;
    const Flow f = execBlock(s.body);
    // Exit Do skips the test at the end, so that condition is not evaluated again.
    if (f == Flow::ExitDo) break;
    if (f != Flow::Normal) return f;
    if (s.doKind == K::PostWhile && !IsTrue(eval(*s.expr))) break;
    if (s.doKind == K::PostUntil && IsTrue(eval(*s.expr))) break;
  }
  return Flow::Normal;
}

namespace {
constexpr size_t kMaxDimensions = 60;

// The element count of an array with these upper bounds.
size_t ElementCount(const std::vector<std::int32_t>& uppers) {
  // An upper bound of -1 is a dimension without elements. Bounds (2, 3) give 3 * 4 = 12. The limit
  // is tested after each factor, so the running product cannot overflow 64 bits.
  if (uppers.size() > kMaxDimensions) Throw(kErrSubscript);
  std::int64_t count = 1;
  for (const std::int32_t upper : uppers) {
    if (upper < -1) Throw(kErrSubscript);
    count *= static_cast<std::int64_t>(upper) + 1;
    if (count > kArrayLimit) Throw(kErrOutOfMemory);
  }
  return static_cast<size_t>(count);
}

// `sizes` is filled only for two or more dimensions; a vector leaves it empty and has its size in
// `items`. Code that changes an array must keep the two in step.
Value MakeArray(const std::vector<std::int32_t>& uppers) {
  Value array = Value::Arr(std::vector<Value>(ElementCount(uppers)));
  if (uppers.size() > 1) {
    for (const std::int32_t upper : uppers) array.array().sizes.push_back(upper + 1);
  }
  return array;
}
}  // namespace

// Serves bounds and subscripts alike. ToLong rounds half to even, so a(2.5) means a(2) and a(3.5)
// means a(4).
std::vector<std::int32_t> Interpreter::evalBounds(const std::vector<ExprPtr>& bounds) {
  std::vector<std::int32_t> uppers;
  uppers.reserve(bounds.size());
  for (const auto& b : bounds) uppers.push_back(ToLong(eval(*b)));
  return uppers;
}

void Interpreter::execDim(const Stmt& s) {
  Frame& frame = frames_.back();
  auto& scope = frame.proc ? frame.locals : globals_;
  for (const auto& item : s.items) {
    Value init;
    if (item.isArray) {
      init = item.bounds.empty() ? Value::Arr({}) : MakeArray(evalBounds(item.bounds));
    }
    // Looked up after the bounds, whose evaluation may itself create variables. A plain Dim of an
    // existing name keeps its value, while an array Dim replaces it.
    auto it = scope.find(item.lower);
    if (it == scope.end()) {
      scope[item.lower] = std::make_shared<Value>(std::move(init));
    } else if (item.isArray) {
      *it->second = std::move(init);
    }
  }
}

void Interpreter::execReDim(const Stmt& s) {
  for (const auto& item : s.items) {
    const std::vector<std::int32_t> uppers = evalBounds(item.bounds);
    const size_t count = ElementCount(uppers);
    // Holding the cell and writing into it, rather than putting in a new one, lets a procedure
    // resize an array passed by reference and have the caller see it.
    Cell cell = findVariable(item.lower);
    if (isConstant(item.lower)) Throw(kErrIllegalAssign, item.name);
    if (s.preserve && cell && cell->isArray()) {
      // Only the last dimension may change: the elements stay where they are and the new ones
      // come after them.
      Array& array = cell->array();
      if (static_cast<size_t>(array.Dimensions()) != uppers.size()) Throw(kErrSubscript, item.name);
      // The first dimension varies fastest in storage, so growing the last one moves nothing. From
      // (2, 3) to (2, 5) the items go from 12 to 18, and element (1, 2) stays at 1 + 2 * 3 = 7.
      for (size_t d = 0; d + 1 < uppers.size(); ++d) {
        if (array.Size(static_cast<int>(d)) != uppers[d] + 1) Throw(kErrSubscript, item.name);
      }
      array.items.resize(count);
      if (!array.sizes.empty()) array.sizes.back() = uppers.back() + 1;
      continue;
    }
    Value fresh = MakeArray(uppers);
    // An unknown name goes through assignName, which creates it or refuses it under Option
    // Explicit.
    if (!cell) {
      assignName(item.lower, item.name, std::move(fresh), s.line);
      continue;
    }
    *cell = std::move(fresh);
  }
}

void Interpreter::execConst(const Stmt& s) {
  for (const auto& item : s.items) {
    // For a Const item the first entry of `bounds` carries the value expression.
    Value v = eval(*item.bounds[0]);
    Frame& frame = frames_.back();
    if (frame.proc) {
      if (frame.consts.count(item.lower)) Throw(kErrRedefined, item.name);
      // The constant gets a cell of its own in place of any variable of that name, so a reference
      // to the old cell cannot change it.
      frame.locals[item.lower] = std::make_shared<Value>(std::move(v));
      frame.consts.insert(item.lower);
    } else {
      if (globalConsts_.count(item.lower)) Throw(kErrRedefined, item.name);
      globals_[item.lower] = std::make_shared<Value>(std::move(v));
      globalConsts_.insert(item.lower);
    }
  }
}

void Interpreter::execAssign(const Stmt& s) {
  // The right side is evaluated before any part of the target, including its subscripts.
  Value v = eval(*s.expr);
  if (s.isSet) {
    // Nothing passes this test, as it is an object value without an object; that is how Set x =
    // Nothing works.
    if (!v.isObject()) Throw(kErrObjectRequired, describe(*s.expr));
  } else if (v.isObject()) {
    // Without Set an object stands for its default value, so the target receives that and not the
    // reference.
    v = DefaultValue(v);
  }
  const Expr& t = *s.target;
  const unsigned putKind = s.isSet ? kInvokePropertyPutRef : kInvokePropertyPut;
  static const std::vector<ExprPtr> kNoArgs;
  switch (t.kind) {
    case Expr::Kind::Name: assignName(t.lower, t.name, std::move(v), s.line); return;
    case Expr::Kind::Member: {
      const ObjectPtr obj = memberObject(t);
      invokeMember(obj, describeObject(t), t.name, -1, putKind, kNoArgs, &v);
      return;
    }
    case Expr::Kind::Call: {
      const Expr& callee = *t.left;
      if (callee.kind == Expr::Kind::Member) {
        const ObjectPtr obj = memberObject(callee);
        invokeMember(obj, describeObject(callee), callee.name, -1, putKind, t.args, &v);
        return;
      }
      if (callee.kind == Expr::Kind::Name) {
        // The elements of a constant are as fixed as the constant, so this comes before the
        // variable is looked up.
        if (isConstant(callee.lower)) Throw(kErrIllegalAssign, callee.name);
        const Cell cell = findVariable(callee.lower);
        if (cell && cell->isArray()) {
          // The pointer goes straight into the array's storage. The value is already evaluated, so
          // no script code runs between here and the write.
          Value* element = elementRef(*cell, t.args, callee.name);
          *element = std::move(v);
          return;
        }
        if (cell && cell->isObject()) {
          // A copy of the pointer keeps the object alive even if the call assigns something else
          // to the variable.
          const ObjectPtr obj = cell->object();
          if (!obj) Throw(kErrObjectNotSet, callee.name);
          invokeDefault(obj, callee.name, putKind, t.args, &v);
          return;
        }
        // Host items are asked for when no variable has the name, so a script's variable hides an
        // item.
        if (!cell && hooks_.findItem) {
          if (ObjectPtr item = hooks_.findItem(callee.lower)) {
            invokeDefault(item, callee.name, putKind, t.args, &v);
            return;
          }
        }
        Throw(kErrTypeMismatch, callee.name);
      }
      Throw(kErrIllegalAssign, describe(t));
    }
    default: Throw(kErrIllegalAssign, describe(t));
  }
}

void Interpreter::execCall(const Stmt& s) {
  const Expr& t = *s.target;
  if (t.kind == Expr::Kind::Name) {
    // A call statement has no use for the result, so it is dropped.
    callByName(t, s.args, false);
    return;
  }
  if (t.kind == Expr::Kind::Member) {
    const ObjectPtr obj = memberObject(t);
    invokeMember(obj, describeObject(t), t.name, -1, kInvokeMethod, s.args, nullptr);
    return;
  }
  Throw(kErrTypeMismatch, describe(t));
}

// ---- names and scopes

Interpreter::Cell Interpreter::findVariable(const std::string& lower) {
  // Locals hide globals, and the frames of callers are not searched. The result shares ownership
  // of the cell, and null means that no such variable exists.
  const Frame& frame = frames_.back();
  if (frame.proc) {
    auto it = frame.locals.find(lower);
    if (it != frame.locals.end()) return it->second;
  }
  auto it = globals_.find(lower);
  if (it != globals_.end()) return it->second;
  return nullptr;
}

// Gives the cell to pass by reference, or null when the argument must be passed as a value.
// Constants fall in the second group, so a callee changes a copy. So do (x) and a(1), which are no
// plain names.
Interpreter::Cell Interpreter::argumentVariable(const Expr& a) {
  if (a.kind != Expr::Kind::Name || isConstant(a.lower)) return nullptr;
  if (Cell cell = findVariable(a.lower)) return cell;
  // A name used for the first time as an argument is a new variable the callee may fill.
  if (procedures_.count(a.lower) || isBuiltin(a.lower)) return nullptr;
  if (hooks_.findItem && hooks_.findItem(a.lower)) return nullptr;
  if (optionExplicit_) Throw(kErrUndefined, a.name);
  Frame& frame = frames_.back();
  auto& scope = frame.proc ? frame.locals : globals_;
  // The new variable lives in the caller's scope, so what the callee stores is there after the
  // call.
  return scope[a.lower] = std::make_shared<Value>();
}

bool Interpreter::isConstant(const std::string& lower) const {
  const Frame& frame = frames_.back();
  if (frame.proc) {
    if (frame.consts.count(lower)) return true;
    // A local variable hides a global constant of the same name and stays assignable.
    if (frame.locals.count(lower)) return false;
  }
  return globalConsts_.count(lower) != 0;
}

bool Interpreter::isBuiltin(const std::string& lower) const {
  Value ignored;
  return lower == "err" || FindBuiltin(lower) != nullptr || FindBuiltinConstant(lower, ignored);
}

void Interpreter::assignName(const std::string& lower, const std::string& name, Value v, int line) {
  (void)line;
  if (isConstant(lower)) Throw(kErrIllegalAssign, name);
  // Writing into the existing cell reaches everyone who shares it, which makes by-reference
  // parameters work. A function's own name is found here too, as the local that holds its return
  // value, before the test for procedure names below.
  if (const Cell cell = findVariable(lower)) {
    *cell = std::move(v);
    return;
  }
  // From here on the name would be a new variable, so names already taken are refused. Builtin
  // functions are not among them: a variable may take such a name and then hides the function.
  if (procedures_.count(lower)) Throw(kErrIllegalAssign, name);
  if (hooks_.findItem && hooks_.findItem(lower)) Throw(kErrIllegalAssign, name);
  Value ignored;
  if (lower == "err" || FindBuiltinConstant(lower, ignored)) Throw(kErrIllegalAssign, name);
  if (optionExplicit_) Throw(kErrUndefined, name);
  Frame& frame = frames_.back();
  auto& scope = frame.proc ? frame.locals : globals_;
  scope[lower] = std::make_shared<Value>(std::move(v));
}

// ---- expressions

Value Interpreter::eval(const Expr& e) {
  // Bounds nested expressions together with blocks, since both use the native stack.
  NestingGuard guard(nesting_);
  switch (e.kind) {
    case Expr::Kind::Literal: return e.value;
    case Expr::Kind::Paren: return eval(*e.left);
    case Expr::Kind::Name: return evalName(e);
    case Expr::Kind::Member: return evalMember(e);
    case Expr::Kind::Call: return evalCall(e);
    case Expr::Kind::Unary: return Unary(e.uop, eval(*e.left));
    case Expr::Kind::Binary: {
      // Both sides are evaluated, left first, for every operator including And and Or; the right
      // side of an And is not skipped when the left is False.
      Value l = eval(*e.left);
      Value r = eval(*e.right);
      return Binary(e.bop, l, r, isLiteral(*e.left), isLiteral(*e.right));
    }
  }
  return Value();
}

Value Interpreter::evalName(const Expr& e) {
  // The order of the lookups decides which meaning wins when a name has several. Inside a function
  // its own name finds the return value here, so reading it does not call the function again.
  if (const Cell cell = findVariable(e.lower)) return *cell;
  static const std::vector<ExprPtr> kNoArgs;
  auto proc = procedures_.find(e.lower);
  // A name without parentheses is a call without arguments, so a procedure with parameters fails
  // with the wrong-arguments error.
  if (proc != procedures_.end()) return callProcedure(*proc->second, kNoArgs);
  if (hooks_.findItem) {
    if (ObjectPtr item = hooks_.findItem(e.lower)) return Value::Obj(std::move(item));
  }
  if (e.lower == "err") return Value::Obj(err_);
  Value constant;
  if (FindBuiltinConstant(e.lower, constant)) return constant;
  if (FindBuiltin(e.lower)) {
    std::vector<Value> none;
    return callBuiltin(e.lower, e.name, none);
  }
  if (optionExplicit_) Throw(kErrUndefined, e.name);
  // Reading an unknown name gives Empty and does not create the variable.
  return Value();
}

Value Interpreter::evalMember(const Expr& e) {
  static const std::vector<ExprPtr> kNoArgs;
  const ObjectPtr obj = memberObject(e);
  // The syntax does not show whether a member is a method or a property, so both kinds are offered
  // to the object.
  return invokeMember(obj, describeObject(e), e.name, -1, kInvokeMethod | kInvokePropertyGet, kNoArgs, nullptr);
}

Value Interpreter::evalCall(const Expr& e) {
  const Expr& target = *e.left;
  if (target.kind == Expr::Kind::Name) return callByName(target, e.args, true);
  if (target.kind == Expr::Kind::Member) {
    const ObjectPtr obj = memberObject(target);
    return invokeMember(obj, describeObject(target), target.name, -1, kInvokeMethod | kInvokePropertyGet, e.args,
                        nullptr);
  }
  // The target is itself a result, as in f(1)(2): it is evaluated, then indexed or asked for its
  // default member.
  Value v = eval(target);
  if (v.isArray()) return indexArray(v, e.args, describe(target));
  if (v.isObject()) {
    if (!v.object()) Throw(kErrObjectNotSet, describe(target));
    return invokeDefault(v.object(), describe(target), kInvokeMethod | kInvokePropertyGet, e.args, nullptr);
  }
  Throw(kErrTypeMismatch, describe(target));
}

ObjectPtr Interpreter::memberObject(const Expr& member) {
  if (member.left) return evalObject(*member.left);
  // A leading dot means the innermost With of the current frame. Each frame has its own list, so a
  // procedure does not see the With of its caller.
  const auto& objects = frames_.back().withObjects;
  if (objects.empty()) Throw(kErrObjectRequired, "." + member.name);
  return objects.back();
}

std::string Interpreter::describeObject(const Expr& member) {
  return member.left ? describe(*member.left) : std::string();
}

// Tells two failures apart: a value that is no object gives "Object required", Nothing gives
// "Object variable not set". Callers can therefore use the result without a null test.
ObjectPtr Interpreter::evalObject(const Expr& e) {
  const Value v = eval(e);
  if (!v.isObject()) Throw(kErrObjectRequired, describe(e));
  if (!v.object()) Throw(kErrObjectNotSet, describe(e));
  return v.object();
}

Value Interpreter::callByName(const Expr& nameExpr, const std::vector<ExprPtr>& args, bool wantValue) {
  (void)wantValue;
  const std::string& lower = nameExpr.lower;
  const Frame& frame = frames_.back();
  // Inside a function its own name is a variable, so recursion is recognised by the arguments: f(n
  // - 1) calls, plain f reads the return value.
  if (frame.proc && frame.proc->isFunction && frame.proc->lower == lower && !args.empty()) {
    return callProcedure(*frame.proc, args);
  }
  if (const Cell cell = findVariable(lower)) {
    if (cell->isArray()) {
      if (args.empty()) return *cell;
      // A name in parentheses reads the same for an array and a call; the variable's present
      // content decides.
      return indexArray(*cell, args, nameExpr.name);
    }
    if (cell->isObject()) {
      const ObjectPtr obj = cell->object();
      if (args.empty()) return *cell;
      if (!obj) Throw(kErrObjectNotSet, nameExpr.name);
      return invokeDefault(obj, nameExpr.name, kInvokeMethod | kInvokePropertyGet, args, nullptr);
    }
    if (args.empty()) return *cell;
    Throw(kErrTypeMismatch, nameExpr.name);
  }
  auto proc = procedures_.find(lower);
  if (proc != procedures_.end()) return callProcedure(*proc->second, args);
  if (hooks_.findItem) {
    if (ObjectPtr item = hooks_.findItem(lower)) {
      if (args.empty()) return Value::Obj(std::move(item));
      return invokeDefault(item, nameExpr.name, kInvokeMethod | kInvokePropertyGet, args, nullptr);
    }
  }
  if (lower == "err") {
    if (args.empty()) return Value::Obj(err_);
    return invokeDefault(err_, nameExpr.name, kInvokeMethod | kInvokePropertyGet, args, nullptr);
  }
  if (FindBuiltin(lower)) {
    std::vector<Value> values;
    values.reserve(args.size());
    // Arguments of builtins are evaluated to copies, so a builtin cannot change the caller's
    // variables.
    for (const auto& a : args) values.push_back(eval(*a));
    return callBuiltin(lower, nameExpr.name, values);
  }
  Value constant;
  if (args.empty() && FindBuiltinConstant(lower, constant)) return constant;
  if (args.empty() && !optionExplicit_) return Value();
  if (args.empty()) Throw(kErrUndefined, nameExpr.name);
  Throw(kErrTypeMismatch, nameExpr.name);
}

// Checks the argument count against the builtin's range, so the functions can rely on having
// between minArgs and maxArgs values.
Value Interpreter::callBuiltin(const std::string& lower, const std::string& name, std::vector<Value>& args) {
  const Builtin* b = FindBuiltin(lower);
  if (!b) Throw(kErrTypeMismatch, name);
  if (static_cast<int>(args.size()) < b->minArgs || static_cast<int>(args.size()) > b->maxArgs)
    Throw(kErrWrongArgs, name);
  return b->fn(*this, args);
}

// Arguments are bound while the caller's frame is still on top, so their names mean the caller's
// variables. The new frame is pushed afterwards.
Value Interpreter::callProcedure(const Procedure& proc, const std::vector<ExprPtr>& args) {
  if (args.size() != proc.params.size()) Throw(kErrWrongArgs, proc.name);
  if (frames_.size() >= kMaxCallDepth) Throw(kErrOutOfStack);
  Frame f;
  f.proc = &proc;
  f.source = proc.source;
  f.firstLine = proc.firstLine;
  for (size_t i = 0; i < args.size(); ++i) {
    const Param& param = proc.params[i];
    const Expr& a = *args[i];
    if (!param.byVal) {
      if (Cell c = argumentVariable(a)) {
        // Sharing the cell is the whole of passing by reference: an assignment in the procedure is
        // at once one to the caller's variable.
        f.locals[param.lower] = std::move(c);
        continue;
      }
    }
    f.locals[param.lower] = std::make_shared<Value>(eval(a));
  }
  if (proc.isFunction) {
    f.returnValue = std::make_shared<Value>();
    // The return value is a local under the function's name, so assigning to that name sets it.
    // emplace leaves a parameter of the same name in place.
    f.locals.emplace(proc.lower, f.returnValue);
  }
  frames_.push_back(std::move(f));
  // Removes the frame on errors as well, so the caller's execBlock finds its own frame on top when
  // it handles them.
  struct Pop {
    std::deque<Frame>& frames;
    ~Pop() { frames.pop_back(); }
  } pop{frames_};
  execBlock(proc.body);
  // The value is copied out before `pop` removes the frame. A function that assigned nothing
  // returns Empty.
  return proc.isFunction ? *frames_.back().returnValue : Value();
}

Value Interpreter::invokeDefault(const ObjectPtr& obj, const std::string& what, unsigned kind,
                                 const std::vector<ExprPtr>& args, const Value* putValue) {
  // Id 0 is the default member. Being no negative id, it skips the lookup by name in invokeMember.
  return invokeMember(obj, what, {}, 0, kind, args, putValue);
}

Value Interpreter::invokeMember(const ObjectPtr& obj, const std::string& objName, const std::string& member,
                                std::int32_t id, unsigned kind, const std::vector<ExprPtr>& args,
                                const Value* putValue) {
  const std::string what = member.empty() ? objName : objName + "." + member;
  // A negative id asks for a lookup by name. It comes before the arguments, so an unknown member
  // fails without running their side effects.
  if (id < 0 && !obj->FindMember(member, id)) Throw(kErrNoMember, what);
  std::vector<Value> values;
  std::vector<Cell> refs;
  const size_t count = args.size() + (putValue ? 1 : 0);
  // A plain array, because std::vector<bool> packs its bits and cannot be viewed as a span of
  // bool.
  std::unique_ptr<bool[]> byRef(new bool[count == 0 ? 1 : count]);
  values.reserve(count);
  refs.reserve(count);
  for (size_t i = 0; i < args.size(); ++i) {
    const Expr& a = *args[i];
    Cell cell = argumentVariable(a);
    if (cell) {
      // The object works on a copy of the variable, and `refs` remembers the cell for writing it
      // back.
      values.push_back(*cell);
      byRef[i] = true;
    } else {
      values.push_back(eval(a));
      byRef[i] = false;
    }
    refs.push_back(std::move(cell));
  }
  if (putValue) {
    // The value of a put goes after the subscripts, as the last argument.
    values.push_back(*putValue);
    byRef[args.size()] = false;
    refs.push_back(nullptr);
  }
  Value result;
  ErrorInfo info;
  if (!obj->Invoke(id, kind, values, std::span<const bool>(byRef.get(), count), result, info)) {
    ThrowFromObject(info, what);
  }
  for (size_t i = 0; i < refs.size(); ++i) {
    // Reached only after success, so a failed call leaves the variables as they were. A variable
    // passed twice ends with the value of its last position.
    if (refs[i]) *refs[i] = std::move(values[i]);
  }
  return result;
}

Value* Interpreter::elementRef(Value& arrayValue, const std::vector<ExprPtr>& args, const std::string& name) {
  // The subscripts first: evaluating one may change the array.
  const std::vector<std::int32_t> indexes = evalBounds(args);
  // The variable was an array when the call began, but evaluating a subscript may have assigned
  // something else to it.
  if (!arrayValue.isArray()) Throw(kErrTypeMismatch, name);
  Array& array = arrayValue.array();
  if (indexes.size() != static_cast<size_t>(array.Dimensions())) Throw(kErrSubscript, name);
  size_t offset = 0;
  size_t stride = 1;
  for (size_t d = 0; d < indexes.size(); ++d) {
    const std::int32_t size = array.Size(static_cast<int>(d));
    if (indexes[d] < 0 || indexes[d] >= size) Throw(kErrSubscript, name);
    // The stride is the product of the sizes before this dimension. With sizes 3 and 4, a(2, 1)
    // lies at 2 * 1 + 1 * 3 = 5. The range test above keeps the offset inside `items`.
    offset += static_cast<size_t>(indexes[d]) * stride;
    stride *= static_cast<size_t>(size);
  }
  return &array.items[offset];
}

Value Interpreter::indexArray(Value& arrayValue, const std::vector<ExprPtr>& args, const std::string& name) {
  // Returns a copy, so the caller does not depend on the array staying unchanged.
  return *elementRef(arrayValue, args, name);
}

}  // namespace vm::script::detail
