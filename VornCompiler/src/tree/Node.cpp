/*
 * Links the syntax tree's nodes into sibling chains and keeps the lists that own them. Deleting a
 * node does not delete its siblings, so whole chains are freed by DestroyChain. A list remembers a
 * node near its end only as a starting point and walks on from there, which lets nodes be inserted
 * without telling it; removing a node must tell it, or it would keep a dead pointer. Comments and
 * error counts sit in a separate block that a node gets only when it has some.
 */
#include "VornCompiler/Node.h"

#include "VornCompiler/Expression.h"

namespace vm::compiler {

void ThrowInternal(const char* text) { throw CGeneral(kDiagInternal, text); }

void DestroyChain(CNode* head) {
  while (head != nullptr) {
    // Read before the delete, which takes the link with it. The loop also keeps long chains from
    // recursing deeply.
    CNode* next = head->Next();
    delete head;
    head = next;
  }
}

namespace {

CNode* LastOfChain(CNode* node) {
  while (node->Next() != nullptr) node = node->Next();
  return node;
}

// Starts at the parent, so a node that satisfies the predicate is not its own answer.
CNode* NearestAncestor(const CNode* node, bool (*predicate)(int32_t)) {
  for (CNode* p = node->Parent(); p != nullptr; p = p->Parent()) {
    if (predicate(p->Kind())) return p;
  }
  return nullptr;
}

}  // namespace

// --- CNode -----------------------------------------------------------------------------------

struct CNode::Comments {
  Comments() = default;
  // A copy would own the same leading chain and free it a second time.
  Comments(const Comments&) = delete;
  Comments& operator=(const Comments&) = delete;
  ~Comments() { DestroyChain(leading); }

