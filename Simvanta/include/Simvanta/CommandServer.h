#pragma once
// The command server's keyword engine: looks a keyword up in the table, validates its index and
// value arguments against the table's records, converts axis quantities between user and internal
// units, calls its handler and builds the reply of a request (one keyword, or the batch 1003).
// The serve pass that feeds it from the queue belongs to the controller (CSimvanta).
#include <atomic>
#include <cstdint>

#include "Simvanta/KeywordTable.h"
#include "Simvanta/PacketSlot.h"

namespace vm::simvanta {

inline constexpr uint16_t kKeywordBatch = 1003;

// Host error codes the command server answers itself.
inline constexpr uint16_t kErrGeneric = 1;
inline constexpr uint16_t kErrValue = 3;
inline constexpr uint16_t kErrFunctionNotAvailable = 66;
inline constexpr uint16_t kErrHostBusy = 132;
inline constexpr uint16_t kErrTelegramTooLong = 223;

// The factor of an axis's scale pair: toInternal gives the first factor (user units to internal),
// otherwise the second. Null (no axis module yet) means 1.0 for every axis.
using AxisScaleFn = float(uint32_t axis, int scaleKind, bool toInternal);

class CommandServer {
public:
    explicit CommandServer(const KeywordTable& table) : table_(&table) {}

    const KeywordTable& table() const { return *table_; }
    void setAxisScale(AxisScaleFn* scale) { scale_ = scale; }

    // One keyword. `command` points at the command word; `available` argument words follow it.
    // The reply data goes to `reply`, at most `replyCapacity` words. Sets the words of the request
    // used and the reply words written (0 on failure), and answers the status.
    uint16_t executeKeyword(const uint32_t* command, int available, uint8_t node, uint32_t* reply, int replyCapacity,
                            int16_t* argsUsed, int16_t* replyWords);
    // Builds word 2 and the data of the reply to one request (a single keyword or a batch) and
    // answers the number of data words.
    int buildReply(const PacketSlot& request, PacketSlot& reply);
    // The range of a keyword's one value parameter: minimum, maximum and default in user units.
    uint16_t valueRange(const KeywordTableEntry& entry, const uint32_t* args, int available, uint32_t out[3],
                        int16_t* argsUsed, int16_t* wordsOut);

    // The node of the request being executed (reliable while one keyword runs).
    uint8_t currentNode() const { return currentNode_.load(); }
    // Channels executing a request right now.
    std::atomic<uint8_t> busyCount{0};

private:
    uint16_t validateIndexes(const KeywordTableEntry& entry, const uint32_t* args, int available, int* used,
                             int32_t* listCount) const;
    uint16_t convertValues(const KeywordTableEntry& entry, const uint32_t* args, int available, int from,
                           int32_t listCount, uint32_t* out, int* used) const;
    uint16_t executeGenericRead(const KeywordTableEntry& entry, const uint32_t* args, int available,
                                uint32_t* reply, int replyCapacity, int16_t* argsUsed, int16_t* replyWords);
    uint16_t executeGenericWrite(const KeywordTableEntry& entry, const uint32_t* args, int available,
                                 int16_t* argsUsed);
    int buildBatch(const PacketSlot& request, PacketSlot& reply);
    float factor(const uint32_t* args, int available, int scaleKind, bool toInternal) const;

    const KeywordTable* table_;
    AxisScaleFn* scale_ = nullptr;
    std::atomic<uint8_t> currentNode_{0};
};

}  // namespace vm::simvanta
