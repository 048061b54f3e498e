/*
 * Connects a client to a server's socket and starts the server program when nothing answers there.
 * ConnectOrStart tries the socket, then takes a named lock, tries again, launches the program
 * through StartDetached and keeps trying until it connects, the program ends or the time is up.
 * ProcessWatch supplies the news of that end from the process id StartDetached reports.
 * TakeInstanceLock stands apart: it polls a named lock that keeps a second server instance from
 * running beside the first.
 */
#include "platform/com/remote/Activation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace vm::ipc {

// Only a quoted program can have arguments: without a leading quote the whole command, spaces
// included, is the program. For example, "/opt/my srv" -Embedding with its quotes gives the
// program /opt/my srv and one argument, while the same text unquoted gives one long program path.
// Quotes in the arguments have no meaning, and a missing closing quote makes all the rest the
// program.
ServerLaunch ParseServerCommand(std::string_view command) {
  ServerLaunch launch;
  while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
  if (command.empty() || command.front() != '"') {
    launch.program = std::string(command);
    return launch;
  }
  const auto close = command.find('"', 1);
  // The count is close - 1 because the text starts after the opening quote: with "/a/s" the
  // closing quote is at 5, so 4 characters are taken from index 1.
  launch.program = std::string(command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  if (close == std::string_view::npos) return launch;
  std::string_view rest = command.substr(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty()) break;
    auto end = rest.find_first_of(" \t");
    launch.args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return launch;
}

// Returns once the exec has succeeded or failed, not when the server is ready to answer. *started
// stays -1 unless the process id came through whole.
bool StartDetached(const ServerLaunch& launch, std::string* error, pid_t* started) {
  if (started) *started = -1;
  std::string program = launch.program.string();
  // argv points into these copies and into program, so both must stay unchanged until the exec;
  // all allocation is done before the fork.
  std::vector<std::string> copies = launch.args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it. The
  // child that forks it tells its process id through the other.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  int pidPipe[2];
  if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = std::strerror(errno);
    for (int fd : {report[0], report[1], pidPipe[0], pidPipe[1]}) ::close(fd);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::setsid();
    // The second fork leaves the server an orphan once the child exits, so the caller has only the
    // short-lived child to reap.
    const pid_t grandchild = ::fork();
    if (grandchild > 0) (void)!::write(pidPipe[1], &grandchild, sizeof(grandchild));
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // When the caller had one of 0 to 2 closed, open may return that very number, and closing it
      // would undo the redirection.
      if (null > 2) ::close(null);
    }
    ::execve(argv[0], argv.data(), environ);
    const int failure = errno;
    (void)!::write(report[1], &failure, sizeof(failure));
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(pidPipe[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t grandchild = -1;
  ssize_t pidBytes;
  while ((pidBytes = ::read(pidPipe[0], &grandchild, sizeof(grandchild))) < 0 && errno == EINTR) {
  }
  ::close(pidPipe[0]);
  if (started && pidBytes == static_cast<ssize_t>(sizeof(grandchild))) *started = grandchild;
  int failure = 0;
  ssize_t got;
  // Blocks until the exec is decided: end of file (0 bytes) means it succeeded, a whole int is the
  // errno of its failure. This process closed its own write end above, or the end of file would
  // never come.
  while ((got = ::read(report[0], &failure, sizeof(failure))) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof(failure))) {
    if (error) *error = "cannot start " + program + ": " + std::strerror(failure);
    return false;
  }
  // The child exits with 1 when the second fork failed; no grandchild exists then to report
  // through the pipe.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "cannot start " + program;
    return false;
  }
  return true;
}

