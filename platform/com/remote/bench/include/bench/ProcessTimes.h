#pragma once
// The time on a processor of other processes, read from /proc: per thread (nanoseconds, from the
// scheduler's own count, so a thread that ran for a few microseconds counts them), and the
// processes of this user that belong to one session (whose environment holds a marker such as
// the session's private runtime folder), however they were started.
#include <dirent.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace vm::bench {

struct ThreadTime {
  std::string name;
  long long ns = 0;
};

// Each thread of a process, by thread id, with its name (empty when the process is gone).
inline std::map<std::string, ThreadTime> ThreadTimes(const std::string& process) {
  std::map<std::string, ThreadTime> times;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + process + "/task", error)) {
    ThreadTime time;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, time.name);
    std::ifstream schedstat(task.path() / "schedstat");
    if (!(schedstat >> time.ns)) continue;
    times[task.path().filename().string()] = time;
  }
  return times;
}

// The sum over a process's threads.
inline long long ProcessNs(const std::string& process) {
  long long ns = 0;
  for (const auto& [id, time] : ThreadTimes(process)) ns += time.ns;
  return ns;
}

// This process, every thread.
inline long long ThisProcessNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline std::string ProcessName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The processes other than this one whose environment holds `marker` (a "NAME=value" entry).
inline std::set<std::string> SessionProcesses(const std::string& marker) {
  std::set<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoll(pid) == getpid()) continue;
    std::ifstream environ("/proc/" + pid + "/environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    if (text.find(marker + '\0') != std::string::npos) found.insert(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace vm::bench
