// How a container keeps a control's properties and hears of their changes:
//  - the property stream: the control's property bag (PropExchange.h) as bytes the container
//    stores, saved and loaded through the control's IPersistPropertyStream;
//  - IPropertyNotifySink: a container advised on the control's connection point for it hears
//    each change of a bound property (OnChanged with its dispatch identifier).
#pragma once

#include "platform/com/PropExchange.h"
#include "platform/com/Unknown.h"

#include <cstdint>
#include <span>
#include <vector>

// A stream that ends early or does not hold properties; one saved by a newer version of the control.
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_OLDDLL = static_cast<HRESULT>(0x80030105u);

struct IPropertyNotifySink : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("9BFBBC02-EFF1-101A-84ED-00AA00341D07");
  using InterfaceBase = IUnknown;
  virtual HRESULT OnChanged(DISPID dispID) = 0;
  virtual HRESULT OnRequestEdit(DISPID dispID) = 0;

 protected:
  ~IPropertyNotifySink() = default;
};

struct IPersistPropertyStream : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("6D3B1E52-8C47-4F0A-9E1D-2B7A5C90F4E3");
  using InterfaceBase = IUnknown;
  // Every property at its default.
  virtual HRESULT InitNew() = 0;
  // The properties from a saved stream. A stream that ends early or holds no properties
  // (STG_E_READFAULT), or one saved by a newer version of the control (STG_E_OLDDLL), leaves every
  // property at its default and answers that failure.
  virtual HRESULT Load(const uint8_t* bytes, ULONG count) = 0;
  // The properties as a stream; clearDirty: the control counts as saved.
  virtual HRESULT Save(std::vector<uint8_t>* stream, BOOL clearDirty) = 0;
  // S_OK when a property changed since the last load or clearing save, else S_FALSE.
  virtual HRESULT IsDirty() = 0;

 protected:
  ~IPersistPropertyStream() = default;
};

namespace vm::com {

// The stream of a bag: "VPB1", u32 count, then each property: u16 name length, the name, u16
// VARTYPE, the value (VT_BOOL and VT_I2 2 bytes, VT_I4 4, VT_R8 8, VT_BSTR u32 length and the
// text); little-endian. Values of other types are left out.
void SavePropertyStream(const PropertyBag& bag, std::vector<uint8_t>& out);
// False, with the bag unchanged, when the stream is not one whole property stream.
bool LoadPropertyStream(std::span<const uint8_t> stream, PropertyBag& bag);

// IPersistPropertyStream over the control's DoPropExchange (Derived::DoPropExchange(CPropExchange&))
// and its exchange version (Derived::kPropExchangeVersion). Use as one of ComObject's interfaces.
template <class Derived>
class PersistPropertyStreamImpl : public IPersistPropertyStream {
 public:
  HRESULT InitNew() override {
    PropertyBag empty;
    Exchange(empty, true);
    m_dirty = false;
    return S_OK;
  }
  HRESULT Load(const uint8_t* bytes, ULONG count) override {
    PropertyBag bag;
    HRESULT hr = S_OK;
    if (!LoadPropertyStream(std::span<const uint8_t>(bytes, bytes ? count : 0), bag)) {
      hr = STG_E_READFAULT;
    } else {
      Variant version;
      if (bag.Read("_Version", version) && SUCCEEDED(VariantChangeType(&version, &version, 0, VT_I4)) &&
          static_cast<DWORD>(version.lVal) > Derived::kPropExchangeVersion)
        hr = STG_E_OLDDLL;
    }
    if (FAILED(hr)) bag = PropertyBag();
    Exchange(bag, true);
    m_dirty = false;
    return hr;
  }
  HRESULT Save(std::vector<uint8_t>* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    PropertyBag bag;
    Exchange(bag, false);
    stream->clear();
    SavePropertyStream(bag, *stream);
    if (clearDirty) m_dirty = false;
    return S_OK;
  }
  HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }

  // Marks the properties changed since the last load or clearing save.
  void SetModifiedFlag(bool modified = true) { m_dirty = modified; }

 private:
  void Exchange(PropertyBag& bag, bool loading) {
    CPropExchange px(bag, loading);
    static_cast<Derived*>(this)->DoPropExchange(px);
  }
  bool m_dirty = false;
};

}  // namespace vm::com
