/*
 * Lets tests run controller code without a card and check afterwards what it asked for. An
 * override turns its arguments into text and hands them to Record, which notes the call, looks up
 * its scripted result and may hold the caller; where there is a value to give back, Output then
 * takes it from the scripted queue. Nothing is simulated: what a setter was given does not come
 * back from the matching getter. Scripts, calls and errors share one mutex, and holding uses a
 * second, so a test thread can look at the calls or change the script while another thread is
 * held.
 */
#pragma once
// A recording stand-in of the controller interface: every call is kept as "Name(arg,arg)" (output
// arguments left out), answers the result set for its name (0 by default) and writes the output
// value set for its name (a queue of values is taken one per call, the last one repeating). A call
// may be held, as a controller that answers slowly holds its caller.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VELDMARK/controller/ITVXWrapper.h"

namespace veld::testing {

// Results and outputs are independent: a call scripted to fail still writes its output, so a test
// can give both. Where the interface returns its answer as the result, SetResult scripts the
// answer.
class RecordingTVXWrapper : public ITVXWrapper {
 public:
  // Returns a copy taken under the lock, so the caller may walk through it while other threads go
  // on recording.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // The calls whose name is one of names, in order.
  std::vector<std::string> CallsOf(std::initializer_list<const char*> names) const;
  // Forgets the recorded calls only. Errors, scripted results, outputs and a pending hold stay.
  void ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
  }
  // The result of every call of the member, or with "name(arguments)" of the calls with those
  // arguments (taking precedence).
  void SetResult(const std::string& name, std::int32_t rc) {
    // With SetResult("STOP", 5) and SetResult("STOP(2)", 0), STOP(1) answers 5 and STOP(2) answers
    // 0. The text in brackets must match the recorded form exactly.
    std::lock_guard lock(m_mutex);
    m_results[name] = rc;
  }
  // The values the member answers, one a call (the last one again once they run out); a move
  // buffer's reads (identifier, last retired, status) also with "name(axis)" for those of the
  // axis's buffer (taking precedence).
  void SetOutput(const std::string& name, std::deque<double> values) {
    // Replaces what was left of an earlier queue. {1, 2} answers 1, 2, 2 and so on; an empty queue
    // answers 0.
    std::lock_guard lock(m_mutex);
    m_outputs[name] = std::move(values);
  }
  // The next call of the member, once recorded, waits until ReleaseHeldCall; WaitUntilHeld waits
  // until it has come.
  void HoldNextCall(const std::string& name) {
    // Set this before the code under test makes the call. Both flags are cleared so that the
    // arrival or release of an earlier hold does not count for this one.
    std::lock_guard lock(m_holdMutex);
    m_holdName = name;
    m_holding = false;
    m_released = false;
  }
  void WaitUntilHeld() {
    // Has no time limit. It also returns when the call was already held before the wait began, as
    // m_holding stays set.
    std::unique_lock lock(m_holdMutex);
    m_holdCv.wait(lock, [this] { return m_holding; });
  }
  // Waits until the call ("Name(args)") has been made `times` times; false when it has not after
  // `guardMs` of real time (a guard against a test that would hang, not a measurement).
  bool WaitUntilCalled(const std::string& call, int times, int guardMs = 60000) {
    // Takes m_holdMutex and then m_mutex inside the condition. Record gives m_mutex back before it
    // takes m_holdMutex, so the two orders cannot deadlock; keep it so. A call recorded just after
    // the condition was tested is not missed, since Record must get m_holdMutex before it
    // notifies.
    std::unique_lock lock(m_holdMutex);
    return m_holdCv.wait_for(lock, std::chrono::milliseconds(guardMs), [&] {
      std::lock_guard calls(m_mutex);
      return std::count(m_calls.begin(), m_calls.end(), call) >= times;
    });
  }
  void ReleaseHeldCall() {
    std::lock_guard lock(m_holdMutex);
    m_released = true;
    // The condition variable is shared by held calls and by waiting tests, so all are woken and
    // each tests its own condition.
    m_holdCv.notify_all();
  }
  // Results of OnError, i.e. the failures reported to the error hook.
  std::vector<std::int32_t> Errors() const {
    // These codes are kept apart from Calls(), where OnError does not appear.
    std::lock_guard lock(m_mutex);
    return m_errors;
  }

