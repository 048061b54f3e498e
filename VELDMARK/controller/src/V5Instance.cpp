// The controller-control path's instances: the process-wide connection state, the per-thread
// control instance, connecting, disconnecting and the PCI card probe.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

#include "AbsentMembers.h"
#include "V5Internal.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "VELDMARK/controller/ThreadCleanup.h"
#include "VELDMARK/controller/UnloggedReads.h"
#include "VELDMARK/controller/VornControllerIds.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiPort.h"
#include "common/components/Components.h"
#include "platform/com/ClassTable.h"

namespace veld {

using vm::com::ComPtr;
using vm::com::Variant;

namespace v5_state {
// Written by Connect and Disconnect, read by every thread.
std::atomic<bool> g_connected{false};
std::atomic<std::int32_t> g_controllerType{0};
std::atomic<bool> g_serverRoute{false};
// Counts the connections made: every thread's instance belongs to one of them.
std::atomic<std::uint32_t> g_connection{0};

// Set when the thread's AXInstance has been destroyed at the thread's end, so a cleanup callback
// that runs later does not touch it.
thread_local bool t_axInstanceGone = false;

AXInstance& ThisThreadSlot() {
  thread_local AXInstance instance;
  return instance;
}

// The cleanup callback of a thread that created its own instance.
void ReleaseThreadController() {
  if (AXInstance* ax = ThisThreadAXInstance()) ax->Release();
}
}  // namespace v5_state

AXInstance* ThisThreadAXInstance() {
  if (v5_state::t_axInstanceGone) return nullptr;
  return &v5_state::ThisThreadSlot();
}

AXInstance::~AXInstance() {
  m_controller.Reset();
  v5_state::t_axInstanceGone = true;
}

HRESULT AXInstance::GetController(ComPtr<IDispatch>* out) {
  const std::uint32_t connection = v5_state::g_connection.load(std::memory_order_acquire);
  // A stale instance was registered with its thread when it was made.
  const bool stale = m_controller && m_connection != connection;
  if (stale) m_controller.Reset();
  if (!m_controller) {
    if (!m_oleInitialised) {
      OleInitialize(nullptr);
      m_oleInitialised = true;
    }
    ComPtr<IDispatch> controller;
    HRESULT hr = v5::CreateControl(&controller);
    if (FAILED(hr)) return hr;
    // An instance without a link could only fail every call, so it is not kept; the next call
    // tries again.
    hr = v5::ChooseLink(controller.Get(), v5_state::g_controllerType.load(std::memory_order_acquire));
    if (FAILED(hr)) return hr;
    m_controller = controller;
    m_connection = connection;
    if (!stale) {
      AddThreadCleanupFn(&v5_state::ReleaseThreadController);
      GetControllerHost().RegisterThread();
    }
  }
  *out = m_controller;
  return S_OK;
}

namespace v5 {

HRESULT CreateControl(ComPtr<IDispatch>* out) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_ALL, IID_IUnknown,
                                unknown.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  if (!unknown) return E_POINTER;
  hr = OleRun(unknown.Get());
  if (FAILED(hr)) return hr;
  void* dispatch = nullptr;
  hr = unknown->QueryInterface(_DVornControllerCtrl::kIid, &dispatch);
  if (FAILED(hr)) return hr;
  if (!dispatch) return E_NOINTERFACE;
  out->Attach(static_cast<IDispatch*>(static_cast<_DVornControllerCtrl*>(dispatch)));
  return S_OK;
}

HRESULT ChooseLink(IDispatch* controller, std::int32_t controllerType, std::int32_t card) {
  if (v5_state::g_serverRoute.load(std::memory_order_acquire))
    return vm::com::CallMethod(controller, vorn_dispid::SetTavrixPCI1Link, {I2(0), I2(card)});
  const DISPID link = (controllerType == 3 || controllerType == 4) ? vorn_dispid::SetTavrixPCI2FastLink
                                                                   : vorn_dispid::SetTavrixPCIFastLink;
  return vm::com::CallMethod(controller, link, {I2(0), I2(card)});
}

HRESULT Coerce(Variant& value, VARTYPE vt) {
  if (value.vt == vt) return S_OK;
  return value.ChangeType(vt);
}

}  // namespace v5

V5Session::V5Session(const char* label) {
  if (!v5_state::g_connected.load(std::memory_order_acquire)) {
    m_refused = -1;
    return;
  }
  // A controller that stopped answering is not waited on again (see ControllerReach.h).
  if (const std::int32_t lost = controller_reach::Unreachable(); lost != 0 && !controller_reach::Probe::Active()) {
    m_refused = lost;
    return;
  }
  AXInstance* ax = ThisThreadAXInstance();
  const HRESULT hr = ax ? ax->GetController(&m_controller) : CO_E_NOTINITIALIZED;
  if (FAILED(hr)) {
    m_refused = ReportError(label, hr);
    if (m_refused == 0) m_refused = -1;
  }
}

