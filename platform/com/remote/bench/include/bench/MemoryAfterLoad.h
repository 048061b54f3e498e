#pragma once
// The memory a process (a server or a driver program) holds some time after a load has gone,
// against its own figure before it: the counters before_MB, peak_MB (watched while the load runs)
// and after_MB of its resident memory, and kept_MB, after less before. And the load of frames
// announced and left unfinished, which a process must not keep the memory of.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vm::bench {

// One iteration of the measure: runs `load` (true when it went through) against the process and
// reports its memory 5 s after. False, with the benchmark skipped, when the load failed.
bool MeasureMemoryAfterLoad(benchmark::State& state, pid_t pid, const std::function<bool()>& load);

// `connections` connections to the socket at `path` each announce a frame of `frameBytes` and send
// `sentBytes` of it; once the process has read all of it, they close. False when a connection
// could not be made or written to.
bool SendUnfinishedFrames(const std::string& path, int connections, std::uint32_t frameBytes, std::size_t sentBytes);

}  // namespace vm::bench
