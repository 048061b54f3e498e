#pragma once
// What the program, file-system, archive and program-memory operations of the front sequencer
// share: their keywords, the transfer block, progress and the reading of host files.
#include <cstdint>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"

namespace vm::vorn {

class CProgressScope;

namespace transfer {

constexpr KeywordId kKeywordMemory = 20;
constexpr KeywordId kKeywordEraseMemoryBlock = 21;
constexpr KeywordId kKeywordMemoryBlockCount = 22;
constexpr KeywordId kKeywordObjectTableLocation = 23;
constexpr KeywordId kKeywordMemoryBlockInfo = 24;
constexpr KeywordId kKeywordFirmwareInfo = 204;
constexpr KeywordId kKeywordVornCommand = 307;
constexpr KeywordId kKeywordVornExtendedStatus = 646;
constexpr KeywordId kKeywordOpenFile = 860;
constexpr KeywordId kKeywordFileBlock = 862;
constexpr KeywordId kKeywordFileSystemDetails = 864;
constexpr KeywordId kKeywordFileSystemEntry = 865;
constexpr KeywordId kKeyword1006 = 1006;
constexpr KeywordId kKeywordFileSystemFormat = 1170;

// Files move in blocks of this many bytes.
constexpr int32_t kBlockBytes = 960;
// The name buffer of a directory entry.
constexpr int16_t kEntryNameBytes = 64;

// done of total in percent, rounded to the nearest; an empty total counts as done (100).
int Percent(int64_t done, int64_t total);

// Shows the progress on a scope that may be absent; true when the user asked to cancel.
bool Cancelled(CProgressScope* progress, int percent, const char* text = nullptr);

// "<format with the name> - <percent>%" as the archive transfers show it.
std::string NamedPercent(const char* verb, const char* name, int percent);

// A whole host file: 1063 when it cannot be opened or is empty, 1028 when it cannot be read in full.
int16_t ReadHostFile(const char* path, std::vector<uint8_t>& data);

}  // namespace transfer
}  // namespace vm::vorn
