// A timed tool run of the program machine inside the controller: keyword calls per second from
// one task (two request credits) and from four tasks, host transactions per second beside them,
// and PRINT throughput in characters per second drained by a client with GetSerialChar.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"
#include "common/host/ByteOrder.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TestPrograms.h"
#include "common/vm/testing/TextAssembler.h"

namespace {

using vm::simvanta::ManualTick;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultCalls = 2000;
constexpr uint32_t kPrints = 2000;

struct Bench {
    std::shared_ptr<ManualTick> tick = std::make_shared<ManualTick>();
    std::unique_ptr<CSimvanta> c;

    Bench() {
        vm::simvanta::SimvantaOptions options;
        options.tick = tick;
        c = std::make_unique<CSimvanta>(options);
    }
    // A keyword as the host sends it (the host transaction, as the server's link does).
    uint16_t Host(uint16_t keyword, bool write, const std::vector<uint32_t>& args, std::vector<uint32_t>* reply = nullptr) {
        std::vector<uint32_t> words{keyword | uint32_t{write ? 1u : 0u} << 16 | 0xFFu << 24};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<uint8_t> request(4 * words.size());
        for (size_t i = 0; i < words.size(); ++i) vm::host::PutWordLE(&request[4 * i], words[i]);
        uint8_t answer[1024];
        uint16_t length = 0;
        const uint16_t status =
            c->transportLayerTransaction(request.data(), static_cast<uint16_t>(request.size()), answer, &length, false, false);
        if (reply) {
            reply->clear();
            for (uint16_t at = 4; at + 4 <= length; at += 4) reply->push_back(vm::host::GetWordLE(answer + at));
        }
        return status;
    }
    int32_t Status(uint32_t item) {
        std::vector<uint32_t> reply;
        if (Host(605, false, {item}, &reply) != 0 || reply.empty()) return -1;
        return static_cast<int32_t>(reply[0]);
    }
    // The program as a file of the store, loaded with command 8 (the machine's thread started
    // first, on the first tick).
    bool Load(const std::string& text, const std::string& file) {
        vm::vvm::testing::ImageParts parts;
        std::string error;
        if (!vm::vvm::testing::AssembleText(text, &parts, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        parts.platform = vm::simvanta::kPlatform;
        const std::vector<uint8_t> bytes = vm::vvm::testing::AssembleImage(parts);
        std::vector<uint32_t> open(20, 0);
        open[0] = static_cast<uint32_t>(file.size() + 1);
        const int words = vm::simvanta::text_pack(file, &open[1], 0);
        open[static_cast<size_t>(1 + words)] = 1;
        open[static_cast<size_t>(2 + words)] = 1;
        open[static_cast<size_t>(3 + words)] = static_cast<uint32_t>(bytes.size());
        std::vector<uint32_t> reply;
        if (const uint16_t e = Host(860, false, open, &reply); e != 0 || reply.empty()) {
            std::fprintf(stderr, "file open: %u\n", e);
            return false;
        }
        const uint32_t handle = reply[0];
        for (size_t at = 0; at < bytes.size(); at += 900) {
            const size_t n = std::min<size_t>(900, bytes.size() - at);
            std::vector<uint32_t> args{handle, static_cast<uint32_t>(n)};
            args.resize(2 + (n + 3) / 4, 0);
            for (size_t i = 0; i < n; ++i) args[2 + i / 4] |= uint32_t{bytes[at + i]} << (8 * (i % 4));
            if (Host(862, true, args) != 0) return false;
        }
        Host(861, true, {handle});
        std::vector<uint32_t> name((file.size() + 4) / 4, 0);
        vm::simvanta::text_pack(file, name.data(), 0);
        std::vector<uint32_t> load{8, static_cast<uint32_t>(file.size() + 1)};
        load.insert(load.end(), name.begin(), name.end());
        if (const uint16_t e = Host(307, true, load)) {
            std::fprintf(stderr, "load: %u\n", e);
            return false;
        }
        return true;
    }
    // Command 0, then the wall time until the scheduler is idle again.
    double RunSeconds(const std::function<void()>& meanwhile = {}) {
        const auto start = Clock::now();
        if (Host(307, true, {0, 0}) != 0) return -1;
        while (Status(5) == 0 && Clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
        while (Status(5) == 1) {
            if (meanwhile) meanwhile();
            std::this_thread::yield();
            if (Clock::now() - start > std::chrono::seconds(8)) {
                for (uint32_t t = 0; t < 4; ++t) {
                    std::vector<uint32_t> r;
                    Host(646, false, {7, 1, t}, &r);
                    std::fprintf(stderr, "task %u state %d\n", t, r.empty() ? -1 : static_cast<int>(r[0]));
                }
                return -1;
            }
        }
        if (meanwhile) meanwhile();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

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
    Bench b;
    b.tick->advance(1);  // the start (command 21): the thread looks for "default.mex" (none)
    while (b.Status(28) != 0 || b.Status(2) < 0) std::this_thread::yield();
    for (uint32_t tasks : {1u, 4u}) {
        if (!b.Load(vm::vvm::testing::KeywordLoopProgram(tasks, calls / tasks), "calls" + std::to_string(tasks) + ".mex")) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
        const double seconds = b.RunSeconds();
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
        if (!b.Load(program, "print.mex")) return 1;
        uint64_t drained = 0;
        const double seconds = b.RunSeconds([&] {
            int16_t ch = 0;
            while (b.c->GetSerialChar(&ch) == 0) ++drained;
        });
        std::printf("PRINT: %.0f characters per second drained (%llu characters)\n", drained / seconds,
                    static_cast<unsigned long long>(drained));
    }
    return 0;
}
