/*
 * Runs work on the thread that owns an apartment, whichever thread asks for it. Run executes
 * directly when already on the owner; otherwise it queues an AptCall, wakes the owner and blocks
 * until AptComplete has stored a result. The owner serves the queue through Pump or PumpUntil, and
 * a waiting caller pumps its own apartment so that two owners can call each other. Close fails
 * what is still queued and refuses later calls. DispatchProxy puts this behind IDispatch,
 * forwarding its calls through Run. The apartment must be opened on the thread that is to own it.
 */
#include "platform/com/Apartment.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vm::com {

namespace aptdetail {

// One call waiting for the owner.
struct AptCall {
  std::function<HRESULT()> work;
  // Atomic because PumpUntil's predicate reads it without holding this call's lock.
  std::atomic<bool> done{false};
  HRESULT result = S_OK;
  std::mutex lock;  // guards the wait of a caller without an apartment of its own
  std::condition_variable finished;
  std::shared_ptr<Apartment> callerApartment;  // woken on completion when the caller has one
};

}  // namespace aptdetail

using aptdetail::AptCall;

namespace {
// Weak, so the thread's record of its apartment does not keep that apartment alive.
thread_local std::weak_ptr<Apartment> t_currentApartment;
}  // namespace

struct Apartment::Impl {
  // Taken when Impl is constructed, so the thread that calls Open becomes the owner for good.
  std::thread::id owner = std::this_thread::get_id();
  mutable std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::shared_ptr<AptCall>> queue;
  bool closed = false;
  // Remembers a Wake that arrives before the owner sleeps; notify_all alone would be lost if it
  // came between the done() check and the wait.
  bool woken = false;
  std::function<void()> wakeHook;
};

namespace {

// Result and flag are set under the call's lock, so a waiter cannot miss the change between
// testing the flag and going to sleep. A caller that is pumping sleeps on its own apartment's
// condition instead, hence the extra Wake.
void AptComplete(const std::shared_ptr<AptCall>& call, HRESULT hr) {
  {
    std::lock_guard<std::mutex> hold(call->lock);
    call->result = hr;
    call->done.store(true);
  }
  call->finished.notify_all();
  if (call->callerApartment) call->callerApartment->Wake();
}

// Turns an exception into a failure code, so it neither unwinds the owner's pump loop nor leaves
// the caller waiting for a completion.
HRESULT AptExecute(const std::function<HRESULT()>& work) {
  try {
    return work();
  } catch (...) {
    return RPC_E_SERVERFAULT;
  }
}

}  // namespace

Apartment::Apartment(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Apartment::~Apartment() = default;

std::shared_ptr<Apartment> Apartment::Open() {
  std::shared_ptr<Apartment> apartment(new Apartment(std::make_unique<Impl>()));
  t_currentApartment = apartment;
  return apartment;
}

std::shared_ptr<Apartment> Apartment::Current() { return t_currentApartment.lock(); }

bool Apartment::IsOwnerThread() const { return std::this_thread::get_id() == m_impl->owner; }

bool Apartment::IsClosed() const {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  return m_impl->closed;
}

HRESULT Apartment::Run(std::function<HRESULT()> work) {
  // Queueing from the owner would deadlock, since it would wait for a call that only its own
  // pumping can run.
  if (IsOwnerThread()) return IsClosed() ? RPC_E_DISCONNECTED : AptExecute(work);
  auto call = std::make_shared<AptCall>();
  call->work = std::move(work);
  call->callerApartment = Current();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    // Tested under the same lock as the push: either Close has already run and the call is
    // refused, or the call is in the queue for Close to find and fail.
    if (m_impl->closed) return RPC_E_DISCONNECTED;
    m_impl->queue.push_back(call);
    hook = m_impl->wakeHook;
  }
  m_impl->arrived.notify_all();
  // Called on the caller's thread from a copy taken under the lock, so the hook may use this
  // apartment without deadlocking.
  if (hook) hook();

  if (call->callerApartment && !call->callerApartment->IsClosed()) {
    // Serve calls made to our own apartment while we wait, so owners calling each other go on.
    call->callerApartment->PumpUntil([&] { return call->done.load(); });
  }
  std::unique_lock<std::mutex> wait(call->lock);
  // Returns at once if pumping already saw the call finish. It does the real waiting for a thread
  // with no apartment, or when the caller's apartment closes during the wait.
  call->finished.wait(wait, [&] { return call->done.load(); });
  return call->result;
}

