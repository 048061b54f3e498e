#pragma once
// Starting another program with an argument vector (never through a shell) and waiting for it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace vm::sys {

class Process {
 public:
  // Starts `program` (an absolute or relative path; not looked up in PATH) with `args` after the
  // program name. The child inherits the environment and the standard streams.
  static std::optional<Process> Start(const std::filesystem::path& program,
                                      const std::vector<std::string>& args,
                                      std::string* error = nullptr);
  // The same with the child's standard input and output connected to one end of a stream socket
  // pair (its standard error is inherited); *channel receives the other end. Write to it with
  // send and MSG_NOSIGNAL, so that a child that has ended fails the write instead of raising
  // SIGPIPE; closing or shutting down the channel ends the child's input.
  static std::optional<Process> StartConnected(const std::filesystem::path& program,
                                               const std::vector<std::string>& args, UniqueFd* channel,
                                               std::string* error = nullptr);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Leaves a child that is still running alone (it is reaped in the background when it ends),
  // as a program started to run on its own, such as a server, must keep running.
  ~Process();

  // Waits for the end; the exit code, or 128 + signal number when a signal ended it.
  int Wait();
  // The exit code when it has ended, without waiting.
  std::optional<int> TryWait();
  // Sends SIGKILL.
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts and waits; nullopt when it could not be started.
std::optional<int> RunProcess(const std::filesystem::path& program,
                              const std::vector<std::string>& args, std::string* error = nullptr);

// Starts the program with an empty input, collects what it writes to its standard output and
// waits for its end. A child still running after `timeoutMs` (process clock) is killed. The exit
// code (128 + 9 for a killed child), or nullopt when it could not be started.
std::optional<int> RunProcessForOutput(const std::filesystem::path& program,
                                       const std::vector<std::string>& args, std::string* output,
                                       uint32_t timeoutMs = kInfinite, std::string* error = nullptr);

}  // namespace vm::sys
