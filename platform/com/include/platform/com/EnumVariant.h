// IEnumVARIANT: the enumerator a collection hands out through its DISPID_NEWENUM member, which
// For Each walks. MakeVariantEnumerator gives a collection one over the items it holds.
#pragma once

#include <vector>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

struct IEnumVARIANT : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00020404-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;

  // Copies up to `count` items into `items` (each initialised by the caller); S_FALSE when fewer
  // than `count` were left. *fetched (may be null when count is 1) takes the number copied.
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  // Passes over `count` items; S_FALSE when fewer were left.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator at the same position.
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};
inline constexpr IID IID_IEnumVARIANT = IEnumVARIANT::kIid;

namespace vm::com {

// An enumerator over `items` (its own copy), from the first item.
ComPtr<IEnumVARIANT> MakeVariantEnumerator(std::vector<Variant> items);

}  // namespace vm::com
