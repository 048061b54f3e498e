#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/links/LogFile.h"

namespace vm::vxl {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What was written after the header line.
std::string AfterHeader(const std::filesystem::path& path) {
    const std::string all = ReadAll(path);
    const auto end = all.find('\n');
    return end == std::string::npos ? std::string() : all.substr(end + 1);
}

class LogFileTest : public ::testing::Test {
protected:
    std::filesystem::path m_folder = vm::testing::MakeTempFolder("trace");
    std::filesystem::path m_file = m_folder / "trace.log";
    CLogFile m_log;
};

TEST_F(LogFileTest, ReceivedBytesWithDirectionMarker) {
    ASSERT_EQ(m_log.setLogFilename(m_file.c_str()), 0);
    ASSERT_EQ(m_log.setLogRXEnabled(1), 0);
    const uint8_t bytes[] = {0x02, 0x41, 0x0D, 0x0A, 0x80};
    EXPECT_EQ(m_log.traceBytes(bytes, sizeof bytes, 1, 0, 1), 0);
    EXPECT_EQ(AfterHeader(m_file), "\n<RX>[STX]A[CR][LF]\n[128]");

    // The marker is written once per change of direction; marker 0 forgets the direction.
    const uint8_t sent[] = {'x', 0x7F, 0x00, 0x0A};
    m_log.traceBytes(sent, 2, 0, 0, 1);
    m_log.traceBytes(sent + 2, 2, 0, 1, 0);
    m_log.traceBytes(sent, 1, 0, 0, 1);
    EXPECT_EQ(AfterHeader(m_file), "\n<RX>[STX]A[CR][LF]\n[128]\n<TX>x[DEL][0][LF]\n<TX>x");
}

TEST_F(LogFileTest, NameRulesAndSwitches) {
    // A switch without a name opens nothing; the name then opens the file with its header line.
    EXPECT_EQ(m_log.setLogRXEnabled(1), 0);
    EXPECT_FALSE(m_log.IsFileOpen());
    EXPECT_EQ(m_log.setLogFilename(m_file.c_str()), 0);
    EXPECT_TRUE(m_log.IsFileOpen());
    const std::string header = ReadAll(m_file);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.back(), '\n');
    EXPECT_NE(header.find(", "), std::string::npos);  // "Weekday, Month dd, hh:mm:ss"

    m_log.traceString("abc", 1, 0);
    const std::string before = ReadAll(m_file);
    std::string upper = m_file.string();
    upper.replace(upper.size() - 9, 9, "TRACE.LOG");
    EXPECT_EQ(m_log.setLogFilename(upper.c_str()), 0);  // same name in another case: nothing changes
    EXPECT_EQ(ReadAll(m_file), before);
    std::string name;
    m_log.getLogFilename(name);
    EXPECT_EQ(name, m_file.string());

    EXPECT_EQ(m_log.setLogFilename(nullptr), 1028);
    EXPECT_EQ(m_log.setLogFilename(""), 1028);
    EXPECT_EQ(m_log.setLogFilename((m_folder / "missing" / "x.log").c_str()), 1028);
    EXPECT_EQ(m_log.setLogFilename(m_folder.c_str()), 1028);  // a folder is not a trace file
    const std::string tooLong = (m_folder / std::string(300, 'n')).string();
    EXPECT_EQ(m_log.setLogFilename(tooLong.c_str()), 1028);
    std::filesystem::create_symlink(m_folder / "elsewhere.log", m_folder / "link.log");
    EXPECT_EQ(m_log.setLogFilename((m_folder / "link.log").c_str()), 1028);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "elsewhere.log"));
    m_log.getLogFilename(name);
    EXPECT_EQ(name, m_file.string());  // failures keep the current name

    // Both switches off closes the file and the trace calls refuse.
    EXPECT_EQ(m_log.setLogRXEnabled(0), 0);
    EXPECT_FALSE(m_log.IsFileOpen());
    EXPECT_EQ(m_log.traceString("x", 1, 1), 1148);
    const uint8_t b = 1;
    EXPECT_EQ(m_log.traceBytes(&b, 1, 1, 0, 1), 1148);
    // Turning a switch on again reopens the file, truncated.
    EXPECT_EQ(m_log.setLogTXEnabled(1), 0);
    EXPECT_TRUE(m_log.IsFileOpen());
    EXPECT_EQ(AfterHeader(m_file), "");
    uint8_t on = 0;
    m_log.getLogTXEnabled(&on);
    EXPECT_EQ(on, 1);
}

TEST_F(LogFileTest, PacketDumpsAndTimeMarks) {
    ASSERT_EQ(m_log.setLogFilename(m_file.c_str()), 0);
    ASSERT_EQ(m_log.setLogRXEnabled(1), 0);
    const uint8_t bytes[] = {0x05, 0xAB};
    EXPECT_EQ(m_log.dumpPacket(1, "Tx", bytes, 2, ""), 1148);  // kind 1 needs the send switch
    EXPECT_EQ(m_log.dumpPacket(5, "Tx", bytes, 2, ""), 1034);
    {
        CPacketDump dump(m_log, 0, "Reply", bytes, 2);
        dump.addText("first");
        dump.addError("bad CRC");
    }
    EXPECT_EQ(AfterHeader(m_file), "[Reply]\n  0  0x05\t (5)\n  1  0xAB\t (171)\nfirst\nERROR : bad CRC\n[END Reply]\n");

    sys::ManualClock clock(1234);
    sys::ScopedClock use(clock);
    EXPECT_EQ(m_log.millisecondsNow(), 1234);
    EXPECT_EQ(m_log.traceTime(1, "Start"), 0);
    EXPECT_EQ(m_log.traceTime(0, nullptr), 0);
    m_log.writeLine("done");
    const std::string text = AfterHeader(m_file);
    EXPECT_NE(text.find("[END Reply]\n\n<RX><Start, TIME:1234ms>\n<TX><TIME:1234ms>\ndone\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vm::vxl
