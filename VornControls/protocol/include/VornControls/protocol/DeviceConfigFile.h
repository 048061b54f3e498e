#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"

namespace vm::vorn {

// A device configuration file holds ICM calls in sections, one per device on a bus. All numbers
// little-endian, no file header. Section: u32 length L (whole section, a multiple of 4), u32 key
// (bus in bits 0-7, node in bits 8-15), u32 call count, the call records, zero bytes up to L.
// Call record: u16 0x2010, byte 0, u32 d (bytes that follow), u16 function code, byte 1, byte
// 0xFF, d - 4 payload bytes (request words, then on replay the reply words).
class CDCFSection {
public:
    virtual ~CDCFSection() = default;
    virtual int16_t Transact(ICMFrontStruct* request) = 0;
    // Appends the section's bytes; only a recorded section can be written.
    virtual int16_t Write(uint16_t key, std::vector<uint8_t>& out);
    virtual int16_t Read(std::FILE* file, int64_t bytesLeft);
};

// A section being recorded: write calls appended as records.
class CWriteDCFSection : public CDCFSection {
public:
    static constexpr uint32_t kMaxRecordBytes = 65535;
    CWriteDCFSection();
    int16_t Transact(ICMFrontStruct* request) override;
    int16_t Write(uint16_t key, std::vector<uint8_t>& out) override;
    uint32_t GetCallCount() const { return m_nCalls; }
    uint32_t GetBytesUsed() const { return static_cast<uint32_t>(m_records.size()); }

private:
    uint32_t m_nCalls = 0;
    std::vector<uint8_t> m_records;
};

// A section being replayed: the recorded calls of each function code in file order.
class CReadDCFSection : public CDCFSection {
public:
    int16_t Transact(ICMFrontStruct* request) override;
    int16_t Read(std::FILE* file, int64_t bytesLeft) override;

private:
    std::map<uint16_t, std::vector<std::vector<uint32_t>>> m_calls;
};

uint16_t DCFSectionKey(int16_t bus, int16_t node);

class CDeviceConfigFile {
public:
    // The section of the device; made (for recording) when missing and create is set.
    CDCFSection* GetSection(int16_t bus, int16_t node, bool create);
    // Writes every section to a temporary file beside `path` and renames it over `path`, so a
    // save that fails leaves the file that was there.
    int16_t Save(const std::string& path) const;
    int16_t Load(const std::string& path);
    size_t GetSectionCount() const { return m_sections.size(); }

private:
    std::map<uint16_t, std::unique_ptr<CDCFSection>> m_sections;
};

}  // namespace vm::vorn
