// A mutated-image driver for the controller's program machine, run by hand (not in the tests):
//   build/test/bin/simvanta_image_fuzz [seconds] [seed] [manual|real|both]
// Assembles the machine's golden programs and a few generated ones, and compiles the compiler's
// golden programs and a few of tasks that wait and print, then, image after image,
// changes a few of an image's bytes or words (and mostly puts its CRC right again, so that the
// change reaches past the loader's check), stores it as a file of a fresh controller, loads it
// with command 8, runs it, lets it run for a moment, breaks it, stops the system and ends the
// controller. Each image runs on the hand-driven tick (ticked from this thread, which goes on
// ticking while a keyword it sent waits for the firmware's own keyword calls, as the controller's
// time goes on while a host waits) and on the real 8 ms tick. A crash or sanitizer report is a finding; so is a round that does not end within
// kRoundLimit: the driver then prints the seed and mode, writes the image beside it
// (image-fuzz-hang-SEED.mex in the working folder), prints every thread's stack (gdb, when it is
// installed and may attach) and aborts.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench/HostedController.h"
#include "VorncDriver.h"
#include "Simvanta/testing/HostKeywords.h"
#include "common/vm/Crc32.h"
#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TestPrograms.h"
#include "common/vm/testing/TextAssembler.h"
#include "platform/testing/PrivateFolders.h"

