/*
 * Stands in for the controller control in tests. Constructing a FakeVornControl registers a class
 * factory for the control's class ID, so code that creates the control in the usual way gets a
 * FakeControlObject instead. The test scripts answers by dispatch identifier and later reads back
 * the recorded calls, while the objects look the script up at each Invoke. The test's handle, the
 * factory and the objects share one State, guarded by its mutex; handlers and events run with that
 * mutex released.
 */
#include "FakeVornControl.h"

#include <map>
#include <mutex>

#include "VornControls/control/VornControllerIds.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Unknown.h"

namespace veld::testing {

using vm::com::ComObject;
using vm::com::ComPtr;
using vm::com::Variant;

// Held by shared pointer, so an object that the tested code still keeps after the FakeVornControl
// is gone can go on using it.
struct FakeVornControl::State {
  mutable std::mutex mutex;
  std::map<DISPID, Variant> values;
  std::map<DISPID, WORD> errors;
  std::map<DISPID, Handler> handlers;
  HRESULT createFailure = S_OK;
  bool recording = true;
  std::vector<RecordedCall> calls;
  // Grows with each creation and never shrinks. An instance's number is its position here plus
  // one, so numbers start at 1 and are not reused.
  std::vector<std::thread::id> creators;
  int alive = 0;
  // The pointers are not owning: an instance enters itself when constructed and removes itself
  // when destroyed.
  std::map<int, vm::com::ConnectionPoint*> events;  // of the live instances, by number
};

namespace {

class FakeControlObject final
    : public ComObject<FakeControlObject, _DVornControllerCtrl, vm::com::ConnectionPointContainerImpl> {
 public:
  FakeControlObject(std::shared_ptr<FakeVornControl::State> state, int number)
      : m_state(std::move(state)), m_number(number), m_events(GetUnknown(), this, DIID__DVornControllerEvents) {
    SetConnectionPoints({&m_events});
    std::lock_guard lock(m_state->mutex);
    m_state->events[m_number] = &m_events;
  }
  // The entry goes while m_events still exists, since members are destroyed only after this body
  // has run.
  ~FakeControlObject() override {
    std::lock_guard lock(m_state->mutex);
    --m_state->alive;
    m_state->events.erase(m_number);
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    std::vector<VARIANT*> args;
    RecordedCall call;
    call.instance = m_number;
    call.id = id;
    call.kind = flags;
    // IDispatch passes arguments last first. For a call f(a, b), rgvarg holds b, a; counting i
    // down from 2 puts a and then b into args, so handlers and records see them in the written
    // order.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
      VARIANT* arg = &params->rgvarg[i - 1];
      args.push_back(arg);
      call.types.push_back(arg->vt);
      // A by-reference argument is recorded by type only, with an empty value to keep types and
      // args in step. The handler still gets the real VARIANT and can write through it.
      if (arg->vt & VT_BYREF) {
        call.args.emplace_back();
      } else {
        call.args.emplace_back(*arg);
      }
    }
    WORD code = 0;
    FakeVornControl::Handler handler;
    Variant value;
    {
      std::lock_guard lock(m_state->mutex);
      // Recorded before the outcome is decided, so calls that fail are listed too.
      if (m_state->recording) m_state->calls.push_back(call);
      const bool isLink = id == vm::vorn::kDispidSetTavrixPCIFastLink || id == vm::vorn::kDispidSetTavrixPCI2FastLink;
      // A scripted error comes first, even for a link call, which then leaves the instance
      // unlinked. Otherwise an instance answers 1127 to everything until one of the two link
      // members has been called on it; the link is kept per instance, not in the shared state.
      if (auto it = m_state->errors.find(id); it != m_state->errors.end()) {
        code = it->second;
      } else if (!isLink && !m_linked) {
        code = 1127;
      } else if (isLink) {
        m_linked = true;
      }
      // The handler and value are copied out, so they can be used after the lock is released even
      // if the test replaces them meanwhile.
      if (auto it = m_state->handlers.find(id); it != m_state->handlers.end()) handler = it->second;
      if (auto it = m_state->values.find(id); it != m_state->values.end()) value = it->second;
    }
    // Called without the lock, because the mutex is not recursive and a handler may well call back
    // into the fake. An earlier error code keeps the handler from running.
    if (code == 0 && handler) code = handler(args, result);
    if (code != 0) {
      if (info) {
        *info = EXCEPINFO{};
        info->wCode = code;
      }
      return DISP_E_EXCEPTION;
    }
    // With a handler present, filling the result is the handler's job and the scripted value is
    // ignored. A property with neither reads as an empty VARIANT.
    if (result && (flags & DISPATCH_PROPERTYGET) && !handler) VariantCopy(result, &value);
    return S_OK;
  }

