// A timed tool run: the share of a core that a VELDMARK session takes while it sits idle (nothing
// running, not homed, no tip of the day waiting to be closed), started as ./run.sh starts it:
//   - on the simulation control (the demonstration machine and program);
//   - on the card ("./run.sh --card": the demonstration mill of the second-generation card, the
//     card driver's program with the simulated controller behind its card, and whatever program
//     veldmark starts for the card).
// Each session starts offscreen in private folders (the components and the card driver registered
// there as run.sh registers them), settles, and the time on a processor of every process of the
// session (the processes that carry its private runtime folder), per process and per thread, is
// read from /proc over the measuring window, with what the session's files (its logs) grew by in
// that window. Beside them, the same run's baseline: a thread of this process that only waits
// 100 ms at a time (what one poll loop costs on this machine before it does anything). The load
// average is printed with it. After the card session, in a window of its own as long, the floor
// under its calls: the same round trips at the same pace over a bare socket pair between two
// processes (every 20 ms from one thread, as the service pass makes them, the status poll's three
// requests written at once and read back at once, then one more; every 100 ms from another the
// position display's three requests at once), each answered by a thread of the other process
// that echoes what it reads in one write; the session's share is given as a multiple of it.
// Each thread's line gives how often it was put on a processor a second (its wake-ups).
// The card session runs a third time with its window on a display (an Xvfb of the run's own,
// pinned where the run is), between two offscreen runs that give the A/A spread.
//   VeldmarkIdleBench [--settle=S] [--seconds=S] [--session=simulation|card|card-display]
//   (10 s and 60 s by default; every session, one after the other)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/remote/UnixSocket.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/testing/ProcessTimes.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using vm::testing::ProcessName;
using vm::testing::ReadSessionThreads;
using vm::testing::SessionProcesses;
using vm::testing::SessionThreads;
using vm::testing::SpentBetween;

long long OwnThreadNs() {
  std::ifstream schedstat("/proc/thread-self/schedstat");
  long long ns = 0;
  schedstat >> ns;
  return ns;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The bytes and lines of every file under a folder.
struct FolderSize {
  long long bytes = 0;
  long long lines = 0;
};

FolderSize SizeOf(const fs::path& folder) {
  FolderSize size;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      size.bytes += in.gcount();
      size.lines += std::count(buffer, buffer + in.gcount(), '\n');
    }
  }
  return size;
}

bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// Waits up to `seconds` for the child to end; false when it is still there.
bool AwaitEnd(pid_t pid, int seconds) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int SecondsOption(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return std::max(1, std::atoi(argv[i] + prefix.size()));
    }
  }
  return fallback;
}

std::string TextOption(int argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return {};
}

