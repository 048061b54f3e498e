// The order in which declarations are checked: a declaration is checked before its first user,
// so that a name met in a check is settled. A declaration's users are found before its check by
// a scan of the names it holds, and the declarations they name (Subs called before their place,
// structures holding later ones, constants defined by later ones) are checked first, from an
// explicit work list: however long the chain of such uses, the check does not go deeper into the
// call stack.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The kinds checked ahead of their users. Labels are left to their place, where handlers are
// listed in the order met, and Option statements count in theirs.
bool CheckedAhead(int32_t k) {
  switch (k) {
    case kind::Constant:
    case kind::Variable:
    case kind::Parameter:
    case kind::ReturnVariable:
    case kind::Structure:
    case kind::Task:
    case kind::Event:
    case kind::Startup:
    case kind::Subroutine:
    case kind::Function: return true;
    default: return false;
  }
}

bool Settled(const CNode* n) { return HasMark(n, nodemark::InProgress | nodemark::Checked) || IsSystem(n); }

// Collects the declarations a node's check will look up, and those it holds, not settled yet.
class CDependencies {
 public:
  explicit CDependencies(std::vector<CNode*>& out) : out_(out) {}

  void Add(CNode* n) {
    if (n != nullptr && CheckedAhead(n->Kind()) && !Settled(n)) out_.push_back(n);
  }

  // The names of an expression as its check looks them up from `context`: the right side of a
  // member access is a member, that of a qualification a name of the module on its left.
  void Names(const CNode* context, const CExpression* top) {
    if (top == nullptr) return;
    pending_.clear();
    pending_.push_back(top);
    while (!pending_.empty()) {
      const CExpression* e = pending_.back();
      pending_.pop_back();
      if (e == nullptr) continue;
      if (e->IsLeaf()) {
        const auto* leaf = static_cast<const CLeaf*>(e);
        if (!leaf->IsLiteral() && !leaf->Text().empty()) Add(Lookup(context, *leaf, true));
        continue;
      }
      const auto* o = static_cast<const COperation*>(e);
      if (o->OperatorId() == op::Member) {
        pending_.push_back(o->Operand(0));
        continue;
      }
      if (o->OperatorId() == op::Qualify) {
        const CExpression* left = o->Operand(0);
        const CExpression* right = o->OperandCount() > 1 ? o->Operand(1) : nullptr;
        if (left != nullptr && left->IsLeaf()) {
          CSymbol* module = Lookup(context, *static_cast<const CLeaf*>(left), true);
          Add(module);
          if (module != nullptr && IsTaskLike(module->Kind()) && right != nullptr && right->IsLeaf()) {
            Add(static_cast<CScope*>(module)->Find(static_cast<const CLeaf*>(right)->Text()));
          }
        } else {
          pending_.push_back(left);
        }
        continue;
      }
      for (int32_t i = 0; i < o->OperandCount(); ++i) pending_.push_back(o->Operand(i));
    }
  }

  void Declaration(const CDataSymbol* d) {
    Names(d, d->TypeExpression());
    for (int32_t i = 0; i < d->DimensionCount(); ++i) {
      Names(d, d->Dimension(i).Lower());
      Names(d, d->Dimension(i).Upper());
    }
    Names(d, d->Initialiser());
  }

  // The expressions a statement holds itself (not those of the statements in its body).
  void Statement(const CNode* s) {
    switch (s->Kind()) {
      case kind::Assignment: {
        const auto* a = static_cast<const CAssignment*>(s);
        Names(s, a->Target());
        Names(s, a->Value());
        return;
      }
      case kind::Call: Names(s, static_cast<const CCallStatement*>(s)->CallExpression()); return;
      case kind::Line: Names(s, static_cast<const CLine*>(s)->FirstExpression()); [[fallthrough]];
      case kind::Print:
      case kind::Input: {
        const auto& items = static_cast<const CPrint*>(s)->Items();
        for (int32_t i = 0; i < items.Count(); ++i) {
          Names(s, items[i].Expression());
          for (int32_t u = 0; u < items[i].UsingCount(); ++u) Names(s, items[i].Using(u));
        }
        Names(s, static_cast<const CIoStatement*>(s)->Channel());
        return;
      }
      case kind::Locate: {
        const auto* locate = static_cast<const CLocate*>(s);
        for (int32_t i = 0; i < locate->ArgumentCount(); ++i) Names(s, locate->Argument(i));
        Names(s, locate->Channel());
        return;
      }
      case kind::Cls:
      case kind::Beep:
      case kind::Bol: Names(s, static_cast<const CIoStatement*>(s)->Channel()); return;
      case kind::For: {
        const auto* loop = static_cast<const CFor*>(s);
        if (loop->Control() != nullptr) Statement(loop->Control());
        Names(s, loop->Limit());
        Names(s, loop->Step());
        Names(s, loop->NextVariable());
        return;
      }
      case kind::Repeat:
      case kind::While:
      case kind::StatementBlock:
      case kind::Select:
      case kind::Critical: Names(s, static_cast<const CConditionalBlock*>(s)->Condition()); return;
      case kind::Case: {
        const auto* item = static_cast<const CCase*>(s);
        for (int32_t i = 0; i < item->RangeCount(); ++i) {
          Names(s, item->Range(i).Lower());
          Names(s, item->Range(i).Upper());
        }
        return;
      }
      default: return;
    }
  }

