// Recording ICM calls into a device configuration file and replaying reads from one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VornControls/protocol/DeviceConfigFile.h"
#include "VornControls/protocol/ICMRouterDCF.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One call record: marker, 0, d, code, 1, 0xFF, the payload words.
void PutRecord(std::vector<uint8_t>& out, uint16_t code, const std::vector<uint32_t>& words) {
    out.insert(out.end(), {0x10, 0x20, 0});
    Put32(out, static_cast<uint32_t>(words.size() * 4 + 4));
    out.insert(out.end(), {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 1, 0xFF});
    for (uint32_t w : words) Put32(out, w);
}

// A section of the given key holding the records, padded to a multiple of 4.
std::vector<uint8_t> Section(uint32_t key, uint32_t count, const std::vector<uint8_t>& records) {
    std::vector<uint8_t> out;
    const uint32_t length = static_cast<uint32_t>((records.size() + 12 + 3) & ~size_t{3});
    Put32(out, length);
    Put32(out, key);
    Put32(out, count);
    out.insert(out.end(), records.begin(), records.end());
    out.resize(length, 0);
    return out;
}

// The header points into words and reply, which must outlive it.
ICMFrontStruct Request(uint16_t code, bool write, const std::vector<uint32_t>& words, std::vector<uint32_t>* reply) {
    ICMFrontStruct h;
    h.nKeywordId = code;
    h.bWrite = write ? 1 : 0;
    h.nRequestBytes = static_cast<uint16_t>(words.size() * 4);
    h.pRequest = words.empty() ? nullptr : words.data();
    if (reply && !reply->empty()) {
        h.nReplyBytes = static_cast<uint16_t>(reply->size() * 4);
        h.pReply = reply->data();
    }
    return h;
}

class DCFRouterTest : public ::testing::Test {
protected:
    std::string m_path = (vm::testing::MakeTempFolder() / "device.dcf").string();
};

