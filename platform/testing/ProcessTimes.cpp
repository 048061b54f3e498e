/*
 * Takes processor time from the kernel's counters and sums it by thread, thread name, process or
 * group. ThreadTimes does the per-thread reading for the other functions, while ThisProcessNs asks
 * the process clock. The counters are running totals, so a span is measured by calling
 * ReadSessionThreads before and after it and giving both results to SpentBetween, the earlier one
 * first.
 */
#include "platform/testing/ProcessTimes.h"

#include <dirent.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vm::testing {

std::map<std::string, ThreadTime> ThreadTimes(const std::string& process) {
  std::map<std::string, ThreadTime> times;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + process + "/task", error)) {
    ThreadTime time;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, time.name);
    // Time on a processor, time waiting for one, times put on one.
    std::ifstream schedstat(task.path() / "schedstat");
    long long waited = 0;
    // A thread that ended since the listing has no readable numbers and is left out. A line of
    // "5000 700 3" gives ns 5000 and runs 3.
    if (!(schedstat >> time.ns >> waited >> time.runs)) continue;
    times[task.path().filename().string()] = time;
  }
  return times;
}

std::map<std::string, long long> ThreadTimesByName(const std::string& process) {
  std::map<std::string, long long> times;
  for (const auto& [id, time] : ThreadTimes(process)) times[time.name] += time.ns;
  return times;
}

long long ProcessNs(const std::string& process) {
  long long ns = 0;
  for (const auto& [id, time] : ThreadTimes(process)) ns += time.ns;
  return ns;
}

GroupUse UseOf(const std::vector<std::string>& others) {
  GroupUse use;
  std::vector<std::string> processes = others;
  // `others` must not hold this process's own id, or its time counts twice.
  processes.push_back("self");
  for (const std::string& process : processes) {
    for (const auto& [id, time] : ThreadTimes(process)) {
      use.ns += time.ns;
      use.runs += time.runs;
    }
  }
  return use;
}

// Unlike ProcessNs, which adds up the threads alive now, this clock also includes threads that
// have ended.
long long ThisProcessNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string ProcessName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::set<std::string> SessionProcesses(const std::string& marker) {
  std::set<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    // Processes are the entries with all-digit names; std::stoll below would throw on a name such
    // as "self".
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoll(pid) == getpid()) continue;
    std::ifstream environ("/proc/" + pid + "/environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    // Entries in environ end with a zero byte; including it keeps "A=/tmp/x" from matching
    // "A=/tmp/xy".
    if (text.find(marker + '\0') != std::string::npos) found.insert(pid);
  }
  closedir(proc);
  return found;
}

SessionThreads ReadSessionThreads(const std::string& marker) {
  SessionThreads threads;
  for (const std::string& pid : SessionProcesses(marker)) threads[pid] = ThreadTimes(pid);
  return threads;
}

SessionThreads SpentBetween(const SessionThreads& before, const SessionThreads& after) {
  SessionThreads spent;
  for (const auto& [pid, threads] : after) {
    const auto was = before.find(pid);
    auto& process = spent[pid];
    for (const auto& [id, time] : threads) {
      // Starts from the whole count, which stands when `before` lacks the thread; 900 ns now and
      // 600 ns then give 300.
      ThreadTime delta = time;
      if (was != before.end()) {
        const auto thread = was->second.find(id);
        if (thread != was->second.end()) {
          delta.ns -= thread->second.ns;
          delta.runs -= thread->second.runs;
        }
      }
      process[id] = delta;
    }
  }
  return spent;
}

}  // namespace vm::testing
