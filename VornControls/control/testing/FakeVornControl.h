#pragma once
// A recording stand-in of the controller control, registered in the process's class table under
// the control's class identifier. Every instance records each dispatch call (instance, dispatch
// identifier, kind, arguments); a test sets what a property read answers, which members raise a
// coded dispatch exception, or a handler for members that write through by-reference arguments.
// As the real control, an instance refuses every member with 1127 until a fast link is chosen.
// Instances are connection-point containers of the control's events (_DVornControllerEvents):
// a test fires an event to the sinks advised on one instance or on all of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace veld::testing {

struct RecordedCall {
  int instance = 0;  // 1 for the first instance created
  DISPID id = 0;
  WORD kind = 0;     // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT
  // First to last; a put's value last. A by-reference argument is recorded empty.
  std::vector<vm::com::Variant> args;
  std::vector<VARTYPE> types;  // the type of each argument as passed
};

class FakeVornControl {
 public:
  // args: the call's arguments from the first to the last. Answers 0 or a code to raise.
  using Handler = std::function<WORD(const std::vector<VARIANT*>& args, VARIANT* result)>;

  // Registers the class; the destructor revokes it.
  FakeVornControl();
  ~FakeVornControl();
  FakeVornControl(const FakeVornControl&) = delete;
  FakeVornControl& operator=(const FakeVornControl&) = delete;

  // What a read of the member answers (default: empty).
  void SetValue(DISPID id, const vm::com::Variant& value);
  // The member raises the code (0: it no longer does).
  void SetError(DISPID id, WORD code);
  void SetHandler(DISPID id, Handler handler);
  // Creating an instance fails with the result (S_OK: it no longer does).
  void SetCreateFailure(HRESULT hr);

  // Whether calls are recorded (on by default; a benchmark turns it off).
  void SetRecording(bool on);

  std::vector<RecordedCall> Calls() const;
  std::vector<RecordedCall> CallsTo(DISPID id) const;
  void ClearCalls();

  // Fires the event to the sinks of the instance (0: of every live instance) on the calling
  // thread. Call it on the thread that releases the instances.
  void FireEvent(DISPID id, vm::com::CallArgs args = {}, int instance = 0);
  // Sinks connected to the instance's events now.
  std::size_t SinkCount(int instance) const;

  int InstancesCreated() const;
  int InstancesAlive() const;
  std::thread::id CreatorOf(int instance) const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
  DWORD m_cookie = 0;
};

}  // namespace veld::testing