 private:
  std::shared_ptr<FakeVornControl::State> m_state;
  int m_number;
  bool m_linked = false;
  vm::com::ConnectionPoint m_events;
};

class FakeControlFactory final : public ComObject<FakeControlFactory, IClassFactory> {
 public:
  explicit FakeControlFactory(std::shared_ptr<FakeVornControl::State> state) : m_state(std::move(state)) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    int number = 0;
    {
      std::lock_guard lock(m_state->mutex);
      // A scripted failure returns before anything is counted, so it uses up no instance number.
      if (FAILED(m_state->createFailure)) return m_state->createFailure;
      m_state->creators.push_back(std::this_thread::get_id());
      number = static_cast<int>(m_state->creators.size());
      ++m_state->alive;
    }
    // The constructor takes the state's mutex itself, so the object must be made after the block
    // above has released it. If the interface asked for is refused, the local reference destroys
    // the object and alive drops again, but its number stays used.
    ComPtr<FakeControlObject> object = vm::com::MakeObject<FakeControlObject>(m_state, number);
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<FakeVornControl::State> m_state;
};

}  // namespace

FakeVornControl::FakeVornControl() : m_state(std::make_shared<State>()) {
  ComPtr<FakeControlFactory> factory = vm::com::MakeObject<FakeControlFactory>(m_state);
  CoRegisterClassObject(CLSID_VornController, factory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &m_cookie);
}

// Revoking only stops new creations; instances already handed out live until their users release
// them.
FakeVornControl::~FakeVornControl() { CoRevokeClassObject(m_cookie); }

void FakeVornControl::SetValue(DISPID id, const Variant& value) {
  std::lock_guard lock(m_state->mutex);
  m_state->values[id] = value;
}

void FakeVornControl::SetError(DISPID id, WORD code) {
  std::lock_guard lock(m_state->mutex);
  // Code 0 removes the scripted error rather than forcing success: an unlinked instance still
  // answers 1127.
  if (code == 0) {
    m_state->errors.erase(id);
  } else {
    m_state->errors[id] = code;
  }
}

void FakeVornControl::SetHandler(DISPID id, Handler handler) {
  std::lock_guard lock(m_state->mutex);
  m_state->handlers[id] = std::move(handler);
}

void FakeVornControl::SetRecording(bool on) {
  std::lock_guard lock(m_state->mutex);
  m_state->recording = on;
}

void FakeVornControl::SetCreateFailure(HRESULT hr) {
  std::lock_guard lock(m_state->mutex);
  m_state->createFailure = hr;
}

std::vector<RecordedCall> FakeVornControl::Calls() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->calls;
}

std::vector<RecordedCall> FakeVornControl::CallsTo(DISPID id) const {
  std::lock_guard lock(m_state->mutex);
  std::vector<RecordedCall> out;
  for (const RecordedCall& call : m_state->calls) {
    if (call.id == id) out.push_back(call);
  }
  return out;
}

void FakeVornControl::ClearCalls() {
  std::lock_guard lock(m_state->mutex);
  m_state->calls.clear();
}

// Instance 0 means all live instances; with instances 1 and 3 alive, 0 fires on both, 3 on the
// last only, and 2 on none.
void FakeVornControl::FireEvent(DISPID id, vm::com::CallArgs args, int instance) {
  std::vector<vm::com::ConnectionPoint*> points;
  {
    std::lock_guard lock(m_state->mutex);
    for (const auto& [number, point] : m_state->events) {
      if (instance == 0 || number == instance) points.push_back(point);
    }
  }
  // Fired after the lock is released, since a sink may call the control back and Invoke takes the
  // same mutex.
  for (vm::com::ConnectionPoint* point : points) point->Fire(id, args);
}

// Unlike FireEvent, 0 does not stand for all instances here: no instance has that number, so the
// answer is 0, as it is for one already destroyed.
std::size_t FakeVornControl::SinkCount(int instance) const {
  std::lock_guard lock(m_state->mutex);
  auto it = m_state->events.find(instance);
  return it == m_state->events.end() ? 0 : it->second->ConnectionCount();
}

int FakeVornControl::InstancesCreated() const {
  std::lock_guard lock(m_state->mutex);
  return static_cast<int>(m_state->creators.size());
}

int FakeVornControl::InstancesAlive() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->alive;
}

// Also answers for instances that have since been destroyed. A number outside 1 to the count
// created gives a default thread id, which matches no running thread.
std::thread::id FakeVornControl::CreatorOf(int instance) const {
  std::lock_guard lock(m_state->mutex);
  if (instance < 1 || instance > static_cast<int>(m_state->creators.size())) return {};
  return m_state->creators[instance - 1];
}

}  // namespace veld::testing
