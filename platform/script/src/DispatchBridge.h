#pragma once
// The boundary between script values and component objects: values become VARIANTs for a call
// through IDispatch, and what comes back becomes values again.

#include <cstddef>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/script/Value.h"

namespace vm::script::detail {

// Fills `out` (initialised, empty) from the value; false when the value has no VARIANT form.
bool ValueToVariant(const Value& v, VARIANT* out);
// The value of a VARIANT (by-reference variants are followed); false for types the language
// does not hold (a multi-dimensional array, a record).
bool VariantToValue(const VARIANT& v, Value& out);

// The most items For Each takes from one collection.
inline constexpr size_t kMaxEnumeratedItems = 1'000'000;

// A component object reached through its IDispatch.
class DispatchObject : public Object {
 public:
  explicit DispatchObject(IDispatch* disp);
  ~DispatchObject() override;

  bool FindMember(std::string_view name, std::int32_t& id) override;
  bool Invoke(std::int32_t id, unsigned kind, std::span<Value> args, std::span<const bool> byRef, Value& result,
              ErrorInfo& error) override;
  const void* Identity() const override { return identity_; }
  // The items of a collection, through the enumerator its DISPID_NEWENUM member gives.
  bool Enumerate(std::vector<Value>& items) override;

  IDispatch* Dispatch() const { return disp_; }

 private:
  IDispatch* disp_;
  const void* identity_;
};

}  // namespace vm::script::detail