namespace {

// Whether a started program has ended, through a process descriptor. Without one (an old
// kernel) the program is taken to run until the caller's time is up.
class ProcessWatch {
 public:
  // Without a valid process id the watch never reports an end, and Wait only sleeps.
  explicit ProcessWatch(pid_t pid) {
    if (pid <= 0) return;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Gone already, and reaped by the system.
    ended_ = fd < 0 && errno == ESRCH;
    fd_ = UniqueFd(fd);
  }
  bool Ended() {
    if (!ended_ && fd_.Valid()) ended_ = Poll(0);
    return ended_;
  }
  // Waits up to ms for the end (just sleeps without a descriptor).
  void Wait(int ms) {
    if (ended_) return;
    if (fd_.Valid())
      ended_ = Poll(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

 private:
  // A process descriptor becomes readable when its process ends.
  bool Poll(int ms) {
    pollfd entry{fd_.Get(), POLLIN, 0};
    int n;
    while ((n = ::poll(&entry, 1, ms)) < 0 && errno == EINTR) {
    }
    return n > 0;
  }

  UniqueFd fd_;
  bool ended_ = false;
};

// A refused descriptor is closed on return, before anything is sent to a server of another user.
UniqueFd TryConnect(const std::filesystem::path& socketPath, bool checkServer, std::string* error) {
  UniqueFd fd = ConnectUnixSocket(socketPath, error);
  if (!fd.Valid() || !checkServer) return fd;
  const auto peer = GetPeerCredentials(fd.Get());
  if (!peer || !PeerPolicy::SameUser().Allows(*peer)) {
    if (error) *error = "the server at " + socketPath.string() + " belongs to another user";
    return UniqueFd();
  }
  return fd;
}

}  // namespace

UniqueFd ConnectOrStart(const std::filesystem::path& socketPath, const ServerLaunch& launch,
                        const ActivationOptions& options, std::string* error) {
  if (socketPath.string().size() > MaxSocketPathLength()) {
    if (error) *error = "socket path too long: " + socketPath.string();
    return UniqueFd();
  }
  if (UniqueFd fd = TryConnect(socketPath, options.checkServer, nullptr); fd.Valid()) return fd;

  auto startLock = sys::NamedMutex::Open(options.startLockName, error);
  if (!startLock) return UniqueFd();
  // Waiting on the lock is waiting for another client's start, bounded by the same time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
  sys::LockResult taken = sys::LockResult::TimedOut;
  // One deadline covers both the lock and the server's answer: of 10000 ms, 4000 spent waiting
  // here leave 6000 for the start.
  while (std::chrono::steady_clock::now() < deadline) {
    taken = startLock->TryLock();
    if (sys::Taken(taken) || taken == sys::LockResult::Failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!sys::Taken(taken)) {
    if (error) *error = "timed out waiting for another client to start the server";
    return UniqueFd();
  }
  // Declared after startLock, so it unlocks before the mutex object goes. The lock is held until
  // the server answers or the attempt fails, so a waiting client finds the server on its second
  // try instead of starting another.
  struct Unlock {
    sys::NamedMutex* mutex;
    ~Unlock() { mutex->Unlock(); }
  } unlock{startLock.get()};

  // Another client may have started it while this one waited for the lock.
  if (UniqueFd fd = TryConnect(socketPath, options.checkServer, nullptr); fd.Valid()) return fd;
  pid_t started = -1;
  if (!StartDetached(launch, error, &started)) return UniqueFd();
  // A program that ends before it answers (one that refuses to start, say) is not waited for.
  ProcessWatch watch(started);
  std::string lastError;
  while (std::chrono::steady_clock::now() < deadline) {
    // Read before the connection attempt, so one full attempt still follows the program's end, in
    // case another server answers at the socket.
    const bool ended = watch.Ended();
    if (UniqueFd fd = TryConnect(socketPath, options.checkServer, &lastError); fd.Valid()) return fd;
    if (ended) {
      if (error) *error = "the server program " + launch.program.string() + " ended before it answered";
      return UniqueFd();
    }
    watch.Wait(5);
  }
  if (error) *error = "the server did not answer in time (" + lastError + ")";
  return UniqueFd();
}

// Returns the lock already taken; the caller holds it by keeping the object.
std::unique_ptr<sys::NamedMutex> TakeInstanceLock(std::string_view name, std::uint32_t waitMs, std::string* error) {
  auto lock = sys::NamedMutex::Open(name, error);
  if (!lock) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto taken = lock->TryLock();
    if (sys::Taken(taken)) return lock;
    // Checked after the attempt, so even a waitMs of 0 tries the lock once.
    if (taken == sys::LockResult::Failed || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (error) *error = "another server instance is running";
  return nullptr;
}

}  // namespace vm::ipc
