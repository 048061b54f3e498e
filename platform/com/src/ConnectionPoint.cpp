/*
 * Connects event sources to their sinks and delivers events to them. Advise stores a sink in a
 * slot and returns a cookie made from the slot's index, Unadvise empties that slot, and Fire calls
 * Invoke on the connected sinks. Each ConnectionPoint guards its slots with its own lock, and
 * calls into sinks or their final release are kept outside it where the code takes the lock
 * itself. The container finds a point by event IID, and the free Advise and Unadvise do the whole
 * walk from a source object.
 */
#include "platform/com/ConnectionPoint.h"

#include <algorithm>
#include <limits>

namespace vm::com {

namespace {

// A snapshot enumerator over interface references or connection records.
template <class Interface, class Item>
class CpSnapshotEnum final : public ComObject<CpSnapshotEnum<Interface, Item>, Interface> {
 public:
  explicit CpSnapshotEnum(std::vector<Item> items, std::size_t position = 0) : m_items(std::move(items)), m_pos(position) {
    // The enumerator holds its own reference on each item, balanced in the destructor, so the
    // items stay alive while it exists.
    for (auto& item : m_items) Ref(item)->AddRef();
  }
  ~CpSnapshotEnum() override {
    for (auto& item : m_items) Ref(item)->Release();
  }
  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    // As COM requires, the fetched count may be left out only when at most one item is asked for.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_pos < m_items.size()) {
      out[n] = m_items[m_pos++];
      // This reference belongs to the caller, who must release each item received.
      Ref(out[n])->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // With three items, Next(2) returns two and S_OK; a second Next(2) returns the last one and
    // S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    m_pos = std::min(m_items.size(), m_pos + count);
    return m_pos < m_items.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_pos = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** out) override {
    if (!out) return E_POINTER;
    *out = MakeObject<CpSnapshotEnum>(m_items, m_pos).Detach();
    return S_OK;
  }

 private:
  // These overloads let one template count references on both a connection record and a bare
  // interface pointer.
  static IUnknown* Ref(const CONNECTDATA& d) { return d.pUnk; }
  static IUnknown* Ref(IConnectionPoint* p) { return p; }
  std::vector<Item> m_items;
  std::size_t m_pos;
};

}  // namespace

ConnectionPoint::ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, REFIID eventIid,
                                 std::size_t maxConnections)
    : m_owner(owner), m_container(container), m_iid(eventIid), m_max(maxConnections) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IConnectionPoint) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = m_iid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = m_container;
  if (m_container) m_container->AddRef();
  return m_container ? S_OK : E_FAIL;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ComPtr<IUnknown> asEvent;
  // Queried before the lock is taken, because this runs the sink's code. What is stored is the
  // pointer for the event interface, not the one passed in.
  if (FAILED(sink->QueryInterface(m_iid, asEvent.ReleaseAndGetVoidAddress())) || !asEvent) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> hold(m_lock);
  // Emptied slots are used again first, so cookies are reused: with cookies 1, 2 and 3 in use,
  // Unadvise(2) makes the next Advise return 2.
  auto freeSlot = std::find(m_sinks.begin(), m_sinks.end(), nullptr);
  std::size_t slot;
  if (freeSlot != m_sinks.end()) {
    slot = static_cast<std::size_t>(freeSlot - m_sinks.begin());
  } else {
    // Reached only when no slot is free, so the number of slots equals the number of live
    // connections. An m_max of 0 sets no limit of its own, and the second test keeps slot + 1
    // within a DWORD.
    if ((m_max != 0 && m_sinks.size() >= m_max) || m_sinks.size() >= std::numeric_limits<DWORD>::max() - 1)
      return CONNECT_E_ADVISELIMIT;
    m_sinks.emplace_back();
    slot = m_sinks.size() - 1;
  }
  m_sinks[slot] = std::move(asEvent);
  *cookie = static_cast<DWORD>(slot + 1);
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  ComPtr<IUnknown> removed;  // released after the lock is dropped
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (cookie == 0 || cookie > m_sinks.size() || !m_sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
    removed = std::move(m_sinks[cookie - 1]);
    // The slot is emptied, not erased: erasing would shift the later sinks and make their cookies
    // point at the wrong ones.
    m_sinks[cookie - 1] = nullptr;
  }
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<CONNECTDATA> items;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::size_t i = 0; i < m_sinks.size(); ++i)
      if (m_sinks[i]) items.push_back(CONNECTDATA{m_sinks[i].Get(), static_cast<DWORD>(i + 1)});
  }
  *ppEnum = MakeObject<CpSnapshotEnum<IEnumConnections, CONNECTDATA>>(std::move(items)).Detach();
  return S_OK;
}

std::size_t ConnectionPoint::ConnectionCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // Emptied slots stay in the vector, so its size would count too many.
  return static_cast<std::size_t>(std::count_if(m_sinks.begin(), m_sinks.end(), [](const auto& p) { return p != nullptr; }));
}

void ConnectionPoint::Fire(DISPID id, CallArgs args) {
  std::vector<VARIANT> reversed;
  // DISPPARAMS holds arguments last to first, so the arguments 1, 2, 3 are passed as 3, 2, 1.
  for (std::size_t i = args.Size(); i > 0; --i) reversed.push_back(args[i - 1]);
  ForEachSink([&](IUnknown* sink) {
    ComPtr<IDispatch> dispatch;
    // Leaves only this callback: a sink without IDispatch is passed over and does not end the
    // event.
    if (FAILED(sink->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress())) || !dispatch) return;
    // Each sink gets its own copy of the arguments, so one sink cannot change what the next sees.
    std::vector<Variant> copies(reversed.begin(), reversed.end());
    std::vector<VARIANT> raw(copies.begin(), copies.end());
    DISPPARAMS params{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    Variant result;
    EXCEPINFO info{};
    UINT argErr = 0;
    // The result code is dropped, so a sink that returns a failure does not keep the others from
    // being called.
    dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &info, &argErr);
    // A sink that raises an exception may leave strings in info, which the caller of Invoke has to
    // free.
    ClearExcepInfo(&info);
  });
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<IConnectionPoint*> items(m_points.begin(), m_points.end());
  *ppEnum = MakeObject<CpSnapshotEnum<IEnumConnectionPoints, IConnectionPoint*>>(std::move(items)).Detach();
  return S_OK;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  for (ConnectionPoint* point : m_points) {
    if (IsEqualIID(point->EventIid(), riid)) {
      // The reference is for the caller, as with any interface pointer returned through an out
      // parameter.
      point->AddRef();
      *ppCP = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT Advise(IUnknown* source, REFIID eventIid, IUnknown* sink, DWORD* cookie) {
  if (!source || !sink || !cookie) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(eventIid, point.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return point->Advise(sink, cookie);
}

// The cookie has meaning only for the point that issued it, so source and eventIid must be the
// ones given to Advise.
HRESULT Unadvise(IUnknown* source, REFIID eventIid, DWORD cookie) {
  if (!source) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(eventIid, point.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return point->Unadvise(cookie);
}

}  // namespace vm::com
