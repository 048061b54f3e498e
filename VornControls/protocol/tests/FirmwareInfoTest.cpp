// The firmware information record, the version text the controller gives or the one composed for it,
// and the platform text of the product description.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/PlatformNames.h"

namespace vm::vorn::testing {
namespace {

// Replies are queued ahead and used up in the order of the requests. A test must therefore queue
// them in the order the sequencer asks: version text, information record, platform, customer.
class FirmwareInfoTest : public ::testing::Test {
protected:
    FirmwareInfoTest() {
        auto router = std::make_unique<RecordingRouter>();
        // Fetched before the move, because afterwards the sequencer owns the router.
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }

    // The information record: flags, beta, option, two unused words, vm build, build, customer text.
    void QueueInfo(uint32_t flags, uint32_t beta, uint32_t option, uint32_t build, const std::string& customer = {},
                   uint32_t vmBuild = 0) {
        // 60 bytes are seven words (28) and 32 bytes of customer text. A longer customer string
        // would be copied past the end; a shorter one ends in the zeros already there.
        std::vector<uint8_t> bytes(60, 0);
        // The two unused words are not zero, so a field read from the wrong place would show.
        // vmBuild comes before build here, the reverse of the parameter order.
        const uint32_t words[] = {flags, beta, option, 0x1111, 0x2222, vmBuild, build};
        for (int i = 0; i < 7; ++i) PutWordLE(bytes.data() + 4 * i, words[i]);
        std::copy(customer.begin(), customer.end(), bytes.begin() + 28);
        Router().QueueReply(0, bytes);
    }
    void QueuePlatform(int32_t platform, int16_t customer) {
        Router().QueueWordsReply(0, {static_cast<uint32_t>(platform)});
        Router().QueueWordsReply(0, {static_cast<uint32_t>(customer)});
    }
    std::vector<KeywordId> Keywords() const {
        std::vector<KeywordId> keywords;
        for (const auto& r : m_router->requests) keywords.push_back(r.header.nKeywordId);
        return keywords;
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

TEST_F(FirmwareInfoTest, TheComposedVersionText) {
    const std::string platform = host::GetPlatformName(2);
    // Flags 0x0201 hold release 1 in the low byte and candidate 2 in the next, which gives RC2. A
    // zero low byte gives WIP; 0xFF counts as a release. Option 0x12 gives two names, 0x20 and
    // 0x0C one each, and a value not known, such as 0x0D, is shown in decimal as Option13. The
    // customer text comes last.
    const struct {
        uint32_t flags, beta, option, build;
        std::string customer;
        std::string expected;
    } cases[] = {
        {0x0201, 0, 0x0012, 5400, "", platform + " Build 5400 CANopen EnDat RC2"},
        {0x0000, 1, 0x000D, 7, "", platform + " Build 7 WIP Beta Unknown build option( Option13 )"},
        {0x0001, 0, 0x0020, 9, "ACME", platform + " Build 9 Hiperface ACME"},
        {0x0001, 0, 0x00FF, 9, "", platform + " Build 9 Unknown build option( Option255 )"},
        {0x00FF, 0, 0x000C, 1, "", platform + " Build 1 USB"},
    };
    for (const auto& c : cases) {
        // The controller has no text of its own: an empty answer to 921.
        Router().QueueReply(0);
        QueueInfo(c.flags, c.beta, c.option, c.build, c.customer);
        QueuePlatform(2, 0);
        std::string text = "old";
        EXPECT_EQ(0, S().GetFirmwareVersion(text));
        EXPECT_EQ(c.expected, text);
    }
    const std::vector<KeywordId> keywords = Keywords();
    // The list holds the requests of all five cases; the last four belong to the final one.
    EXPECT_EQ((std::vector<KeywordId>{921, 204, 369, 531}), std::vector<KeywordId>(keywords.end() - 4, keywords.end()));
    EXPECT_EQ(256, Router().requests[Router().requests.size() - 4].header.nReplyBytes);
    EXPECT_EQ(60, Router().requests[Router().requests.size() - 3].header.nReplyBytes);
}

TEST_F(FirmwareInfoTest, TheControllersOwnTextAndFailures) {
    std::vector<uint8_t> own(256, 'v');  // no NUL: the last byte becomes one
    Router().QueueReply(0, own);
    std::string text;
    EXPECT_EQ(0, S().GetFirmwareVersion(text));
    EXPECT_EQ(std::string(255, 'v'), text);
    // With a text of its own the controller is asked nothing further.
    EXPECT_EQ(1u, Router().requests.size());

    // A failed text read falls back to composing; a failed information read leaves the text alone.
    Router().QueueReply(1010);
    Router().QueueReply(1011);
    text = "kept";
    // The code 1010 of the text read is dropped, and the caller sees 1011 from the information
    // read.
    EXPECT_EQ(1011, S().GetFirmwareVersion(text));
    EXPECT_EQ("kept", text);
    Router().QueueReply(0);
    QueueInfo(1, 0, 0, 3);
    // This answers the platform read, the third request. The text is stored only once the parts it
    // needs have been read, so the old value survives this failure too.
    Router().QueueReply(1012);
    EXPECT_EQ(1012, S().GetFirmwareVersion(text));
    EXPECT_EQ("kept", text);
}

TEST_F(FirmwareInfoTest, InformationFields) {
    QueueInfo(0x0301, 5, 0x0012, 77, "Customer", 42);
    uint8_t release = 9, beta = 9;
    int16_t candidate = 0, option = 0;
    std::string customer;
    EXPECT_EQ(0, S().GetFirmwareInfo(&release, &candidate, &beta, &option, customer));
    // Flags 0x0301 split into release 1 and candidate 3. Beta is reduced to 0 or 1, so the 5 in
    // the record comes back as 1.
    EXPECT_EQ(1, release);
    EXPECT_EQ(3, candidate);
    EXPECT_EQ(1, beta);
    EXPECT_EQ(0x12, option);
    EXPECT_EQ("Customer", customer);

    QueueInfo(0, 0, 0, 0, std::string(32, 'c'));  // a customer text without its NUL ends at 32 bytes
    // Null pointers are allowed for the numbers a caller does not want.
    EXPECT_EQ(0, S().GetFirmwareInfo(nullptr, nullptr, nullptr, nullptr, customer));
    EXPECT_EQ(std::string(32, 'c'), customer);
    QueueInfo(0, 0, 0, 0, "", 42);
    int16_t vm = 0;
    EXPECT_EQ(0, S().GetFirmwareVornVMBuild(&vm));
    // The value is word 5 of the same record, at byte 20.
    EXPECT_EQ(42, vm);
}

// Customer 17 changes the name only for platforms 15 and 16; platform 3 stays unknown with it. A
// failed customer read still returns 0, and the 17 in its reply is ignored. A failed platform read
// is returned and leaves the text alone.
TEST_F(FirmwareInfoTest, PlatformText) {
    const struct {
        int32_t platform;
        int16_t customer;
        int16_t customerCode;  // the customer read's code
        std::string expected;
    } cases[] = {
        {15, 17, 0, "TZ-410"},
        {16, 17, 0, "TZ-400"},
        {15, 3, 0, host::GetPlatformName(15)},
        {15, 17, 1010, host::GetPlatformName(15)},  // the read failed: the table's name
        {3, 17, 0, "Unknown platform( ID3 )"},
        {99, 0, 0, "Unknown platform( ID99 )"},
    };
    for (const auto& c : cases) {
        Router().QueueWordsReply(0, {static_cast<uint32_t>(c.platform)});
        Router().QueueWordsReply(c.customerCode, {static_cast<uint32_t>(c.customer)});
        std::string text;
        EXPECT_EQ(0, S().GetPlatformText(text));
        EXPECT_EQ(c.expected, text) << c.platform << " " << c.customer;
    }
    Router().QueueReply(1010);
    std::string text = "kept";
    EXPECT_EQ(1010, S().GetPlatformText(text));
    EXPECT_EQ("kept", text);
}

}  // namespace
}  // namespace vm::vorn::testing
