// A timed tool run of the program machine inside the controller: keyword calls per second from
// one task (two request credits) and from four tasks, host transactions per second beside them,
// and PRINT throughput in characters per second drained by a client with GetSerialChar.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostedController.h"
#include "Simvanta/Simvanta.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TestPrograms.h"
#include "common/vm/testing/TextAssembler.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultCalls = 2000;
constexpr uint32_t kPrints = 2000;
constexpr double kRunLimitSeconds = 8;

// The program assembled from its text, as a file of the store loaded with command 8.
bool Load(vm::simvanta::bench::HostedController& b, const std::string& text, const std::string& file) {
    vm::vvm::testing::ImageParts parts;
    std::string error;
    if (!vm::vvm::testing::AssembleText(text, &parts, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    parts.platform = vm::simvanta::kPlatform;
    return b.Load(vm::vvm::testing::AssembleImage(parts), file);
}

}  // namespace

// The one argument, when given, is the number of keyword calls of each run. Options ("--...", such
// as the ones ./bench.sh gives every benchmark program) are not for this timed run and are passed over.
int main(int argc, char** argv) {
    uint32_t calls = kDefaultCalls;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0) calls = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
    }
    if (calls == 0) {
        std::fprintf(stderr, "usage: ProgramBench [calls]\n");
        return 2;
    }
    vm::simvanta::bench::HostedController b;
    for (uint32_t tasks : {1u, 4u}) {
        if (!Load(b, vm::vvm::testing::KeywordLoopProgram(tasks, calls / tasks), "calls" + std::to_string(tasks) + ".mex")) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
        const double seconds = b.Run(kRunLimitSeconds);
        std::fflush(stdout);
        std::printf("keyword calls from %u task%s: %.0f per second\n", tasks, tasks == 1 ? "" : "s", calls / seconds);
    }
    // Host transactions beside them: the same keyword read by the host.
    {
        const auto start = Clock::now();
        for (uint32_t i = 0; i < calls; ++i) b.Host(0, false, {});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("host transactions: %.0f per second\n", calls / seconds);
    }
    // PRINT: a 48-character line kPrints times, drained meanwhile.
    {
        const std::string program = vm::vvm::testing::PrintLoopProgram(std::string(46, 'x'), kPrints);
        if (!Load(b, program, "print.mex")) return 1;
        uint64_t drained = 0;
        const double seconds = b.Run(kRunLimitSeconds, [&] {
            int16_t ch = 0;
            while (b.controller().GetSerialChar(&ch) == 0) ++drained;
        });
        std::printf("PRINT: %.0f characters per second drained (%llu characters)\n", drained / seconds,
                    static_cast<unsigned long long>(drained));
    }
    return 0;
}
