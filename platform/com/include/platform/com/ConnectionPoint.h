// Connection points: an object's outgoing (event) interfaces. A client advises its sink on a
// connection point and gets a cookie; the object fires events to every connected sink.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Unknown.h"

#include <mutex>
#include <span>
#include <vector>

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("B196B287-BAB4-101A-B69C-00AA00341D07");
  using InterfaceBase = IUnknown;
  virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cConnections) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

 protected:
  ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");
  using InterfaceBase = IUnknown;
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("B196B285-BAB4-101A-B69C-00AA00341D07");
  using InterfaceBase = IUnknown;
  virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cConnections) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
  using InterfaceBase = IUnknown;
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
inline constexpr IID IID_IEnumConnections = IEnumConnections::kIid;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;

namespace vm::com {

// One connection point, embedded in the object that owns it: its references are the
// owner's. Sinks sit in slots; a removed sink leaves a free slot that the next advise reuses,
// and the cookie of a connection is its slot number plus one.
class ConnectionPoint final : public IConnectionPoint {
 public:
  // owner: the object's IUnknown and container; maxConnections 0 = no limit.
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, REFIID eventIid, std::size_t maxConnections = 0);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  ~ConnectionPoint();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }
  // Advise asks the sink for the event interface (CONNECT_E_CANNOTCONNECT without it).
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  const IID& EventIid() const { return m_iid; }
  std::size_t ConnectionCount() const;

  // Calls the event's dispatch identifier on every connected sink, the arguments from the
  // first to the last. Every sink gets its call whatever the others return; a sink advised
  // during the firing into a slot above the count read at the start, or removed meanwhile,
  // is skipped. The lock is not held during the calls, so a sink may unadvise from inside.
  void Fire(DISPID id, CallArgs args = {});
  // Visits the sinks (as the event interface, IUnknown-compatible) for custom interfaces.
  template <class F>
  void ForEachSink(F&& visit) {
    std::size_t count;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      count = m_sinks.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
      ComPtr<IUnknown> sink;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        if (i < m_sinks.size()) sink = m_sinks[i];
      }
      if (sink) visit(sink.Get());
    }
  }

 private:
  IUnknown* m_owner;
  IConnectionPointContainer* m_container;
  IID m_iid;
  std::size_t m_max;
  mutable std::mutex m_lock;
  std::vector<ComPtr<IUnknown>> m_sinks;  // as the event interface; empty slots are null
};

// IConnectionPointContainer over a fixed list of connection points (members of the object).
// Use as one of ComObject's interfaces and call SetConnectionPoints in the constructor.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  static constexpr IID kIid = IConnectionPointContainer::kIid;
  using InterfaceBase = IUnknown;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

 protected:
  ~ConnectionPointContainerImpl() = default;
  void SetConnectionPoints(std::vector<ConnectionPoint*> points) { m_points = std::move(points); }

 private:
  std::vector<ConnectionPoint*> m_points;
};

// Client side: connects a sink to the object's connection point for eventIid.
HRESULT Advise(IUnknown* source, REFIID eventIid, IUnknown* sink, DWORD* cookie);
HRESULT Unadvise(IUnknown* source, REFIID eventIid, DWORD cookie);

}  // namespace vm::com
