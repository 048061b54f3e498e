#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/host/ZelvaneMutex.h"

namespace vm::vxl {

// The comms trace file of the serial, USB and Modbus transports: received and sent characters
// with direction markers, time marks and packet dumps. It is closed until a name is set and a
// switch is on; it is reopened (truncated) when the name changes or a switch is turned on while
// it is closed. Every write is flushed at once.
class CLogFile {
public:
    // Longest trace file name, without its terminator.
    static constexpr size_t kMaxNameLength = 263;

    CLogFile();
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // A line break, the text and a line break. Answers 0.
    virtual int16_t writeLine(const char* text);

    int16_t getLogFilename(std::string& name) const;
    // 1028 for no name, a name longer than kMaxNameLength, or a file that cannot be opened or is
    // not a regular file (links to files are not followed). The current name in another letter
    // case changes nothing.
    int16_t setLogFilename(const char* name);
    int16_t setLogRXEnabled(uint8_t on);
    int16_t setLogTXEnabled(uint8_t on);
    int16_t getLogRXEnabled(uint8_t* on) const;
    int16_t getLogTXEnabled(uint8_t* on) const;

    // One character: direction marker (marker set), then the character as itself, its control
    // name in brackets or its decimal value in brackets.
    void traceChar(uint8_t c, uint8_t received, uint8_t noBreakAfterLF, uint8_t marker);
    // 1148 when both switches are off.
    int16_t traceBytes(const uint8_t* bytes, int32_t count, uint8_t received, uint8_t noBreakAfterLF, uint8_t marker);
    int16_t traceString(const char* text, uint8_t received, uint8_t marker);
    // "<text, TIME:<n>ms>" or "<TIME:<n>ms>", received or sent. Answers 0.
    int16_t traceTime(uint8_t received, const char* text);
    // kind 0 needs the receive switch, 1 the send switch, 2 either (otherwise 1148); another kind
    // answers 1034.
    int16_t dumpPacket(int32_t kind, const char* title, const uint8_t* bytes, int32_t count, const std::string& body);

    int64_t millisecondsNow() const;
    bool IsFileOpen() const;

protected:
    int16_t applyLogState();

private:
    bool openOutput(const std::string& name);
    void closeOutput();
    void writeHeader();
    void put(const std::string& text);
    void traceCharLocked(uint8_t c, uint8_t received, uint8_t noBreakAfterLF, uint8_t marker);

    std::FILE* m_file = nullptr;
    bool m_bStreamBad = false;
    uint8_t m_bLastReceive = 0;
    uint8_t m_bLastSend = 0;
    uint8_t m_bTraceReceived = 0;
    uint8_t m_bTraceSent = 0;
    std::string m_name;
    mutable host::CZelvaneMutex m_mutex;
};

// A packet dump collected during one exchange and written when it ends.
class CPacketDump {
public:
    CPacketDump(CLogFile& log, int32_t kind, std::string title, const uint8_t* bytes, int32_t count);
    ~CPacketDump();
    CPacketDump(const CPacketDump&) = delete;
    CPacketDump& operator=(const CPacketDump&) = delete;

    void addText(const std::string& text);
    void addError(const std::string& text);

private:
    std::string m_title;
    std::string m_body;
    CLogFile& m_log;
    std::vector<uint8_t> m_bytes;
    int32_t m_kind;
};

}  // namespace vm::vxl
