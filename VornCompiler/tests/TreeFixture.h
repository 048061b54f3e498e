#pragma once
// Building small program trees by hand: an engine (for the options the tree reads), name and
// literal leaves, operations, and declarations linked into a scope and entered in its table as
// the parser enters them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "CompilerFixture.h"
#include "VornCompiler/ProgramTree.h"

namespace vm::compiler::testing {

inline std::unique_ptr<CLeaf> Name(std::string text) { return std::make_unique<CLeaf>(std::move(text), tok::Identifier); }
inline std::unique_ptr<CLeaf> Int(std::string text) { return std::make_unique<CLeaf>(std::move(text), tok::IntegerLiteral, 1); }
inline std::unique_ptr<COperation> Op(int32_t id, std::unique_ptr<CExpression> a = nullptr,
                                      std::unique_ptr<CExpression> b = nullptr, std::unique_ptr<CExpression> c = nullptr) {
  return std::make_unique<COperation>(id, std::move(a), std::move(b), std::move(c));
}

class TreeTest : public CompilerTest {
 protected:
  // The engine is made after the base has removed any stored options.
  void SetUp() override {
    CompilerTest::SetUp();
    engine_.emplace();
  }

  // Appends the node to the scope's list (parent the scope) and enters it in the scope's table
  // when it is a symbol; returns the node.
  template <class T>
  T* Declare(CScope& scope, std::unique_ptr<T> node) {
    T* raw = node.get();
    scope.Append(std::move(node));
    if constexpr (std::is_base_of_v<CSymbol, T>) scope.Insert(raw, C());
    return raw;
  }
  template <class T, class... Args>
  T* Make(CScope& scope, Args&&... args) {
    return Declare(scope, std::make_unique<T>(&scope, 1, std::forward<Args>(args)...));
  }
  // Appends a node to a block's body.
  template <class T, class... Args>
  T* Add(CNodeList& list, CNode* owner, Args&&... args) {
    auto node = std::make_unique<T>(owner, 1, std::forward<Args>(args)...);
    T* raw = node.get();
    list.Append(std::move(node));
    return raw;
  }

  CCompiler& C() { return *engine_; }
  CProgram& Program() { return engine_->Program(); }
  CTask& User() { return *engine_->Program().OutermostTask(); }
  // Writes an option into the engine's persistent set (and the per-compilation copy).
  void SetOption(int32_t id, int32_t value) {
    EXPECT_EQ(Write(C(), id, value), 0) << id;
    EXPECT_EQ(Write(C(), id, value, true), 0) << id;
  }

 private:
  std::optional<CCompiler> engine_;
};

}  // namespace vm::compiler::testing
