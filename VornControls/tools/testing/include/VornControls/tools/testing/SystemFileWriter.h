#pragma once
// Builds system files in a test: sections of a tag word and data, written little-endian in the
// order they are added.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vm::vorn::testing {

class SystemFileWriter {
public:
    // A section whose header states the data's own length.
    SystemFileWriter& Section(uint32_t tagWord, std::string_view data) {
        return Header(tagWord, static_cast<uint32_t>(data.size())).Raw(data);
    }
    // A tag-6 section: the file name for `tag`, in `folder` (1 install, 2 module, 4 languages).
    SystemFileWriter& FileDefinition(uint8_t tag, uint32_t folder, std::string_view name) {
        return Section(6u | (static_cast<uint32_t>(tag) << 16) | (folder << 24), std::string(name) + '\0');
    }
    SystemFileWriter& Header(uint32_t tagWord, uint32_t length) {
        Word(tagWord);
        Word(length);
        return *this;
    }
    SystemFileWriter& Raw(std::string_view bytes) {
        m_bytes.append(bytes);
        return *this;
    }

    const std::string& Bytes() const { return m_bytes; }
    std::string Save(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << m_bytes;
        return path.string();
    }

private:
    void Word(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }

    std::string m_bytes;
};

}  // namespace vm::vorn::testing
