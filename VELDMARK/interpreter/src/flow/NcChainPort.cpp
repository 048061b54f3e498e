/*
 * Receives the name of a chained program over a serial line: the port is opened with fixed
 * settings, then each poll reads at most one byte and hands it to the name parser, whose result
 * goes back to the caller.
 */
#include "VELDMARK/core/ComPort.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "platform/sys/SerialPort.h"

namespace veld {

namespace chain_port {

// The name arrives one byte per poll; a poll waits at most 500 ms for its byte.
class ChainNamePort : public CComPort {
 public:
  ChainNamePort() : CComPort(520, 260) {}

 protected:
  void AdjustLineSettings(vm::sys::LineSettings& settings) override { settings.ctsFlow = false; }
  void AdjustTimeouts(vm::sys::Timeouts& timeouts) override {
    timeouts.readInterval = 0;
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = 500;
  }
};

}  // namespace chain_port

std::unique_ptr<CComPort> nc_chain_open_port(CtlCore* core, int n) {
  auto port = std::make_unique<chain_port::ChainNamePort>();
  if (port->Open(n, 9600, 0, 8, 0, false) < 0) {
    ctl_set_status_code(core, kNcSubStatusChainPortFailed);
    return nullptr;
  }
  return port;
}

int nc_chain_poll_port(CtlCore* core, NcChainData* chain, CComPort* port) {
  char byte = 0;
  size_t count = 0;
  // A missing port, a failed read and a timeout all give 0, the same answer as a name that is
  // still incomplete.
  if (port == nullptr || !port->Read(&byte, 1, &count) || count == 0) return 0;
  return nc_chain_take_byte(core, chain, byte);
}

}  // namespace veld
