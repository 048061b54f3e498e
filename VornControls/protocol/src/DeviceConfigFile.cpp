/*
 * Records ICM requests into sections keyed by bus and node, saves them to one binary file, and
 * answers requests from a loaded one. A write section appends each request as a record; a read
 * section parses such records into word lists grouped by keyword and takes the words after a
 * matching request as its reply. The file object owns the sections, gathers them for saving and
 * rebuilds them on loading. Section and record lengths drive the parsing, so the writing and
 * reading code must change together.
 */
#include "VornControls/protocol/DeviceConfigFile.h"

#include <cstring>

#include "VornControls/protocol/RouterErrors.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace dcf_detail {

constexpr uint16_t kRecordMarker = 0x2010;
constexpr uint16_t kKeywordRemoteObjectString = 868;

void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadU32(std::FILE* file, uint32_t* value) {
    uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) return false;
    *value = LoadU32(bytes);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace dcf_detail

using namespace dcf_detail;

int16_t CDCFSection::Write(uint16_t, std::vector<uint8_t>&) { return vm::host::kErrFileReadWrite; }
int16_t CDCFSection::Read(std::FILE*, int64_t) { return vm::host::kErrFileReadWrite; }

// The node goes in the high byte and the bus in the low: bus 1, node 3 gives 0x0301. Only the low
// 8 bits of each count, so values 256 apart share a section.
uint16_t DCFSectionKey(int16_t bus, int16_t node) {
    return static_cast<uint16_t>(((static_cast<uint16_t>(node) & 0xFF) << 8) | (static_cast<uint16_t>(bus) & 0xFF));
}

CWriteDCFSection::CWriteDCFSection() { m_records.reserve(1024); }

int16_t CWriteDCFSection::Transact(ICMFrontStruct* request) {
    const uint32_t n = request->nRequestBytes;
    // The 11 bytes are the record's fixed part: marker 2, zero byte 1, length 4, keyword 2 and two
    // closing bytes. A refused request leaves the section unchanged.
    if (m_records.size() + n + 11 > kMaxRecordBytes) return kErrInsufficientMemory;
    AppendU16(m_records, kRecordMarker);
    m_records.push_back(0);
    // Counts the four bytes that follow it as well as the data, which is why Read subtracts 4.
    AppendU32(m_records, n + 4);
    AppendU16(m_records, request->nKeywordId);
    m_records.push_back(1);
    m_records.push_back(0xFF);
    const auto* bytes = static_cast<const uint8_t*>(request->pRequest);
    if (n) m_records.insert(m_records.end(), bytes, bytes + n);
    ++m_nCalls;
    return 0;
}

int16_t CWriteDCFSection::Write(uint16_t key, std::vector<uint8_t>& out) {
    const uint32_t used = static_cast<uint32_t>(m_records.size());
    // The length covers itself, the key, the count and the filler to a multiple of 4: one 8-byte
    // request makes a 19-byte record, and 31 rounds up to 32.
    const uint32_t length = (used + 12 + 3) & ~3u;
    const size_t start = out.size();
    AppendU32(out, length);
    AppendU32(out, key);
    AppendU32(out, m_nCalls);
    out.insert(out.end(), m_records.begin(), m_records.end());
    out.resize(start + length, 0);
    return 0;
}

// The first call in file order whose leading bytes equal the request wins.
int16_t CReadDCFSection::Transact(ICMFrontStruct* request) {
    const auto list = m_calls.find(request->nKeywordId);
    if (list == m_calls.end()) return kErrNoResponse;
    const uint32_t n = request->nRequestBytes;
    const auto* wanted = static_cast<const uint8_t*>(request->pRequest);
    for (const std::vector<uint32_t>& call : list->second) {
        if (call.size() * 4 < n) continue;
        bool same = true;
        for (uint32_t i = 0; i < n && same; ++i)
            same = static_cast<uint8_t>(call[i / 4] >> (8 * (i % 4))) == wanted[i];
        if (!same) continue;
        // The reply starts after the request words: a 4-byte request matching a call of 3 words
        // gets 8 bytes back. Keyword 868 has one more word to pass over.
        const int64_t skip = n / 4 + (request->nKeywordId == kKeywordRemoteObjectString ? 1 : 0);
        const int64_t replyBytes = (static_cast<int64_t>(call.size()) - skip) * 4;
        // A reply longer than the caller's buffer is refused before anything is copied.
        if (replyBytes > request->nReplyBytes) return kErrNoResponse;
        auto* out = static_cast<uint8_t*>(request->pReply);
        for (int64_t i = 0; i < replyBytes; ++i)
            out[i] = static_cast<uint8_t>(call[static_cast<size_t>(skip + i / 4)] >> (8 * (i % 4)));
        return 0;
    }
    return kErrNoResponse;
}

