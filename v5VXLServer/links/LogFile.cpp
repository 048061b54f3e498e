/*
 * Writes a link's trace to a text file, either byte by byte with a mark where the direction
 * changes, or as one block per packet. Setting a name opens the file; the RX and TX switches close
 * it when both are off and open it again when one comes on. CPacketDump gathers a packet's bytes
 * and notes and writes them from its destructor through dumpPacket. m_mutex guards the file, name
 * and switches, and must let one thread take it twice, because setters that hold it call
 * applyLogState, which takes it again.
 */
#include "v5VXLServer/links/LogFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common/host/HostErrors.h"
#include "common/host/TraceCharNames.h"
#include "platform/sys/Clock.h"
#include "platform/sys/PrivateFiles.h"

namespace vm::vxl {

namespace logfile_detail {

constexpr int16_t kErrLoggingNotEnabled = 1148;
constexpr int16_t kErrInternal = 1034;

}  // namespace logfile_detail

CLogFile::CLogFile() = default;

CLogFile::~CLogFile() { closeOutput(); }

bool CLogFile::IsFileOpen() const {
    host::CTakeMutex hold(&m_mutex, true);
    return m_file != nullptr;
}

int64_t CLogFile::millisecondsNow() const { return static_cast<int64_t>(sys::NowMs()); }

// Closes the old file first, so a failure leaves none open. The new file starts empty, with the
// error flag and the direction marks reset, so its first marked byte gets a fresh <RX> or <TX>.
bool CLogFile::openOutput(const std::string& name) {
    closeOutput();
    sys::UniqueFd fd = sys::OpenRegularNoFollow(name, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd.Valid()) return false;
    m_file = ::fdopen(fd.Get(), "w");
    if (!m_file) return false;
    fd.Release();  // the stream owns it now
    m_bStreamBad = false;
    m_bLastReceive = m_bLastSend = 0;
    return true;
}

void CLogFile::closeOutput() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

// Flushes after each piece, so the text does not wait in the stream's buffer. After one failed
// write all further text is dropped until openOutput starts a file again; without a file, text is
// dropped silently.
void CLogFile::put(const std::string& text) {
    if (!m_file || m_bStreamBad) return;
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || std::fflush(m_file) != 0)
        m_bStreamBad = true;
}

void CLogFile::writeHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[96];
    std::strftime(text, sizeof text, "%A, %B %d, %H:%M:%S", &local);
    put(std::string(text) + "\n");
}

// Does not look at the RX and TX switches: the line goes out whenever a file is open.
int16_t CLogFile::writeLine(const char* text) {
    host::CTakeMutex hold(&m_mutex, true);
    put("\n" + std::string(text ? text : "") + "\n");
    return 0;
}

int16_t CLogFile::getLogFilename(std::string& name) const {
    host::CTakeMutex hold(&m_mutex, true);
    name = m_name;
    return 0;
}

int16_t CLogFile::setLogFilename(const char* name) {
    host::CTakeMutex hold(&m_mutex, true);
    if (!name || !*name) return host::kErrFileReadWrite;
    const std::string newName(name);
    if (newName.size() > kMaxNameLength) return host::kErrFileReadWrite;
    // A trial open without truncation: a name that cannot be opened is refused while the current
    // log is still open and intact.
    if (!sys::OpenRegularNoFollow(name, O_RDWR | O_CREAT | O_APPEND).Valid()) return host::kErrFileReadWrite;
    // Setting the current name again, in whatever case, keeps the running file; going on to
    // openOutput would empty it.
    if (!m_name.empty() && ::strcasecmp(m_name.c_str(), name) == 0) return 0;
    if (!openOutput(newName)) return host::kErrFileReadWrite;
    writeHeader();
    // Stored last, so a failed open leaves the old name in place.
    m_name = newName;
    return 0;
}

int16_t CLogFile::setLogRXEnabled(uint8_t on) {
    host::CTakeMutex hold(&m_mutex, true);
    m_bTraceReceived = on ? 1 : 0;
    return applyLogState();
}

int16_t CLogFile::setLogTXEnabled(uint8_t on) {
    host::CTakeMutex hold(&m_mutex, true);
    m_bTraceSent = on ? 1 : 0;
    return applyLogState();
}

int16_t CLogFile::getLogRXEnabled(uint8_t* on) const {
    host::CTakeMutex hold(&m_mutex, true);
    if (on) *on = m_bTraceReceived;
    return 0;
}

int16_t CLogFile::getLogTXEnabled(uint8_t* on) const {
    host::CTakeMutex hold(&m_mutex, true);
    if (on) *on = m_bTraceSent;
    return 0;
}

// Brings the file into line with the switches. With a switch on but no name set it returns 0 with
// no file, and setLogFilename opens one later. Because openOutput truncates, turning both switches
// off and one on again starts the trace afresh.
int16_t CLogFile::applyLogState() {
    host::CTakeMutex hold(&m_mutex, true);
    if (!m_bTraceReceived && !m_bTraceSent) {
        closeOutput();
        return 0;
    }
    if (!m_file && !m_name.empty()) {
        if (!openOutput(m_name)) {
            // Both switches go back to off, so the getters do not report a trace that has no file.
            m_bTraceReceived = m_bTraceSent = 0;
            return host::kErrFileReadWrite;
        }
        writeHeader();
    }
    return 0;
}

