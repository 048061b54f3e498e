#pragma once
// The bounds-checked containers every phase of the compiler uses. An index outside a container is
// an engine fault, not a crash: it throws the internal error 2100, which the compile driver turns
// into a diagnostic, so the engine stays usable for the next compilation.
#include <cstdint>
#include <utility>
#include <vector>

#include "VornCompiler/Diagnostics.h"

namespace vm::compiler {

// Throws CGeneral(2100, text).
[[noreturn]] void ThrowInternal(const char* text);

namespace containers_detail {
inline constexpr char kStackIndex[] = "Stack index out of range";
inline constexpr char kListIndex[] = "CPtrList index out of range";
}  // namespace containers_detail

// A growable array: full, it grows to capacity × 3 / 2 + Spare (12). `OutOfRange` is the text of
// the internal error an index outside it raises. The small lists held by every instruction and
// operation grow with a spare of 1: a million-line program has millions of them.
template <class T, const char* OutOfRange = containers_detail::kStackIndex, int32_t Spare = 12>
class CGrowArray {
 public:
  CGrowArray() = default;
  CGrowArray(const CGrowArray&) = default;
  CGrowArray& operator=(const CGrowArray&) = default;
  CGrowArray(CGrowArray&&) noexcept = default;
  CGrowArray& operator=(CGrowArray&&) noexcept = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  int32_t Capacity() const { return static_cast<int32_t>(items_.capacity()); }

  void Add(T item) {
    if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() * 3 / 2 + Spare);
    items_.push_back(std::move(item));
  }
  // Inserts before `index` (Count() appends).
  void InsertAt(int32_t index, T item) {
    if (index < 0 || index > Count()) ThrowInternal(OutOfRange);
    if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() * 3 / 2 + Spare);
    items_.insert(items_.begin() + index, std::move(item));
  }
  T& operator[](int32_t index) { return items_[Checked(index)]; }
  const T& operator[](int32_t index) const { return items_[Checked(index)]; }
  // Removes the item and closes the gap.
  void RemoveAt(int32_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Checked(index))); }
  void Clear() { items_.clear(); }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  size_t Checked(int32_t index) const {
    if (index < 0 || index >= Count()) ThrowInternal(OutOfRange);
    return static_cast<size_t>(index);
  }

  std::vector<T> items_;
};

// A list of pointers it does not own, with indexed access.
template <class T>
using CPtrList = CGrowArray<T*, containers_detail::kListIndex>;

// A stack whose items are reached by their offset from the top (0 is the top).
template <class T>
class CStack {
 public:
  int32_t Count() const { return items_.Count(); }
  bool Empty() const { return items_.Empty(); }
  void Push(T item) { items_.Add(std::move(item)); }
  T Pop() {
    if (items_.Empty()) ThrowInternal("Stack empty");
    T top = std::move(items_[Count() - 1]);
    items_.RemoveAt(Count() - 1);
    return top;
  }
  T& Top() {
    if (items_.Empty()) ThrowInternal("Stack empty");
    return items_[Count() - 1];
  }
  // The item `offset` places below the top.
  T& Get(int32_t offset) {
    if (offset < 0 || offset >= Count()) ThrowInternal(containers_detail::kStackIndex);
    return items_[Count() - 1 - offset];
  }
  void Set(int32_t offset, T item) {
    if (offset < 0) ThrowInternal("Stack offset cannot be negative (Set)");
    if (offset >= Count()) ThrowInternal("Stack offset too big (Set)");
    items_[Count() - 1 - offset] = std::move(item);
  }
  void Clear() { items_.Clear(); }

 private:
  CGrowArray<T> items_;
};

}  // namespace vm::compiler
