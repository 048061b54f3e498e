#pragma once
// Axes of the firmware's axis module in a hand-ticked controller: reaching an axis's record and
// drive block, configuring axes with the system stopped, and stepping a local drive through its
// states by hand, one control word per tick. Header-only; each test program includes it once.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "../src/AxisData.h"
#include "FirmwareFixture.h"

namespace fixture {

// Ticks a millisecond apart on a thread of their own while a keyword waits for its handshakes
// (which count controller time): the controller is built on the hand-driven tick, so its own
// start-up keywords never race a back-to-back tick on a loaded machine.
class Ticking {
public:
    explicit Ticking(ManualTick& tick)
        : thread_([this, &tick] {
              while (!stop_.load()) {
                  tick.advance(1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Ticking() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class AxisTest : public FirmwareTest {
protected:
    static axes::AxisRecord& Record(int axis) {
        axes::AxisData& d = axes::Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        return *d.table[static_cast<size_t>(axis)];
    }
    static axes::DriveStateBlock& Drive(int axis) { return Record(axis).localDrive->state; }

    // A servo axis on encoder `encoder` (position and velocity) and analog output `dac`, at
    // `rate` Hz for both rates; the system is left stopped.
    void ConfigureServo(uint32_t axis, uint32_t encoder, uint32_t dac, uint32_t rate = 125) {
        ASSERT_EQ(Write(856, {1}), 0);
        ASSERT_EQ(Write(844, {axis, encoder}), 0);
        ASSERT_EQ(Write(694, {axis, encoder}), 0);
        ASSERT_EQ(Write(871, {axis, dac}), 0);
        ASSERT_EQ(Write(816, {axis, 0, rate}), 0);
        ASSERT_EQ(Write(816, {axis, 1, rate}), 0);
        ASSERT_EQ(Write(97, {axis, 1}), 0);
    }
    // Starts the system and runs the tick that sets the running bit.
    void Start() {
        ASSERT_EQ(Write(856, {3}), 0);
        tick->advance(1);
    }
    // Shutdown, switch on, enable operation: one tick each.
    void EnableByHand(int axis) {
        for (uint16_t cw : {6, 7, 15}) {
            Drive(axis).controlWord.store(cw);
            tick->advance(1);
        }
        ASSERT_EQ(Drive(axis).statusWord.load() & 0x6F, 0x27) << "axis " << axis << " is not enabled";
    }
    float FloatWord(uint16_t keyword, std::initializer_list<uint32_t> args) {
        std::vector<uint32_t> reply;
        if (Read(keyword, args, &reply) != 0 || reply.empty()) return -99.0f;
        return std::bit_cast<float>(reply[0]);
    }
};

}  // namespace fixture
