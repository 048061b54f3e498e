#pragma once
// A K7 drive for tests, at the level of Modbus protocol units: one request unit in, one answer out.
// It keeps the drive's registers, coils and inputs, a flash image with its programming buffer, an
// EEPROM per device, a macro store and the texts it reports, and it can be told to fail the next
// request of a kind. The links and servers under test wrap it in their own framing.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vm::host::testing {

class K7DriveModel {
public:
    struct Answer {
        enum class Kind { Reply, Exception, Silent };
        Kind kind = Kind::Reply;
        std::vector<uint8_t> pdu;  // the reply unit; for an exception {function | 0x80, code}
    };

    enum class Fault { WrongEcho, Exception, NoReply };

    struct Macro {
        std::string name;
        std::vector<uint8_t> bytes;
    };

    struct Programmed {
        uint32_t address = 0;
        std::vector<uint8_t> bytes;
    };

    Answer Handle(std::span<const uint8_t> request);

    // The next request of `function` (and, for the classes 'A' to 'E', of `command`; -1 any)
    // fails: the command echo is changed, the drive answers Modbus exception `exception`, or it
    // answers nothing.
    void FailNext(uint8_t function, int command, Fault fault, uint8_t exception = 4);

    // A 32-bit value in two holding registers from address (low half first).
    int32_t RegisterLong(uint16_t address) const;
    void SetRegisterLong(uint16_t address, int32_t value);
    // Drive parameter n lives in the holding registers 41000 + 2n; a real-valued one holds an
    // IEEE single.
    int32_t Parameter(uint16_t n) const;
    void SetParameter(uint16_t n, int32_t value);
    float RealParameter(uint16_t n) const;
    void SetRealParameter(uint16_t n, float value);
    uint16_t FlashWord(uint32_t address) const;
    // The image checksum over [first, last]: every word but 0xFFFF added, kept to 31 bits.
    uint32_t FlashChecksum(uint32_t first, uint32_t last, uint32_t start) const;

    std::map<uint16_t, uint16_t> holdingRegisters;
    std::map<uint16_t, uint16_t> inputRegisters;
    std::map<uint16_t, bool> coils;
    std::map<uint16_t, bool> discreteInputs;
    std::map<uint32_t, uint16_t> flash;  // absent words read 0xFFFF (erased)
    std::map<int, std::vector<uint32_t>> eeprom;
    std::map<int, Macro> macros;
    // Texts by command number of class 'B' and key (index, parameter, parameter << 16 | value).
    std::map<std::pair<int, uint32_t>, std::string> texts;
    std::map<uint32_t, uint8_t> listEntryNumbers;  // class 'B' command 8: the number of an entry
    std::vector<int16_t> activeEvents[2];
    std::vector<uint8_t> compRefCalcs = std::vector<uint8_t>(44);
    std::vector<uint8_t> compRefLog = std::vector<uint8_t>(28);
    uint32_t plcStatus = 0;
    std::map<uint16_t, int16_t> plcTaskStatus;
    std::map<uint16_t, std::pair<bool, int16_t>> switches;
    // The capture state byte: action 1 starts a capture at captureStartState, action 2 stops it at
    // 2, action 3 only reads it.
    uint8_t captureState = 0;
    uint8_t captureStartState = 3;
    std::vector<uint8_t> clock;  // the last clock request's bytes after the command

    // The drive's own error code of the last exception, which a server reports instead of the
    // exception (0: none); taken once.
    int16_t reportedError = 0;
    int16_t TakeReportedError() { return std::exchange(reportedError, int16_t{0}); }

    // Parameter services. A descriptor's current value is the parameter's value.
    struct Descriptor {
        uint16_t number = 0;
        uint8_t classFlags = 0;
        uint16_t attribute = 0;
        uint8_t unit = 0;
        uint8_t type = 0;
        uint32_t scale = 0;  // the bits of a 32-bit real
        uint32_t minimum = 0, maximum = 0, defaultValue = 0;
        uint8_t decimalPlaces = 0;
    };
    std::vector<Descriptor> descriptors;  // by index; unknown indexes and parameters answer 91
    struct Table {
        uint16_t tableWord = 0;
        std::vector<std::pair<uint16_t, uint32_t>> entries;
    };
    std::map<int, Table> tables;  // parameter tables 1 to 4
    std::vector<std::vector<uint8_t>> tableWrites;  // the requests of every table header and page written
    std::map<int, std::vector<uint16_t>> numberSubsets;                 // by subset
    std::map<std::pair<int, int>, std::vector<uint32_t>> valueSubsets;  // by subset and parameter
    std::vector<uint8_t> captureSetup = std::vector<uint8_t>(23);       // the set-up record's bytes
    uint16_t captureRate = 0;
    std::vector<int32_t> captureSamples[4];
    uint16_t captureSampleCount = 0;
    uint8_t captureProgress[2] = {};  // before and after the trigger
    struct LogEntry {
        int16_t first = 0;
        int month = 1, day = 1, year = 2000, hour = 0, minute = 0, second = 0;
        int16_t code = 0;
    };
    std::vector<LogEntry> errorLog;
    std::map<std::pair<int, int>, int16_t> numbersOf;  // by item and sub; unknown items answer 821

    std::string firmwareVersion = "AHH-1.23.4";
    std::string bootVersion = "K7B-1.00";
    bool inBootblock = false;
    bool knowsFirmwareTypeQuery = true;
    std::vector<int> firmwareTypes = {1};
    uint8_t selectedVariant = 0;
    // Writing the bootloader coil resets the drive into its boot block before it answers.
    bool resetsOnBootloaderEntry = true;
    int refuseBufferWrites = 0;  // the next n flash buffer writes answer exception 3

    // What the drive did.
    std::vector<Programmed> programmed;
    std::vector<int> erasedBlocks;
    int fullErases = 0;
    int bufferClears = 0;
    int restarts = 0;
    uint8_t macroBlockSize = 200;  // the block size the drive uploads macros in

private:
    struct Cue {
        uint8_t function;
        int command;
        Fault fault;
        uint8_t exception;
    };
    Answer Standard(std::span<const uint8_t> request);
    Answer Extended(std::span<const uint8_t> request);
    Answer ClassA(std::span<const uint8_t> request);
    Answer ClassB(std::span<const uint8_t> request);
    Answer ClassC(std::span<const uint8_t> request);
    Answer ParameterList(std::span<const uint8_t> request);
    Answer Capture(std::span<const uint8_t> request);
    Answer ErrorLog(std::span<const uint8_t> request);
    Answer NumberOf(std::span<const uint8_t> request);
    const Descriptor* FindDescriptor(uint16_t number) const;
    Answer ClassD(std::span<const uint8_t> request);
    Answer ClassE(std::span<const uint8_t> request);
    Answer MacroDownload(std::span<const uint8_t> request);
    Answer MacroUpload(std::span<const uint8_t> request);

    std::deque<Cue> m_cues;
    std::vector<uint8_t> m_buffer;  // the flash programming buffer
    // A macro download in progress.
    int m_macroNumber = -1;
    Macro m_incoming;
    std::size_t m_incomingLength = 0;
    std::size_t m_incomingBlock = 0;
    int m_uploadNumber = -1;
    // A parameter table being restored.
    int m_restoreTable = -1;
    std::size_t m_restoreCount = 0;
    uint16_t m_restoreCrc = 0;
    std::vector<std::pair<uint16_t, uint32_t>> m_restoreEntries;
};

}  // namespace vm::host::testing