TEST_F(DCFRouterTest, RecordsWriteCallsIntoOneSection) {
    {
        CICMRouterToDCF router(m_path);
        const std::vector<uint32_t> words{1, 2};
        ICMFrontStruct write = Request(500, true, words, nullptr);
        EXPECT_EQ(router.Transact(&write, 0), 1034);  // no section chosen yet
        ASSERT_EQ(router.SetDCFSection(0, 2), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(router.Transact(&write, 0), 0);
        std::vector<uint32_t> reply(1);
        ICMFrontStruct read = Request(500, false, words, &reply);
        EXPECT_EQ(router.Transact(&read, 0), 1034);  // reads are not recorded
        EXPECT_EQ(router.GetDPRLong(0, nullptr), 1062);
    }
    std::vector<uint8_t> records;
    for (int i = 0; i < 3; ++i) PutRecord(records, 500, {1, 2});
    const auto bytes = FileBytes(m_path);
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_EQ(bytes, Section(0x0200, 3, records));
}

TEST_F(DCFRouterTest, ARecordingOverTheSectionLimitIsRefused) {
    CICMRouterToDCF router(m_path);
    ASSERT_EQ(router.SetDCFSection(1, 1), 0);
    const std::vector<uint32_t> words(250, 7);  // 1000 bytes + 11 per record
    ICMFrontStruct write = Request(9, true, words, nullptr);
    int recorded = 0;
    int16_t result = 0;
    while ((result = router.Transact(&write, 0)) == 0) ++recorded;
    EXPECT_EQ(result, 1012);
    EXPECT_EQ(recorded, 65535 / 1011);
}

TEST_F(DCFRouterTest, SaveReportsAFileThatCannotBeCreated) {
    CICMRouterToDCF router(m_path + "/missing/x.dcf");
    ASSERT_EQ(router.SetDCFSection(0, 1), 0);
    EXPECT_EQ(router.Save(), 1063);
}

// The file is written beside its place and renamed over it, never rewritten in place: a save
// that cannot be finished leaves the file that was there, and nothing beside it.
TEST_F(DCFRouterTest, FailedSaveLeavesThePreviousFile) {
    std::vector<uint8_t> records;
    PutRecord(records, 20, {5, 50});
    const std::vector<uint8_t> previous = Section(0x0100, 1, records);
    WriteBytes(m_path, previous);
    CDeviceConfigFile replayed;
    ASSERT_EQ(replayed.Load(m_path), 0);
    EXPECT_EQ(replayed.Save(m_path), 1063);  // sections read for replay cannot be written
    EXPECT_EQ(FileBytes(m_path), previous);
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(DCFRouterTest, ReplaysReadsFromRecordedCalls) {
    std::vector<uint8_t> records;
    PutRecord(records, 868, {1, 2, 3, 4, 99, 10, 11});  // 16 request bytes, a skipped word, 2 reply words
    PutRecord(records, 20, {5, 50});
    PutRecord(records, 20, {6, 60});
    PutRecord(records, 30, {});
    PutRecord(records, 40, {300});
    std::vector<uint8_t> file = Section(0x0100, 5, records);
    // A later section of the same key replaces an earlier one.
    std::vector<uint8_t> old;
    PutRecord(old, 20, {6, 1});
    const std::vector<uint8_t> earlier = Section(0x0100, 1, old);
    file.insert(file.begin(), earlier.begin(), earlier.end());
    WriteBytes(m_path, file);

    CICMRouterFromDCF router;
    ASSERT_EQ(router.Load(m_path), 0);
    EXPECT_EQ(router.SetDCFSection(0, 2), 1034);
    ASSERT_EQ(router.SetDCFSection(0, 1), 0);

    std::vector<uint32_t> reply(2);
    const std::vector<uint32_t> remoteRequest{1, 2, 3, 4};
    ICMFrontStruct remote = Request(868, false, remoteRequest, &reply);
    ASSERT_EQ(router.Transact(&remote, 0), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{10, 11}));

    struct Case {
        uint16_t code;
        std::vector<uint32_t> request;
        size_t capacity;
        int16_t result;
        uint32_t first;
    };
    const Case cases[] = {
        {20, {6}, 1, 0, 60},       // the call whose request matches
        {20, {7}, 1, 1032, 0},     // no call with that request
        {21, {}, 1, 1032, 0},      // no call with that code
        {30, {8, 9}, 1, 1032, 0},  // recorded call shorter than the request
        {40, {}, 1, 0, 300},       // an empty request matches the first call
        {40, {}, 0, 1032, 0},      // reply larger than the capacity
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.capacity, 0);
        ICMFrontStruct read = Request(c.code, false, c.request, &out);
        EXPECT_EQ(router.Transact(&read, 0), c.result) << c.code;
        if (c.result == 0) {
            EXPECT_EQ(out[0], c.first) << c.code;
        }
    }
    const std::vector<uint32_t> six{6};
    ICMFrontStruct write = Request(20, true, six, nullptr);
    EXPECT_EQ(router.Transact(&write, 0), 1034);
}

TEST_F(DCFRouterTest, MalformedFilesAreRefused) {
    std::vector<uint8_t> good;
    PutRecord(good, 20, {6, 60});
    std::vector<uint8_t> badMarker = good;
    badMarker[0] = 0x11;
    std::vector<uint8_t> longRecord = good;
    longRecord[3] = 0xF0;  // d far beyond the section
    std::vector<uint8_t> tinyRecord = good;
    tinyRecord[3] = 2;     // d below 4

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int16_t result;
    };
    std::vector<uint8_t> shortSection = Section(0x0100, 1, good);
    shortSection[0] = 12;  // the section claims fewer bytes than its record takes
    std::vector<uint8_t> truncated = Section(0x0100, 1, good);
    truncated.erase(truncated.end() - 6, truncated.end());
    const Case cases[] = {
        {"empty", {8, 0, 0, 0}, 0},
        {"bad marker", Section(0x0100, 1, badMarker), 1028},
        {"record past the section", Section(0x0100, 1, longRecord), 1028},
        {"record below its header", Section(0x0100, 1, tinyRecord), 1028},
        {"short section", shortSection, 1028},
        {"truncated", truncated, 1028},
        {"count past the section", Section(0x0100, 1000000, good), 1028},
    };
    for (const Case& c : cases) {
        WriteBytes(m_path, c.bytes);
        CICMRouterFromDCF router;
        EXPECT_EQ(router.Load(m_path), c.result) << c.name;
    }
    CICMRouterFromDCF router;
    EXPECT_EQ(router.Load(m_path + ".none"), 1063);
}

}  // namespace
}  // namespace vm::vorn