std::int32_t V5Session::Step(const char* label, HRESULT hr, bool read) {
  if (NamingReadsAhead()) return hr == S_OK ? 0 : -1;
  if (hr == S_OK) {
    controller_reach::NoteResult(0);
    if (!read || !UnloggedReads::Active()) LogPrintf(LOG_VORN_API, "%s", label);
    ReportAnswered(label);
    return 0;
  }
  if (hr == static_cast<HRESULT>(0x80040200u + absent_members::kFunctionNotAvailable)) absent_members::MarkAbsent(label);
  const std::int32_t code = ReportError(label, hr);
  controller_reach::NoteResult(code);
  return code;
}

namespace v5_late {

// The writes that leave the controller as one request would when they are made twice: the
// properties but those that start a motion (a relative move, a homing cycle, following, a
// connection to a master axis) and those a controller program reads as its messages (the comms
// array and the dual-port words: a program that takes a value and clears it would take it again),
// the commands that stop or cancel, and a program's download (made again from its beginning).
bool RepeatablePut(DISPID id) {
  static constexpr DISPID kOnce[] = {vorn_dispid::MoveR, vorn_dispid::Home,     vorn_dispid::Follow, vorn_dispid::Connect,
                                     vorn_dispid::Comms, vorn_dispid::DPRFloat, vorn_dispid::DPRLong};
  return std::find(std::begin(kOnce), std::end(kOnce), id) == std::end(kOnce);
}
bool RepeatableMethod(DISPID id) {
  return id == vorn_dispid::DoAbort || id == vorn_dispid::DoStop || id == vorn_dispid::DoCancel ||
         id == vorn_dispid::DoVornBreak || id == vorn_dispid::DoVornFileDownload;
}

// A late answer asked for again is logged while the controller answers; while it is lost (a
// probe's call), its loss was logged once, and a probe a second would log a line a second.
template <typename... Args>
void LogAskedAgain(const char* format, Args... args) {
  if (controller_reach::Unreachable() == 0) LogPrintf(LOG_VORN_ERR, format, args...);
}

// The call's result; a call answered too late (a loaded computer) is made again when making it
// again changes nothing, kLateAnswerAttempts times in all (each bounded by the link's time-out).
template <typename Call>
HRESULT Answered(const char* label, bool repeatable, Call call) {
  HRESULT hr = call();
  for (int attempt = 1; repeatable && attempt < controller_reach::kLateAnswerAttempts && controller_reach::IsLateAnswer(hr);
       ++attempt) {
    LogAskedAgain("VORN5: %s answered too late (%d of %d): asked again", label, attempt,
                  controller_reach::kLateAnswerAttempts);
    hr = call();
  }
  return hr;
}

}  // namespace v5_late

std::int32_t V5Session::Method(const char* label, DISPID id, vm::com::CallArgs args) {
  if (absent_members::IsAbsent(label)) return absent_members::kFunctionNotAvailable;
  auto call = [&] { return vm::com::CallMethod(m_controller.Get(), id, args); };
  // A program that ran through would run twice: a run answered too late is not asked again.
  if (id == vorn_dispid::DoVornRun) return Step(label, CycleAnswered(label, call, {vorn_dispid::VornExecuting, {}, true}, false));
  return Step(label, v5_late::Answered(label, v5_late::RepeatableMethod(id), call));
}

std::int32_t V5Session::Put(const char* label, DISPID id, vm::com::CallArgs index,
                                         const VARIANT& value) {
  if (absent_members::IsAbsent(label)) return absent_members::kFunctionNotAvailable;
  auto put = [&] { return vm::com::PutProperty(m_controller.Get(), id, value, index); };
  // The controller takes a homing cycle only on an idle axis; a second cycle ends where the first
  // one ends.
  if (id == vorn_dispid::Home) return Step(label, CycleAnswered(label, put, {vorn_dispid::Idle, index, false}, true));
  return Step(label, v5_late::Answered(label, v5_late::RepeatablePut(id), put));
}

template <typename Call>
HRESULT V5Session::CycleAnswered(const char* label, Call start, const CycleFlag& flag, bool again) {
  HRESULT hr = start();
  for (int attempt = 1; attempt < controller_reach::kLateAnswerAttempts && controller_reach::IsLateAnswer(hr); ++attempt) {
    Variant value;
    const HRESULT read = v5_late::Answered(label, true, [&] {
      value.Clear();
      return vm::com::GetProperty(m_controller.Get(), flag.id, &value, flag.index);
    });
    if (read != S_OK || FAILED(v5::Coerce(value, VT_BOOL))) return hr;
    if ((value.boolVal != 0) == flag.runningWhenSet) {
      v5_late::LogAskedAgain("VORN5: %s answered too late: its cycle runs", label);
      return S_OK;
    }
    if (!again) return hr;
    v5_late::LogAskedAgain("VORN5: %s answered too late (%d of %d): no cycle runs, asked again", label, attempt,
                           controller_reach::kLateAnswerAttempts);
    hr = start();
  }
  return hr;
}

