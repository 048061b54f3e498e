#pragma once
// A chain of sibling nodes that no list holds yet: what a statement list returns. It owns the
// chain until it is released into a list.
#include <memory>

#include "VornCompiler/Node.h"

namespace vm::compiler {

class CNodeChain {
 public:
  CNodeChain() = default;
  CNodeChain(const CNodeChain&) = delete;
  CNodeChain& operator=(const CNodeChain&) = delete;
  ~CNodeChain() { DestroyChain(head_); }

  CNode* Head() const { return head_; }
  CNode* Last() const { return last_; }

  // Links a node or a chain after the last node.
  void Link(std::unique_ptr<CNode> chain) {
    if (chain == nullptr) return;
    CNode* first = chain.release();
    first->SetPrevious(last_);
    if (last_ != nullptr) last_->SetNext(first);
    else head_ = first;
    last_ = first;
    while (last_->Next() != nullptr) last_ = last_->Next();
  }

  // Takes one node out of the chain; the caller owns it.
  std::unique_ptr<CNode> Unlink(CNode* node) {
    if (node->Previous() != nullptr) node->Previous()->SetNext(node->Next());
    else head_ = node->Next();
    if (node->Next() != nullptr) node->Next()->SetPrevious(node->Previous());
    else last_ = node->Previous();
    node->SetPrevious(nullptr);
    node->SetNext(nullptr);
    return std::unique_ptr<CNode>(node);
  }

  // The chain's first node, after whoever held the first node put another in its place.
  void SetHead(CNode* head) { head_ = head; }

  std::unique_ptr<CNode> Release() {
    CNode* head = head_;
    head_ = last_ = nullptr;
    return std::unique_ptr<CNode>(head);
  }

 private:
  CNode* head_ = nullptr;
  CNode* last_ = nullptr;
};

}  // namespace vm::compiler