  // A module's or a statement's list and the lists of the statements in it, by the links (blocks
  // nest as deep as the text does): the declarations in it are collected, the scopes in it not
  // entered.
  void Walk(CNode* top) {
    CNode* n = top;
    for (;;) {
      bool enter = true;
      if (n != top && (CheckedAhead(n->Kind()) || IsScopeOwner(n->Kind()))) {
        Add(n);
        enter = false;
      } else if (!IsScopeOwner(n->Kind())) {
        Statement(n);
      }
      const CNodeList* body = enter ? n->Body() : nullptr;
      if (body != nullptr && body->Head() != nullptr) {
        n = body->Head();
        continue;
      }
      while (n != top && n->Next() == nullptr) n = n->Parent();
      if (n == top) return;
      n = n->Next();
    }
  }

 private:
  std::vector<CNode*>& out_;
  std::vector<const CExpression*> pending_;
};

}  // namespace

CSemantic::CLeftBehind CSemantic::LeftBehind() const {
  CLeftBehind state{};
  std::copy(std::begin(optionCounters_), std::end(optionCounters_), std::begin(state.options));
  state.eventPriorityCalls = eventPriorityCalls_;
  state.eventPriorities = eventPriorities_.Count();
  state.handlers = handlers_.Count();
  state.unfinishedCalls = unfinishedCalls_;
  return state;
}

void CSemantic::LetBodyGo(CNode* module, const CLeftBehind& before) {
  if (!IsSubOrFunction(module->Kind()) || !IsOutermost(module->Parent()) || !(LeftBehind() == before)) return;
  auto* sub = static_cast<CModule*>(module);
  // Held, its check standing for the one in its place, as the whole program's is; a few bodies at
  // a time, so that a part calling many ahead does not hold them all.
  const int32_t lines = std::max(sub->EndLine() - sub->Line(), 0) + 1;
  heldBodies_.push_back(CHeldBody{sub, lines});
  heldLines_ += lines;
  while (heldBodies_.size() > kHeldBodies || (heldLines_ > kHeldLines && !heldBodies_.empty())) {
    // The body whose place comes last waits longest: it goes first.
    const auto last = std::max_element(heldBodies_.begin(), heldBodies_.end(), [](const CHeldBody& a, const CHeldBody& b) {
      return a.module->Line() < b.module->Line();
    });
    CModule* out = last->module;
    heldLines_ -= last->lines;
    heldBodies_.erase(last);
    // A body holding a module or an event stays whole, as the usage report must see it.
    if (!SettleUsage(out)) continue;
    ReleaseBody(*out, Engine());
    bodiesLetGo_.insert(out);
  }
}

void CSemantic::StopHolding(const CNode* module) {
  const auto held = std::find_if(heldBodies_.begin(), heldBodies_.end(),
                                 [module](const CHeldBody& body) { return body.module == module; });
  if (held == heldBodies_.end()) return;
  heldLines_ -= held->lines;
  heldBodies_.erase(held);
}

bool CSemantic::DefersBody(const CNode* node) const {
  if (!deferBodies_ || !IsSubOrFunction(node->Kind()) || node == unitInPlace_ || bodiesToCome_ == 0 ||
      !HasMark(node, nodemark::BodyToCome) || HasMark(node, nodemark::HeadAhead)) {
    return false;
  }
  // Parameters written ByVal, none an array: a call reads only their types, whatever the body
  // does with them. (Without the word the passing follows an option and the type.)
  for (const CNode* n = static_cast<const CModule*>(node)->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::ReturnVariable) continue;
    if (n->Kind() != kind::Parameter) break;
    const auto* parameter = static_cast<const CDataSymbol*>(n);
    if (parameter->PassingMode() != tok::ByVal || parameter->DimensionCount() != 0) return false;
  }
  return true;
}