std::int32_t V5Session::Get(const char* label, DISPID id, vm::com::CallArgs index, VARTYPE vt,
                                         Variant* value) {
  if (absent_members::IsAbsent(label)) return absent_members::kFunctionNotAvailable;
  Variant result;
  // A read changes nothing: one answered too late is always asked again.
  HRESULT hr = v5_late::Answered(label, true, [&] {
    result.Clear();
    return vm::com::GetProperty(m_controller.Get(), id, &result, index);
  });
  if (hr == S_OK) hr = v5::Coerce(result, vt);
  const std::int32_t code = Step(label, hr, true);
  if (code == 0) *value = std::move(result);
  return code;
}

void CTVXWrapperV5::SetServerRoute(bool on) { v5_state::g_serverRoute.store(on, std::memory_order_release); }

bool CTVXWrapperV5::IsConnected() { return v5_state::g_connected.load(std::memory_order_acquire); }

std::int32_t CTVXWrapperV5::ControllerType() { return v5_state::g_controllerType.load(std::memory_order_acquire); }

namespace v5_detail {
Variant NewAxisArray() {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, ControllerAsyncError::kAxes);
  return array ? Variant::Array(array) : Variant();
}
}  // namespace v5_detail

CTVXWrapperV5::CTVXWrapperV5()
    : m_axisErrors(v5_detail::NewAxisArray()), m_axisWarnings(v5_detail::NewAxisArray()) {}

CTVXWrapperV5::~CTVXWrapperV5() {
  m_axisErrors.Clear();
  m_axisWarnings.Clear();
}

std::int32_t CTVXWrapperV5::Connect(std::int32_t controllerType, std::int32_t /*boardAddress*/) {
  ForgetReportedErrors();
  absent_members::Forget();
  v5_state::g_controllerType.store(controllerType, std::memory_order_release);
  ComPtr<IDispatch> controller;
  HRESULT hr = v5::CreateControl(&controller);
  if (FAILED(hr)) {
    ReportError("Connect", hr);
    // The operator learns which component is missing and how to register it, before the
    // initialisation failure is offered its choices.
    const std::string text = vm::components::ComponentFailureText(vm::components::kControllerControlClass, hr);
    LogPrintf(LOG_ERROR, "%s", text.c_str());
    MessageBoxRequest request;
    request.text = text;
    request.icon = MbIcon::Error;
    GetUiPort().MessageBox(request);
    return hr;
  }
  hr = v5::ChooseLink(controller.Get(), controllerType);
  if (FAILED(hr)) {
    // The controller cannot be reached: a failed initialisation for the caller, never a crash.
    ReportError("Connect", hr);
    return hr;
  }
  AXInstance* ax = ThisThreadAXInstance();
  if (!ax) return CO_E_NOTINITIALIZED;
  // The other threads' instances, linked for an earlier connection, are made again as they call.
  ax->Set(controller.Get(), v5_state::g_connection.fetch_add(1, std::memory_order_acq_rel) + 1);
  controller_reach::Reset();
  m_canBus = controllerType == 4 ? 1 : 2;
  v5_state::g_connected.store(true, std::memory_order_release);
  return 0;
}

void CTVXWrapperV5::Disconnect() {
  v5_state::g_connected.store(false, std::memory_order_release);
  controller_reach::Reset();
  if (AXInstance* ax = ThisThreadAXInstance()) ax->Release();
}

int CTVXWrapperV5::ProbePCICardType(int card) {
  ComPtr<IDispatch> controller;
  const HRESULT hr = v5::CreateControl(&controller);
  if (FAILED(hr)) {
    LogPrintf(LOG_ERROR, "Unable to create VornController object: 0x%lx",
              static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return 0;
  }
  struct Generation {
    std::int32_t controllerType;
    int answer;
    const char* running;
    const char* reset;
  };
  static constexpr Generation kGenerations[] = {
      {0, 1, " --> PCI1 appears to be running", " --> PCI1 reset successfully"},
      {3, 2, " --> VEV2 appears to be running", " --> VEV2 reset successfully"},
  };
  for (const Generation& generation : kGenerations) {
    // A link that cannot be made means this generation does not answer on the card.
    if (FAILED(v5::ChooseLink(controller.Get(), generation.controllerType, card))) continue;
    FLOAT value = 0;
    if (vm::com::CallMethod(controller.Get(), vorn_dispid::GetCommsRead,
                            {v5::I2(0), Variant::ByRef(VT_R4, &value)}) == S_OK) {
      LogPrintf(LOG_DEBUG, "%s", generation.running);
      return generation.answer;
    }
    if (vm::com::CallMethod(controller.Get(), vorn_dispid::DoControllerReset, {}) == S_OK) {
      LogPrintf(LOG_DEBUG, "%s", generation.reset);
      return generation.answer;
    }
  }
  return 0;
}

}  // namespace veld