void CLogFile::traceChar(uint8_t c, uint8_t received, uint8_t noBreakAfterLF, uint8_t marker) {
    host::CTakeMutex hold(&m_mutex, true);
    traceCharLocked(c, received, noBreakAfterLF, marker);
}

// The caller holds m_mutex. A mark is written only when the direction changes: two received bytes
// and then a sent one give one <RX> before the pair and one <TX> on a new line. A byte without
// marker clears both flags, so the next marked byte gets its mark again.
void CLogFile::traceCharLocked(uint8_t c, uint8_t received, uint8_t noBreakAfterLF, uint8_t marker) {
    std::string out;
    if (!marker) {
        m_bLastReceive = m_bLastSend = 0;
    } else if (received) {
        if (!m_bLastReceive) {
            m_bLastReceive = 1;
            m_bLastSend = 0;
            out += "\n<RX>";
        }
    } else if (!m_bLastSend) {
        m_bLastSend = 1;
        m_bLastReceive = 0;
        out += "\n<TX>";
    }
    out += host::TraceCharText(c);
    // A line feed, code 10, also breaks the trace line unless the caller asks otherwise.
    if (c == 10 && !noBreakAfterLF) out += "\n";
    put(out);
}

int16_t CLogFile::traceBytes(const uint8_t* bytes, int32_t count, uint8_t received, uint8_t noBreakAfterLF,
                             uint8_t marker) {
    host::CTakeMutex hold(&m_mutex, true);
    // Either switch is enough here, whichever way the bytes went; dumpPacket, by contrast, tests
    // the switch for its kind.
    if (!m_bTraceReceived && !m_bTraceSent) return logfile_detail::kErrLoggingNotEnabled;
    if (!bytes) return 0;
    for (int32_t i = 0; i < count; ++i) traceCharLocked(bytes[i], received, noBreakAfterLF, marker);
    return 0;
}

int16_t CLogFile::traceString(const char* text, uint8_t received, uint8_t marker) {
    host::CTakeMutex hold(&m_mutex, true);
    if (!m_bTraceReceived && !m_bTraceSent) return logfile_detail::kErrLoggingNotEnabled;
    if (!text) return 0;
    for (const char* p = text; *p; ++p) traceCharLocked(static_cast<uint8_t>(*p), received, 0, marker);
    return 0;
}

// At 1500 ms the text Start gives <Start, TIME:1500ms>, and null gives <TIME:1500ms>. Returns 0
// even when logging is off and nothing was written.
int16_t CLogFile::traceTime(uint8_t received, const char* text) {
    const std::string ms = std::to_string(millisecondsNow());
    const std::string mark = text ? "<" + std::string(text) + ", TIME:" + ms + "ms>" : "<TIME:" + ms + "ms>";
    traceString(mark.c_str(), received, 1);
    return 0;
}

// Kind 0 needs the RX switch, 1 the TX switch and 2 either of them; other kinds are an internal
// error. Null bytes give a block without byte lines, though the notes in body still appear.
int16_t CLogFile::dumpPacket(int32_t kind, const char* title, const uint8_t* bytes, int32_t count,
                             const std::string& body) {
    host::CTakeMutex hold(&m_mutex, true);
    switch (kind) {
        case 0:
            if (!m_bTraceReceived) return logfile_detail::kErrLoggingNotEnabled;
            break;
        case 1:
            if (!m_bTraceSent) return logfile_detail::kErrLoggingNotEnabled;
            break;
        case 2:
            if (!m_bTraceReceived && !m_bTraceSent) return logfile_detail::kErrLoggingNotEnabled;
            break;
        default:
            return logfile_detail::kErrInternal;
    }
    const std::string name = title ? title : "";
    // The block is built whole and written in one put under the lock, so output from other threads
    // cannot land inside it.
    std::string out = "[" + name + "]\n";
    char line[48];
    for (int32_t i = 0; bytes && i < count; ++i) {
        // Index, hex and decimal: the value 31 at index 2 is shown as 2, 0x1F and (31).
        std::snprintf(line, sizeof line, "%3d  0x%02X\t (%d)\n", static_cast<int>(i), bytes[i], bytes[i]);
        out += line;
    }
    if (!body.empty()) out += body + "\n";
    out += "[END " + name + "]\n";
    put(out);
    return 0;
}

// Copies the bytes, so the caller's buffer may change or go away before the dump is written. The
// log is held by reference and must outlive this object.
CPacketDump::CPacketDump(CLogFile& log, int32_t kind, std::string title, const uint8_t* bytes, int32_t count)
    : m_title(std::move(title)), m_log(log), m_kind(kind) {
    if (bytes && count > 0) m_bytes.assign(bytes, bytes + count);
}

// m_log filters by kind, so with that direction switched off nothing is written and the code it
// returns is ignored.
CPacketDump::~CPacketDump() {
    m_log.dumpPacket(m_kind, m_title.c_str(), m_bytes.data(), static_cast<int32_t>(m_bytes.size()), m_body);
}

// Puts a line break between notes but none after the last, which dumpPacket adds.
void CPacketDump::addText(const std::string& text) {
    if (!m_body.empty()) m_body += "\n";
    m_body += text;
}

void CPacketDump::addError(const std::string& text) { addText("ERROR : " + text); }

}  // namespace vm::vxl
