#pragma once
// Statement nodes. Each owns the expressions it holds (a setter destroys the expression it
// replaces) and is the context in which the names of those expressions are looked up.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "VornCompiler/Containers.h"
#include "VornCompiler/Expression.h"
#include "VornCompiler/Node.h"

namespace vm::compiler {

class CCompiler;
class CModule;

class CRemark : public CNode {
 public:
  CRemark(CNode* parent, int32_t line, std::string text = {}) : CNode(parent, line), text_(std::move(text)) {}
  int32_t Kind() const override { return kind::Remark; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

class CAssignment : public CNode {
 public:
  CAssignment(CNode* parent, int32_t line) : CNode(parent, line) {}
  int32_t Kind() const override { return kind::Assignment; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  CExpression* Target() const { return target_.get(); }
  // A value list (251) or an array list (252).
  CExpression* Value() const { return value_.get(); }
  // The statement is its expressions' context, so they keep no parent (a copy would keep its
  // original's, which the printer's brackets go by).
  void SetTarget(std::unique_ptr<CExpression> target) {
    if (target != nullptr) target->SetParent(nullptr);
    target_ = std::move(target);
  }
  void SetValue(std::unique_ptr<CExpression> value) {
    if (value != nullptr) value->SetParent(nullptr);
    value_ = std::move(value);
  }

 private:
  std::unique_ptr<CExpression> target_;
  std::unique_ptr<CExpression> value_;
};

class CCallStatement : public CNode {
 public:
  CCallStatement(CNode* parent, int32_t line) : CNode(parent, line) {}
  int32_t Kind() const override { return kind::Call; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  CExpression* CallExpression() const { return call_.get(); }
  void SetCallExpression(std::unique_ptr<CExpression> call) {
    if (call != nullptr) call->SetParent(nullptr);
    call_ = std::move(call);
  }

 private:
  std::unique_ptr<CExpression> call_;
};

class CJump : public CNode {
 public:
  CJump(CNode* parent, int32_t line, std::string label = {}) : CNode(parent, line), label_(std::move(label)) {}
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  const std::string& LabelName() const { return label_; }
  void SetLabelName(std::string label) { label_ = std::move(label); }

 private:
  std::string label_;
};
class CGoTo : public CJump {
 public:
  using CJump::CJump;
  int32_t Kind() const override { return kind::GoTo; }
};
class CGoSub : public CJump {
 public:
  using CJump::CJump;
  int32_t Kind() const override { return kind::GoSub; }
};

class CReturn : public CNode {
 public:
  CReturn(CNode* parent, int32_t line) : CNode(parent, line) {}
  int32_t Kind() const override { return kind::Return; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};

class CContinue : public CNode {
 public:
  CContinue(CNode* parent, int32_t line) : CNode(parent, line) {}
  int32_t Kind() const override { return kind::Continue; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  // Token 0: no qualifier.
  void SetQualifier(int32_t token, std::string text) {
    qualifierToken_ = token;
    qualifierText_ = std::move(text);
  }
  void Qualifier(int32_t& token, std::string& text) const {
    token = qualifierToken_;
    text = qualifierText_;
  }
  int32_t QualifierToken() const { return qualifierToken_; }
  const std::string& QualifierText() const { return qualifierText_; }
  // The block or module the statement leaves or continues, found by semantic analysis (null until
  // then); not owned.
  CNode* Target() const { return target_; }
  void SetTarget(CNode* target) { target_ = target; }

 private:
  int32_t qualifierToken_ = 0;
  std::string qualifierText_;
  CNode* target_ = nullptr;
};
class CExit : public CContinue {
 public:
  using CContinue::CContinue;
  int32_t Kind() const override { return kind::Exit; }
};

// Terminal statements with an optional "#" channel.
class CIoStatement : public CNode {
 public:
  CIoStatement(CNode* parent, int32_t line) : CNode(parent, line) {}
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  CExpression* Channel() const { return channel_.get(); }
  void SetChannel(std::unique_ptr<CExpression> channel) { channel_ = std::move(channel); }

 private:
  std::unique_ptr<CExpression> channel_;
};

// One item of Print, Input or Line.
class CPrintItem {
 public:
  CPrintItem() = default;
  explicit CPrintItem(std::unique_ptr<CExpression> expression) : expression_(std::move(expression)) {}
  ~CPrintItem();
  CPrintItem(CPrintItem&&) noexcept;
  CPrintItem& operator=(CPrintItem&&) noexcept;

  // Null for an empty item.
  CExpression* Expression() const { return expression_.get(); }
  void SetExpression(std::unique_ptr<CExpression> expression) { expression_ = std::move(expression); }
  // Puts the expression in place and hands back the one it replaces.
  std::unique_ptr<CExpression> ReplaceExpression(std::unique_ptr<CExpression> expression) {
    std::swap(expression_, expression);
    return expression;
  }
  // 77 Dec, 78 Hex, 79 Bin, 80 Sci; 0 none.
  int32_t Format() const { return format_; }
  void SetFormat(int32_t token) { format_ = token; }
  // 2 ",", 3 ";"; 0 none.
  int32_t Separator() const { return separator_; }
  void SetSeparator(int32_t token) { separator_ = token; }
  void AddUsing(std::unique_ptr<CExpression> expression) { usings_.Add(std::move(expression)); }
  int32_t UsingCount() const { return usings_.Count(); }
  CExpression* Using(int32_t index) const { return usings_[index].get(); }
  void SetUsing(int32_t index, std::unique_ptr<CExpression> expression) { usings_[index] = std::move(expression); }
  void RemoveUsing(int32_t index) { usings_.RemoveAt(index); }

 private:
  std::unique_ptr<CExpression> expression_;
  int32_t format_ = 0;
  int32_t separator_ = 0;
  CTreeList<std::unique_ptr<CExpression>> usings_;
};

class CPrint : public CIoStatement {
 public:
  CPrint(CNode* parent, int32_t line) : CIoStatement(parent, line) {}
  int32_t Kind() const override { return kind::Print; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  void AddItem(CPrintItem item) { items_.Add(std::move(item)); }
  CTreeList<CPrintItem>& Items() { return items_; }
  const CTreeList<CPrintItem>& Items() const { return items_; }

 private:
  CTreeList<CPrintItem> items_;
};
class CInput : public CPrint {
 public:
  using CPrint::CPrint;
  int32_t Kind() const override { return kind::Input; }
};
class CLine : public CPrint {
 public:
  using CPrint::CPrint;
  int32_t Kind() const override { return kind::Line; }
  CExpression* FirstExpression() const { return first_.get(); }
  void SetFirstExpression(std::unique_ptr<CExpression> expression) { first_ = std::move(expression); }

 private:
  std::unique_ptr<CExpression> first_;
};

class CLocate : public CIoStatement {
 public:
  CLocate(CNode* parent, int32_t line) : CIoStatement(parent, line) {}
  int32_t Kind() const override { return kind::Locate; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  void AddArgument(std::unique_ptr<CExpression> argument) { arguments_.Add(std::move(argument)); }
  int32_t ArgumentCount() const { return arguments_.Count(); }
  CExpression* Argument(int32_t index) const { return arguments_[index].get(); }
  void SetArgument(int32_t index, std::unique_ptr<CExpression> argument) { arguments_[index] = std::move(argument); }

 private:
  CTreeList<std::unique_ptr<CExpression>> arguments_;
};
class CCls : public CIoStatement {
 public:
  using CIoStatement::CIoStatement;
  int32_t Kind() const override { return kind::Cls; }
};
class CBeep : public CIoStatement {
 public:
  using CIoStatement::CIoStatement;
  int32_t Kind() const override { return kind::Beep; }
};
class CBol : public CIoStatement {
 public:
  using CIoStatement::CIoStatement;
  int32_t Kind() const override { return kind::Bol; }
};

// Block statements.
class CLoop : public CBlock {
 public:
  using CBlock::CBlock;
  int32_t Kind() const override { return kind::Loop; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};
// The condition is the Until condition.
class CRepeat : public CConditionalBlock {
 public:
  using CConditionalBlock::CConditionalBlock;
  int32_t Kind() const override { return kind::Repeat; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};
class CWhile : public CConditionalBlock {
 public:
  using CConditionalBlock::CConditionalBlock;
  int32_t Kind() const override { return kind::While; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};

class CFor : public CBlock {
 public:
  CFor(CNode* parent, int32_t line) : CBlock(parent, line) {}
  int32_t Kind() const override { return kind::For; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  // The control statement (normally an assignment); owned.
  CNode* Control() const { return control_.get(); }
  void SetControl(std::unique_ptr<CNode> control) { control_ = std::move(control); }
  CExpression* Limit() const { return limit_.get(); }
  void SetLimit(std::unique_ptr<CExpression> limit) { limit_ = std::move(limit); }
  CExpression* Step() const { return step_.get(); }
  void SetStep(std::unique_ptr<CExpression> step) { step_ = std::move(step); }
  // Null when "Next" stood alone.
  CExpression* NextVariable() const { return next_.get(); }
  void SetNextVariable(std::unique_ptr<CExpression> next) { next_ = std::move(next); }
  // Assigned by semantic analysis; not owned.
  CNode* LoopTemporary() const { return temporary_; }
  void SetLoopTemporary(CNode* temporary) { temporary_ = temporary; }

 private:
  std::unique_ptr<CNode> control_;
  std::unique_ptr<CExpression> limit_;
  std::unique_ptr<CExpression> step_;
  std::unique_ptr<CExpression> next_;
  CNode* temporary_ = nullptr;
};

// Its body holds the branches (CStatementBlock) in order: If, ElseIf..., Else.
class CIf : public CBlock {
 public:
  using CBlock::CBlock;
  int32_t Kind() const override { return kind::If; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  void SetSingleLine(bool on) { singleLine_ = on; }
  bool IsSingleLine() const { return singleLine_; }

 private:
  bool singleLine_ = false;
};
// One branch of an If; no condition for the Else.
class CStatementBlock : public CConditionalBlock {
 public:
  using CConditionalBlock::CConditionalBlock;
  int32_t Kind() const override { return kind::StatementBlock; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};

// Its body holds the Case and Case Else items in source order.
class CSelect : public CConditionalBlock {
 public:
  using CConditionalBlock::CConditionalBlock;
  int32_t Kind() const override { return kind::Select; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  // Assigned by semantic analysis when the selector is not a plain name; not owned.
  CNode* SelectorTemporary() const { return temporary_; }
  void SetSelectorTemporary(CNode* temporary) { temporary_ = temporary; }

 private:
  CNode* temporary_ = nullptr;
};
class CCase : public CBlock {
 public:
  using CBlock::CBlock;
  int32_t Kind() const override { return kind::Case; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  void AddRange(CRange range) { ranges_.Add(std::move(range)); }
  const CRange& Range(int32_t index) const { return ranges_[index]; }
  CRange& Range(int32_t index) { return ranges_[index]; }
  int32_t RangeCount() const { return ranges_.Count(); }

 private:
  CTreeList<CRange> ranges_;
};
class CCaseElse : public CBlock {
 public:
  using CBlock::CBlock;
  int32_t Kind() const override { return kind::CaseElse; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};

class CCritical : public CConditionalBlock {
 public:
  using CConditionalBlock::CConditionalBlock;
  int32_t Kind() const override { return kind::Critical; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};
// Its body holds instruction nodes.
// Whether the node, or any node in the lists of the statements inside it at any depth, passes
// `test`. The walk follows the links, not the call stack: blocks nest as deep as the program
// text does.
template <class Test>
bool AnyNodeIn(const CNode* top, const Test& test) {
  const CNode* n = top;
  for (;;) {
    if (test(n)) return true;
    const CNodeList* body = n->Body();
    if (body != nullptr && body->Head() != nullptr) {
      n = body->Head();
      continue;
    }
    while (n != top && n->Next() == nullptr) n = n->Parent();
    if (n == top) return false;
    n = n->Next();
  }
}
// Destroys the expressions a statement holds, and those of the statements inside it, once the
// statement's code is generated: the nodes stay, so labels, jumps and the program's sections
// still find them, but the statement can no longer be printed or analysed. Declarations keep
// their expressions (their users' code reads bounds, types, a Constant's value and a parameter's
// default), but a variable's initial value goes with its own code, the last that reads it. A
// Critical block keeps its condition, which a GoTo into it from later code generates again.
void ReleaseStatementExpressions(CNode* statement);
// Destroys the statements of a module's list before `until` (null: the whole list) once their
// code is generated, but none that is or holds a declaration, a label, a module, an Assembler
// block or a node of the predefined part: the data tables, the program's sections and jumps from
// other code still find those.
void ReleaseCodedStatements(CNodeList& list, const CNode* until);
// Whether the statement is, or holds at any depth, a node that ReleaseCodedStatements keeps.
bool HoldsKeptNode(const CNode* top);
// Destroys the variables and temporaries of a Sub or Function of the outer level once its code
// is generated, with the statements left holding nothing else that stays; the module's table
// then finds what stays (parameters, the return variable, constants, labels, structures). Only
// the module's own code names its data, and callers read only its parameters and return variable.
void ReleaseCodedData(CModule& module, const CCompiler& compiler);
// Destroys everything a module of the outer level holds after its parameters and return variable,
// which its callers need; the module's table then finds those alone. Its body is read again from
// the text when it is needed.
void ReleaseBody(CModule& module, const CCompiler& compiler);

class CAssembler : public CBlock {
 public:
  using CBlock::CBlock;
  int32_t Kind() const override { return kind::Assembler; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
};

}  // namespace vm::compiler
