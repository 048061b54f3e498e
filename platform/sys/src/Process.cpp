#include "platform/sys/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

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

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace process_detail

std::optional<Process> Process::Start(const std::filesystem::path& program,
                                      const std::vector<std::string>& args, std::string* error) {
  std::string programText = program.string();
  std::vector<char*> argv;
  argv.push_back(programText.data());
  std::vector<std::string> copies(args);
  for (auto& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, programText.c_str(), nullptr, nullptr, argv.data(), environ);
  if (result != 0) {
    if (error) *error = "cannot start " + programText + ": " + std::strerror(result);
    return std::nullopt;
  }
  return Process(pid);
}

Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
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

}  // namespace vm::sys