std::size_t Apartment::Pump() {
  std::size_t ran = 0;
  for (;;) {
    std::shared_ptr<AptCall> call;
    {
      std::lock_guard<std::mutex> hold(m_impl->lock);
      if (m_impl->queue.empty()) return ran;
      call = std::move(m_impl->queue.front());
      m_impl->queue.pop_front();
    }
    // Runs with the queue unlocked, so the work may itself call Run or pump this apartment again.
    AptComplete(call, AptExecute(call->work));
    ++ran;
  }
}

void Apartment::PumpUntil(const std::function<bool()>& done) {
  for (;;) {
    Pump();
    if (done()) return;
    std::unique_lock<std::mutex> hold(m_impl->lock);
    m_impl->arrived.wait(hold, [&] { return m_impl->closed || m_impl->woken || !m_impl->queue.empty(); });
    m_impl->woken = false;
    // No call can be queued after closing, so this returns even while done() is still false. Run
    // then goes on to wait on the call itself.
    if (m_impl->closed && m_impl->queue.empty()) {
      hold.unlock();
      if (done()) return;
      // Closed: our own callers are failed; keep waiting only for what we are waiting on.
      return;
    }
  }
}

void Apartment::Wake() {
  {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    m_impl->woken = true;
  }
  m_impl->arrived.notify_all();
}

void Apartment::SetWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  m_impl->wakeHook = std::move(hook);
}

void Apartment::Close() {
  std::deque<std::shared_ptr<AptCall>> failed;
  {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    m_impl->closed = true;
    // Taking the whole queue under the lock lets the calls be completed outside it, where
    // AptComplete takes other locks.
    failed.swap(m_impl->queue);
    m_impl->wakeHook = nullptr;
  }
  m_impl->arrived.notify_all();
  for (auto& call : failed) AptComplete(call, RPC_E_DISCONNECTED);
  if (IsOwnerThread() && t_currentApartment.lock().get() == this) t_currentApartment.reset();
}

namespace {

// IDispatch whose calls run on the object's owner thread.
class DispatchProxy final : public ComObject<DispatchProxy, IDispatch> {
 public:
  DispatchProxy(IDispatch* target, std::shared_ptr<Apartment> owner, const IID* extraIid)
      : m_target(target), m_owner(std::move(owner)), m_hasExtra(extraIid != nullptr) {
    if (extraIid) m_extra = *extraIid;
  }
  ~DispatchProxy() override {
    // The last reference goes on the owner thread when it is still there.
    IDispatch* target = m_target.Detach();
    if (!target) return;
    // A closed apartment refuses the call without running it, and the release then happens on the
    // current thread.
    if (FAILED(m_owner->Run([target] {
          target->Release();
          return S_OK;
        })))
      target->Release();
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    // Capturing by reference works here and in the methods below because Run returns only after
    // the work has run or been refused, so the arguments outlive it.
    return m_owner->Run([&] { return m_target->GetTypeInfoCount(count); });
  }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return m_owner->Run([&] { return m_target->GetTypeInfo(index, lcid, info); });
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_owner->Run([&] { return m_target->GetIDsOfNames(riid, names, count, lcid, ids); });
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT* argErr) override {
    return m_owner->Run([&] { return m_target->Invoke(id, riid, lcid, flags, params, result, info, argErr); });
  }

 protected:
  HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
    // The extra IID is answered with the plain IDispatch pointer, so it suits an event interface
    // that is called through Invoke.
    if (!m_hasExtra || !IsEqualIID(riid, m_extra)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }

 private:
  ComPtr<IDispatch> m_target;
  std::shared_ptr<Apartment> m_owner;
  bool m_hasExtra;
  IID m_extra{};
};

}  // namespace

HRESULT MarshalDispatch(IDispatch* object, const std::shared_ptr<Apartment>& owner, IDispatch** proxy,
                        const IID* extraIid) {
  if (!proxy) return E_POINTER;
  *proxy = nullptr;
  if (!object || !owner) return E_INVALIDARG;
  // Only an early answer: if the owner closes later, the proxy's own calls return
  // RPC_E_DISCONNECTED.
  if (owner->IsClosed()) return RPC_E_DISCONNECTED;
  *proxy = MakeObject<DispatchProxy>(object, owner, extraIid).Detach();
  return S_OK;
}

}  // namespace vm::com
