#pragma once
// A classic controller for tests, behind the router interface: it keeps a small file system and a
// program memory with its object allocation table, runs program commands, and answers the reads
// around them (platform code, file-system format, firmware flags, program state). Every request
// is recorded as words. A test sets the stores up, may answer any request with a code of its own
// (to fail it, or to press Cancel at a chosen moment), and reads the stores afterwards.
// It also keeps a program's static data area, a parameter table, non-volatile memory, a capture
// buffer, symbol records and API values.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "VornControls/protocol/ICMRouter.h"

namespace vm::vorn::testing {

class ScriptedController : public CICMRouter {
public:
    struct Request {
        KeywordId keyword = 0;
        bool write = false;
        bool noResponse = false;
        std::vector<uint32_t> words;  // the request, little-endian words (a short tail zero-padded)
    };
    struct File {
        std::string name;
        int16_t type = 0;
        std::vector<uint8_t> data;
    };
    struct MemoryBlock {
        int32_t start = 0;
        int32_t size = 0;
        int32_t flag = 0;  // 1: flash
    };

    // A controller with a file system and no program memory; UseProgramMemory turns it round.
    ScriptedController();

    // --- file system (keywords 860 to 866) ---
    bool hasFileSystem = true;
    int16_t fileSystemVersion = 2;
    int32_t totalSpace = 1 << 20;
    std::vector<File> files;
    // Finds a file by name; null when there is none.
    const File* FindFile(const std::string& name) const;
    // Handles still open.
    std::size_t OpenHandles() const { return m_open.size(); }

    // --- program memory (keywords 20 to 24) ---
    bool hasProgramMemory = false;
    std::vector<MemoryBlock> blocks;
    int32_t tableAddress = 0;
    int16_t tableLength = 22;
    std::map<int32_t, int32_t> memory;  // address -> word; missing words read as 0
    std::vector<int32_t> erased;        // erase requests, by block start
    // Program memory of the given blocks, the table at the start of the first, holding an empty,
    // valid table; no file system.
    void UseProgramMemory(std::vector<MemoryBlock> memoryBlocks);
    std::vector<int32_t> Words(int32_t address, int32_t count) const;

    // --- static variables of the running program (keywords 624 to 628) ---
    struct StaticVariable {
        std::string task;
        std::string name;
        int16_t type = 1;
        int32_t count = 0;        // declared count (words for the text types)
        int32_t offset = 0;       // the data starts at offset + arrayOffset
        int32_t arrayOffset = 0;  // 0 for a scalar
        std::optional<int16_t> nameWords;  // none: the words the two names take
    };
    // A variable's handle, and its number, is its index.
    std::vector<StaticVariable> statics;
    std::map<int32_t, int32_t> staticData;  // address -> word; missing words read as 0
    std::vector<int32_t> StaticWords(int32_t address, int32_t count) const;
    // The declared count each write of variable data carried, by data address.
    std::map<int32_t, int32_t> declaredCounts;

    // --- axes (keywords 357 item 7, 97, 140) ---
    int16_t axes = 0;
    std::map<int32_t, int16_t> axisConfig;   // nonzero: configured
    std::map<int32_t, int32_t> driveEnable;  // nonzero: enabled

    // --- parameter table (keywords 495 to 520, 648, 708, 710) ---
    std::vector<int32_t> realParameters;
    std::vector<std::string> textParameters;
    int32_t parameterTableVersion = 7;
    bool hasTableInfo = true;   // keyword 708: R and T of a version (this table's for its own)
    bool hasBlockWrite = true;  // keyword 710
    int saveBufferBusyReads = 0;  // reads of the save-buffer status that answer FALSE first
    int parameterSaves = 0;
    std::vector<int32_t> processorResets;

    // --- non-volatile memory (keywords 358 and 359); addresses past the end answer 3 ---
    std::vector<uint32_t> nvram;
    std::map<int32_t, int> corruptReads;  // address -> reads still answering 37