// The card session's round trips at their pace over bare socket pairs (see the top): what the
// two processes spent on processors in `seconds`, in ms, or a negative value when it could not be
// measured.
double FloorOfTheCalls(int seconds) {
  // Each round trip's requests, written at once and answered at once.
  struct Caller {
    std::vector<int> requestsPerTrip;
    int periodMs;
  };
  const Caller kCallers[] = {{{3, 1}, 20}, {{3}, 100}};
  constexpr std::size_t kBytes = 32;  // about a card request's frame
  constexpr std::size_t kMostBytes = 4 * kBytes;
  int pairs[2][2];
  for (auto& pair : pairs) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  }
  const pid_t peer = fork();
  if (peer == 0) {
    std::vector<std::thread> answering;
    for (auto& pair : pairs) {
      ::close(pair[0]);
      answering.emplace_back([fd = pair[1]] {
        char buffer[kMostBytes];
        for (;;) {
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got <= 0 || !vm::ipc::WriteAll(fd, buffer, static_cast<std::size_t>(got))) break;
        }
      });
    }
    for (std::thread& t : answering) t.join();
    _exit(0);
  }
  for (auto& pair : pairs) ::close(pair[1]);
  if (peer < 0) {
    for (auto& pair : pairs) ::close(pair[0]);
    return -1;
  }
  const std::string peerId = std::to_string(peer);
  std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
  std::atomic<long long> callersNs{0};
  std::vector<std::thread> callers;
  const long long peerBefore = vm::testing::ProcessNs(peerId);
  for (std::size_t i = 0; i < std::size(kCallers); ++i) {
    callers.emplace_back([&, caller = kCallers[i], fd = pairs[i][0]] {
      const long long before = OwnThreadNs();
      char buffer[kMostBytes] = {};
      std::unique_lock hold(mutex);
      do {
        hold.unlock();
        for (const int requests : caller.requestsPerTrip) {
          const std::size_t bytes = static_cast<std::size_t>(requests) * kBytes;
          if (!vm::ipc::WriteAll(fd, buffer, bytes) || !vm::ipc::ReadAll(fd, buffer, bytes)) break;
        }
        hold.lock();
      } while (!stop.wait_for(hold, std::chrono::milliseconds(caller.periodMs), [&] { return stopping; }));
      callersNs += OwnThreadNs() - before;
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  {
    std::lock_guard hold(mutex);
    stopping = true;
  }
  stop.notify_all();
  for (std::thread& t : callers) t.join();
  const long long peerNs = vm::testing::ProcessNs(peerId) - peerBefore;
  for (auto& pair : pairs) ::close(pair[0]);
  waitpid(peer, nullptr, 0);
  return static_cast<double>(callersNs.load() + peerNs) / 1e6;
}

struct Session {
  const char* name;  // as --session= names it
  const char* title;
  int machineType;  // VELDMARK's control type: 0 the simulation control, 4 the card
  bool display;     // the window on an X server (Xvfb) instead of offscreen
};

// A private set of the folders a session uses, and the environment that selects them.
class Folders {
 public:
  Folders(const fs::path& work, std::string display) : work_(work), display_(std::move(display)) {}
  void Apply() const {
    setenv("HOME", (work_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work_ / "home" / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work_ / "home" / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
    setenv("VELD_RUNTIME_DIR", Runtime().c_str(), 1);
    setenv("VELD_COMMON_APPDATA", (work_ / "appdata").c_str(), 1);
    if (display_.empty()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  std::string Runtime() const { return (work_ / "runtime").string(); }

 private:
  fs::path work_;
  std::string display_;
};

// Starts a program of the build in the session's folders, its output into `log`; its process id,
// or -1 when it could not be started.
pid_t StartTool(const Folders& folders, const std::string& log, std::vector<std::string> args) {
  const pid_t child = fork();
  if (child == 0) {
    folders.Apply();
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child < 0 ? -1 : child;
}

// Runs a program of the build as StartTool starts it; its exit status.
int RunTool(const Folders& folders, const std::string& log, std::vector<std::string> args) {
  const pid_t child = StartTool(folders, log, std::move(args));
  if (child < 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server of its own for a session on a display: Xvfb on the first free display number,
// ended with the object. Empty name when none could be started.
class XServer {
 public:
  XServer() {
    const char* program = "/usr/bin/Xvfb";
    if (access(program, X_OK) != 0) return;
    for (int number = 90; number < 190; ++number) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      if (fs::exists(socket) || fs::exists(lock)) continue;
      const std::string name = ":" + std::to_string(number);
      pid_ = fork();
      if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
          dup2(null, 1);
          dup2(null, 2);
          close(null);
        }
        execl(program, program, name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
        _exit(127);
      }
      if (pid_ < 0) return;
      for (int wait = 0; wait < 100 && Alive(pid_); ++wait) {
        if (fs::exists(socket)) {
          name_ = name;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Another server took the number first, or this one did not start: try the next.
      End();
    }
  }
  ~XServer() { End(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& Name() const { return name_; }

 private:
  void End() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!AwaitEnd(pid_, 10)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    pid_ = -1;
    name_.clear();
  }
  pid_t pid_ = -1;
  std::string name_;
};

// One session: started, measured, ended. Answers false when it could not be measured.
bool Measure(const Session& session, int settle, int seconds, double* share) {
  char pattern[] = "/tmp/veldmark-idle-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("VeldmarkIdleBench: temporary folder");
    return false;
  }
  const fs::path work = pattern;
  std::error_code error;
  fs::copy(VELD_DEMO_APPDATA, work / "appdata", fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "VeldmarkIdleBench: cannot copy %s: %s\n", VELD_DEMO_APPDATA, error.message().c_str());
    fs::remove_all(work, error);
    return false;
  }
  // The operator has switched the tip of the day at start-up off: the main window itself idles.
  const fs::path settings = work / "appdata" / "Dravik" / "VELDMARK" / "VELDMARK.ini";
  vm::profile::WriteProfileString(settings, "Tip", "StartUp", "1");
  vm::profile::WriteProfileString(settings, "Settings", "DefaultMachine", std::to_string(session.machineType));
  fs::create_directories(work / "home");
  fs::create_directories(work / "runtime");
  chmod((work / "runtime").c_str(), 0700);
  std::unique_ptr<XServer> server;
  if (session.display) {
    server = std::make_unique<XServer>();
    if (server->Name().empty()) {
      std::fprintf(stderr, "VeldmarkIdleBench: no X server (Xvfb) could be started for %s\n", session.title);
      fs::remove_all(work, error);
      return false;
    }
  }
  const Folders folders(work, server ? server->Name() : std::string());
  const std::string log = (work / "veldmark.out").string();
  // As run.sh does: the components, and the card driver with the simulated controller behind
  // its second-generation card (the first opener starts it).
  if (RunTool(folders, log, {VELD_REGISTER_PROGRAM}) != 0 ||
      RunTool(folders, log, {TAVRIXPCI_PROGRAM, "--register", "--cards", "2", "--simvanta", "0"}) != 0) {
    std::fprintf(stderr, "VeldmarkIdleBench: the components were not registered (%s)\n", log.c_str());
    return false;
  }

  const pid_t child = StartTool(folders, log, {VELDMARK_PROGRAM, VELD_DEMO_PROGRAM});
  if (child < 0) {
    std::perror("VeldmarkIdleBench: fork");
    fs::remove_all(work, error);
    return false;
  }

  bool measured = true;
  std::this_thread::sleep_for(std::chrono::seconds(settle));
  if (!Alive(child)) {
    std::fprintf(stderr, "VeldmarkIdleBench: veldmark ended during start-up (output: %s)\n", log.c_str());
    return false;
  }
  // The baseline thread waits 100 ms at a time over the same window.
  std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
  long long baselineNs = 0;
  std::thread baseline([&] {
    const long long before = OwnThreadNs();
    std::unique_lock hold(mutex);
    while (!stop.wait_for(hold, std::chrono::milliseconds(100), [&] { return stopping; })) {
    }
    baselineNs = OwnThreadNs() - before;
  });
  const std::string marker = "VELD_RUNTIME_DIR=" + folders.Runtime();
  const SessionThreads before = ReadSessionThreads(marker);
  const FolderSize filesBefore = SizeOf(work);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const SessionThreads after = ReadSessionThreads(marker);
  std::map<std::string, std::string> names;
  for (const auto& [pid, threads] : after) names[pid] = ProcessName(pid);
  const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const FolderSize filesAfter = SizeOf(work);
  {
    std::lock_guard hold(mutex);
    stopping = true;
  }
  stop.notify_all();
  baseline.join();

  if (!Alive(child) || after.empty()) {
    std::fprintf(stderr, "VeldmarkIdleBench: veldmark ended while measured (output: %s)\n", log.c_str());
    measured = false;
  } else {
    double sessionMs = 0;
    std::vector<std::string> report;
    // Per process (a process that started in the window counts whole), its threads by name (a
    // pool's threads share one), busiest first.
    // The times a thread was put on a processor, per second: its wake-ups (and the resumptions
    // after it was preempted).
    const double perSecond = 1000.0 / wallMs;
    for (const auto& [pid, threads] : SpentBetween(before, after)) {
      struct Use {
        double ms = 0;
        long long runs = 0;
      };
      std::map<std::string, Use> byName;
      Use process;
      for (const auto& [id, time] : threads) {
        const double ms = static_cast<double>(time.ns) / 1e6;
        byName[time.name].ms += ms;
        byName[time.name].runs += time.runs;
        process.ms += ms;
        process.runs += time.runs;
      }
      sessionMs += process.ms;
      char line[200];
      std::snprintf(line, sizeof line, "  process %s (%s): %.1f ms (%.3f %% of a core), %.1f wake-ups a second",
                    names[pid].c_str(), pid.c_str(), process.ms, 100.0 * process.ms / wallMs,
                    static_cast<double>(process.runs) * perSecond);
      report.push_back(line);
      std::vector<std::pair<double, std::string>> busiest;
      for (const auto& [name, use] : byName) busiest.push_back({use.ms, name});
      std::sort(busiest.rbegin(), busiest.rend());
      for (const auto& [ms, name] : busiest) {
        if (ms < 0.05) continue;
        std::snprintf(line, sizeof line, "    thread %s: %.1f ms (%.3f %% of a core), %.1f wake-ups a second", name.c_str(),
                      ms, 100.0 * ms / wallMs, static_cast<double>(byName[name].runs) * perSecond);
        report.push_back(line);
      }
    }
    *share = 100.0 * sessionMs / wallMs;
    std::printf("%s: the session idle %.1f ms on a processor in %.0f ms (%.3f %% of a core), %zu processes\n",
                session.title, sessionMs, wallMs, 100.0 * sessionMs / wallMs, after.size());
    for (const std::string& line : report) std::printf("%s\n", line.c_str());
    std::printf("  its files grew by %lld bytes, %lld lines in the window\n", filesAfter.bytes - filesBefore.bytes,
                filesAfter.lines - filesBefore.lines);
    std::printf("  baseline, a thread that only waits 100 ms at a time: %.1f ms (%.3f %% of a core)\n",
                static_cast<double>(baselineNs) / 1e6, 100.0 * static_cast<double>(baselineNs) / 1e6 / wallMs);
    std::printf("  load average during the run: %s\n", LoadAverage().c_str());
  }
  // SIGTERM ends the program in order, as File > Exit does.
  kill(child, SIGTERM);
  if (!AwaitEnd(child, 20)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // The programs it started end by themselves a few seconds after their last client; those that
  // have not after a while are ended.
  for (int wait = 0; wait < 100 && !SessionProcesses(marker).empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const std::string& pid : SessionProcesses(marker)) kill(static_cast<pid_t>(std::stoll(pid)), SIGTERM);
  fs::remove_all(work, error);
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  const int settle = SecondsOption(argc, argv, "settle", 10);
  const int seconds = SecondsOption(argc, argv, "seconds", 60);
  const std::string only = TextOption(argc, argv, "session");
  // The card offscreen runs twice, before and after the card on a display: the two give the
  // A/A spread the display's figure is read against.
  const Session sessions[] = {
      {"simulation", "veldmark on the simulation control (the demonstration machine)", 0, false},
      {"card", "veldmark on the card (as ./run.sh --card starts it)", 4, false},
      {"card-display", "veldmark on the card with its window on a display (Xvfb)", 4, true},
      {"card", "veldmark on the card again (A/A)", 4, false}};
  int result = 0;
  std::vector<double> offscreen;
  bool floorMeasured = false;
  for (const Session& session : sessions) {
    if (!only.empty() && only != session.name) continue;
    double share = 0;
    if (!Measure(session, settle, seconds, &share)) {
      result = 1;
      continue;
    }
    if (session.machineType != 4) continue;
    if (session.display) {
      if (!offscreen.empty()) {
        std::printf("  the card offscreen before it: %.3f %% of a core; on the display %.2f times that\n", offscreen[0],
                    offscreen[0] > 0 ? share / offscreen[0] : 0.0);
      }
      continue;
    }
    offscreen.push_back(share);
    if (offscreen.size() == 2) {
      std::printf("  A/A, the card offscreen twice: %.3f and %.3f %% of a core (%.2f times)\n", offscreen[0], offscreen[1],
                  offscreen[0] > 0 ? offscreen[1] / offscreen[0] : 0.0);
    }
    if (floorMeasured) continue;
    floorMeasured = true;
    const double floorMs = FloorOfTheCalls(seconds);
    if (floorMs < 0) {
      std::perror("VeldmarkIdleBench: the floor's socket pairs");
      result = 1;
      continue;
    }
    const double floorShare = 100.0 * floorMs / (seconds * 1000.0);
    std::printf("  floor, its calls' round trips at their pace over bare socket pairs (3 at once and 1 every 20 ms, 3 at once "
                "every 100 ms): "
                "%.1f ms in %d s (%.3f %% of a core); the session %.2f times that\n",
                floorMs, seconds, floorShare, floorShare > 0 ? share / floorShare : 0.0);
    std::printf("  load average after the floor's window: %s\n", LoadAverage().c_str());
  }
  return result;
}
