// A second client of the card a run is using, as a support program or a service tool reaches it:
// the controller control on the card's fast link, in its own process. It does what its command
// line says, in order, and prints one line for each step that reads something.
//
//   card_second_client [--through-server] STEP...
//     --through-server     links through the communication server, as a first-generation card,
//                          where a run that takes that road has the card (else the card's fast link)
//     above AXIS VALUE     waits until the axis's position is past VALUE
//     below AXIS VALUE     waits until it is short of VALUE
//     put NAME AXIS VALUE  writes a property of the axis (an integer VALUE as a short, else a float)
//     call NAME AXIS       calls a method with the axis
//     get NAME AXIS        prints "NAME(AXIS) = VALUE"
//     watch MS             reads the positions of axes 0 to 2 for MS milliseconds and prints
//                          "moved X DX Y DY Z DZ": how far each axis went from its first reading;
//                          fails when an axis was not read in the watch's first and last quarters
//     sleep MS
//     after FILE           waits until the file exists (another program's sign that it has ended)
//     trace FILE           reads the positions of axes 0 to 2 until the file exists, printing
//                          "at X Y Z MS T" for each reading of all three, MS the milliseconds the
//                          three reads took and T the milliseconds from the trace's start to the
//                          reading's
//
// A step waits 120 s at most. Exits 0; 1 for a bad command line or a wait that timed out, 2 when
// the control could not be made or linked, a call failed or a watch could not read its axes (with
// the reason on standard error).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VELDMARK/controller/VornControllerIds.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace {

using vm::com::Variant;
using Clock = std::chrono::steady_clock;

constexpr auto kStepLimit = std::chrono::seconds(120);
constexpr auto kPollEvery = std::chrono::milliseconds(20);
constexpr auto kWatchEvery = std::chrono::milliseconds(50);
// Often enough to see a move at the card mill's feeds pass within a few thousandths of an inch of
// each point of its path, seldom enough to leave the controller's processor to it.
constexpr auto kTraceEvery = std::chrono::milliseconds(5);
constexpr int kAxes = 3;

bool Number(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(*value);
}

bool Axis(const std::string& text, short* axis) {
  double value = 0;
  if (!Number(text, &value) || value < 0 || value > 31 || value != std::floor(value)) return false;
  *axis = static_cast<short>(value);
  return true;
}

double AsDouble(const Variant& v) {
  switch (v.vt) {
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_BOOL: return v.boolVal ? 1 : 0;
    default: return NAN;
  }
}

bool g_throughServer = false;