    // --- captured data (keywords 77, 78, 85 to 87, 516, 540) ---
    struct CaptureChannel {
        int16_t mode = 0;       // 0: not active
        int16_t parameter = 0;  // the axis
        std::string name;       // keyword 516
        std::vector<float> samples;
    };
    std::vector<CaptureChannel> capture = std::vector<CaptureChannel>(6);
    int16_t capturePoints = 0;
    int32_t capturePeriod = 1000;
    int32_t captureIdentifier = 1;  // sent with every block

    // --- symbol records (keywords 455, 456) by class: 1 keywords, 2 events, 3 constants ---
    struct SymbolRecord {
        std::vector<int32_t> words;
        std::string name;
        std::optional<int16_t> length;  // none: the words and the name's words
    };
    std::map<int16_t, std::vector<SymbolRecord>> symbols;
    // GetNumberOf (keyword 357) by item; item 7 answers axes, items 16 to 18 the symbol counts
    // unless set here.
    std::map<int32_t, int16_t> numberOf;

    // --- API values (keywords 834, 914, 915, 937) by family, index and argument values ---
    struct APIValue {
        int32_t type = 1;
        std::vector<uint32_t> words = {0};  // the value
        uint32_t minimum = 0;
        uint32_t maximum = 0;
        uint32_t defaultValue = 0;
    };
    using APIValueKey = std::tuple<int32_t, int32_t, std::vector<int32_t>>;
    std::map<APIValueKey, APIValue> apiValues;
    std::vector<int32_t> apiWriteModes;                         // keyword 914 writes, in order
    std::map<int32_t, std::vector<int32_t>> apiArgumentValues;  // keyword 915 by argument

    // --- move presets (keywords 616 and 617): the parameter and type tables by (preset, entry) ---
    // Written entries are kept as written (the float's or the type's word); unwritten ones read 0.
    std::map<std::pair<int32_t, int32_t>, uint32_t> presetParameters;
    std::map<std::pair<int32_t, int32_t>, uint32_t> presetTypes;

    // --- the rest of the controller ---
    uint32_t platform = 0x00010005;
    std::optional<int32_t> fileSystemFormat = 200;  // keyword 1170; none: answers 66
    uint32_t firmwareFlags = 0;                     // word 6 of the firmware information
    std::map<int32_t, int32_t> vornStatus;          // keyword 605, by index
    int32_t extendedStatus = 0;                     // keyword 646
    std::map<int32_t, int16_t> commandAnswers;      // program command -> the code it answers
    std::vector<std::vector<uint32_t>> commands;    // program commands taken (keyword 307)

    // Replies of keywords that no store serves, as bytes; a keyword neither serves answers 66.
    std::map<KeywordId, std::vector<uint8_t>> cannedReplies;
    // What IsServerLink answers.
    int serverLink = 0;

    // Every request, in order; and those of one keyword.
    std::vector<Request> requests;
    std::vector<Request> RequestsOf(KeywordId keyword) const;
    // Called with each request before it is served: a nonzero answer is the request's code and
    // nothing is served.
    std::function<int16_t(const Request&)> intercept;

    int IsServerLink() override { return serverLink; }
    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    int16_t TransactFrame(K7Frame* frame) override;
    int16_t SetDCFSection(int16_t bus, int16_t node) override;
    int16_t GetUSBDeviceCount(int32_t productId, int16_t* count) override;
    int16_t GetDPRFloat(int16_t address, float* value) override;
    int16_t SetDPRFloat(int16_t address, float value) override;
    int16_t GetDPRLong(int16_t address, int32_t* value) override;
    int16_t SetDPRLong(int16_t address, int32_t value) override;

private:
    struct OpenFile {
        std::string name;
        bool write = false;
        std::size_t position = 0;
    };
    using Reply = std::vector<uint32_t>;
    int16_t Serve(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply, std::vector<uint8_t>& replyBytes);
    int16_t ServeFileSystem(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply,
                            std::vector<uint8_t>& replyBytes);
    int16_t ServeMemory(const Request& r, Reply& reply);
    int16_t ServeStores(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply,
                        std::vector<uint8_t>& replyBytes);
    int16_t ServeRecords(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply,
                         std::vector<uint8_t>& replyBytes);
    File* FindFileByName(const std::string& name);

    std::map<int16_t, OpenFile> m_open;
    int16_t m_nextHandle = 1;
};

}  // namespace vm::vorn::testing
