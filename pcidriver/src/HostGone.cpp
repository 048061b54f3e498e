// A program that set the controller's axes moving and then went away (it ended or died, or gave up
// on the card) holds the card no more: when its last handle closes, the axes it set moving whose
// motion may still run are stopped before the next request runs, so that nothing it left in the move
// buffers moves the machine. What other programs alone set moving goes on.
#include <algorithm>
#include <array>
#include <vector>

#include "common/host/HostErrors.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/HostGone.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DebugPrint.h"

namespace tavrixpci {

using namespace vm::kernel;

namespace {

// A program by its process where the driver's host knows it, else by its handle.
MotionLedger::Owner OwnerOf(int process, const void* handle) {
  return process != 0 ? static_cast<MotionLedger::Owner>(process)
                      : static_cast<MotionLedger::Owner>(reinterpret_cast<uintptr_t>(handle)) | (1ull << 63);
}

std::vector<uint32_t> Words(std::span<const uint8_t> bytes, size_t count) {
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = GetWord(bytes, i);
  return words;
}

// One ICM transaction of the driver's own, with WaitLock held.
uint16_t Transact(DEVICE_EXTENSION& dx, std::span<const uint32_t> request, std::vector<uint32_t>* reply) {
  std::vector<uint8_t> input(4 * request.size());
  for (size_t i = 0; i < request.size(); ++i) PutWord(input, i, request[i]);
  std::array<uint8_t, 1024> output{};
  if (dx.IcmKind == 0) ProbeIcmKind(dx);
  const size_t information =
      dx.IcmKind == 3 ? IcmTransactionV5(dx, input, output) : IcmTransactionOld(dx, input, output);
  const uint32_t status = GetWord(output, 0);
  if (status != 0) return static_cast<uint16_t>(status);
  if (information < 8) return static_cast<uint16_t>(vm::host::kErrDriverCallFailed);
  // The second word holds the controller's status in its upper half.
  if (const auto refused = static_cast<uint16_t>(GetWord(output, 1) >> 16); refused != 0) return refused;
  *reply = Words(std::span(output).subspan(8), (std::min(information, output.size()) - 8) / 4);
  return 0;
}

}  // namespace

void TavrixPciBeforeMotionRequest(DEVICE_EXTENSION& dx, const Request& request, uint32_t function,
                                  std::span<const uint8_t> input) {
  if (function != kFnIcmTransaction || input.size() < 4 || !MayMoveAxes(GetWord(input, 0))) return;
  if (request.Handle() == nullptr && request.Process() == 0) return;
  const std::vector<uint32_t> words = Words(input, input.size() / 4);
  dx.Motion.BeforeRequest(OwnerOf(request.Process(), request.Handle()), words,
                          [&dx](std::span<const uint32_t> own, std::vector<uint32_t>* reply) { return Transact(dx, own, reply); });
}

void TavrixPciNoteMotionOwner(DEVICE_EXTENSION& dx, const Request& request, uint32_t function,
                              std::span<const uint8_t> input, std::span<const uint8_t> output, size_t information) {
  // The status polls, reads all, go no further.
  if (function != kFnIcmTransaction || input.size() < 4 || !MayMoveAxes(GetWord(input, 0))) return;
  if (request.Handle() == nullptr && request.Process() == 0) return;
  const std::vector<uint32_t> words = Words(input, input.size() / 4);
  AnsweredRequest answered;
  answered.request = words;
  // The answer: the driver's status (the controller's where it refused the request in the older
  // form), the controller's status in the upper half of the next word, then the reply. A request
  // that asked for no reply is answered all the same.
  const size_t answeredWords = std::min(information, output.size()) / 4;
  std::vector<uint32_t> reply;
  if (answeredWords < 2 || GetWord(output, 0) != 0) {
    answered.status = answeredWords >= 1 ? static_cast<uint16_t>(GetWord(output, 0)) : 0;
    answered.answered = answeredWords >= 1 && answered.status < kFirstHostCode;
  } else {
    answered.status = static_cast<uint16_t>(GetWord(output, 1) >> 16);
    reply = Words(output.subspan(8), answeredWords - 2);
    answered.reply = reply;
  }
  dx.Motion.Note(OwnerOf(request.Process(), request.Handle()), answered);
}

void TavrixPciEvtFileCleanup(Device& device, const Device::FileClose& close) {
  // The program's other handles keep what it set moving: it has not gone.
  if (close.process != 0 && !close.lastOfProcess) return;
  DEVICE_EXTENSION& dx = *GetDeviceContext(device);
  // After whatever request runs now (and notes what it moved), before any that comes after the close.
  WaitLockHolder owner(*dx.WaitLock);
  const MotionLedger::Left left = dx.Motion.Forget(OwnerOf(close.process, close.handle));
  if (left.Empty()) return;
  const StoppedMotion done = dx.Motion.StopLeft(
      left, [&dx](std::span<const uint32_t> request, std::vector<uint32_t>* reply) { return Transact(dx, request, reply); });
  if (done.aborted) {
    DbgPrint("**TavrixPci: a program that moved the axes went away: abort %d\n", static_cast<int>(done.status));
  } else if (!done.stopped.empty()) {
    DbgPrint("**TavrixPci: a program that moved the axes went away: %d axes stopped, %d\n",
             static_cast<int>(done.stopped.size()), static_cast<int>(done.status));
  }
}

}  // namespace tavrixpci
