// A timed tool run: the share of a core that veldmark takes while it sits idle on the
// demonstration machine (the simulation control, the demonstration program open, nothing
// running, no tip of the day waiting to be closed). The program starts offscreen in private
// folders, settles, and its threads' time on a
// processor is read from /proc over the measuring window, beside the same run's baseline: a
// thread of this process that only waits 100 ms at a time (what one poll loop costs on this
// machine before it does anything). The load average is printed with it.
//   VeldmarkIdleBench [--settle=S] [--seconds=S]   (10 s and 30 s by default)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile/PrivateProfile.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds on a processor of each thread of a process, by thread id, with its name.
struct ThreadTime {
  std::string name;
  long long ns = 0;
};

std::map<std::string, ThreadTime> ThreadTimes(const std::string& process) {
  std::map<std::string, ThreadTime> times;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + process + "/task", error)) {
    ThreadTime time;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, time.name);
    std::ifstream schedstat(task.path() / "schedstat");
    if (!(schedstat >> time.ns)) continue;
    times[task.path().filename().string()] = time;
  }
  return times;
}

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

}  // namespace

int main(int argc, char** argv) {
  const int settle = SecondsOption(argc, argv, "settle", 10);
  const int seconds = SecondsOption(argc, argv, "seconds", 30);
  char pattern[] = "/tmp/veldmark-idle-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("VeldmarkIdleBench: temporary folder");
    return 1;
  }
  const fs::path work = pattern;
  std::error_code error;
  fs::copy(VELD_DEMO_APPDATA, work / "appdata", fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "VeldmarkIdleBench: cannot copy %s: %s\n", VELD_DEMO_APPDATA, error.message().c_str());
    fs::remove_all(work, error);
    return 1;
  }
  // The operator has switched the tip of the day at start-up off: the main window itself idles.
  vm::profile::WriteProfileString(work / "appdata" / "Dravik" / "VELDMARK" / "VELDMARK.ini", "Tip", "StartUp", "1");
  fs::create_directories(work / "home");
  fs::create_directories(work / "runtime");
  chmod((work / "runtime").c_str(), 0700);
  const std::string log = (work / "veldmark.log").string();

  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "home" / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "home" / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    setenv("VELD_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    setenv("VELD_COMMON_APPDATA", (work / "appdata").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
    execl(VELDMARK_PROGRAM, VELDMARK_PROGRAM, VELD_DEMO_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) {
    std::perror("VeldmarkIdleBench: fork");
    fs::remove_all(work, error);
    return 1;
  }

  int result = 0;
  std::this_thread::sleep_for(std::chrono::seconds(settle));
  if (!Alive(child)) {
    std::fprintf(stderr, "VeldmarkIdleBench: veldmark ended during start-up (log: %s)\n", log.c_str());
    return 1;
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
  const std::string process = std::to_string(child);
  const auto before = ThreadTimes(process);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = ThreadTimes(process);
  const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  {
    std::lock_guard hold(mutex);
    stopping = true;
  }
  stop.notify_all();
  baseline.join();

  if (!Alive(child) || after.empty()) {
    std::fprintf(stderr, "VeldmarkIdleBench: veldmark ended while measured (log: %s)\n", log.c_str());
    result = 1;
  } else {
    // Per thread name (a pool's threads share one), busiest first.
    std::map<std::string, double> byName;
    double totalMs = 0;
    for (const auto& [id, time] : after) {
      auto was = before.find(id);
      const double ms = static_cast<double>(time.ns - (was != before.end() ? was->second.ns : 0)) / 1e6;
      byName[time.name] += ms;
      totalMs += ms;
    }
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, ms] : byName) threads.push_back({ms, name});
    std::sort(threads.rbegin(), threads.rend());
    std::printf("veldmark idle on the demonstration machine: %.1f ms on a processor in %.0f ms (%.3f %% of a core)\n",
                totalMs, wallMs, 100.0 * totalMs / wallMs);
    for (const auto& [ms, name] : threads) {
      if (ms >= 0.05) std::printf("  thread %s: %.1f ms (%.3f %% of a core)\n", name.c_str(), ms, 100.0 * ms / wallMs);
    }
    std::printf("baseline, a thread that only waits 100 ms at a time: %.1f ms (%.3f %% of a core)\n",
                static_cast<double>(baselineNs) / 1e6, 100.0 * static_cast<double>(baselineNs) / 1e6 / wallMs);
    std::printf("load average during the run: %s\n", LoadAverage().c_str());
  }
  // SIGTERM ends the program in order, as File > Exit does.
  kill(child, SIGTERM);
  if (!AwaitEnd(child, 20)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  fs::remove_all(work, error);
  return result;
}
