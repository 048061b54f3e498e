#pragma once
// The time on a processor of processes and their threads, read from /proc: per thread
// (nanoseconds, from the scheduler's own count, so a thread that ran for a few microseconds counts
// them, and the times it was put on a processor: its wake-ups), and the processes of this user that belong to one session (whose environment holds a
// marker such as the session's private runtime folder), however they were started. A process is
// named by its id, or "self" for this one.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vm::testing {

struct ThreadTime {
  std::string name;
  long long ns = 0;
  long long runs = 0;  // the times it was put on a processor: its wake-ups and resumptions
};

// Each thread of a process, by thread id, with its name (empty when the process is gone).
std::map<std::string, ThreadTime> ThreadTimes(const std::string& process);

// The same by thread name, the threads of one name summed.
std::map<std::string, long long> ThreadTimesByName(const std::string& process);

// The sum over a process's threads.
long long ProcessNs(const std::string& process);

// This process, every thread.
long long ThisProcessNs();

// What a group of processes spent on processors, and how often their threads were put on one.
struct GroupUse {
  long long ns = 0;
  long long runs = 0;
};

// This process (every thread) and `others` (process ids).
GroupUse UseOf(const std::vector<std::string>& others);

std::string ProcessName(const std::string& pid);

// The processes other than this one whose environment holds `marker` (a "NAME=value" entry).
std::set<std::string> SessionProcesses(const std::string& marker);

// The threads of a session's processes (SessionProcesses), by process id, each by thread id.
using SessionThreads = std::map<std::string, std::map<std::string, ThreadTime>>;
SessionThreads ReadSessionThreads(const std::string& marker);

// What each thread of `after` spent since `before`, by process id and thread id: a thread or a
// process that started in between counts whole; one that ended in between is not there.
SessionThreads SpentBetween(const SessionThreads& before, const SessionThreads& after);

}  // namespace vm::testing
