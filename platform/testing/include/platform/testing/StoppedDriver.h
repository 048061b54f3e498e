#pragma once
// A driver program that stops answering, for tests of the waits of its callers: the process that
// serves a driver service now, and that process stopped (SIGSTOP) for the life of a scope.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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

// The state letter of each thread of the process ("S", "R", "T" (stopped), ...), one per thread in
// the order the system lists them; empty when the process is gone.
inline std::string ThreadStates(pid_t pid) {
  std::string states;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
    std::ifstream in(it->path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "tid (name) state ...": the name may hold blanks and parentheses, the state follows the last ')'.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) states += stat[close + 2];
  }
  return states;
}

// True when every thread of the process has stopped (or is gone).
inline bool AllThreadsStopped(pid_t pid) {
  for (char state : ThreadStates(pid)) {
    if (state != 'T' && state != 't' && state != 'Z' && state != 'X') return false;
  }
  return true;
}

// Stops the process; it runs again at Continue, or when this goes. kill() returns before the
// process has stopped: each thread stops only once the system next runs it, and on a loaded
// machine a thread may still take a request in and answer it meanwhile. So the stop counts as done
// only when every thread of the process reads stopped, waited for at most kStopWaitMs (the other
// process does not share this one's clock: the wait is in real time).
class StoppedProcess {
 public:
  static constexpr int kStopWaitMs = 10000;

  explicit StoppedProcess(pid_t pid) : m_pid(pid), m_signalled(::kill(pid, SIGSTOP) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    while (m_signalled && !(m_stopped = AllThreadsStopped(pid)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~StoppedProcess() { Continue(); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;

  // True when every thread of the process has stopped.
  bool Stopped() const { return m_stopped; }
  // True when the process was stopped and runs again.
  bool Continue() {
    if (!m_signalled) return false;
    m_signalled = false;
    const bool stopped = m_stopped;
    m_stopped = false;
    return ::kill(m_pid, SIGCONT) == 0 && stopped;
  }

 private:
  pid_t m_pid;
  bool m_signalled;
  bool m_stopped = false;
};

}  // namespace vm::testing
