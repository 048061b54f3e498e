// How an embedded control finds its neighbours: its client site names the container, the
// container lists the objects embedded in it, and a container that is itself embedded has a
// client site of its own (through IOleObject), so a search can go outward. Only the members
// that the controls use are declared.
#pragma once

#include "platform/com/Unknown.h"

#include <vector>

struct IEnumUnknown : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00000100-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;
  // Up to count objects, each with a reference for the caller; S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumUnknown() = default;
};

inline constexpr DWORD OLECONTF_EMBEDDINGS = 1;

struct IOleContainer : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("0000011B-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;
  virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;

 protected:
  ~IOleContainer() = default;
};

struct IOleClientSite : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00000118-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;
  virtual HRESULT GetContainer(IOleContainer** container) = 0;

 protected:
  ~IOleClientSite() = default;
};

struct IOleObject : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00000112-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;

 protected:
  ~IOleObject() = default;
};

namespace vm::com {

// A plain container: it holds its embedded objects, is the client site of each of them, and
// may itself sit on a parent site. A window that hosts controls keeps one. Each object holds the
// container as its site: remove every object before letting the container go.
class ObjectContainer final : public ComObject<ObjectContainer, IOleContainer, IOleClientSite, IOleObject> {
 public:
  // Adds the object and gives it this container as its client site when it has IOleObject.
  void Embed(IUnknown* object);
  // Takes the object's client site away and removes it.
  void Remove(IUnknown* object);

  HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) override;
  HRESULT GetContainer(IOleContainer** container) override;
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;

 private:
  std::vector<ComPtr<IUnknown>> m_objects;
  ComPtr<IOleClientSite> m_site;
};

}  // namespace vm::com
