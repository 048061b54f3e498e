#pragma once
// A K7 layer over the router to a server with one scripted K7 drive, and the request units the
// drive was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "VornControls/protocol/ICMRouterToServer.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "VornControls/protocol/K7Frame.h"
#include "VornControls/protocol/testing/K7DriveServer.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "platform/com/Unknown.h"

namespace vm::vorn::testing {

using Bytes = std::vector<uint8_t>;

// One request of the layer as it must go out: its unit byte for byte and the frame's fields.
struct RequestCase {
    const char* name;
    std::function<int16_t(CK7AppLayer&)> call;
    Bytes request;
    uint32_t minReply;
    uint32_t maxReply;
    uint16_t waitMs = 0;
    bool noReplyOk = false;
};

// Each call sends exactly its request, with zeros after it up to the frame's own fields.
inline void ExpectRequests(const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
        RecordingRouter router;
        CK7AppLayer layer(&router);
        c.call(layer);
        ASSERT_EQ(1u, router.frames.size()) << c.name;
        const K7Frame& f = router.frames[0];
        const K7FrameFields fields = DecodeK7FrameFields(f);
        EXPECT_EQ(c.request, Bytes(f.bytes, f.bytes + fields.requestLength)) << c.name;
        EXPECT_TRUE(std::all_of(f.bytes + fields.requestLength, f.bytes + 510, [](uint8_t b) { return b == 0; }))
            << c.name;
        EXPECT_EQ(c.minReply, fields.minReplyLength) << c.name;
        EXPECT_EQ(c.maxReply, fields.maxReplyLength) << c.name;
        EXPECT_EQ(c.waitMs, fields.extraWaitMs) << c.name;
        EXPECT_EQ(c.noReplyOk, fields.noReplyOk) << c.name;
    }
}

// A call the layer refuses with its code before sending anything.
struct RefusalCase {
    const char* name;
    std::function<int16_t(CK7AppLayer&)> call;
    int16_t code;
};

inline void ExpectRefusedBeforeSending(const std::vector<RefusalCase>& cases) {
    for (const auto& c : cases) {
        RecordingRouter router;
        CK7AppLayer layer(&router);
        EXPECT_EQ(c.code, c.call(layer)) << c.name;
        EXPECT_TRUE(router.frames.empty()) << c.name;
    }
}

class K7DriveTest : public ::testing::Test {
protected:
    K7DriveTest() : m_server(vm::com::MakeObject<K7DriveServer>()), m_router(m_server.Get()), m_layer(&m_router) {}

    host::testing::K7DriveModel& Drive() { return m_server->drive; }
    std::size_t FrameCount() const { return m_server->frames.size(); }
    K7Frame Frame(std::size_t i) const {
        K7Frame f;
        std::copy(m_server->frames.at(i).begin(), m_server->frames.at(i).end(), f.bytes);
        return f;
    }
    // The request unit of frame i.
    Bytes Request(std::size_t i) const {
        const K7Frame f = Frame(i);
        const uint32_t n = DecodeK7FrameFields(f).requestLength;
        return Bytes(f.bytes, f.bytes + n);
    }
    // The request units whose function code is `function` (and command, for the drive's classes).
    std::vector<Bytes> Requests(uint8_t function, int command = -1) const {
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < FrameCount(); ++i) {
            Bytes r = Request(i);
            if (!r.empty() && r[0] == function && (command < 0 || (r.size() > 1 && r[1] == command)))
                out.push_back(std::move(r));
        }
        return out;
    }

    vm::com::ComPtr<K7DriveServer> m_server;
    CICMRouterToServer m_router;
    CK7AppLayer m_layer;
};

}  // namespace vm::vorn::testing