std::vector<CNode*> CSemantic::DependenciesOf(CNode* node) const {
  std::vector<CNode*> found;
  CDependencies dependencies(found);
  const int32_t k = node->Kind();
  if (k == kind::Structure) {
    // Members are checked by their structure, so their names are the structure's.
    for (const CNode* n = static_cast<CStructure*>(node)->Head(); n != nullptr; n = n->Next()) {
      if (IsDataDeclaration(n->Kind())) dependencies.Declaration(static_cast<const CDataSymbol*>(n));
    }
  } else if (IsDataDeclaration(k)) {
    dependencies.Declaration(static_cast<const CDataSymbol*>(node));
  } else {
    dependencies.Walk(node);
  }
  return found;
}

CNode* CSemantic::CheckInOrder(CNode* root) {
  struct CFrame {
    CNode* node;
    std::vector<CNode*> dependencies;
    size_t next = 0;
    std::vector<const CNode*> read;
    bool readHere = false;
    bool headOnly = false;  // a Sub's or Function's head: its body waits for its place
  };
  struct CDepth {
    explicit CDepth(int32_t& depth) : depth_(depth) { ++depth_; }
    ~CDepth() { --depth_; }
    CDepth(const CDepth&) = delete;
    CDepth& operator=(const CDepth&) = delete;
    int32_t& depth_;
  } depth(orderedChecks_);

  // The walk's own node is the one a check outside every work list asks for.
  const CNode* walked = orderedChecks_ == 1 ? root : nullptr;
  std::vector<CFrame> frames;
  const auto enter = [&](CNode* node) {
    CFrame frame{node, {}, 0, {}, false, false};
    if (node != walked && IsOutermost(node->Parent()) && !IsModule(node->Kind())) ++mainDeclarationsAhead_;
    if (DefersBody(node)) {
      // Its parameters and return variable, each with what it uses, then its own checks, in the
      // order its whole check makes them.
      auto* module = static_cast<CModule*>(node);
      MarkHead(node, nodemark::HeadAhead);
      for (CNode* n = module->Head(); n != nullptr && (n->Kind() == kind::Parameter || n->Kind() == kind::ReturnVariable);
           n = n->Next()) {
        if (!Settled(n)) frame.dependencies.push_back(n);
      }
      frame.headOnly = true;
      frames.push_back(std::move(frame));
      return;
    }
    // A head checked before its place: the rest of the module is checked now.
    TakeHeadMark(node, nodemark::HeadAhead);
    // A module whose body is still to be read is read where the whole program would check it.
    if (IsModule(node->Kind()) && BodyComes(node)) {
      frame.read = ReadBody(static_cast<CModule*>(node));
      frame.readHere = true;
    }
    node->AddFlags(nodemark::InProgress);
    frame.dependencies = DependenciesOf(node);
    frames.push_back(std::move(frame));
  };
  enter(root);
  CNode* standing = root;
  while (!frames.empty()) {
    CFrame& top = frames.back();
    if (top.next < top.dependencies.size()) {
      CNode* next = top.dependencies[top.next++];
      if (!Settled(next) && !HasMark(next, nodemark::HeadAhead)) enter(next);
      continue;
    }
    CNode* node = top.node;
    if (top.headOnly) {
      frames.pop_back();
      MarkHead(node, nodemark::HeadChecked);
      CheckSubOrFunctionHead(static_cast<CModule*>(node));
      ++bodiesDeferred_;
      if (frames.empty()) standing = node;
      continue;
    }
    const std::vector<const CNode*> read = std::move(top.read);
    const bool ahead = top.readHere && node != unitInPlace_;
    frames.pop_back();
    const CLeftBehind before = ahead ? LeftBehind() : CLeftBehind{};
    CNode* now = CheckByKind(node);
    if (now != nullptr) now->SetFlags((now->Flags() & ~nodemark::InProgress) | nodemark::Checked);
    for (const CNode* declaration : read) earlierDeclarations_.Forget(declaration);
    if (ahead) LetBodyGo(node, before);
    if (frames.empty()) standing = now;
  }
  return standing;
}

}  // namespace vm::compiler
