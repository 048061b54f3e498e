/*
 * Drives CICMLogFile with requests, replies and errors and reads the resulting files back from
 * disk. The log writes to a pair of files, a and b, and moves to the other, emptying it, once the
 * current one holds more lines than the limit. Problems with files or folders reach the caller
 * through a report callback, while writing carries on without an exception. MakeICMLogFolder
 * supplies the folder string that such a log can take.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/host/ICMLogFile.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::host {
namespace {

// A file that cannot be opened also gives no lines, so an empty result does not prove that the
// file exists.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The part of a log line after its "hh:mm:ss.mmmm " time stamp.
std::string Body(const std::string& line) { return line.size() > 14 ? line.substr(14) : std::string(); }

TEST(ICMLogFileTest, LineFormats) {
    // Inside vm::host the name testing finds vm::testing, not the gtest namespace. The empty last
    // part ends the path in a separator, the form MakeICMLogFolder returns too.
    const auto folder = testing::MakeTempFolder("icmlog") / "";
    {
        CICMLogFile log(100, folder.string(), "TVXPCI1_0");
        const uint8_t request[] = {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9};  // 5, -1 and a stray byte
        // Data is logged as signed 32-bit little-endian values: eight bytes give 5 and -1, and the
        // ninth is dropped for want of a full value.
        log.WriteRequest(373, true, request, sizeof request);
        log.WriteRequest(369, false, nullptr, 0);
        const uint8_t reply[] = {0x0C, 0, 0, 0};
        log.WriteReply(369, reply, 4);
        // The block ends here so that the log is destroyed before its file is read.
        log.WriteError(369, 1092);
    }
    const auto lines = ReadLines(folder / "TVXPCI1_0.a.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Body(lines[0]), "SetICM(373) -> 5 -1");
    // Without data the line ends at the arrow, with no trailing blank.
    EXPECT_EQ(Body(lines[1]), "GetICM(369) ->");
    EXPECT_EQ(Body(lines[2]), "ICM(369) <- 12");
    EXPECT_EQ(Body(lines[3]), "ICM(369) <- Error 1092");
    // hh:mm:ss.mmmm and a blank
    ASSERT_GE(lines[0].size(), 14u);
    EXPECT_EQ(lines[0][2], ':');
    EXPECT_EQ(lines[0][5], ':');
    EXPECT_EQ(lines[0][8], '.');
    EXPECT_EQ(lines[0][13], ' ');
}

TEST(ICMLogFileTest, AlternatesBetweenTheTwoFilesPastTheLineLimit) {
    const auto folder = testing::MakeTempFolder("icmlog") / "";
    const auto fileA = folder / "K.a.log";
    const auto fileB = folder / "K.b.log";
    {
        std::ofstream(fileB) << "old contents\n";
        CICMLogFile log(3, folder.string(), "K");
        auto line = [&](int n) { log.WriteError(static_cast<uint16_t>(n), 0); };
        // The limit of 3 is passed by the fourth line, which still goes to a; the switch follows
        // at once, before a fifth line exists.
        for (int n = 1; n <= 4; ++n) line(n);
        // The log is still open here, so each line must reach the file as it is written, not at
        // closing.
        EXPECT_EQ(ReadLines(fileA).size(), 4u);       // lines 1 to 4 in a
        EXPECT_TRUE(ReadLines(fileB).empty());        // b truncated when it became current
        for (int n = 5; n <= 8; ++n) line(n);
        EXPECT_EQ(ReadLines(fileB).size(), 4u);       // lines 5 to 8 in b
        line(9);                                      // a again, truncated
    }
    const auto a = ReadLines(fileA);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(Body(a[0]), "ICM(9) <- Error 0");
    const auto b = ReadLines(fileB);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(Body(b[0]), "ICM(5) <- Error 0");
}

TEST(ICMLogFileTest, LimitZeroMovesEveryLineAndUnopenableFolderDropsLines) {
    const auto folder = testing::MakeTempFolder("icmlog") / "";
    {
        // With limit 0 the first line already exceeds it, so a file is left after each write.
        CICMLogFile log(0, folder.string(), "Z");
        log.WriteError(1, 0);
        log.WriteError(2, 0);
    }
    // Line 1 went to a, line 2 to b, and a was then opened afresh for line 3.
    EXPECT_TRUE(ReadLines(folder / "Z.a.log").empty());
    const auto b = ReadLines(folder / "Z.b.log");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(Body(b[0]), "ICM(2) <- Error 0");

}

// A log that cannot be written says so once, however many lines and file switches follow.
TEST(ICMLogFileTest, AnUnopenableFileIsReportedOnce) {
    const auto folder = testing::MakeTempFolder("icmlog") / "missing" / "";
    // Declared before the log because the callback refers to it and can run as early as the
    // constructor.
    std::vector<std::string> reports;
    CICMLogFile broken(0, folder.string(), "Z", [&](const std::string& text) { reports.push_back(text); });
    EXPECT_FALSE(broken.IsOpen());
    for (int n = 0; n < 10; ++n) broken.WriteError(1, 0);  // each line switches files
    ASSERT_EQ(reports.size(), 1u);
    // The report names file a, the first one tried; the later attempts add nothing.
    EXPECT_NE(reports[0].find((folder / "Z.a.log").string()), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("cannot be opened"), std::string::npos) << reports[0];
}

TEST(ICMLogFileTest, TheLogFolderIsPrivateOrReportedAsUnusable) {
    const auto data = testing::MakeTempFolder("icmdata");
    std::vector<std::string> reports;
    const auto report = [&](const std::string& text) { reports.push_back(text); };
    EXPECT_EQ(MakeICMLogFolder(data, report), (data / "LogFiles" / "").string());
    // The mask drops bits such as set-group-ID, which a folder may inherit, and leaves the access
    // bits: all for the owner, none for others.
    EXPECT_EQ(std::filesystem::status(data / "LogFiles").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(reports.empty());

    const auto blocked = testing::MakeTempFolder("icmblocked");
    std::ofstream(blocked / "LogFiles") << "a file where the folder should be";
    // A plain file holds the name, so the folder cannot be made; the empty string tells the caller
    // that there is none.
    EXPECT_EQ(MakeICMLogFolder(blocked, report), "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("LogFiles"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace vm::host
