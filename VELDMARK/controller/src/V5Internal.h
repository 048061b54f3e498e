#pragma once
// Internals shared by the source files of CTVXWrapperV5.

#include <cstdint>

#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace veld {

// The calling thread's control instance. One per thread, created on the thread's first access;
// the instance itself is created and linked on the thread's first controller call.
class AXInstance {
 public:
  AXInstance() = default;
  AXInstance(const AXInstance&) = delete;
  AXInstance& operator=(const AXInstance&) = delete;
  ~AXInstance();

  // The thread's instance with one added reference, created and linked on first use.
  HRESULT GetController(vm::com::ComPtr<IDispatch>* out);
  // Puts an instance in (the connecting thread's), releasing the one that was there.
  void Set(IDispatch* controller, std::uint32_t connection) {
    m_controller = controller;
    m_connection = connection;
  }
  void Release() { m_controller.Reset(); }
  bool Holds() const { return static_cast<bool>(m_controller); }

 private:
  vm::com::ComPtr<IDispatch> m_controller;
  // The connection the instance's link was made for: an instance of an earlier one (whose link may
  // lead to a driver that is gone) is replaced on its thread's next call.
  std::uint32_t m_connection = 0;
  bool m_oleInitialised = false;
};

// The calling thread's AXInstance; null once the thread's own data has been destroyed.
AXInstance* ThisThreadAXInstance();

namespace v5 {

// The controller's system state word: 1 while its axis processing is stopped; a write of 3 starts
// it again, of 7 starts it with bit 2 set as well.
inline constexpr std::int32_t kSystemStopped = 1;
inline constexpr std::int32_t kSystemStart = 3;
inline constexpr std::int32_t kSystemStartAll = 7;
inline constexpr std::int32_t kSystemStartBits = 0x4;
// Axis types of `setCONFIG` that take channels: a servo axis, a stepper axis.
inline constexpr std::int32_t kServoAxis = 1;
inline constexpr std::int32_t kStepperAxis = 2;

// Creates a control instance (no link chosen yet).
HRESULT CreateControl(vm::com::ComPtr<IDispatch>* out);
// Chooses the fast PCI link: the second-generation card for controller types 3 and 4, the first
// otherwise; node 0.
HRESULT ChooseLink(IDispatch* controller, std::int32_t controllerType, std::int32_t card = 0);

// Arguments as the control takes them.
inline vm::com::Variant I2(std::int32_t value) {
  return vm::com::Variant(static_cast<SHORT>(static_cast<std::uint16_t>(value)));
}
inline vm::com::Variant I4(std::int32_t value) { return vm::com::Variant(static_cast<LONG>(value)); }
inline vm::com::Variant R4(double value) { return vm::com::Variant(static_cast<FLOAT>(value)); }
inline vm::com::Variant Bool(bool value) { return vm::com::Variant(value); }
// A boolean passed on as the caller gave it (low 16 bits).
inline vm::com::Variant BoolRaw(std::int32_t value) {
  vm::com::Variant v;
  v.vt = VT_BOOL;
  v.boolVal = static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(value));
  return v;
}
inline vm::com::Variant Text(const char* text) { return vm::com::Variant(text ? text : ""); }

// A refusal of this layer itself, in the form the control raises it.
inline HRESULT Refusal(int code) { return static_cast<HRESULT>(0x80040200u + static_cast<std::uint32_t>(code)); }

// Converts a result in place to the type the member declares.
HRESULT Coerce(vm::com::Variant& value, VARTYPE vt);

}  // namespace v5

// True on a thread in the first run of ReadTogether: its reads are only named, and their results
// are neither logged nor reported.
bool NamingReadsAhead();

// One operation's use of the calling thread's instance: checks the connection, takes the
// instance (reporting a failure to get it) and logs each dispatch call's outcome.
class V5Session {
 public:
  explicit V5Session(const char* label);
  // Nonzero when the operation must answer at once: -1 not connected, or the reported failure
  // to get the thread's instance.
  std::int32_t Refused() const { return m_refused; }
  IDispatch* Controller() const { return m_controller.Get(); }

  // The result of one dispatch call: the label logged in category 3 on success (a read not while
  // the thread's reads are unlogged), else the reported error code.
  static std::int32_t Step(const char* label, HRESULT hr, bool read = false);

  std::int32_t Method(const char* label, DISPID id, vm::com::CallArgs args);
  std::int32_t Put(const char* label, DISPID id, vm::com::CallArgs index, const VARIANT& value);
  // A property read converted to vt; value is left alone on failure.
  std::int32_t Get(const char* label, DISPID id, vm::com::CallArgs index, VARTYPE vt, vm::com::Variant* value);

 private:
  // The controller's flag that a cycle runs: its property and index, and which value means it runs.
  struct CycleFlag {
    DISPID id;
    vm::com::CallArgs index;
    bool runningWhenSet;
  };
  // The result of a command that starts a cycle. One answered too late is settled by the flag: a
  // cycle that runs took it; none running, it was not taken or its cycle has ended, and the
  // command is made again when `again` (kLateAnswerAttempts times in all), else it fails.
  template <typename Call>
  HRESULT CycleAnswered(const char* label, Call start, const CycleFlag& flag, bool again);

  vm::com::ComPtr<IDispatch> m_controller;
  std::int32_t m_refused = 0;
};

}  // namespace veld