int16_t CReadDCFSection::Read(std::FILE* file, int64_t bytesLeft) {
    uint32_t count = 0;
    if (bytesLeft < 4 || !ReadU32(file, &count)) return vm::host::kErrFileReadWrite;
    bytesLeft -= 4;
    for (uint32_t c = 0; c < count; ++c) {
        uint8_t head[7];
        // Every length read from the file is held against the bytes its section has left.
        if (bytesLeft < 11 || std::fread(head, 1, 7, file) != 7) return vm::host::kErrFileReadWrite;
        if ((head[0] | (head[1] << 8)) != kRecordMarker || head[2] != 0) return vm::host::kErrFileReadWrite;
        const uint32_t d = LoadU32(head + 3);
        // The lower bound keeps d - 4 from wrapping; the upper one keeps the allocation below
        // within the bytes the section has left.
        if (d < 4 || static_cast<int64_t>(d) + 7 > bytesLeft) return vm::host::kErrFileReadWrite;
        uint8_t group[4];
        if (std::fread(group, 1, 4, file) != 4) return vm::host::kErrFileReadWrite;
        std::vector<uint8_t> payload(d - 4);
        if (!payload.empty() && std::fread(payload.data(), 1, payload.size(), file) != payload.size())
            return vm::host::kErrFileReadWrite;
        std::vector<uint32_t> words(payload.size() / 4);
        for (size_t i = 0; i < words.size(); ++i) words[i] = LoadU32(payload.data() + 4 * i);
        m_calls[static_cast<uint16_t>(group[0] | (group[1] << 8))].push_back(std::move(words));
        bytesLeft -= static_cast<int64_t>(d) + 7;
    }
    // Skips the filler so that the next section is read from its own start.
    if (bytesLeft > 0 && std::fseek(file, static_cast<long>(bytesLeft), SEEK_CUR) != 0) return vm::host::kErrFileReadWrite;
    return 0;
}

CDCFSection* CDeviceConfigFile::GetSection(int16_t bus, int16_t node, bool create) {
    const uint16_t key = DCFSectionKey(bus, node);
    auto found = m_sections.find(key);
    if (found != m_sections.end()) return found->second.get();
    if (!create) return nullptr;
    auto section = std::make_unique<CWriteDCFSection>();
    CDCFSection* made = section.get();
    m_sections.emplace(key, std::move(section));
    return made;
}

// All sections are built in memory first, so one that fails leaves the existing file alone.
int16_t CDeviceConfigFile::Save(const std::string& path) const {
    std::vector<uint8_t> bytes;
    for (const auto& [key, section] : m_sections)
        if (section->Write(key, bytes) != 0) return kErrBadFile;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return vm::sys::ReplaceFileContent(path, data) ? 0 : kErrBadFile;
}

int16_t CDeviceConfigFile::Load(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return kErrBadFile;
    for (;;) {
        uint32_t length = 0;
        uint32_t key = 0;
        // End of file or a length of 8 or less ends loading with success, so an empty file adds no
        // sections.
        if (!ReadU32(file.get(), &length) || length <= 8) return 0;
        if (!ReadU32(file.get(), &key)) return 0;
        auto section = std::make_unique<CReadDCFSection>();
        const int16_t status = section->Read(file.get(), static_cast<int64_t>(length) - 8);
        // Stored before the status is checked, so a section that fails part way keeps the calls
        // already read. A repeated key replaces the earlier section.
        m_sections[static_cast<uint16_t>(key & 0xFFFF)] = std::move(section);
        if (status != 0) return status;
    }
}

}  // namespace vm::vorn
