// Block transfers of the K7 drive: the EEPROM upload into a text file and the drive macros.
#include <cstdio>
#include <ctime>
#include <fstream>

#include "K7Request.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"

namespace vm::vorn {

using k7::kClassE;
using k7::Request;

namespace {

constexpr uint8_t kMacroDownload = 11;
constexpr uint8_t kMacroUpload = 12;
constexpr std::size_t kMacroNameBytes = 16;
constexpr int kMinMacroBlock = 10;
constexpr int kEEPROMWordsPerRead = 32;

bool MacroEcho(const K7Frame& f, uint8_t command, uint8_t block) {
    return f.bytes[255] == kClassE && f.bytes[256] == command && f.bytes[257] == block;
}

}  // namespace

int16_t CK7AppLayer::UploadEEPROM(int device, const std::string& path, int32_t wordCount) {
    if (device < 0 || device > 255) return host::kErrSpiDeviceInvalid;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return host::kErrFileReadWrite;

    char date[96] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%d %B %Y, %H:%M:%S", &local);
    out << ";Loaded from controller\n;" << date << "\n;\n;\n:0000\n";

    for (int32_t index = 0; index < wordCount; index += kEEPROMWordsPerRead) {
        const auto n = static_cast<int16_t>(std::min<int32_t>(kEEPROMWordsPerRead, wordCount - index));
        uint32_t values[kEEPROMWordsPerRead] = {};
        if (int16_t rc = ReadEEPROMWords(device, index, n, values); rc != 0) return rc;
        for (int16_t i = 0; i < n; ++i) {
            char value[16];
            char line[64];
            std::snprintf(value, sizeof value, "%X;", values[i]);
            std::snprintf(line, sizeof line, "%-9s\tDWORD Address 0x%04X\n", value,
                          static_cast<unsigned>(index + i));
            out << line;
        }
        out.flush();
        if (!out) return host::kErrFileReadWrite;
    }
    return out ? 0 : host::kErrFileReadWrite;
}

int16_t CK7AppLayer::DownloadDriveMacro(int number, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::size_t length = bytes.size();
    const std::size_t count = (length + kMacroBlockBytes - 1) / kMacroBlockBytes;
    const std::size_t blockSize = count > 1 ? kMacroBlockBytes : std::max<std::size_t>(length, kMinMacroBlock);
    if (length > 0xFFFF || blockSize > static_cast<std::size_t>(kMacroBlockBytes)) return host::kErrInternal;
    if (count > 255 || number < 0 || number > 255 || name.size() > kMacroNameBytes) return host::kErrDataOutOfRange;

    uint8_t label[kMacroNameBytes] = {};
    std::copy(name.begin(), name.end(), label);
    Request header(kClassE, kMacroDownload);
    header.Byte(0)
        .Byte(static_cast<uint8_t>(blockSize))
        .Byte(static_cast<uint8_t>(count))
        .Half(host::CModbusCRC::Of(bytes.data(), length))
        .Byte(static_cast<uint8_t>(number))
        .Half(static_cast<uint16_t>(length))
        .Bytes(label, sizeof label)
        .Reply(3);
    K7Frame f = header.Frame();
    if (int16_t rc = SendFrame(f); rc != 0) return rc;
    if (!MacroEcho(f, kMacroDownload, 0)) return host::kErrInvalidProtocol;

    for (std::size_t j = 1; j <= count; ++j) {
        const std::size_t offset = (j - 1) * kMacroBlockBytes;
        const std::size_t take = std::min<std::size_t>(kMacroBlockBytes, length - offset);
        Request block(kClassE, kMacroDownload);
        block.Byte(static_cast<uint8_t>(j)).Bytes(bytes.data() + offset, take, blockSize).Reply(3);
        K7Frame b = block.Frame();
        if (int16_t rc = SendFrame(b); rc != 0) return rc;
        if (!MacroEcho(b, kMacroDownload, static_cast<uint8_t>(j))) return host::kErrInvalidProtocol;
    }
    return 0;
}

int16_t CK7AppLayer::UploadDriveMacro(int number, std::string& name, std::vector<uint8_t>& bytes) {
    if (number < 0 || number > 255) return host::kErrDataOutOfRange;
    K7Frame f = Request(kClassE, kMacroUpload).Byte(0).Byte(kMacroBlockBytes).Byte(static_cast<uint8_t>(number))
                    .Reply(26)
                    .Frame();
    if (int16_t rc = SendFrame(f); rc != 0) return rc;
    const int blockSize = f.bytes[258];
    const auto length = static_cast<int16_t>(k7::Half(f, 263));
    if (!MacroEcho(f, kMacroUpload, 0) || blockSize > kMacroBlockBytes || length < 0) return host::kErrInvalidProtocol;
    // A block size of 0 would never move on through the macro.
    if (blockSize == 0 && length > 0) return host::kErrInvalidProtocol;
    // Blocks are numbered in one byte.
    if (length > 0 && (length + blockSize - 1) / blockSize > 255) return host::kErrInvalidProtocol;
    const std::string label(reinterpret_cast<const char*>(f.bytes + 265), kMacroNameBytes);

    std::vector<uint8_t> macro(static_cast<std::size_t>(length));
    const int replyData = std::max(blockSize, kMinMacroBlock);
    std::size_t offset = 0;
    for (int j = 1; offset < macro.size(); ++j) {
        K7Frame b = Request(kClassE, kMacroUpload).Byte(static_cast<uint8_t>(j))
                        .Reply(static_cast<uint32_t>(replyData + 3))
                        .Frame();
        if (int16_t rc = SendFrame(b); rc != 0) return rc;
        if (!MacroEcho(b, kMacroUpload, static_cast<uint8_t>(j))) return host::kErrInvalidProtocol;
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(blockSize), macro.size() - offset);
        std::copy_n(b.bytes + 258, take, macro.begin() + static_cast<long>(offset));
        offset += take;
    }
    name = label.substr(0, label.find('\0'));
    bytes = std::move(macro);
    return 0;
}

}  // namespace vm::vorn
