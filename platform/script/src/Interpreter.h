#pragma once
// Runs parsed programs. One interpreter keeps the global scope (variables, constants, procedures)
// from one run to the next, so what one text defines the next one sees.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <deque>
#include <vector>

#include "Ast.h"
#include "Errors.h"
#include "platform/script/Value.h"

namespace vm::script::detail {

class ErrObject;

struct InterpreterHooks {
  // Finds a named item by its lower-case name; null when there is none.
  std::function<ObjectPtr(const std::string& lowerName)> findItem;
  // Shows a MsgBox text; returns the button code.
  std::function<int(const std::string& text, int buttons, const std::string& title)> messageBox;
};

class Interpreter {
 public:
  explicit Interpreter(InterpreterHooks hooks);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // The number of statements and loop turns one Run may take before it stops with an error.
  void SetStepLimit(std::uint64_t limit) { stepLimit_ = limit; }
  // Runs the program's statements after adding its procedures to the global scope. False with
  // `error` filled (line included) when a runtime error ends the run.
  bool Run(Program& program, ScriptError& error);
  // Drops every global variable, constant and procedure.
  void Reset();
  // The global variable or constant of that lower-case name, or null.
  const Value* FindGlobal(const std::string& lower) const;

  // Used by the built-in functions.
  int MessageBox(const std::string& text, int buttons, const std::string& title);

 private:
  using Cell = std::shared_ptr<Value>;
  struct Frame {
    const Procedure* proc = nullptr;
    std::shared_ptr<const std::string> source;  // the text the running statements come from
    int firstLine = 0;
    std::unordered_map<std::string, Cell> locals;
    std::unordered_set<std::string> consts;
    Cell returnValue;
    bool resumeNext = false;
    std::vector<ObjectPtr> withObjects;  // the objects of the enclosing With blocks, innermost last
  };
  enum class Flow { Normal, ExitDo, ExitFor, ExitProc };

  Flow execBlock(const Block& block);
  Flow exec(const Stmt& s);
  Flow execIf(const Stmt& s);
  Flow execSelect(const Stmt& s);
  Flow execFor(const Stmt& s);
  Flow execForEach(const Stmt& s);
  Flow execDo(const Stmt& s);
  Flow execWith(const Stmt& s);
  void execDim(const Stmt& s);
  void execReDim(const Stmt& s);
  void execConst(const Stmt& s);
  void execAssign(const Stmt& s);
  void execCall(const Stmt& s);

  Value eval(const Expr& e);
  Value evalName(const Expr& e);
  Value evalCall(const Expr& e);
  Value evalMember(const Expr& e);
  ObjectPtr evalObject(const Expr& e);
  // The object of a member expression: its left side, or the enclosing With block's object.
  ObjectPtr memberObject(const Expr& member);
  static std::string describeObject(const Expr& member);
  std::vector<std::int32_t> evalBounds(const std::vector<ExprPtr>& bounds);
  Value callByName(const Expr& nameExpr, const std::vector<ExprPtr>& args, bool wantValue);
  Value callProcedure(const Procedure& proc, const std::vector<ExprPtr>& args);
  Value invokeMember(const ObjectPtr& obj, const std::string& objName, const std::string& member,
                     std::int32_t id, unsigned kind, const std::vector<ExprPtr>& args,
                     const Value* putValue);
  Value invokeDefault(const ObjectPtr& obj, const std::string& what, unsigned kind,
                      const std::vector<ExprPtr>& args, const Value* putValue);
  Value indexArray(Value& arrayValue, const std::vector<ExprPtr>& args, const std::string& name);
  Value* elementRef(Value& arrayValue, const std::vector<ExprPtr>& args, const std::string& name);
  // The variable a plain name refers to, or null.
  Cell findVariable(const std::string& lower);
  bool isConstant(const std::string& lower) const;
  // The variable a by-reference argument binds to, created when the name is new; null when the
  // argument is not a plain variable.
  Cell argumentVariable(const Expr& a);
  void assignName(const std::string& lower, const std::string& name, Value v, int line);
  Value callBuiltin(const std::string& lower, const std::string& name, std::vector<Value>& args);
  bool isBuiltin(const std::string& lower) const;
  void step();
  static bool isLiteral(const Expr& e);
  static std::string describe(const Expr& e);

  InterpreterHooks hooks_;
  std::unordered_map<std::string, Cell> globals_;
  std::unordered_set<std::string> globalConsts_;
  std::unordered_map<std::string, std::shared_ptr<Procedure>> procedures_;
  std::unordered_map<std::string, ObjectPtr> itemCache_;
  std::shared_ptr<ErrObject> err_;
  std::deque<Frame> frames_;
  bool optionExplicit_ = false;
  std::uint64_t steps_ = 0;
  int nesting_ = 0;  // blocks and expressions being evaluated, against the native stack's size
  std::uint64_t stepLimit_ = 5'000'000;
};

}  // namespace vm::script::detail
