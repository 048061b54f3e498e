#pragma once
// A front sequencer over a recording router, and the checks of the requests it sent.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/testing/RecordingRouter.h"

namespace vm::vorn::testing {

class FrontSequencerTest : public ::testing::Test {
protected:
    FrontSequencerTest() {
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }
    std::size_t Sent() const { return m_router->requests.size(); }
    // The words of request i.
    std::vector<uint32_t> Words(std::size_t i) const {
        const auto& r = m_router->requests.at(i);
        std::vector<uint32_t> words;
        for (std::size_t k = 0; k < r.WordCount(); ++k) words.push_back(r.Word(k));
        return words;
    }
    // The last request: keyword, write flag, words and reply size.
    void Expect(KeywordId keyword, bool write, const std::vector<uint32_t>& words, uint16_t replyBytes = 0) {
        ASSERT_FALSE(m_router->requests.empty());
        const auto& r = m_router->requests.back();
        EXPECT_EQ(keyword, r.header.nKeywordId);
        EXPECT_EQ(write ? 1 : 0, r.header.bWrite);
        EXPECT_EQ(0, r.header.bNoResponse);
        EXPECT_EQ(0, r.broadcast);
        EXPECT_EQ(words, Words(Sent() - 1)) << keyword;
        EXPECT_EQ(replyBytes, r.header.nReplyBytes) << keyword;
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

}  // namespace vm::vorn::testing
