// A client of the server process captures an axis's position and its demand while the axis
// moves on the simulated controller, triggered when the position rises through a value, and
// reads the samples back in user units with block reads (the controller ticking back to back).
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "common/host/VornServer.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
#include "platform/testing/Eventually.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace {

using vm::com::Variant;
using vm::testing::Eventually;
using vm::vxl::testing::ServerProcess;
using vm::vxl::testing::Transact;

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
}

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> out;
    // One to three bytes left over at the end are dropped.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        out.push_back(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
    return out;
}

// Floats travel as their bit pattern in a word: 2.0f is 0x40000000.
uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

TEST(CaptureEndToEnd, AClientCapturesAMovingAxisAroundItsTriggerAndReadsItBackInUserUnits) {
    // Written before the server process starts, so that the setting is in place when the simulated
    // controller comes up.
    auto key = vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, vm::simvanta::kSimvantaRegistryKey);
    ASSERT_TRUE(key && key->SetString(vm::simvanta::kTestTurboTickValue, "1"));
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        // The inner scope releases the client's pointer while the server is still running, ahead
        // of Stop.
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        auto write = [&](uint16_t keyword, std::initializer_list<uint32_t> args) {
            return Transact(server.Get(), keyword, Bytes(args), 0, nullptr, true);
        };
        auto read = [&](uint16_t keyword, std::initializer_list<uint32_t> args, uint16_t words) -> std::vector<uint32_t> {
            std::vector<uint8_t> reply;
            // A failed transaction gives an empty vector, which the callers notice by its size.
            if (Transact(server.Get(), keyword, Bytes(args), static_cast<uint16_t>(4 * words), &reply) != S_OK) return {};
            return Words(reply);
        };
        auto word = [&](uint16_t keyword, std::initializer_list<uint32_t> args) -> std::optional<uint32_t> {
            const std::vector<uint32_t> w = read(keyword, args, 1);
            // Any length other than one word counts as no answer, so a failed read cannot pass for
            // a value of 0.
            if (w.size() != 1) return std::nullopt;
            return w[0];
        };

        // Axis 0: a local axis of 2 counts per user unit.
        ASSERT_EQ(write(856, {1}), S_OK);
        ASSERT_EQ(write(816, {0, 0, 125}), S_OK);
        ASSERT_EQ(write(816, {0, 1, 125}), S_OK);
        ASSERT_EQ(write(97, {0, 5}), S_OK);
        ASSERT_EQ(write(813, {0, F(2.0f)}), S_OK) << "PosScaleFactor";
        ASSERT_EQ(write(856, {3}), S_OK);
        // The bit with value 2 in the answer shows the running state. A failed read counts as 0
        // and is tried again.
        ASSERT_TRUE(Eventually([&] { return (word(856, {}).value_or(0) & 2) != 0; })) << "the system runs";
        ASSERT_EQ(write(140, {0, 1}), S_OK) << "DriveEnable";
        ASSERT_EQ(write(426, {0, F(2000.0f)}), S_OK) << "Speed";

        // Channel 0 the position, channel 1 its demand; 50 points, 10 of them before the trigger,
        // which fires when the position rises through 100 uu.
        ASSERT_EQ(write(85, {0, 3}), S_OK);
        ASSERT_EQ(write(540, {0, 0}), S_OK);
        ASSERT_EQ(write(85, {1, 5}), S_OK);
        ASSERT_EQ(write(540, {1, 0}), S_OK);
        // The duration of 400 must come out as the 50 points checked below, so a point takes 8 of
        // these units, and the 80 ahead of the trigger make 10 points.
        ASSERT_EQ(write(745, {400}), S_OK) << "CaptureDuration";
        ASSERT_EQ(write(902, {80}), S_OK) << "CapturePreTriggerDuration";
        ASSERT_EQ(write(913, {0, 1}), S_OK) << "CaptureTriggerSource";
        ASSERT_EQ(write(897, {0, 0}), S_OK) << "CaptureTriggerChannel";
        ASSERT_EQ(write(912, {0, 4}), S_OK) << "CaptureTriggerMode: rising";
        ASSERT_EQ(write(899, {0, F(100.0f)}), S_OK) << "CaptureTriggerValue";
        ASSERT_EQ(write(75, {4}), S_OK) << "CaptureCommand: duration mode";
        // The move has to wait for this state, or the position could pass 100 before the trigger
        // is armed.
        ASSERT_TRUE(Eventually([&] { return word(938, {}) == 2u; })) << "waiting for the trigger";

        // The target lies far beyond the trigger value, so the axis is still travelling during the
        // 40 points that follow the trigger.
        ASSERT_EQ(write(337, {0, F(1000.0f)}), S_OK) << "MoveA";
        ASSERT_EQ(write(218, {1, 0}), S_OK) << "DoGo";
        // A failed read is an empty optional and does not equal 0, so it is not taken for the end
        // of the capture.
        ASSERT_TRUE(Eventually([&] { return word(938, {}) == 0u; })) << "the capture ends";
        const std::vector<uint32_t> geometry = read(83, {}, 2);
        ASSERT_EQ(geometry.size(), 2u);
        EXPECT_EQ(geometry[0], 50u) << "points of each channel";
        EXPECT_LT(geometry[1], 50u) << "the oldest sample's place in the ring, which turned while waiting";

        // Each channel in blocks of 16, from the oldest sample, following the next-point word.
        auto upload = [&](uint32_t channel) {
            std::vector<float> samples;
            int32_t next = 0;
            // Fifty points need four reads, of 16, 16, 16 and 2 samples. The guard ends the loop
            // if the next-point word does not become -1.
            for (int guard = 0; next != -1 && guard < 10; ++guard) {
                // Three words precede the samples: word 0 is the number of valid samples and word
                // 1 the next point to ask for.
                const std::vector<uint32_t> reply = read(78, {channel, static_cast<uint32_t>(next), 16}, 16 + 3);
                // The reply has the length asked for; n samples of it are valid.
                if (reply.size() < 3 || reply[0] > 16 || reply.size() < 3 + reply[0]) return std::vector<float>{};
                for (size_t i = 3; i < 3 + reply[0]; ++i) samples.push_back(std::bit_cast<float>(reply[i]));
                // Read as signed, so that 0xFFFFFFFF becomes the -1 that ends the loop.
                next = static_cast<int32_t>(reply[1]);
            }
            return samples;
        };
        const std::vector<float> position = upload(0);
        const std::vector<float> demand = upload(1);
        ASSERT_EQ(position.size(), 50u);
        ASSERT_EQ(demand.size(), 50u);
        // Ten points belong to the time up to the trigger, so index 8 is the last one below the
        // value and index 9 the first to reach it.
        EXPECT_LT(position[8], 100.0f);
        EXPECT_GE(position[9], 100.0f) << "point 10 is the trigger's sample";
        // At 4 uu per tick, for example, the trigger's sample could lie no higher than 104. A
        // value in counts would be twice as large and fail.
        EXPECT_LE(position[9], 100.0f + (position[10] - position[9])) << "in user units: one tick's travel past the value at most";
        for (size_t i = 1; i < position.size(); ++i) {
            // Equal neighbours are allowed because the axis may still be at rest in the earliest
            // samples.
            EXPECT_GE(position[i], position[i - 1]) << i;
            EXPECT_GE(demand[i], demand[i - 1]) << i;
        }
        const float step = position[10] - position[9];
        // Without this check an axis that stood still would satisfy the distance test below with a
        // step of 0.
        EXPECT_GT(step, 0.0f);
        // The last index is 49, so 49 - 9 = 40 steps lie between the two samples.
        EXPECT_NEAR(position.back() - position[9], 40 * step, 1.0f) << "40 ticks at full speed after the trigger";
        const std::optional<uint32_t> point = word(804, {0, 10});
        ASSERT_TRUE(point.has_value());
        // Compared exactly, since both keywords should return the same stored sample. Point 10 is
        // index 9 of the uploaded block.
        EXPECT_EQ(std::bit_cast<float>(*point), position[9]) << "CapturePoint counts from 1";
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    // Called here and not left to the destructor, so that a failed removal of the registration
    // fails the test.
    EXPECT_TRUE(process.Stop());
}

}  // namespace
