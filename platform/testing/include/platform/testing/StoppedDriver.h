#pragma once
// A driver program that stops answering, for tests of the waits of its callers: the process that
// serves a driver service now, and that process stopped (SIGSTOP) for the life of a scope.
#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/com/remote/UnixSocket.h"
#include "platform/kernel/DeviceProtocol.h"

namespace vm::testing {

// The process on the other end of the driver service's socket; none when no program serves it.
inline std::optional<pid_t> ServingProcess(const std::string& service) {
  vm::ipc::UniqueFd connection = vm::ipc::ConnectUnixSocket(vm::kernel::DriverSocketPath(service));
  if (!connection.Valid()) return std::nullopt;
  const auto peer = vm::ipc::GetPeerCredentials(connection.Get());
  if (!peer) return std::nullopt;
  return peer->pid;
}

// Stops the process at once; it runs again at Continue, or when this goes.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid) : m_pid(pid), m_stopped(::kill(pid, SIGSTOP) == 0) {}
  ~StoppedProcess() { Continue(); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;

  bool Stopped() const { return m_stopped; }
  // True when the process was stopped and runs again.
  bool Continue() {
    if (!m_stopped) return false;
    m_stopped = false;
    return ::kill(m_pid, SIGCONT) == 0;
  }

 private:
  pid_t m_pid;
  bool m_stopped;
};

}  // namespace vm::testing