// The control, linked to the card; retried while the run that owns the card is still registering
// it and starting its driver.
vm::com::ComPtr<IDispatch> LinkedControl() {
  const Clock::time_point until = Clock::now() + kStepLimit;
  for (;;) {
    vm::com::ComPtr<IDispatch> control;
    HRESULT hr = CoCreateInstance(veld::CLSID_VornController, nullptr, CLSCTX_ALL, veld::_DVornControllerCtrl::kIid,
                                  control.ReleaseAndGetVoidAddress());
    Variant linked;
    if (SUCCEEDED(hr)) {
      hr = vm::com::CallMethod(control.Get(),
                               g_throughServer ? veld::vorn_dispid::SetTavrixPCI1Link : veld::vorn_dispid::SetTavrixPCI2FastLink,
                               {Variant(SHORT{0}), Variant(SHORT{0})}, &linked);
    }
    // The link answers the controller's code: 0 once the card answers.
    if (SUCCEEDED(hr) && (linked.vt == VT_EMPTY || AsDouble(linked) == 0)) return control;
    if (Clock::now() > until) {
      std::fprintf(stderr, "the card could not be linked (0x%08x, %g)\n", static_cast<unsigned>(hr), AsDouble(linked));
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

class Client {
 public:
  explicit Client(vm::com::ComPtr<IDispatch> control) : control_(std::move(control)) {}

  // The position of the axis, or NaN when the controller did not answer it. The run's start may
  // load the card afresh, which leaves this link to it invalid: a read that fails makes it again.
  double Position(short axis) {
    Variant value;
    if (SUCCEEDED(vm::com::GetProperty(control_.Get(), veld::vorn_dispid::Pos, &value, {Variant(axis)}))) return AsDouble(value);
    if (vm::com::ComPtr<IDispatch> again = LinkedControl()) control_ = std::move(again);
    return NAN;
  }

  int WaitPast(short axis, double value, bool above) {
    const Clock::time_point until = Clock::now() + kStepLimit;
    while (Clock::now() < until) {
      const double at = Position(axis);
      if (!std::isnan(at) && (above ? at > value : at < value)) return 0;
      std::this_thread::sleep_for(kPollEvery);
    }
    std::fprintf(stderr, "axis %d never went %s %g\n", axis, above ? "above" : "below", value);
    return 1;
  }

  int Access(const std::string& name, WORD flags, short axis, const Variant* value) {
    DISPID id = 0;
    if (FAILED(vm::com::GetIDOfName(control_.Get(), name, &id))) {
      std::fprintf(stderr, "the control has no member %s\n", name.c_str());
      return 2;
    }
    Variant result;
    vm::com::CallError error;
    HRESULT hr = E_FAIL;
    if (flags == DISPATCH_PROPERTYPUT) {
      hr = vm::com::PutProperty(control_.Get(), id, *value, {Variant(axis)}, &error);
    } else if (flags == DISPATCH_PROPERTYGET) {
      hr = vm::com::GetProperty(control_.Get(), id, &result, {Variant(axis)}, &error);
    } else {
      hr = vm::com::CallMethod(control_.Get(), id, {Variant(axis)}, &result, &error);
    }
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s(%d) failed (0x%08x): %s\n", name.c_str(), axis, static_cast<unsigned>(hr),
                   error.description.c_str());
      return 2;
    }
    if (flags == DISPATCH_PROPERTYGET) std::printf("%s(%d) = %g\n", name.c_str(), axis, AsDouble(result));
    return 0;
  }

  // Every reading of the three axes until the file exists.
  int Trace(const std::string& file) {
    const Clock::time_point started = Clock::now();
    const Clock::time_point until = started + kStepLimit;
    std::error_code ignored;
    while (!std::filesystem::exists(file, ignored)) {
      if (Clock::now() > until) {
        std::fprintf(stderr, "%s never came\n", file.c_str());
        return 1;
      }
      std::array<double, kAxes> at{};
      bool read = true;
      const Clock::time_point begun = Clock::now();
      for (short axis = 0; axis < kAxes && read; ++axis) {
        at[axis] = Position(axis);
        read = !std::isnan(at[axis]);
      }
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
      const double since = std::chrono::duration<double, std::milli>(begun - started).count();
      if (read) std::printf("at %.5f %.5f %.5f %.1f %.1f\n", at[0], at[1], at[2], took, since);
      std::this_thread::sleep_for(kTraceEvery);
    }
    return 0;
  }

  // How far each axis went; "moved 0" says an axis stood only when it was read from the watch's
  // start to its end, so an axis whose reads failed there fails the watch.
  int Watch(int ms) {
    std::array<double, kAxes> first{NAN, NAN, NAN};
    std::array<double, kAxes> moved{};
    std::array<bool, kAxes> readEarly{};
    std::array<bool, kAxes> readLate{};
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + std::chrono::milliseconds(ms);
    const Clock::duration quarter = std::max<Clock::duration>((until - start) / 4, kWatchEvery);
    do {
      for (short axis = 0; axis < kAxes; ++axis) {
        const double at = Position(axis);
        if (std::isnan(at)) continue;
        const Clock::time_point now = Clock::now();
        if (now - start <= quarter) readEarly[axis] = true;
        if (until - now <= quarter) readLate[axis] = true;
        if (std::isnan(first[axis])) first[axis] = at;
        moved[axis] = std::max(moved[axis], std::fabs(at - first[axis]));
      }
      std::this_thread::sleep_for(kWatchEvery);
    } while (Clock::now() < until);
    int failed = 0;
    for (short axis = 0; axis < kAxes; ++axis) {
      if (readEarly[axis] && readLate[axis]) continue;
      std::fprintf(stderr, "axis %d was not read %s of the %d ms watch\n", axis,
                   readEarly[axis] ? "in the last quarter" : readLate[axis] ? "in the first quarter" : "at all", ms);
      failed = 2;
    }
    std::printf("moved X %.4f Y %.4f Z %.4f\n", moved[0], moved[1], moved[2]);
    return failed;
  }

 private:
  vm::com::ComPtr<IDispatch> control_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: card_second_client [--through-server] STEP...\n"
               "  above AXIS VALUE | below AXIS VALUE | put NAME AXIS VALUE | call NAME AXIS |\n"
               "  get NAME AXIS | watch MS | sleep MS | after FILE | trace FILE\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--through-server") {
    g_throughServer = true;
    args.erase(args.begin());
  }
  if (args.empty()) return Usage();
  vm::com::ComPtr<IDispatch> control = LinkedControl();
  if (!control) return 2;
  Client client(std::move(control));
  std::fflush(stdout);
  for (std::size_t i = 0; i < args.size();) {
    const std::string& step = args[i];
    auto operand = [&](std::size_t n) -> const std::string* { return i + n < args.size() ? &args[i + n] : nullptr; };
    short axis = 0;
    double value = 0;
    int rc = 0;
    if (step == "above" || step == "below") {
      if (!operand(2) || !Axis(*operand(1), &axis) || !Number(*operand(2), &value)) return Usage();
      rc = client.WaitPast(axis, value, step == "above");
      i += 3;
    } else if (step == "put") {
      if (!operand(3) || !Axis(*operand(2), &axis) || !Number(*operand(3), &value)) return Usage();
      const Variant written = value == std::floor(value) && std::fabs(value) < 32768 ? Variant(static_cast<SHORT>(value))
                                                                                    : Variant(static_cast<float>(value));
      rc = client.Access(*operand(1), DISPATCH_PROPERTYPUT, axis, &written);
      i += 4;
    } else if (step == "call" || step == "get") {
      if (!operand(2) || !Axis(*operand(2), &axis)) return Usage();
      rc = client.Access(*operand(1), step == "get" ? DISPATCH_PROPERTYGET : DISPATCH_METHOD, axis, nullptr);
      i += 3;
    } else if (step == "after") {
      if (!operand(1)) return Usage();
      const Clock::time_point until = Clock::now() + kStepLimit;
      std::error_code ignored;
      while (!std::filesystem::exists(*operand(1), ignored) && Clock::now() < until)
        std::this_thread::sleep_for(kPollEvery);
      if (!std::filesystem::exists(*operand(1), ignored)) {
        std::fprintf(stderr, "%s never came\n", operand(1)->c_str());
        rc = 1;
      }
      i += 2;
    } else if (step == "trace") {
      if (!operand(1)) return Usage();
      rc = client.Trace(*operand(1));
      i += 2;
    } else if (step == "watch" || step == "sleep") {
      if (!operand(1) || !Number(*operand(1), &value) || value < 0 || value > 600000) return Usage();
      if (step == "watch") {
        rc = client.Watch(static_cast<int>(value));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(value)));
      }
      i += 2;
    } else {
      return Usage();
    }
    std::fflush(stdout);
    if (rc != 0) return rc;
  }
  return 0;
}
