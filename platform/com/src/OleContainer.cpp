/*
 * Keeps a list of embedded objects and acts as both their client site and their container.
 * Embedding an object that supports IOleObject gives it this container as its site, and removing
 * it takes the site away again. Enumeration runs over a copy of the list, so later changes do not
 * disturb an enumerator already handed out.
 */
#include "platform/com/OleContainer.h"

#include <algorithm>

namespace vm::com {

namespace {

class UnknownEnumerator final : public ComObject<UnknownEnumerator, IEnumUnknown> {
 public:
  explicit UnknownEnumerator(std::vector<ComPtr<IUnknown>> objects) : m_objects(std::move(objects)) {}

  HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) override {
    if (!objects) return E_POINTER;
    ULONG n = 0;
    for (; n < count && m_next < m_objects.size(); ++n, ++m_next) m_objects[m_next].CopyTo(&objects[n]);
    if (fetched) *fetched = n;
    // The position carries over between calls: with three objects, Next(2) returns S_OK with two,
    // and a second Next(2) returns S_FALSE with one.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> m_objects;
  std::size_t m_next = 0;
};

}  // namespace

void ObjectContainer::Embed(IUnknown* object) {
  if (!object) return;
  m_objects.emplace_back(object);
  ComPtr<IOleObject> ole;
  if (SUCCEEDED(object->QueryInterface(IOleObject::kIid, ole.ReleaseAndGetVoidAddress())))
    ole->SetClientSite(static_cast<IOleClientSite*>(this));
}

void ObjectContainer::Remove(IUnknown* object) {
  auto it = std::find_if(m_objects.begin(), m_objects.end(), [&](const ComPtr<IUnknown>& p) { return p.Get() == object; });
  if (it == m_objects.end()) return;
  // This extra reference keeps the object alive after the erase, so its site can still be cleared
  // below.
  ComPtr<IUnknown> held = *it;
  m_objects.erase(it);
  ComPtr<IOleObject> ole;
  if (SUCCEEDED(held->QueryInterface(IOleObject::kIid, ole.ReleaseAndGetVoidAddress()))) ole->SetClientSite(nullptr);
}

HRESULT ObjectContainer::EnumObjects(DWORD, IEnumUnknown** objects) {
  if (!objects) return E_POINTER;
  *objects = MakeObject<UnknownEnumerator>(m_objects).Detach();
  return S_OK;
}

HRESULT ObjectContainer::GetContainer(IOleContainer** container) {
  if (!container) return E_POINTER;
  *container = static_cast<IOleContainer*>(this);
  AddRef();
  return S_OK;
}

HRESULT ObjectContainer::SetClientSite(IOleClientSite* site) {
  m_site = site;
  return S_OK;
}

HRESULT ObjectContainer::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  return m_site ? m_site.CopyTo(site) : (*site = nullptr, E_FAIL);
}

}  // namespace vm::com
