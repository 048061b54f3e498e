/*
 * Holds what the controller classes share: millisecond ticks for their waits, the bit-for-bit
 * exchange of floats and words, the abort callback and the shape check of a request. The transfer,
 * firmware and terminal operations at the end answer kErrNotAvailableOnPlatform here, so a class
 * offers one by overriding it. AskAbort runs the stored callback with the controller itself as
 * argument.
 */
#include "VELDMARK/controller/inprocess/CController.h"

#include <bit>

#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

// The process clock counts microseconds, which is the fine timer the waits prefer.
CController::CController(int32_t kind, int32_t value)
    : m_nKind(kind), m_bHighResTimer(1), m_nTicksPerMs(1000), m_nValue(value) {}

CController::~CController() = default;

// Microseconds divided by m_nTicksPerMs give milliseconds: 5000000 / 1000 is 5000. The cast keeps
// 32 bits, so the count starts again at 0 after about 49.7 days, and callers must compare ticks
// with that in mind.
uint32_t CController::GetTickMs() {
  if (m_bHighResTimer) return static_cast<uint32_t>(vm::sys::NowUs() / static_cast<uint64_t>(m_nTicksPerMs));
  return vm::sys::TickCount();
}

int32_t CController::GetTimerResolution() { return m_bHighResTimer ? 1 : 55; }

uint32_t CController::FloatToWord(float value) { return std::bit_cast<uint32_t>(value); }

float CController::WordToFloat(uint32_t word) { return std::bit_cast<float>(word); }

int16_t CController::SetAbortCallback(AbortCallback callback) {
  m_abortCallback = std::move(callback);
  return vm::host::kErrSuccess;
}

// With no callback set the answer is 0, the same as from a callback that sees no reason to abort.
int32_t CController::AskAbort() { return m_abortCallback ? m_abortCallback(*this) : 0; }

// The sizes are announced in bytes but the spans hold 32-bit words: 8 bytes need 2 words, 9 need
// 3. The segment count is checked before the loop, because it bounds the loop's index into the
// segment arrays.
bool IsWellFormed(const TVXRequest& r) {
  if (r.request.size() * 4 < r.requestBytes) return false;
  if (r.reply.size() * 4 < r.replyBytes) return false;
  if (r.segmentCount > TVXRequest::kMaxSegments) return false;
  for (int i = 0; i < r.segmentCount; ++i) {
    if (r.segmentLengths[i] < 0) return false;
    if (r.segments[i].size() < static_cast<size_t>(r.segmentLengths[i])) return false;
  }
  return true;
}

}  // namespace veld

namespace veld {

// The cards that offer these override them.
int16_t CController::SendTerminalCommand(std::string_view, int32_t) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CController::UploadKeywordFiles(const std::string&) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CController::DownloadProgram(const std::string&, int32_t, const LineCallback&, const TransferAbort&,
                                     int32_t*, TransferProgress*) {
  return vm::host::kErrNotAvailableOnPlatform;
}
int16_t CController::UploadProgram(const std::string&, int32_t, const LineCallback&, const TransferAbort&,
                                   TransferProgress*) {
  return vm::host::kErrNotAvailableOnPlatform;
}
int16_t CController::DownloadAndProcessFile(int32_t, int32_t, const std::string&, int32_t, const ProcessProgress&,
                                            const TransferAbort&, TransferProgress*) {
  return vm::host::kErrNotAvailableOnPlatform;
}
int16_t CController::UpdateFirmware(const std::string&, int32_t, int32_t, int32_t, const FirmwareProgress&,
                                    const TransferAbort&, int32_t) {
  return vm::host::kErrNotAvailableOnPlatform;
}
int16_t CController::LoadCOFF(const std::string&, int32_t) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CController::LoadHexImage(const std::string&) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CController::StartFirmware() { return vm::host::kErrNotAvailableOnPlatform; }

}  // namespace veld