  // Reads made as one are recorded as "ReadTogether()" before them. With SetReadsRunTwice they
  // run twice, as on a path that sends them ahead: in the first run every read answers `code`
  // with `value`, and is neither recorded nor given an output; the second run is as usual.
  void SetReadsRunTwice(std::int32_t code, double value) {
    // Stays in force for every later ReadTogether of this object, as nothing sets m_twice back.
    std::lock_guard lock(m_mutex);
    m_twice = true;
    m_namingCode = code;
    m_namingValue = value;
  }
  void ReadTogether(const std::function<void()>& reads) override {
    // Recorded before m_naming is set; in the first run Record would leave it out.
    Record("ReadTogether", "");
    bool twice = false;
    {
      // The lock covers just the flags. The reads call Record and Output, which take the same
      // mutex, so holding it across them would deadlock.
      std::lock_guard lock(m_mutex);
      twice = m_twice;
      m_naming = twice;
    }
    if (twice) {
      reads();
      std::lock_guard lock(m_mutex);
      // Must be cleared before the second run, or the real reads would go unrecorded and take no
      // values from the queues.
      m_naming = false;
    }
    reads();
  }

  // "%g" gives six significant digits without trailing zeros: 2.0 becomes "2", 0.00025 stays
  // "0.00025" and 1234567 becomes "1.23457e+06". Expected call texts must be written in this form.
  static std::string Num(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  static std::string Str(const std::string& s) { return s; }
  // Values are separated by blanks, so that a comma in a call text separates arguments only: {0,
  // 1, 2} gives "[0 1 2]". A null array gives "[]" whatever the count.
  template <typename T>
  static std::string List(std::int32_t count, const T* values) {
    std::string text = "[";
    for (std::int32_t i = 0; values && i < count; ++i) {
      if (i > 0) text += ' ';
      text += Num(static_cast<double>(values[i]));
    }
    return text + "]";
  }
  // Its own overload, since making a std::string from a null pointer is undefined; null is
  // recorded as "(null)". String literals come here as well.
  static std::string Str(const char* s) { return s ? s : "(null)"; }

  // The usual form of an override without outputs: Connect(3, 0) is recorded as "Connect(3,0)" and
  // answers the result set for it, or 0.
  std::int32_t Connect(std::int32_t controllerType, std::int32_t boardAddress) override {
    const std::int32_t rc = Record("Connect", Num(controllerType) + "," + Num(boardAddress));
    return rc;
  }

  void Disconnect() override {
    Record("Disconnect", "");
  }

  std::int32_t OnError(std::int32_t code) override {
    // The text made here is turned back into a number by Record, which puts it on the error list.
    // The result can be scripted like that of other calls.
    const std::int32_t rc = Record("OnError", Num(code));
    return rc;
  }

  // The usual form with an output. Output is asked after Record has returned, so a held call picks
  // up a value that was set while it was held. With a null pointer the queue is not touched and
  // keeps its next value.
  std::int32_t getAAABuild(std::int32_t* build) override {
    const std::int32_t rc = Record("getAAABuild", "");
    if (build) *build = static_cast<std::int32_t>(Output("getAAABuild"));
    return rc;
  }

  // The file is not opened; the name alone is recorded, so a test need not provide one.
  std::int32_t updateFirmware(const char* firmwareFile) override {
    const std::int32_t rc = Record("updateFirmware", Str(firmwareFile));
    return rc;
  }

  // The build number is the return value itself, so it is scripted with SetResult, and is 0
  // otherwise.
  std::int32_t GetExpectedBuild() override {
    const std::int32_t rc = Record("GetExpectedBuild", "");
    return rc;
  }

  // The answer is the result here too, and can be scripted per build and version: the key for 12
  // and "A" is "IsFirmwareCompatible(12,A)". Unscripted it answers 0.
  std::int32_t IsFirmwareCompatible(std::int32_t build, const std::string& version) override {
    const std::int32_t rc = Record("IsFirmwareCompatible", Num(build) + "," + Str(version));
    return rc;
  }

  std::int32_t VORNBreak() override {
    const std::int32_t rc = Record("VORNBreak", "");
    return rc;
  }

  std::int32_t GetVORNExecuting(std::int32_t* executing) override {
    const std::int32_t rc = Record("GetVORNExecuting", "");
    if (executing) *executing = static_cast<std::int32_t>(Output("GetVORNExecuting"));
    return rc;
  }

  std::int32_t downloadVORNFile(const char* programFile) override {
    const std::int32_t rc = Record("downloadVORNFile", Str(programFile));
    return rc;
  }

  std::int32_t VORNRun(std::int32_t timeout) override {
    const std::int32_t rc = Record("VORNRun", Num(timeout));
    return rc;
  }

  std::int32_t getNumberOf(std::int32_t item, std::int32_t* count) override {
    const std::int32_t rc = Record("getNumberOf", Num(item));
    // The count comes from one queue for all items, since the item is not passed to Output. Code
    // that asks for several items needs the values queued in the order of its calls.
    if (count) *count = static_cast<std::int32_t>(Output("getNumberOf"));
    return rc;
  }

  std::int32_t ABORT() override {
    const std::int32_t rc = Record("ABORT", "");
    return rc;
  }

  std::int32_t STOP(std::int32_t axis) override {
    const std::int32_t rc = Record("STOP", Num(axis));
    return rc;
  }

  std::int32_t CANCEL(std::int32_t axis) override {
    const std::int32_t rc = Record("CANCEL", Num(axis));
    return rc;
  }

  std::int32_t COMMSWrite(std::int32_t index, double value) override {
    const std::int32_t rc = Record("COMMSWrite", Num(index) + "," + Num(value));
    return rc;
  }

  std::int32_t COMMSRead(std::int32_t index, double* value) override {
    const std::int32_t rc = Record("COMMSRead", Num(index));
    // One queue serves all indexes, and values given to COMMSWrite do not show up here. A test
    // that needs memory behind the indexes has to override both.
    if (value) *value = static_cast<double>(Output("COMMSRead"));
    return rc;
  }

  std::int32_t getFloat(std::int32_t address, float* value) override {
    const std::int32_t rc = Record("getFloat", Num(address));
    if (value) *value = static_cast<float>(Output("getFloat"));
    return rc;
  }

  std::int32_t putFloat(std::int32_t address, float value) override {
    // The float is widened before it is formatted, but six digits hide the rounding: 0.1f is
    // recorded as "0.1".
    const std::int32_t rc = Record("putFloat", Num(address) + "," + Num(value));
    return rc;
  }

  std::int32_t GetDPRLong(std::int32_t address, std::int32_t* value) override {
    const std::int32_t rc = Record("GetDPRLong", Num(address));
    // A double holds every 32-bit integer exactly, so bit masks pass unchanged. The value must lie
    // in the signed range: a mask with bit 31 set is given as a negative number, -2147483648 for
    // that bit alone.
    if (value) *value = static_cast<std::int32_t>(Output("GetDPRLong"));
    return rc;
  }

  std::int32_t GetDPRWord(std::int32_t address, std::uint16_t* value) override {
    const std::int32_t rc = Record("GetDPRWord", Num(address));
    // The value must be between 0 and 65535 to fit the word; fractions are cut off.
    if (value) *value = static_cast<std::uint16_t>(Output("GetDPRWord"));
    return rc;
  }

  std::int32_t GetIdle(std::int32_t axis, std::int32_t* idle) override {
    const std::int32_t rc = Record("GetIdle", Num(axis));
    // A wait for idle can be scripted as {0, 0, 1}: two polls answer 0, and the third and later
    // ones 1.
    if (idle) *idle = static_cast<std::int32_t>(Output("GetIdle"));
    return rc;
  }

  std::int32_t GetVel(std::int32_t axis, double* velocity) override {
    const std::int32_t rc = Record("GetVel", Num(axis));
    if (velocity) *velocity = static_cast<double>(Output("GetVel"));
    return rc;
  }

  std::int32_t PutSuspend(std::int32_t axis, std::int32_t state) override {
    const std::int32_t rc = Record("PutSuspend", Num(axis) + "," + Num(state));
    return rc;
  }

  std::int32_t PutPos(std::int32_t axis, double position) override {
    // Recorded only; GetPos goes on answering from its own queue.
    const std::int32_t rc = Record("PutPos", Num(axis) + "," + Num(position));
    return rc;
  }

  std::int32_t GetPos(std::int32_t axis, double* position) override {
    const std::int32_t rc = Record("GetPos", Num(axis));
    if (position) *position = static_cast<double>(Output("GetPos"));
    return rc;
  }

  std::int32_t PutBacklashMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("PutBacklashMode", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t PutBacklash(std::int32_t axis, double amount) override {
    const std::int32_t rc = Record("PutBacklash", Num(axis) + "," + Num(amount));
    return rc;
  }

  std::int32_t setBacklashInterval(std::int32_t axis, std::int32_t interval) override {
    const std::int32_t rc = Record("setBacklashInterval", Num(axis) + "," + Num(interval));
    return rc;
  }

  std::int32_t GetMoveBufferID(std::int32_t axis, std::int32_t* id) override {
    const std::int32_t rc = Record("GetMoveBufferID", Num(axis));
    // The axis goes to Output as well, so a queue set for "GetMoveBufferID(1)" serves axis 1
    // alone, and the other axes share the queue under the plain name.
    if (id) *id = static_cast<std::int32_t>(Output("GetMoveBufferID", Num(axis)));
    return rc;
  }

  std::int32_t PutMoveBufferID(std::int32_t axis, std::int32_t id) override {
    const std::int32_t rc = Record("PutMoveBufferID", Num(axis) + "," + Num(id));
    return rc;
  }

  std::int32_t GO(std::int32_t axis) override {
    const std::int32_t rc = Record("GO", Num(axis));
    return rc;
  }

  std::int32_t GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) override {
    const std::int32_t rc = Record("GetMoveBufferStatus", Num(axis));
    // Queued per axis like the identifier, so buffers of several axes can be scripted to fill and
    // empty independently.
    if (status) *status = static_cast<std::int32_t>(Output("GetMoveBufferStatus", Num(axis)));
    return rc;
  }

  std::int32_t setErrorInput(std::int32_t axis, std::int32_t input) override {
    const std::int32_t rc = Record("setErrorInput", Num(axis) + "," + Num(input));
    return rc;
  }

  std::int32_t GetErrorInput(std::int32_t axis, std::int32_t* input) override {
    const std::int32_t rc = Record("GetErrorInput", Num(axis));
    if (input) *input = static_cast<std::int32_t>(Output("GetErrorInput"));
    return rc;
  }

  std::int32_t SetStopSwitchInput(std::int32_t axis, std::int32_t input) override {
    const std::int32_t rc = Record("SetStopSwitchInput", Num(axis) + "," + Num(input));
    return rc;
  }

  std::int32_t setStopSwitchMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("setStopSwitchMode", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t GetActiveInputLevel(std::int32_t* levels) override {
    const std::int32_t rc = Record("GetActiveInputLevel", "");
    // The levels come from the script, not from an earlier SetActiveInputLevel; code that reads,
    // changes and writes them back shows its change in the recorded call.
    if (levels) *levels = static_cast<std::int32_t>(Output("GetActiveInputLevel"));
    return rc;
  }

  std::int32_t SetActiveInputLevel(std::int32_t levels) override {
    const std::int32_t rc = Record("SetActiveInputLevel", Num(levels));
    return rc;
  }

  std::int32_t GetBufferMoveFree(std::int32_t* freeEntries, std::int32_t axis) override {
    // The output is the first parameter here, and the record holds the axis alone.
    const std::int32_t rc = Record("GetBufferMoveFree", Num(axis));
    if (freeEntries) *freeEntries = static_cast<std::int32_t>(Output("GetBufferMoveFree"));
    return rc;
  }

  std::int32_t SetFeedrateMode(std::int32_t axis, std::int32_t on) override {
    const std::int32_t rc = Record("SetFeedrateMode", Num(axis) + "," + Num(on));
    return rc;
  }

  std::int32_t SetFeedrateOverride(std::int32_t axis, double value) override {
    const std::int32_t rc = Record("SetFeedrateOverride", Num(axis) + "," + Num(value));
    return rc;
  }

  std::int32_t SetSpeed(std::int32_t axis, double speed) override {
    const std::int32_t rc = Record("SetSpeed", Num(axis) + "," + Num(speed));
    return rc;
  }

  std::int32_t SetContouring(std::int32_t axis, std::int32_t on) override {
    const std::int32_t rc = Record("SetContouring", Num(axis) + "," + Num(on));
    return rc;
  }

  std::int32_t SetCircleA(std::int32_t xAxis, std::int32_t yAxis, double xCentre, double yCentre, double angle) override {
    // The arguments are recorded in the interface's order. A half turn about (10, 0) on axes 0 and
    // 1 reads "SetCircleA(0,1,10,0,3.14159)" when the angle is given as pi.
    const std::int32_t rc = Record("SetCircleA", Num(xAxis) + "," + Num(yAxis) + "," + Num(xCentre) + "," + Num(yCentre) + "," + Num(angle));
    return rc;
  }

  std::int32_t SetHelixA(std::int32_t xAxis, std::int32_t yAxis, std::int32_t zAxis, double xCentre, double yCentre, double angle, double zPosition) override {
    // The end position of the third axis comes last, after the angle, though its axis number
    // stands third.
    const std::int32_t rc = Record("SetHelixA", Num(xAxis) + "," + Num(yAxis) + "," + Num(zAxis) + "," + Num(xCentre) + "," + Num(yCentre) + "," + Num(angle) + "," + Num(zPosition));
    return rc;
  }

  std::int32_t SetVectorA(std::int32_t count, const std::int32_t* axes, const double* positions) override {
    // Both arrays are copied into the text during the call, so the caller may reuse them
    // afterwards. Two axes moved to 10 and -2.5 read "SetVectorA(2,[0 1],[10 -2.5])".
    const std::int32_t rc = Record("SetVectorA", Num(count) + "," + List(count, axes) + "," + List(count, positions));
    return rc;
  }

  std::int32_t VectorR(std::int32_t count, const std::int32_t* axes, const double* distances) override {
    // Has the same form as SetVectorA; the name alone tells a relative move from an absolute one
    // in the record.
    const std::int32_t rc = Record("VectorR", Num(count) + "," + List(count, axes) + "," + List(count, distances));
    return rc;
  }

  std::int32_t SetMoveR(std::int32_t axis, double distance) override {
    const std::int32_t rc = Record("SetMoveR", Num(axis) + "," + Num(distance));
    return rc;
  }

  std::int32_t GetPreHomePosition(std::int32_t axis, double* position) override {
    const std::int32_t rc = Record("GetPreHomePosition", Num(axis));
    // One queue serves all axes, so positions are handed out in the order in which the axes are
    // asked.
    if (position) *position = static_cast<double>(Output("GetPreHomePosition"));
    return rc;
  }

  std::int32_t SetHMSpeed(std::int32_t axis, double speed) override {
    const std::int32_t rc = Record("SetHMSpeed", Num(axis) + "," + Num(speed));
    return rc;
  }

  std::int32_t setBACKOFF(std::int32_t axis, double value) override {
    const std::int32_t rc = Record("setBACKOFF", Num(axis) + "," + Num(value));
    return rc;
  }

  std::int32_t setHOME(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("setHOME", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t setHomeSwitchInput(std::int32_t axis, std::int32_t input) override {
    const std::int32_t rc = Record("setHomeSwitchInput", Num(axis) + "," + Num(input));
    return rc;
  }

  std::int32_t setFOLLOW(std::int32_t axis, double ratio) override {
    const std::int32_t rc = Record("setFOLLOW", Num(axis) + "," + Num(ratio));
    return rc;
  }

  std::int32_t setMaximumSpeed(std::int32_t axis, double speed) override {
    const std::int32_t rc = Record("setMaximumSpeed", Num(axis) + "," + Num(speed));
    return rc;
  }

  std::int32_t setMasterSource(std::int32_t axis, std::int32_t source) override {
    const std::int32_t rc = Record("setMasterSource", Num(axis) + "," + Num(source));
    return rc;
  }

  std::int32_t setMasterChannel(std::int32_t axis, std::int32_t channel) override {
    const std::int32_t rc = Record("setMasterChannel", Num(axis) + "," + Num(channel));
    return rc;
  }

  std::int32_t setOUTx(std::int32_t output, std::int32_t state) override {
    // Each output switched is a call of its own, so the order of switching can be checked from the
    // record.
    const std::int32_t rc = Record("setOUTx", Num(output) + "," + Num(state));
    return rc;
  }

  std::int32_t setADCMode(std::int32_t channel, std::int32_t mode) override {
    const std::int32_t rc = Record("setADCMode", Num(channel) + "," + Num(mode));
    return rc;
  }

  std::int32_t setCONFIG(std::int32_t axis, std::int32_t configuration) override {
    const std::int32_t rc = Record("setCONFIG", Num(axis) + "," + Num(configuration));
    return rc;
  }

  std::int32_t setLOOPTIME(std::int32_t loopTime) override {
    const std::int32_t rc = Record("setLOOPTIME", Num(loopTime));
    return rc;
  }

  std::int32_t setActiveOutputLevel(std::int32_t levels) override {
    const std::int32_t rc = Record("setActiveOutputLevel", Num(levels));
    return rc;
  }

  std::int32_t setMoveBufferSize(std::int32_t axis, std::int32_t size) override {
    const std::int32_t rc = Record("setMoveBufferSize", Num(axis) + "," + Num(size));
    return rc;
  }

  std::int32_t PutDriveEnableOutput(std::int32_t axis, std::int32_t output) override {
    const std::int32_t rc = Record("PutDriveEnableOutput", Num(axis) + "," + Num(output));
    return rc;
  }

  std::int32_t PutLimitMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("PutLimitMode", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t PutSoftLimitMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("PutSoftLimitMode", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t PutScaleFactor(std::int32_t axis, double factor) override {
    const std::int32_t rc = Record("PutScaleFactor", Num(axis) + "," + Num(factor));
    return rc;
  }

  std::int32_t PutEncoderScale(std::int32_t channel, double scale) override {
    const std::int32_t rc = Record("PutEncoderScale", Num(channel) + "," + Num(scale));
    return rc;
  }

  std::int32_t PutKDeriv(std::int32_t axis, double gain) override {
    const std::int32_t rc = Record("PutKDeriv", Num(axis) + "," + Num(gain));
    return rc;
  }

  std::int32_t PutKProp(std::int32_t axis, double gain) override {
    const std::int32_t rc = Record("PutKProp", Num(axis) + "," + Num(gain));
    return rc;
  }

  std::int32_t PutKInt(std::int32_t axis, double gain) override {
    const std::int32_t rc = Record("PutKInt", Num(axis) + "," + Num(gain));
    return rc;
  }

  std::int32_t PutKIntLimit(std::int32_t axis, double limit) override {
    const std::int32_t rc = Record("PutKIntLimit", Num(axis) + "," + Num(limit));
    return rc;
  }

  std::int32_t PutAccel(std::int32_t axis, double acceleration) override {
    const std::int32_t rc = Record("PutAccel", Num(axis) + "," + Num(acceleration));
    return rc;
  }

  std::int32_t PutDecel(std::int32_t axis, double deceleration) override {
    const std::int32_t rc = Record("PutDecel", Num(axis) + "," + Num(deceleration));
    return rc;
  }

  std::int32_t PutFolErrorFatal(std::int32_t axis, double limit) override {
    const std::int32_t rc = Record("PutFolErrorFatal", Num(axis) + "," + Num(limit));
    return rc;
  }

  std::int32_t PutKVel(std::int32_t axis, double gain) override {
    const std::int32_t rc = Record("PutKVel", Num(axis) + "," + Num(gain));
    return rc;
  }

  std::int32_t PutKVelFF(std::int32_t axis, double gain) override {
    const std::int32_t rc = Record("PutKVelFF", Num(axis) + "," + Num(gain));
    return rc;
  }

  std::int32_t PutLimitForwardInput(std::int32_t axis, std::int32_t input) override {
    const std::int32_t rc = Record("PutLimitForwardInput", Num(axis) + "," + Num(input));
    return rc;
  }

  std::int32_t PutLimitReverseInput(std::int32_t axis, std::int32_t input) override {
    const std::int32_t rc = Record("PutLimitReverseInput", Num(axis) + "," + Num(input));
    return rc;
  }

  std::int32_t SetPCAuxOutput(std::int32_t output, std::int32_t state) override {
    const std::int32_t rc = Record("SetPCAuxOutput", Num(output) + "," + Num(state));
    return rc;
  }

  std::int32_t PutStepperIO(std::int32_t output, std::int32_t unused1, std::int32_t unused2) override {
    // The two arguments named unused are recorded too, and so belong to the text a test compares.
    const std::int32_t rc = Record("PutStepperIO", Num(output) + "," + Num(unused1) + "," + Num(unused2));
    return rc;
  }

  std::int32_t PutPrecisionMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("PutPrecisionMode", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t getPrecisionMode(std::int32_t axis, std::int32_t* mode) override {
    const std::int32_t rc = Record("getPrecisionMode", Num(axis));
    // PutPrecisionMode does not change this answer; a test that expects the written mode back must
    // script it.
    if (mode) *mode = static_cast<std::int32_t>(Output("getPrecisionMode"));
    return rc;
  }

  std::int32_t setPrecisionTable(std::int32_t axis, const float* forward, const float* reverse) override {
    // The tables come without a length, so their values are not read; the record shows only
    // whether each was given, as in "setPrecisionTable(0,<table>,(null))".
    const std::int32_t rc = Record("setPrecisionTable", Num(axis) + "," + Str(forward ? "<table>" : "(null)") + "," +
                                                         Str(reverse ? "<table>" : "(null)"));
    return rc;
  }

  std::int32_t PutPrecisionIncrement(std::int32_t axis, double increment) override {
    const std::int32_t rc = Record("PutPrecisionIncrement", Num(axis) + "," + Num(increment));
    return rc;
  }

  std::int32_t PutPrecisionOffset(std::int32_t axis, double offset) override {
    const std::int32_t rc = Record("PutPrecisionOffset", Num(axis) + "," + Num(offset));
    return rc;
  }

  std::int32_t PutNodeType(std::int32_t node, std::int32_t nodeType) override {
    const std::int32_t rc = Record("PutNodeType", Num(node) + "," + Num(nodeType));
    return rc;
  }

  std::int32_t getRemoteIN(std::int32_t node, std::int32_t* inputs) override {
    const std::int32_t rc = Record("getRemoteIN", Num(node));
    // The nodes share one queue, while results can be set per node, for example for
    // "getRemoteIN(2)".
    if (inputs) *inputs = static_cast<std::int32_t>(Output("getRemoteIN"));
    return rc;
  }

  std::int32_t PutRemoteOutX(std::int32_t node, std::int32_t output, std::int32_t state) override {
    const std::int32_t rc = Record("PutRemoteOutX", Num(node) + "," + Num(output) + "," + Num(state));
    return rc;
  }

  std::int32_t getRemoteOUT(std::int32_t node, std::int32_t* outputs) override {
    const std::int32_t rc = Record("getRemoteOUT", Num(node));
    if (outputs) *outputs = static_cast<std::int32_t>(Output("getRemoteOUT"));
    return rc;
  }

  std::int32_t getAsyncError(ControllerAsyncError* /*error*/) override {
    // The structure is left untouched, so the caller finds in it what it put there before the
    // call; only the result can be scripted.
    const std::int32_t rc = Record("getAsyncError", "");
    return rc;
  }

  std::int32_t SetAsyncError(const ControllerAsyncError& /*error*/) override {
    // The content is not recorded: calls with different errors look the same, and a test can check
    // only that and when one was made.
    const std::int32_t rc = Record("SetAsyncError", "<ptr>");
    return rc;
  }

  std::int32_t PutRelay(std::int32_t state) override {
    const std::int32_t rc = Record("PutRelay", Num(state));
    return rc;
  }

  std::int32_t getRelay(std::int32_t* state) override {
    const std::int32_t rc = Record("getRelay", "");
    // Independent of PutRelay: the state answered is 0 until one is scripted.
    if (state) *state = static_cast<std::int32_t>(Output("getRelay"));
    return rc;
  }

  std::int32_t DoCancel(std::int32_t axis) override {
    const std::int32_t rc = Record("DoCancel", Num(axis));
    return rc;
  }

  std::int32_t EnableDrive(std::int32_t axis) override {
    const std::int32_t rc = Record("EnableDrive", Num(axis));
    return rc;
  }

  std::int32_t GetMoveBufferIDLast(std::int32_t axis, std::int32_t* id) override {
    const std::int32_t rc = Record("GetMoveBufferIDLast", Num(axis));
    // Has its own queues, apart from those of GetMoveBufferID, so a test must script the two to
    // agree with each other. A queue for one axis is set under "GetMoveBufferIDLast(0)".
    if (id) *id = static_cast<std::int32_t>(Output("GetMoveBufferIDLast", Num(axis)));
    return rc;
  }
  std::int32_t GetDriveEnable(std::int32_t axis, std::int32_t* enabled) override {
    const std::int32_t rc = Record("GetDriveEnable", Num(axis));
    // EnableDrive and DisableDrive do not change this answer, so code that checks the drive after
    // switching it needs the new state queued.
    if (enabled) *enabled = static_cast<std::int32_t>(Output("GetDriveEnable"));
    return rc;
  }

  std::int32_t DisableDrive(std::int32_t axis) override {
    const std::int32_t rc = Record("DisableDrive", Num(axis));
    return rc;
  }

  std::int32_t EnableLimits(std::int32_t axis) override {
    const std::int32_t rc = Record("EnableLimits", Num(axis));
    return rc;
  }

  std::int32_t DisableLimits(std::int32_t axis) override {
    const std::int32_t rc = Record("DisableLimits", Num(axis));
    return rc;
  }

  std::int32_t PutPWMPeriod(std::int32_t period) override {
    const std::int32_t rc = Record("PutPWMPeriod", Num(period));
    return rc;
  }

  std::int32_t PutPWMOnTime(std::int32_t axis, std::int32_t onTime) override {
    const std::int32_t rc = Record("PutPWMOnTime", Num(axis) + "," + Num(onTime));
    return rc;
  }

  std::int32_t PutDAC(std::int32_t channel, std::int32_t counts) override {
    const std::int32_t rc = Record("PutDAC", Num(channel) + "," + Num(counts));
    return rc;
  }

  std::int32_t getEncoderVel(std::int32_t channel, double* velocity) override {
    const std::int32_t rc = Record("getEncoderVel", Num(channel));
    if (velocity) *velocity = static_cast<double>(Output("getEncoderVel"));
    return rc;
  }

  std::int32_t getAxisError(std::int32_t axis, std::int32_t* bits) override {
    const std::int32_t rc = Record("getAxisError", Num(axis));
    // Like the mode and status below, answered from one queue for all axes; a loop over the axes
    // takes one value for each until the last one repeats.
    if (bits) *bits = static_cast<std::int32_t>(Output("getAxisError"));
    return rc;
  }

  std::int32_t getAxisMode(std::int32_t axis, std::int32_t* mode) override {
    const std::int32_t rc = Record("getAxisMode", Num(axis));
    if (mode) *mode = static_cast<std::int32_t>(Output("getAxisMode"));
    return rc;
  }

  std::int32_t getAxisStatus(std::int32_t axis, std::int32_t* bits) override {
    const std::int32_t rc = Record("getAxisStatus", Num(axis));
    if (bits) *bits = static_cast<std::int32_t>(Output("getAxisStatus"));
    return rc;
  }

  std::int32_t PutAbortMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = Record("PutAbortMode", Num(axis) + "," + Num(mode));
    return rc;
  }

  std::int32_t getControllerProdInfo(ControllerProdInfo* /*info*/) override {
    // Nothing is written to the structure, so a caller that reads it after a result of 0 sees its
    // own initial values.
    const std::int32_t rc = Record("getControllerProdInfo", "");
    return rc;
  }

  std::int32_t SetCardMode(bool canOpen) override {
    // The flag is recorded as a number: "SetCardMode(1)" for true and "SetCardMode(0)" for false.
    const std::int32_t rc = Record("SetCardMode", Num(canOpen));
    return rc;
  }

  std::int32_t IsVorn5Interface() override {
    // The answer is the result, so a test chooses the interface with SetResult; without it the
    // answer is 0.
    const std::int32_t rc = Record("IsVorn5Interface", "");
    return rc;
  }

  std::int32_t SetContourParameter(std::int32_t axis, float value) override {
    const std::int32_t rc = Record("SetContourParameter", Num(axis) + "," + Num(value));
    return rc;
  }

 private:
  // Notes the call, finds its result and, if a hold is set for the name, waits. m_mutex is given
  // back before the hold part, so that Calls, SetOutput and the rest go on working while a call is
  // held.
  std::int32_t Record(const char* name, const std::string& args) {
    std::int32_t rc = 0;
    {
      std::lock_guard lock(m_mutex);
      // The first run of reads made as one ends here, before the call is noted, its scripted
      // result looked up or a hold applied.
      if (m_naming) return m_namingCode;
      if (std::string(name) == "OnError") {
        m_errors.push_back(static_cast<std::int32_t>(std::stol(args)));
      } else {
        m_calls.push_back(std::string(name) + "(" + args + ")");
      }
      // The full text is looked up first, which is what gives a result set for certain arguments
      // precedence over one for the name. For a call without arguments the key is "ABORT()".
      auto it = m_results.find(std::string(name) + "(" + args + ")");
      if (it == m_results.end()) it = m_results.find(name);
      // The result is fixed here, so SetResult during a hold affects later calls, not the held
      // one.
      rc = it == m_results.end() ? 0 : it->second;
    }
    std::unique_lock hold(m_holdMutex);
    // Wakes WaitUntilCalled on every call, as any of them may be the one it counts.
    m_holdCv.notify_all();
    if (!m_holdName.empty() && m_holdName == name) {
      // Cleared so that only one call is held; later calls of the same name pass through while
      // this one waits.
      m_holdName.clear();
      m_holding = true;
      m_holdCv.notify_all();
      // Waiting gives up m_holdMutex, which ReleaseHeldCall needs. Testing m_released also covers
      // wake-ups meant for others and a release that came before the wait.
      m_holdCv.wait(hold, [this] { return m_released; });
    }
    return rc;
  }
  double Output(const char* name, const std::string& args = {}) {
    std::lock_guard lock(m_mutex);
    if (m_naming) return m_namingValue;
    // The axis queue is tried first, then the one under the plain name. An axis queue that exists
    // but is empty answers 0 and does not fall back.
    auto it = args.empty() ? m_outputs.end() : m_outputs.find(std::string(name) + "(" + args + ")");
    if (it == m_outputs.end()) it = m_outputs.find(name);
    if (it == m_outputs.end() || it->second.empty()) return 0;
    const double v = it->second.front();
    // The last value is kept in the queue, which is what makes it repeat.
    if (it->second.size() > 1) it->second.pop_front();
    return v;
  }

  // Guards the calls, errors, scripts and the fields of the double run; mutable so that the const
  // readers can lock it.
  mutable std::mutex m_mutex;
  // Guards the three hold fields below. When both mutexes are needed, this one is taken first, as
  // in WaitUntilCalled.
  std::mutex m_holdMutex;
  std::condition_variable m_holdCv;
  // Empty when no hold is pending. Matched against the name alone, so a hold cannot be limited to
  // certain arguments.
  std::string m_holdName;
  bool m_holding = false;
  bool m_released = false;
  std::vector<std::string> m_calls;
  std::vector<std::int32_t> m_errors;
  std::map<std::string, std::int32_t> m_results;
  // Keyed by name or, for the move buffer reads, by "name(axis)"; a queue under another name with
  // arguments is not looked up.
  std::map<std::string, std::deque<double>> m_outputs;
  bool m_twice = false;
  bool m_naming = false;  // in the first of two runs of reads made as one
  std::int32_t m_namingCode = 0;
  double m_namingValue = 0;
};

// Works on the copy from Calls(), so the lock is not held while comparing. A name listed twice
// gives its calls twice.
inline std::vector<std::string> RecordingTVXWrapper::CallsOf(std::initializer_list<const char*> names) const {
  std::vector<std::string> picked;
  for (const auto& call : Calls()) {
    for (const char* name : names) {
      // The bracket makes the whole name match: "GetMoveBufferID(" does not pick
      // "GetMoveBufferIDLast(0)".
      const std::string prefix = std::string(name) + "(";
      if (call.compare(0, prefix.size(), prefix) == 0) picked.push_back(call);
    }
  }
  return picked;
}

}  // namespace veld::testing
