#pragma once
// The syntax tree of a parsed script. Lines are 0-based, counted from the start of the text.

#include <memory>
#include <string>
#include <vector>

#include "platform/script/Value.h"

namespace vm::script::detail {

enum class BinOp { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge, Is, And, Or, Xor, Eqv, Imp };
enum class UnOp { Neg, Not };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    Literal,  // value
    Name,     // name (a variable, constant, procedure, named item or built-in)
    Member,   // object.name; without an object (left null) a member of the enclosing With's object
    Call,     // target(args): a procedure or built-in call, an array element, a member with arguments
    Unary,    // uop operand
    Binary,   // left bop right
    Paren,    // (inner): passes a variable by value
  };
  Kind kind = Kind::Literal;
  int line = 0;
  Value value;
  std::string name;   // as written (Name, Member)
  std::string lower;  // lower-case name (Name, Member)
  UnOp uop = UnOp::Neg;
  BinOp bop = BinOp::Add;
  ExprPtr left;   // Member: the object; Call: the target; Unary/Paren: the operand; Binary: the left side
  ExprPtr right;  // Binary: the right side
  std::vector<ExprPtr> args;  // Call
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct DimItem {
  std::string name;
  std::string lower;
  bool isArray = false;
  std::vector<ExprPtr> bounds;  // upper bounds, one per dimension; empty for a dynamic array
};

struct CaseClause {
  std::vector<ExprPtr> values;  // empty for Case Else
  Block body;
};

struct IfBranch {
  ExprPtr cond;
  Block body;
};

struct Stmt {
  enum class Kind {
    Dim,         // items
    ReDim,       // items, preserve
    Const,       // names + exprs
    Assign,      // target = expr (isSet for Set)
    Call,        // target with args
    If,          // branches, elseBody
    Select,      // expr, cases
    For,         // var, from, to, step, body
    ForEach,     // var, expr (collection), body
    Do,          // doKind, cond, body
    Exit,        // exitKind
    OnError,     // resumeNext
    With,        // expr (the object), body
  };
  enum class DoKind { Forever, PreWhile, PreUntil, PostWhile, PostUntil };
  enum class ExitKind { Do, For, Sub, Function };

  Kind kind = Kind::Call;
  int line = 0;
  std::vector<DimItem> items;           // Dim, ReDim, Const (name + bounds[0] as the value)
  bool preserve = false;                // ReDim
  ExprPtr target;                       // Assign, Call
  ExprPtr expr;                         // Assign value; Select subject; For from; ForEach collection; Do cond;
                                        // With object
  ExprPtr to, step;                     // For
  std::string var, varLower;            // For, ForEach
  std::vector<ExprPtr> args;            // Call
  bool isSet = false;                   // Assign
  std::vector<IfBranch> branches;       // If
  Block body;                           // For, ForEach, Do, With
  Block elseBody;                       // If
  bool hasElse = false;                 // If
  std::vector<CaseClause> cases;        // Select
  DoKind doKind = DoKind::Forever;      // Do
  ExitKind exitKind = ExitKind::Do;     // Exit
  bool resumeNext = false;              // OnError
};

struct Param {
  std::string name;
  std::string lower;
  bool byVal = false;
};

struct Procedure {
  std::shared_ptr<const std::string> source;  // the text it was defined in
  int firstLine = 0;                          // the line number of that text's first line
  std::string name;
  std::string lower;
  bool isFunction = false;
  int line = 0;
  std::vector<Param> params;
  Block body;
};

struct Program {
  std::shared_ptr<const std::string> source;
  int firstLine = 0;
  Block body;
  std::vector<std::shared_ptr<Procedure>> procedures;
  bool optionExplicit = false;
};

}  // namespace vm::script::detail
