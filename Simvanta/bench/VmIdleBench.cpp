// The share of a core that the program virtual machine's thread takes while the controller idles
// on its real 8 ms tick (no program running): its time on a processor over five seconds, from the
// scheduler's accounting, beside a thread that does nothing but the idle hook's 1 ms sleeps.
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Simvanta/Simvanta.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Thread.h"

namespace {

// Nanoseconds the thread named `name` spent on a processor; -1 when there is none.
long long ThreadNs(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    long long ns = -1;
    while (dirent* entry = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name) continue;
        std::ifstream schedstat(dir + "/schedstat");
        schedstat >> ns;
    }
    closedir(tasks);
    return ns;
}

}  // namespace

int main() {
    vm::simvanta::SimvantaOptions options;
    options.tick = std::make_shared<vm::simvanta::RealTick>();
    CSimvanta controller(options);
    std::atomic<bool> stop{false};
    vm::sys::Thread baseline;
    baseline.Start("IdleBaseline", [&] {
        while (!stop.load()) vm::sys::SleepMs(1);
    }, vm::sys::Priority::Lowest);
    // The system start reaches the machine at the first tick; it then idles (no "default.mex").
    vm::sys::SleepMs(500);
    const long long vmBefore = ThreadNs("SimvantaVM");
    const long long baseBefore = ThreadNs("IdleBaseline");
    const uint64_t start = vm::sys::NowMs();
    vm::sys::SleepMs(5000);
    const long long vmAfter = ThreadNs("SimvantaVM");
    const long long baseAfter = ThreadNs("IdleBaseline");
    const double wallMs = static_cast<double>(vm::sys::NowMs() - start);
    stop.store(true);
    baseline.Join();
    if (vmBefore < 0 || baseBefore < 0) {
        std::fprintf(stderr, "VmIdleBench: threads not found\n");
        return 1;
    }
    const double vmMs = static_cast<double>(vmAfter - vmBefore) / 1e6;
    const double baseMs = static_cast<double>(baseAfter - baseBefore) / 1e6;
    std::printf("idle virtual machine thread: %.1f ms on a processor in %.0f ms (%.2f %% of a core)\n", vmMs, wallMs,
                100.0 * vmMs / wallMs);
    std::printf("a thread of 1 ms sleeps only: %.1f ms (%.2f %% of a core)\n", baseMs, 100.0 * baseMs / wallMs);
    return 0;
}
