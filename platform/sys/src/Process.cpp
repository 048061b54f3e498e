/*
 * Starts child processes, collects their exit codes and can capture what they print.
 * StartConnected does the spawning for the other entry points, optionally joining the child's
 * input and output to a socket. A Process owns one child id; Wait and TryWait store the exit code
 * in status_, because the system hands it out only once. A child still running when its Process
 * goes away is left to run and is reaped by a background thread.
 */
#include "platform/sys/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/sys/Event.h"

extern char** environ;

namespace vm::sys {
namespace process_detail {

// Reaps a child nobody waits for any more, so it does not stay behind as a zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
// 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace process_detail

std::optional<Process> Process::Start(const std::filesystem::path& program,
                                      const std::vector<std::string>& args, std::string* error) {
  return StartConnected(program, args, nullptr, error);
}

std::optional<Process> Process::StartConnected(const std::filesystem::path& program,
                                               const std::vector<std::string>& args, UniqueFd* channel,
                                               std::string* error) {
  std::string programText = program.string();
  std::vector<char*> argv;
  argv.push_back(programText.data());
  // posix_spawn wants writable char pointers, so the arguments are copied. `copies` must not
  // change once argv points into it.
  std::vector<std::string> copies(args);
  for (auto& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // Our end is closed in the child (close-on-exec); its end becomes its input and output.
  UniqueFd ours;
  UniqueFd theirs;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (channel) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      if (error) *error = std::string("cannot make a socket pair: ") + std::strerror(errno);
      posix_spawn_file_actions_destroy(&actions);
      return std::nullopt;
    }
    ours.Reset(pair[0]);
    theirs.Reset(pair[1]);
    // Descriptors made by dup2 do not inherit close-on-exec, so these two stay open in the child
    // while the original closes.
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDOUT_FILENO);
  }
  pid_t pid = -1;
  // Returns the error number itself and does not report through errno, hence strerror(result)
  // below.
  const int result = ::posix_spawn(&pid, programText.c_str(), channel ? &actions : nullptr, nullptr, argv.data(),
                                   environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    if (error) *error = "cannot start " + programText + ": " + std::strerror(result);
    return std::nullopt;
  }
  // Handed over only once the child has started, so a failed start leaves the caller's channel
  // untouched.
  if (channel) *channel = std::move(ours);
  return Process(pid);
}

Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  // Leaves the moved-from object without a child, so its destructor does not reap one that now
  // belongs here.
  other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The old child must be dealt with before its id is overwritten. TryWait collects one that has
    // already ended, which spares a thread.
    if (pid_ > 0 && !status_ && !TryWait()) process_detail::ReapInBackground(pid_);
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() {
  if (pid_ > 0 && !status_ && !TryWait()) {
    process_detail::ReapInBackground(pid_);
  }
}

int Process::Wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  status_ = r == pid_ ? process_detail::ExitCodeOf(status) : -1;
  return *status_;
}

// An empty result means the child is still running; -1 means there is no child or its status could
// not be had.
std::optional<int> Process::TryWait() {
  if (status_) return status_;
  if (pid_ <= 0) return -1;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return std::nullopt;
  status_ = r == pid_ ? process_detail::ExitCodeOf(status) : -1;
  return status_;
}

void Process::Kill() {
  // Once the status is collected the system may give the id to another process, so no signal is
  // sent then.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
  }
}

std::optional<int> RunProcess(const std::filesystem::path& program,
                              const std::vector<std::string>& args, std::string* error) {
  auto process = Process::Start(program, args, error);
  if (!process) return std::nullopt;
  return process->Wait();
}

// Captures standard output only; the child's error stream is not redirected. On a time-out the
// child is killed, and the output gathered so far is still returned with its exit code, normally
// 137.
std::optional<int> RunProcessForOutput(const std::filesystem::path& program,
                                       const std::vector<std::string>& args, std::string* output,
                                       uint32_t timeoutMs, std::string* error) {
  UniqueFd channel;
  auto process = Process::StartConnected(program, args, &channel, error);
  if (!process) return std::nullopt;
  ::shutdown(channel.Get(), SHUT_WR);
  // A reader thread collects the output, so the wait for it runs on the process clock.
  std::string collected;
  Event ended(true, false);
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(channel.Get(), buffer, sizeof buffer);
      if (got > 0) {
        collected.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // Reached at the end of the output or on a real read error; an interrupted read is tried
        // again.
        break;
      }
    }
    ended.Set();
  });
  if (!ended.Wait(timeoutMs)) {
    process->Kill();
    // The child's end closes with it, unless it handed that on to a child of its own.
    ::shutdown(channel.Get(), SHUT_RDWR);
  }
  // The reader fills `collected` without a lock, so it must have ended before the text is moved
  // out.
  reader.join();
  if (output) *output = std::move(collected);
  return process->Wait();
}

}  // namespace vm::sys
