// The stop of what a client that leaves a controller set moving, through server objects of this
// process on one controller (links that share its key): the leaving call does not wait for the
// stop, the stop still comes before anything another client asks of the controller afterwards,
// an axis two clients set moving is stopped when either goes, and the other client is told why.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ThreadWaits.h"
#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/server/LinkFactory.h"
#include "v5VXLServer/server/VornServerObject.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl {
namespace {

constexpr uint16_t kIdle = 244;
constexpr uint16_t kDoStop = 450;
constexpr uint16_t kMoveR = 351;
constexpr uint16_t kPos = 373;
constexpr uint16_t kBatch = 1003;

// What the controller took, in order: the link's name, the keyword, its words.
struct Taken {
    std::string link;
    uint16_t keyword = 0;
    std::vector<uint32_t> words;
    bool operator==(const Taken&) const = default;
};

class ControllerLog {
public:
    void Add(Taken taken) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_taken.push_back(std::move(taken));
    }
    std::vector<Taken> Entries() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_taken;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Taken> m_taken;
};

void PrintTo(const Taken& t, std::ostream* os) {
    *os << t.link << ":" << t.keyword;
    for (uint32_t w : t.words) *os << " " << w;
}

// A link to the one controller the test's objects share (the key of its synchronisation): it
// answers each request itself (every axis busy, batches refused, writes accepted), writes down what
// it took, and runs `hold` first.
class SharedControllerLink : public testing::CScriptedLink {
public:
    SharedControllerLink(std::string name, ControllerLog& log, std::function<void(uint16_t)> hold, std::atomic<int>& live)
        : m_name(std::move(name)), m_log(log), m_hold(std::move(hold)), m_live(live),
          m_sync("HostGoneTest" + std::to_string(::getpid())) {
        ++m_live;
    }
    ~SharedControllerLink() override { --m_live; }

    CSynchronisation* getSync() override { return &m_sync; }
    int16_t transmitICMCommand(ICMFrontStruct* request, int32_t) override {
        if (m_hold) m_hold(request->nKeywordId);
        std::vector<uint32_t> words(request->nRequestBytes / 4);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = vorn::GetWordLE(static_cast<const uint8_t*>(request->pRequest) + 4 * i);
        int16_t code = 0;
        if (request->nKeywordId == kBatch) code = 66;
        if (request->nKeywordId == kIdle && !vorn::IsWriteRequest(*request) && request->nReplyBytes >= 4)
            vorn::PutWordLE(static_cast<uint8_t*>(request->pReply), 0);
        m_log.Add({m_name, request->nKeywordId, words});
        return code;
    }

private:
    std::string m_name;
    ControllerLog& m_log;
    std::function<void(uint16_t)> m_hold;
    std::atomic<int>& m_live;
    CTVXSync m_sync;
};

// Builds the links of the first card, named A, B, … in the order asked; counts those alive.
class SharedControllerFactory : public CLinkFactory {
public:
    ControllerLog log;
    std::function<void(uint16_t)> holdOfA;
    std::atomic<int> built{0};
    std::atomic<int> live{0};

    Result TavrixPCI1(int16_t, int16_t) override {
        const int n = built++;
        return {std::make_unique<SharedControllerLink>(std::string(1, static_cast<char>('A' + n)), log,
                                                       n == 0 ? holdOfA : nullptr, live)};
    }
    // Once the objects are gone: whether the links have gone too, the stops sent through them.
    bool LinksGone() const {
        return vm::testing::Eventually([&] { return live == 0; });
    }
};

// A request through the object's transmitICMCommand (a write, or a read of one word).
HRESULT Transmit(Iv5VornServer* server, uint16_t keyword, bool write, const std::vector<uint32_t>& words) {
    vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.bWrite = write ? 1 : 0;
    h.nRequestBytes = static_cast<uint16_t>(4 * words.size());
    h.nReplyBytes = write ? 0 : 4;
    uint8_t bytes[vorn::kICMFrontStructBytes];
    vorn::EncodeICMFrontStruct(h, bytes);
    com::Variant header = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    com::Variant data = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, std::max<ULONG>(4 * words.size(), 4)));
    for (size_t i = 0; i < words.size(); ++i)
        vorn::PutWordLE(static_cast<uint8_t*>(data.parray->pvData) + 4 * i, words[i]);
    return server->transmitICMCommand(header, &data, 0);
}

uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }

// A's object moves axis 0 and takes no-link (as the controller control does when its program
// ends); the stop of axis 0 is held at its first request. A's call returns all the same. B's read,
// sent after it, waits for the stop (before its first request, so that nothing else keeps it back)
// and reaches the controller after the stop has; then A's link is let go.
TEST(ClientMotionTest, TheLeavingCallDoesNotWaitForTheStopWhichComesBeforeAnotherClientsLaterRequest) {
    SharedControllerFactory factory;
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    factory.holdOfA = [&](uint16_t keyword) {
        if (keyword != kIdle) return;
        std::unique_lock<std::mutex> hold(lock);
        opened.wait(hold, [&] { return open; });
    };
    auto release = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            open = true;
        }
        opened.notify_all();
    };
    com::ComPtr<Cv5VornServer> a = com::MakeObject<Cv5VornServer>(factory);
    com::ComPtr<Cv5VornServer> b = com::MakeObject<Cv5VornServer>(factory);
    ASSERT_EQ(a->setTavrixPCI1Link(0, 0), S_OK);
    ASSERT_EQ(b->setTavrixPCI1Link(0, 0), S_OK);
    ASSERT_EQ(Transmit(a.Get(), kMoveR, true, {0, F(1e6f)}), S_OK);

    std::future<HRESULT> leaving = std::async(std::launch::async, [&] { return a->setNullLink(); });
    const bool returned = leaving.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) release();
    ASSERT_TRUE(returned) << "A's call waited for the stop";
    EXPECT_EQ(leaving.get(), S_OK);

    std::atomic<pid_t> reader{0};
    std::atomic<bool> read{false};
    std::thread later([&] {
        reader = vm::testing::CurrentThreadId();
        EXPECT_EQ(Transmit(b.Get(), kPos, false, {0}), S_OK);
        read = true;
    });
    EXPECT_TRUE(vm::testing::Eventually(
        [&] { return read || (reader != 0 && vm::testing::ThreadSleepsIn(reader, SYS_futex)); }));
    EXPECT_FALSE(read) << "B's read went out before the stop";
    release();
    later.join();
    const std::vector<Taken> expected = {
        {"A", kMoveR, {0, F(1e6f)}}, {"A", kIdle, {0}}, {"A", kDoStop, {1, 0}}, {"B", kPos, {0}}};
    EXPECT_EQ(factory.log.Entries(), expected);
    b.Reset();
    EXPECT_TRUE(factory.LinksGone());
}

// A sets axis 0 moving, then B: B's request reads first whether axis 0 is at rest; it still moves,
// so both hold it. A goes: axis 0 is stopped (B's motion with A's), and B, asking, is told so, for
// axis 0 only; B's next move of axis 0 ends that.
TEST(ClientMotionTest, AnAxisTwoClientsSetMovingStopsWhenEitherGoesAndTheOtherIsToldWhy) {
    SharedControllerFactory factory;
    com::ComPtr<Cv5VornServer> a = com::MakeObject<Cv5VornServer>(factory);
    com::ComPtr<Cv5VornServer> b = com::MakeObject<Cv5VornServer>(factory);
    ASSERT_EQ(a->setTavrixPCI1Link(0, 0), S_OK);
    ASSERT_EQ(b->setTavrixPCI1Link(0, 0), S_OK);
    ASSERT_EQ(Transmit(a.Get(), kMoveR, true, {0, F(1e6f)}), S_OK);
    ASSERT_EQ(Transmit(b.Get(), kMoveR, true, {0, F(10.0f)}), S_OK);
    VARIANT_BOOL stopped = VARIANT_TRUE;
    ASSERT_EQ(b->getMotionStoppedForGoneHost(0, &stopped), S_OK);
    EXPECT_EQ(stopped, VARIANT_FALSE);

    a.Reset();  // A's program ends, or dies
    // Any later request waits for the stop: B's read comes after it.
    ASSERT_EQ(Transmit(b.Get(), kPos, false, {0}), S_OK);
    const std::vector<Taken> expected = {{"A", kMoveR, {0, F(1e6f)}}, {"B", kIdle, {0}},     {"B", kMoveR, {0, F(10.0f)}},
                                         {"A", kIdle, {0}},           {"A", kDoStop, {1, 0}}, {"B", kPos, {0}}};
    EXPECT_EQ(factory.log.Entries(), expected);
    ASSERT_EQ(b->getMotionStoppedForGoneHost(0, &stopped), S_OK);
    EXPECT_EQ(stopped, VARIANT_TRUE);
    ASSERT_EQ(b->getMotionStoppedForGoneHost(1, &stopped), S_OK);
    EXPECT_EQ(stopped, VARIANT_FALSE);
    EXPECT_EQ(b->getMotionStoppedForGoneHost(-1, &stopped), E_INVALIDARG);
    ASSERT_EQ(Transmit(b.Get(), kMoveR, true, {0, F(10.0f)}), S_OK);
    ASSERT_EQ(b->getMotionStoppedForGoneHost(0, &stopped), S_OK);
    EXPECT_EQ(stopped, VARIANT_FALSE);
    b.Reset();
    EXPECT_TRUE(factory.LinksGone());
}

}  // namespace
}  // namespace vm::vxl
