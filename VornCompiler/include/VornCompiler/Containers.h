#pragma once
// The bounds-checked containers every phase of the compiler uses. An index outside a container is
// an engine fault, not a crash: it throws the internal error 2100, which the compile driver turns
// into a diagnostic, so the engine stays usable for the next compilation.
#include <cstdint>
#include <memory>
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

  // Room for `count` items in all, taken at once.
  void Reserve(int32_t count) {
    if (count > Capacity()) items_.reserve(static_cast<size_t>(count));
  }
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

// The lists a large program's tree holds by the hundred thousand (a Print's items, a Case's
// ranges, an array's dimensions, a scope's hash buckets): they grow with a spare of 1, so a list
// of one or two items takes room for one or two, not for a dozen.
template <class T, const char* OutOfRange = containers_detail::kStackIndex>
using CTreeList = CGrowArray<T, OutOfRange, 1>;

// A list whose first `InPlace` items live in the list itself, the rest in a growable array beside
// it: the many small lists of the program tree (an operation's operands, an instruction's
// operands) take no allocation of their own. `OutOfRange` as for CGrowArray.
template <class T, int32_t InPlace, const char* OutOfRange = containers_detail::kStackIndex>
class CSmallArray {
 public:
  CSmallArray() = default;
  CSmallArray(const CSmallArray& other) {
    for (int32_t i = 0; i < other.count_; ++i) Add(other.Slot(i));
  }
  CSmallArray& operator=(const CSmallArray&) = delete;

  int32_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  T& operator[](int32_t index) { return Slot(Checked(index)); }
  const T& operator[](int32_t index) const { return Slot(Checked(index)); }
  void Add(T item) {
    if (count_ < InPlace) {
      inPlace_[count_] = std::move(item);
    } else {
      if (beside_ == nullptr) beside_ = std::make_unique<std::vector<T>>();
      beside_->push_back(std::move(item));
    }
    ++count_;
  }
  // Removes the item and closes the gap.
  void RemoveAt(int32_t index) {
    for (int32_t i = Checked(index); i + 1 < count_; ++i) Slot(i) = std::move(Slot(i + 1));
    --count_;
    if (count_ >= InPlace) {
      beside_->pop_back();
    } else {
      inPlace_[count_] = T();
    }
  }
  // Removes every item and lets go of the array beside.
  void Clear() {
    for (int32_t i = 0; i < InPlace; ++i) inPlace_[i] = T();
    beside_.reset();
    count_ = 0;
  }

 private:
  int32_t Checked(int32_t index) const {
    if (index < 0 || index >= count_) ThrowInternal(OutOfRange);
    return index;
  }
  T& Slot(int32_t index) { return index < InPlace ? inPlace_[index] : (*beside_)[static_cast<size_t>(index - InPlace)]; }
  const T& Slot(int32_t index) const { return const_cast<CSmallArray&>(*this).Slot(index); }

  T inPlace_[InPlace] = {};
  std::unique_ptr<std::vector<T>> beside_;
  int32_t count_ = 0;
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
