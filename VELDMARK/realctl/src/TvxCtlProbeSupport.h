#pragma once
// What the probe move and the tool-height measurement share (internal to the layer).

#include <cstdint>

namespace veld {

// The capture wait: machine keys `ProbeCaptureDelay` (ms) and `ProbeCaptureDelayRetries`, read
// once per process by their first user.
struct CaptureKeys {
  bool read = false;
  int delayMs = 20;
  int retries = 5;
};

// Reads the keys into `keys` unless they were read already.
void tvx_ctl_read_capture_keys(CaptureKeys& keys);
// The pairs of the probe move and of the tool-height probe (tests reset them).
CaptureKeys& tvx_ctl_probe_capture_keys();
CaptureKeys& tvx_ctl_tool_height_capture_keys();

namespace tvx_probe {

constexpr int kInProbe = 118;               // probe contact
constexpr int kMaxApproaches = 4;           // short re-approaches per probe block
constexpr std::uint32_t kPwProbeWarnings = 0x80;  // probe failures are warnings
constexpr int kStatusTriggeredEarly = 29;
constexpr int kStatusNoCapture = 46;

}  // namespace tvx_probe
}  // namespace veld
