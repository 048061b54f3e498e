/*
 * Tests the log service against real files in a temporary folder, with a clock the test sets.
 * Lines are routed by category to a log file or a fault file named after the day, and the tests
 * compare the files byte for byte. They also cover the category masks, the removal of old files,
 * other writers on the same file, threads, and the settings read at Init and written at Shutdown.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/DebugOutput.h"
#include "platform/testing/HermeticFolders.h"

namespace {

// Builds the time in the local zone, so the expected stamps hold wherever the test runs. The
// fields of tm count years from 1900 and months from 0: 2026 and 12 become 126 and 11. With
// tm_isdst at -1, mktime works out daylight saving itself.
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::string ReadAll(const std::filesystem::path& path) {
  // Binary mode keeps the line ends as written, so the comparisons see them.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CtlLogTest : public ::testing::Test {
 protected:
  // Ends in a slash because file names are joined to it as plain strings, here and in the tests.
  std::string folder_ = vm::testing::MakeTempFolder("log").string() + "/";
  std::time_t now_ = LocalTime(2026, 12, 12, 14, 5);
  // The lambda reads now_ at each call, so a test moves the log's clock by assigning now_.
  // Declared last, because it uses both members above.
  CCTLLog log_{folder_, [this] { return now_; }};
};

TEST_F(CtlLogTest, ErrorLineGoesOnceToTheFaultFileOnly) {
  // This message brings its own newline and the one further down has none; both end up with
  // exactly one in the file.
  log_.Printf(LOG_ERROR, "%s\n", "x");
  const std::string fault = ReadAll(folder_ + "Control.Faults.261212.log");
  EXPECT_EQ(fault, "12/12/26 14:05:00\tError     \tx\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "Control.Logs.261212.log"));

  log_.Printf(LOG_VERBOSE, "started %d", 5);
  EXPECT_EQ(ReadAll(folder_ + "Control.Logs.261212.log"),
            "12/12/26 14:05:00\tVerbose   \tstarted 5\n");
  EXPECT_EQ(ReadAll(folder_ + "Control.Faults.261212.log"), fault);
}

// The clock stands still, advances and finally goes back, so a stamp reused from an earlier line
// would show. The message of 3000 characters must arrive uncut.
TEST_F(CtlLogTest, EachLineCarriesItsOwnSecondAndALongMessageWhole) {
  const std::string longText(3000, 'k');
  const struct {
    std::time_t at;
    std::string message;
    const char* stamp;
  } rows[] = {
      {now_, "first", "12/12/26 14:05:00"},
      {now_, "same second", "12/12/26 14:05:00"},
      {now_ + 1, "next second", "12/12/26 14:05:01"},
      {now_ + 61, longText, "12/12/26 14:06:01"},
      {now_, "back again", "12/12/26 14:05:00"},
  };
  std::string expected;
  for (const auto& row : rows) {
    now_ = row.at;
    log_.Printf(LOG_VERBOSE, "%s", row.message.c_str());
    expected += std::string(row.stamp) + "\tVerbose   \t" + row.message + "\n";
  }
  EXPECT_EQ(ReadAll(folder_ + "Control.Logs.261212.log"), expected);
}

// Routing uses the low five bits, so 50 goes by bit 18, which belongs to the fault mask here. The
// tag is looked up by the full number, and 50 has none of its own.
TEST_F(CtlLogTest, CategoriesAbove31UseTheirLowBitsButTheUnknownTag) {
  EXPECT_STREQ(CCTLLog::GetCategoryTag(50), "Unknown ");
  EXPECT_STREQ(CCTLLog::GetCategoryTag(3), "VORN API ");
  EXPECT_TRUE(log_.IsFaultCategory(50));  // 50 & 31 = 18
  EXPECT_FALSE(log_.IsLogCategory(50));
  log_.Printf(50, "odd");
  EXPECT_EQ(ReadAll(folder_ + "Control.Faults.261212.log"),
            "12/12/26 14:05:00\tUnknown \todd\n");
}

TEST_F(CtlLogTest, ApiTraceWithBothMasksClearIsNotEvenFormatted) {
  std::vector<std::string> debug;
  SetDebugOutputSink([&](std::string_view text) { debug.emplace_back(text); });
  // The setter returns 1 when the mask changes and 0 when it already had that value.
  EXPECT_EQ(log_.SetLogMask(0), 1);
  EXPECT_EQ(log_.SetLogMask(0), 0);
  EXPECT_EQ(log_.SetFaultMask(0), 1);
  log_.Printf(LOG_VORN_API, "call %d", 1);
  EXPECT_TRUE(debug.empty());
  log_.Printf(LOG_WARNING, "w");  // other categories still reach the debugger output
  // The sink holds a reference to the local vector, so it is removed before the vector goes out of
  // scope.
  SetDebugOutputSink(nullptr);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "w");
  // With both masks clear even the warning reaches no file, and none is created.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// The day in the file name is fixed by the first line written. A line from after midnight joins
// that file, and no file for the new day appears.
TEST_F(CtlLogTest, TheFileOfTheFirstLineIsKeptPastMidnight) {
  now_ = LocalTime(2026, 12, 12, 23, 59);
  log_.Printf(LOG_VERBOSE, "before");
  now_ = LocalTime(2026, 12, 13, 0, 1);
  log_.Printf(LOG_VERBOSE, "after");
  const std::string text = ReadAll(folder_ + "Control.Logs.261212.log");
  EXPECT_NE(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("after"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "Control.Logs.261213.log"));
  // With true the name has a wildcard in place of the day, so it covers the files of all days.
  EXPECT_EQ(log_.GetLogFileName(true), folder_ + "Control.Logs.*.log");
}

// The date is compared as a number taken from the name, so the files' own times play no part. "x"
// counts as 0 and is older than any day. Names with another prefix or extension are left alone,
// however old their date.
TEST_F(CtlLogTest, DeleteOldFilesByTheDateInTheirNames) {
  const char* names[] = {"Control.Logs.261211.log",   "Control.Logs.261212.log",
                         "Control.Faults.251231.log", "Control.Faults.x.log",
                         "Control.Logs.261210.txt",   "Other.261201.log"};
  for (const char* name : names) {
    std::ofstream(folder_ + name) << "x\n";
  }
  log_.DeleteOldFiles(0);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "Control.Logs.261211.log"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "Control.Logs.261212.log"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "Control.Faults.251231.log"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "Control.Faults.x.log"));  // no digits: 0
  EXPECT_TRUE(std::filesystem::exists(folder_ + "Control.Logs.261210.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "Other.261201.log"));
  // Each deletion is itself logged, with different wording for fault files and log files.
  const std::string verbose = ReadAll(folder_ + "Control.Logs.261212.log");
  EXPECT_NE(verbose.find("Deleted old Fault log file '" + folder_ + "Control.Faults.251231.log'"),
            std::string::npos);
  EXPECT_NE(verbose.find("Deleted old log file '" + folder_ + "Control.Logs.261211.log'"),
            std::string::npos);

  std::ofstream(folder_ + "Control.Logs.261210.log") << "x\n";
  // With the clock at 261212, two days back is 261210. Only smaller numbers are deleted, so the
  // file of the cut-off day stays.
  log_.DeleteOldFiles(2);  // cut-off 261210: that day is kept
  EXPECT_TRUE(std::filesystem::exists(folder_ + "Control.Logs.261210.log"));
}

TEST_F(CtlLogTest, UnopenableFilesDropTheLineWithoutFailingTheCaller) {
  CCTLLog log("/nonexistent-folder/for-logs/", [this] { return now_; });
  // Write reports success although the line is lost, so logging cannot fail its caller; AppendLine
  // does tell the two cases apart.
  EXPECT_EQ(log.Write("lost", LOG_ERROR), 1);
  EXPECT_EQ(CCTLLog::AppendLine("/nonexistent-folder/x.log", "line\n"), 0);
  EXPECT_EQ(CCTLLog::AppendLine(folder_ + "ok.log", "line\n"), 1);
}

// The service keeps the day's files open between lines: a file removed meanwhile is made anew by
// the next line, and another service appending to the same file (another program's) keeps its
// lines in their place among this one's.
TEST_F(CtlLogTest, LinesGoToTheFileOfTheirNameWhenItWasRemovedOrAnotherServiceAppends) {
  const std::string name = folder_ + "Control.Logs.261212.log";
  CCTLLog other{folder_, [this] { return now_; }};
  log_.Printf(LOG_VERBOSE, "one");
  other.Printf(LOG_VERBOSE, "two");
  log_.Printf(LOG_VERBOSE, "three");
  EXPECT_EQ(ReadAll(name), "12/12/26 14:05:00\tVerbose   \tone\n12/12/26 14:05:00\tVerbose   \ttwo\n"
                           "12/12/26 14:05:00\tVerbose   \tthree\n");
  // Both services may still hold the removed file open. Writing on through the old handle would
  // lose the lines, so each has to notice that the name no longer leads to its file.
  std::filesystem::remove(name);
  log_.Printf(LOG_VERBOSE, "four");
  other.Printf(LOG_VERBOSE, "five");
  EXPECT_EQ(ReadAll(name), "12/12/26 14:05:00\tVerbose   \tfour\n12/12/26 14:05:00\tVerbose   \tfive\n");
}

// Another writer in the middle of its own line (holding the file, as a writer that locks for its
// line does) costs this service no line: each line goes in one append.
TEST_F(CtlLogTest, ALineIsKeptWhileAnotherWriterHoldsTheFile) {
  const std::string name = folder_ + "Control.Logs.261212.log";
  log_.Printf(LOG_VERBOSE, "one");
  const int other = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // The lock belongs to this separate open of the file, so it would conflict with a lock taken by
  // the log even within one process. It is released only after the next Printf returns, on the
  // same thread: a log that waited for it would hang here.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  log_.Printf(LOG_VERBOSE, "two");
  ::flock(other, LOCK_UN);
  ::close(other);
  EXPECT_EQ(ReadAll(name), "12/12/26 14:05:00\tVerbose   \tone\n12/12/26 14:05:00\tVerbose   \ttwo\n");
}

// Four threads write 100 lines each. A torn or merged line would fail the prefix check or change
// the count of 400.
TEST_F(CtlLogTest, LinesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) {
        log_.Printf(LOG_DEBUG, "thread %d line %d", t, i);
      }
    });
  }
  for (auto& thread : threads) {
    // All writers must be done before the file is read.
    thread.join();
  }
  std::istringstream lines(ReadAll(folder_ + "Control.Logs.261212.log"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(line.rfind("12/12/26 14:05:00\tDebug     \tthread ", 0), 0u) << line;
  }
  EXPECT_EQ(count, 400);
}

}  // namespace

#include "VELDMARK/core/AppProfile.h"

namespace {

TEST_F(CtlLogTest, InitReadsTheMasksAndShutdownWritesChangedOnes) {
  const std::string profile = folder_ + "VELDMARK.ini";
  std::ofstream(profile) << "[Log]\nLogToFaultMask=0x40000\nDeleteOlderThan=0\n";
  // A file from long before the clock's day: its removal shows that Init applies DeleteOlderThan
  // from the profile.
  std::ofstream(folder_ + "Control.Logs.200101.log") << "old\n";
  AppSetActiveIniPath(profile);
  EXPECT_EQ(log_.Init(), 1);
  EXPECT_EQ(log_.GetFaultMask(), 0x40000u);
  EXPECT_EQ(log_.GetLogMask(), CCTLLog::kDefaultLogMask);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "Control.Logs.200101.log"));
  EXPECT_NE(ReadAll(folder_ + "Control.Logs.261212.log").find("Initializing Logging Services..."),
            std::string::npos);

  EXPECT_EQ(log_.Shutdown(), 1);  // nothing changed: nothing written
  // "none" is the fallback passed in, so getting it back shows that the key was not written.
  EXPECT_EQ(GetAppProfile().GetProfileString("Log", "LogToLogMask", "none"), "none");
  log_.SetFaultMask(0xC0000u);
  EXPECT_EQ(log_.Shutdown(), 1);
  EXPECT_EQ(GetAppProfile().GetProfileString("Log", "LogToFaultMask"), "786432");
  // Masks are stored as signed decimal numbers. 0xC0000 is 786432, and -786433 is 0xFFF3FFFF,
  // which has every bit except the two in the fault mask.
  EXPECT_EQ(GetAppProfile().GetProfileString("Log", "LogToLogMask"), "-786433");
  AppSetActiveIniPath("");
}

}  // namespace