  CNode* leading = nullptr;  // owned chain
  std::string trailing;
  int32_t errors = 0;
};

CNode::CNode(CNode* parent, int32_t line) : parent_(parent), line_(line) {}

// The copy points to the original's parent and neighbours, but they do not point back to it; it
// must be linked in before a list can reach it. The trailing comment and error count come along,
// the leading comments do not.
CNode::CNode(const CNode& other, CopyLinks)
    : IReportNode(),
      parent_(other.parent_),
      previous_(other.previous_),
      next_(other.next_),
      line_(other.line_),
      flags_(other.flags_) {
  SetTrailingComment(other.TrailingComment());
  if (other.ErrorCount() > 0) {
    if (comments_ == nullptr) comments_ = std::make_unique<Comments>();
    comments_->errors = other.ErrorCount();
  }
}

// Defined here because the comment block's type is complete only in this file.
CNode::~CNode() = default;

void CNode::CountError() {
  if (comments_ == nullptr) comments_ = std::make_unique<Comments>();
  ++comments_->errors;
}

int32_t CNode::ErrorCount() const { return comments_ != nullptr ? comments_->errors : 0; }

CNode* CNode::LeadingComments() const { return comments_ != nullptr ? comments_->leading : nullptr; }

const std::string& CNode::TrailingComment() const {
  static const std::string kNone;
  return comments_ != nullptr ? comments_->trailing : kNone;
}

void CNode::SetTrailingComment(std::string text) {
  if (comments_ == nullptr) {
    // Empty text needs no block; where one exists, it clears the old text.
    if (text.empty()) return;
    comments_ = std::make_unique<Comments>();
  }
  comments_->trailing = std::move(text);
}

// Takes a single node: its own next link is overwritten, so anything chained behind it would be
// lost.
void CNode::InsertAfter(std::unique_ptr<CNode> node) {
  if (node == nullptr) return;
  CNode* n = node.release();
  n->next_ = next_;
  if (next_ != nullptr) next_->previous_ = n;
  n->previous_ = this;
  n->parent_ = parent_;
  next_ = n;
}

// Adds at the end of the chain, even when called on a node in its middle, and returns the new last
// node.
CNode* CNode::AppendChain(std::unique_ptr<CNode> chain) {
  CNode* last = LastOfChain(this);
  if (chain == nullptr) return last;
  CNode* first = chain.release();
  last->next_ = first;
  first->previous_ = last;
  for (CNode* n = first; n != nullptr; n = n->next_) n->parent_ = parent_;
  return LastOfChain(first);
}

// Puts one node in this one's place, or just removes this one when given null. It deletes this
// node, so the caller must not touch it afterwards.
void CNode::ReplaceWith(std::unique_ptr<CNode> node) {
  CNodeList* list = parent_ != nullptr ? parent_->Body() : nullptr;
  // Must run while the links are intact, since the list steps back to the previous node.
  if (list != nullptr) list->Unlinking(this);
  CNode* replacement = node.release();
  if (replacement != nullptr) {
    replacement->parent_ = parent_;
    replacement->previous_ = previous_;
    replacement->next_ = next_;
    if (previous_ != nullptr) previous_->next_ = replacement;
    if (next_ != nullptr) next_->previous_ = replacement;
    // A missing previous node does not prove this is the list's head, because a node can belong to
    // a chain outside its parent's body; hence the comparison.
    if (previous_ == nullptr && list != nullptr && list->head_ == this) list->head_ = replacement;
  } else {
    if (previous_ != nullptr) previous_->next_ = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
    if (previous_ == nullptr && list != nullptr && list->head_ == this) list->head_ = next_;
  }
  next_ = previous_ = nullptr;
  delete this;
}

void CNode::SetLeadingComments(std::unique_ptr<CNode> chain) {
  if (comments_ == nullptr) {
    if (chain == nullptr) return;
    comments_ = std::make_unique<Comments>();
  }
  DestroyChain(comments_->leading);
  comments_->leading = chain.release();
}

CNode* CNode::EnclosingScopeOwner() const { return NearestAncestor(this, IsScopeOwner); }
CNode* CNode::EnclosingModule() const { return NearestAncestor(this, IsModule); }
CNode* CNode::EnclosingTaskLike() const { return NearestAncestor(this, IsTaskLike); }

// Statement blocks do not add a level, and the two outermost counted ancestors are taken off:
// three counted ancestors give 1, one gives -1.
int32_t CNode::Depth() const {
  int32_t depth = 0;
  for (const CNode* p = parent_; p != nullptr; p = p->parent_) depth += p->Kind() != kind::StatementBlock ? 1 : 0;
  return depth - 2;
}

// --- CNodeList -------------------------------------------------------------------------------

CNodeList::~CNodeList() { Clear(); }

const std::string& CNodeList::Text(std::string Texts::*which) const {
  static const std::string kNone;
  return texts_ != nullptr ? (*texts_).*which : kNone;
}

void CNodeList::SetText(std::string Texts::*which, std::string text) {
  if (texts_ == nullptr && text.empty()) return;
  if (texts_ == nullptr) texts_ = std::make_unique<Texts>();
  (*texts_).*which = std::move(text);
}

CNode* CNodeList::Last() const {
  if (head_ == nullptr) return nullptr;
  if (last_ == nullptr) last_ = head_;
  // Walks on from the remembered node, so nodes added behind it by other means are found and
  // repeated appends stay cheap.
  last_ = LastOfChain(last_);
  return last_;
}

void CNodeList::Adopt(CNode* chain) {
  for (CNode* n = chain; n != nullptr; n = n->Next()) n->SetParent(owner_);
}

void CNodeList::Append(std::unique_ptr<CNode> chain) {
  if (chain == nullptr) return;
  CNode* first = chain.release();
  Adopt(first);
  CNode* last = Last();
  if (last == nullptr) {
    head_ = first;
    first->SetPrevious(nullptr);
  } else {
    last->SetNext(first);
    first->SetPrevious(last);
  }
  // The first node of the added chain is enough, as Last walks from it to the true end.
  last_ = first;
}

// Also accepts a chain. The remembered end stays valid, because nodes are added only in front of
// it.
void CNodeList::Prepend(std::unique_ptr<CNode> node) {
  if (node == nullptr) return;
  CNode* n = node.release();
  Adopt(n);
  CNode* end = LastOfChain(n);
  end->SetNext(head_);
  if (head_ != nullptr) head_->SetPrevious(end);
  n->SetPrevious(nullptr);
  head_ = n;
}

// Keeps only the unbroken run of system nodes at the front. With system nodes S and an ordinary a,
// the list S S a S keeps the first two and destroys the rest.
void CNodeList::Replace(std::unique_ptr<CNode> chain) {
  CNode* keptEnd = nullptr;
  CNode* rest = head_;
  while (rest != nullptr && (rest->Flags() & nodeflag::System) != 0) {
    keptEnd = rest;
    rest = rest->Next();
  }
  if (keptEnd == nullptr) {
    head_ = nullptr;
  } else {
    keptEnd->SetNext(nullptr);
  }
  // Reset before the destruction, as the old value may lie in the part about to be freed.
  last_ = keptEnd;
  DestroyChain(rest);
  Append(std::move(chain));
}

void CNodeList::Clear() {
  CNode* head = head_;
  // The list is emptied before the nodes go, so it does not point to freed nodes while they are
  // being destroyed.
  head_ = nullptr;
  last_ = nullptr;
  DestroyChain(head);
}

void CNodeList::Unlinking(CNode* node) {
  // With no previous node the result is null, and Last starts again from the head.
  if (last_ == node) last_ = node->Previous() != nullptr ? node->Previous() : nullptr;
}

// --- CRange and blocks -----------------------------------------------------------------------

CRange::CRange() = default;
CRange::CRange(std::unique_ptr<CExpression> lower, std::unique_ptr<CExpression> upper)
    : lower_(std::move(lower)), upper_(std::move(upper)) {}
CRange::~CRange() = default;
CRange::CRange(CRange&&) noexcept = default;
CRange& CRange::operator=(CRange&&) noexcept = default;
void CRange::SetLower(std::unique_ptr<CExpression> lower) { lower_ = std::move(lower); }
void CRange::SetUpper(std::unique_ptr<CExpression> upper) { upper_ = std::move(upper); }

CConditionalBlock::CConditionalBlock(CNode* parent, int32_t line) : CBlock(parent, line) {}
CConditionalBlock::~CConditionalBlock() = default;

void CConditionalBlock::SetCondition(std::unique_ptr<CExpression> condition) {
  // The condition becomes the root of its expression, so it keeps no pointer to an expression it
  // was taken from.
  if (condition != nullptr) condition->SetParent(nullptr);
  condition_ = std::move(condition);
}

}  // namespace vm::compiler