namespace {

using vm::simvanta::bench::HostedController;
using Clock = std::chrono::steady_clock;

// A round takes well under a second of real time; a minute is a hang on any machine.
constexpr std::chrono::seconds kRoundLimit{60};
// Hand ticks a round runs the program for (a second of controller time), real time on the real tick.
constexpr int kRunTicks = 125;
constexpr std::chrono::milliseconds kRealRun{150};

// Tasks that print, wait, read input and call the controller, for the compiler.
const char* const kCompiledSeeds[] = {
    "Dim n As Integer, done As Integer\n"
    "Run Other\n"
    "For n = 1 To 40\n"
    "  Print n\n"
    "  Wait 2\n"
    "Next n\n"
    "While done = 0 : Wend\n"
    "Task Other\n"
    "  Dim j As Integer\n"
    "  For j = 1 To 2000 : Next j\n"
    "  done = 1\n"
    "End Task\n",
    "Dim s As String, i As Integer\n"
    "Print \"name?\";\n"
    "Input s\n"
    "For i = 1 To 100\n"
    "  s = s + Chr(65 + i Mod 26)\n"
    "  If Len(s) > 50 Then s = Left(s, 3)\n"
    "Next i\n"
    "Print s\n",
    "Dim here As Float, mode As Integer\n"
    "here = GetPos(0)\n"
    "SetPos(0) = 1.5\n"
    "DoStop\n"
    "mode = GetInputMode\n"
    "DoGo(1) = 2\n"
    "Wait 5\n"
    "Print here; mode\n",
};

// The compiled image of `source`; empty when it does not compile.
std::vector<uint8_t> Compiled(const std::filesystem::path& folder, const std::string& source) {
    const std::filesystem::path text = folder / "seed.vrn";
    const std::filesystem::path image = folder / "seed.mex";
    std::ofstream(text, std::ios::binary) << source;
    std::ostringstream out, err;
    std::filesystem::remove(image);
    if (vm::compiler::RunVornc({"--platform", std::to_string(vm::simvanta::kPlatform), "-o", image.string(),
                                text.string()},
                               out, err) != 0)
        return {};
    std::ifstream in(image, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<uint8_t>> SeedImages(const std::filesystem::path& folder) {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(VM_PROGRAM_GOLDEN_DIR)) {
        std::ifstream in(entry.path() / "program.asm", std::ios::binary);
        if (in) texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    texts.push_back(vm::vvm::testing::KeywordLoopProgram(3, 20, "done"));
    texts.push_back(vm::vvm::testing::PrintLoopProgram("line", 5));
    std::vector<std::vector<uint8_t>> images;
    for (const std::string& text : texts) {
        vm::vvm::testing::ImageParts parts;
        std::string error;
        if (!vm::vvm::testing::AssembleText(text, &parts, &error)) continue;
        parts.platform = vm::simvanta::kPlatform;
        images.push_back(vm::vvm::testing::AssembleImage(parts));
    }
    std::vector<std::string> sources(std::begin(kCompiledSeeds), std::end(kCompiledSeeds));
    for (const auto& entry : std::filesystem::directory_iterator(VORN_COMPILER_GOLDEN_DIR)) {
        std::ifstream in(entry.path() / "program.vrn", std::ios::binary);
        if (in) sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::create_directories(folder);
    for (const std::string& source : sources) {
        std::vector<uint8_t> image = Compiled(folder, source);
        if (!image.empty()) images.push_back(std::move(image));
    }
    return images;
}

uint32_t WordAt(const std::vector<uint8_t>& b, size_t w) {
    return uint32_t{b[4 * w]} | uint32_t{b[4 * w + 1]} << 8 | uint32_t{b[4 * w + 2]} << 16 | uint32_t{b[4 * w + 3]} << 24;
}
void PutWord(std::vector<uint8_t>& b, size_t w, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[4 * w + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> image, std::mt19937& rng) {
    static const uint32_t kInteresting[] = {0, 1, 2, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 31, 32, 64};
    const size_t words = image.size() / 4;
    if (words < 3) return image;
    const int changes = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < changes; ++i) {
        const size_t w = 2 + rng() % (words - 2);
        switch (rng() % 5) {
            case 0: image[4 * w + rng() % 4] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: image[4 * w + rng() % 4] = static_cast<uint8_t>(rng()); break;
            case 2: PutWord(image, w, kInteresting[rng() % std::size(kInteresting)]); break;
            case 3: PutWord(image, w, WordAt(image, w) + static_cast<uint32_t>(static_cast<int>(rng() % 9) - 4)); break;
            // Another keyword for a keyword call (its number is the word's low half): a program
            // may call any of the controller's keywords, those that act on the machine among them.
            default: PutWord(image, w, (WordAt(image, w) & 0xFFFF0000u) | static_cast<uint32_t>(rng() % 1200)); break;
        }
    }
    if (rng() % 4 != 0) {
        vm::vvm::Crc32 crc;
        for (size_t w = 2; w < words; ++w) crc.UpdateWord(WordAt(image, w));
        PutWord(image, vm::vvm::kImageCrc, crc.Value());
    }
    return image;
}

// One round: a fresh controller loads, runs, breaks and stops the image, then ends.
void Round(const std::vector<uint8_t>& image, HostedController::Ticks ticks) {
    HostedController hosted(ticks);
    std::vector<uint32_t> name{0x7A7A7566, 0x78656D2E, 0};  // "fuzz.mex"
    if (vm::simvanta::testing::StoreFile(hosted.controller(), "fuzz.mex", image) != 0) return;
    std::vector<uint32_t> load{static_cast<uint32_t>(vm::vvm::kCommandLoad), 9};
    load.insert(load.end(), name.begin(), name.end());
    uint16_t status;
    const auto start = Clock::now();
    while ((status = hosted.Host(307, true, load)) == vm::vvm::kErrHostBusy && Clock::now() - start < kRoundLimit)
        std::this_thread::yield();
    if (status == 0 && hosted.Host(307, true, {static_cast<uint32_t>(vm::vvm::kCommandRun), 0}) == 0) {
        if (ticks != HostedController::Ticks::kReal) {
            for (int i = 0; i < kRunTicks; ++i) hosted.Tick();
        } else {
            std::this_thread::sleep_for(kRealRun);
        }
        hosted.Host(307, true, {static_cast<uint32_t>(vm::vvm::kCommandBreakAbort), 0});
        for (int i = 0; i < kRunTicks && hosted.Status(5) == 1; ++i) hosted.Tick();
    }
    hosted.Host(856, true, {1});
    hosted.Drain();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
    const std::string modes = argc > 3 ? argv[3] : "both";
    // The controllers' folders (registry, program data, runtime) in a folder of their own.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("image-fuzz-" + std::to_string(seed));
    vm::testing::PointFoldersBelow(root);
    const std::vector<std::vector<uint8_t>> seeds = SeedImages(root / "seeds");
    std::printf("image_fuzz: %zu seed images\n", seeds.size());
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed images\n");
        return 2;
    }
    // The watchdog: a round that has not ended by its deadline is a hang.
    std::mutex lock;
    std::condition_variable changed;
    uint64_t round = 0;
    bool done = false;
    std::string current;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!done) {
            const uint64_t seen = round;
            if (!changed.wait_for(hold, kRoundLimit, [&] { return done || round != seen; })) {
                std::fprintf(stderr, "image_fuzz: hang in %s\n", current.c_str());
                std::fflush(stderr);
                const std::string stacks = "gdb -p " + std::to_string(getpid()) +
                                           " -batch -nx -ex 'thread apply all bt' 1>&2 </dev/null";
                if (std::system(stacks.c_str()) != 0) std::fprintf(stderr, "image_fuzz: no stacks (gdb)\n");
                std::abort();
            }
        }
    });
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    uint64_t rounds = 0;
    while (Clock::now() < end) {
        std::mt19937 rng(seed);
        const std::vector<uint8_t> image = Mutate(seeds[rng() % seeds.size()], rng);
        for (const HostedController::Ticks ticks :
             {HostedController::Ticks::kManualTickingHost, HostedController::Ticks::kReal}) {
            const bool manual = ticks != HostedController::Ticks::kReal;
            if ((modes == "manual" && !manual) || (modes == "real" && manual)) continue;
            {
                std::lock_guard<std::mutex> hold(lock);
                current = "seed " + std::to_string(seed) + (manual ? " manual" : " real");
                ++round;
            }
            changed.notify_all();
            const std::string file = "image-fuzz-hang-" + std::to_string(seed) + ".mex";
            {
                std::ofstream out(file, std::ios::binary);
                out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
            }
            Round(image, ticks);
            std::filesystem::remove(file);
            ++rounds;
        }
        ++seed;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    std::printf("image_fuzz: %llu rounds, next seed %u\n", static_cast<unsigned long long>(rounds), seed);
    std::filesystem::remove_all(root);
    return 0;
}
