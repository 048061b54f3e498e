/*
 * Writes a time-stamped text log of ICM requests, replies and errors, alternating between two
 * files so that the number of lines kept stays bounded. The Write methods build a line and hand it
 * to WriteLine, which stamps, writes and flushes it under m_lock and calls SwitchFile once the
 * line limit is passed. SwitchFile expects m_lock to be held already. If a file cannot be opened,
 * that is reported and later lines are dropped.
 */
#include "common/host/ICMLogFile.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/sys/PrivateFiles.h"

namespace vm::host {

namespace icmlog_detail {

// The bytes are little-endian, and widening them to unsigned before the shifts keeps a set top bit
// out of signed overflow: FF FF FF FF gives -1.
int32_t WordAt(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void AppendWords(std::string& line, const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0) return;
    // Only whole words are logged, so 10 bytes give two numbers and the last two bytes are left
    // out.
    for (int32_t i = 0; i + 4 <= count; i += 4) {
        line += ' ';
        line += std::to_string(WordAt(bytes + i));
    }
}

void Report(const ICMLogReport& report, const std::string& text) {
    if (report) {
        report(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace icmlog_detail

std::string MakeICMLogFolder(const std::filesystem::path& dataFolder, const ICMLogReport& report) {
    const std::filesystem::path folder = dataFolder / "LogFiles";
    std::string error;
    if (!sys::MakePrivateFolder(folder, &error)) {
        icmlog_detail::Report(report, "ICM traffic logs are off: the folder " + folder.string() +
                                          " cannot be made private (" + error + ")");
        return {};
    }
    // Joining an empty component adds the trailing separator that CICMLogFile needs, since it puts
    // folder and key together as plain strings.
    return (folder / "").string();
}

std::string ICMLogTimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // The last field is milliseconds padded to four digits: 7 ms past 09:05:03 prints as
    // 09:05:03.0007.
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.4d ", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

CICMLogFile::CICMLogFile(int32_t lineLimit, const std::string& folder, const std::string& key, ICMLogReport report)
    : m_nLineLimit(lineLimit), m_baseName(folder + key + "."), m_key(key), m_report(std::move(report)) {
    std::lock_guard<std::mutex> hold(m_lock);
    SwitchFile();
}

CICMLogFile::~CICMLogFile() {
    // No lock is taken here, so no other thread may still be using the log.
    if (m_file) std::fclose(m_file);
}

std::string CICMLogFile::GetCurrentFileName() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_currentName;
}

bool CICMLogFile::IsOpen() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_file != nullptr;
}

void CICMLogFile::WriteRequest(uint16_t functionCode, bool write, const uint8_t* request, int32_t requestBytes) {
    std::string line = write ? "S" : "G";
    line += "etICM(" + std::to_string(functionCode) + ") ->";
    icmlog_detail::AppendWords(line, request, requestBytes);
    WriteLine(line);
}

void CICMLogFile::WriteReply(uint16_t functionCode, const uint8_t* reply, int32_t capacityBytes) {
    std::string line = "ICM(" + std::to_string(functionCode) + ") <-";
    icmlog_detail::AppendWords(line, reply, capacityBytes);
    WriteLine(line);
}

void CICMLogFile::WriteError(uint16_t functionCode, int32_t status) {
    WriteLine("ICM(" + std::to_string(functionCode) + ") <- Error " + std::to_string(status));
}

void CICMLogFile::WriteText(const std::string& text, const uint8_t* bytes, int32_t count) {
    std::string line = text;
    char word[12];
    for (int32_t i = 0; bytes && i + 4 <= count; i += 4) {
        std::snprintf(word, sizeof word, " %x", static_cast<unsigned>(icmlog_detail::WordAt(bytes + i)));
        line += word;
    }
    WriteLine(line);
}

void CICMLogFile::WriteLine(const std::string& body) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file) return;
    const std::string line = ICMLogTimeStamp() + body + "\n";
    std::fwrite(line.data(), 1, line.size(), m_file);
    // Each line reaches the file at once: a reader (or a process that dies) sees every line so far.
    std::fflush(m_file);
    // The count is tested after the write, so a limit of 100 lets 101 lines into a file before the
    // switch.
    if (++m_nLineCount > m_nLineLimit) {
        SwitchFile();
        m_nLineCount = 0;
    }
}

void CICMLogFile::SwitchFile() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // The two names take turns and O_TRUNC empties the file being entered, so the log keeps the
    // current file and the one before it.
    m_currentName = m_baseName + (m_bUseA ? "a" : "b") + ".log";
    m_bUseA = !m_bUseA;
    // A link planted in place of a log is not written through.
    errno = 0;
    sys::UniqueFd fd = sys::OpenRegularNoFollow(m_currentName, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd.Valid()) {
        m_file = ::fdopen(fd.Get(), "w");
        if (m_file) fd.Release();  // the stream owns it now
    }
    if (m_file || m_bReported) return;
    // Once per log: a line per dropped line would bury the program's own log.
    const int error = errno;
    m_bReported = true;
    // This runs with m_lock held, so the report callback must not call back into this log. errno
    // was zeroed before the open, so a zero here means the refusal came without a system error.
    icmlog_detail::Report(m_report, "The ICM traffic log " + m_currentName + " cannot be opened (" +
                                        (error != 0 ? std::strerror(error) : "not a regular file") +
                                        "); its lines are dropped");
}

}  // namespace vm::host
