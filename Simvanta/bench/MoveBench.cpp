// Simulated time against wall time: ten simulated minutes (75,000 ticks of 8 ms) of a generated
// program on the hand-driven tick, in process. Three local axes contour lines and arcs in one
// group while two more axes jog back and forth in groups of their own. The same ticks run once
// with the axes enabled and idle, so the difference is what the moves cost; divided by the
// profile steps run, it gives the cost of one group's profile step (tick, interpolation and the
// hand-off to the profiler thread included).
#include <bit>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "../src/AxisData.h"
#include "Simvanta/Simvanta.h"

namespace {

using vm::simvanta::ManualTick;

constexpr int kTicks = 75000;
constexpr int kRefillTicks = 25;
constexpr int kJogTicks = 400;

struct Bench {
    std::shared_ptr<ManualTick> tick = std::make_shared<ManualTick>();
    std::unique_ptr<CSimvanta> c;

    Bench() {
        vm::simvanta::SimvantaOptions options;
        options.tick = tick;
        c = std::make_unique<CSimvanta>(options);
    }
    uint16_t Write(uint16_t keyword, const std::vector<uint32_t>& args) { return c->InternalCall(keyword, 0x81, args, nullptr); }
    int32_t Read(uint16_t keyword, const std::vector<uint32_t>& args) {
        std::vector<uint32_t> reply;
        if (c->InternalCall(keyword, 0x80, args, &reply) != 0 || reply.empty()) return -1;
        return static_cast<int32_t>(reply[0]);
    }
    static uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

    // Five local axes at 125 Hz, started, in profile position mode and enabled by hand.
    bool Ready() {
        Write(856, {1});
        for (uint32_t axis = 0; axis < 5; ++axis) {
            if (Write(816, {axis, 0, 125}) != 0 || Write(816, {axis, 1, 125}) != 0 || Write(97, {axis, 5}) != 0) return false;
            Write(631, {axis, 0});
        }
        Write(856, {3});
        tick->advance(1);
        auto& d = vm::simvanta::axes::Axes();
        for (uint32_t axis = 0; axis < 5; ++axis) d.table[axis]->localDrive->state.modeRequested.store(1);
        tick->advance(1);
        for (uint16_t cw : {6, 7, 15}) {
            for (uint32_t axis = 0; axis < 5; ++axis) d.table[axis]->localDrive->state.controlWord.store(cw);
            tick->advance(1);
        }
        return Write(343, {0, 32}) == 0 && Write(101, {0, 1}) == 0;
    }

    // Runs the ticks; with moves, the contour is kept loaded and the jogs turn now and then.
    // Answers the wall time in seconds and counts the moves loaded.
    double Run(bool moves, int* loaded) {
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < kTicks; ++t) {
            if (moves && t % kRefillTicks == 0) {
                for (int free = Read(339, {0}); free > 0; --free) {
                    const uint16_t rc = *loaded % 2 == 0 ? Write(506, {3, 0, 1, 2, F(3000), F(-1500), F(800)})
                                                         : Write(90, {0, 1, F(0), F(1500), F(90)});
                    if (rc != 0) break;
                    ++*loaded;
                }
            }
            if (moves && t % kJogTicks == 0) {
                const float speed = (t / kJogTicks) % 2 == 0 ? 20000.0f : -20000.0f;
                Write(261, {3, F(speed)});
                Write(261, {4, F(-speed)});
            }
            tick->advance(1);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

}  // namespace

int main() {
    int loaded = 0;
    // Each run on a controller of its own: the axes idle, then with the moves.
    double seconds[2] = {};
    for (const bool moves : {false, true}) {
        Bench b;
        if (!b.Ready()) {
            std::fprintf(stderr, "MoveBench: the axes could not be set up\n");
            return 1;
        }
        seconds[moves ? 1 : 0] = b.Run(moves, &loaded);
    }
    const double idle = seconds[0], busy = seconds[1];
    if (loaded < 100) {
        std::fprintf(stderr, "MoveBench: only %d moves were loaded\n", loaded);
        return 1;
    }
    const double simulated = kTicks * 0.008;
    const double groupSteps = 3.0 * kTicks;
    std::printf("MoveBench: %d ticks (%.0f s simulated), %d moves loaded\n", kTicks, simulated, loaded);
    std::printf("  with moves: %.2f s wall, %.0f times real time\n", busy, simulated / busy);
    std::printf("  axes idle:  %.2f s wall, %.0f times real time\n", idle, simulated / idle);
    std::printf("  profile step per group: %.2f us (moves minus idle, over %.0f group steps)\n",
                (busy - idle) * 1e6 / groupSteps, groupSteps);
    return simulated / busy >= 100.0 ? 0 : 2;
}
