// Firmware and language packs of the K7 drives: the packed ".lhx" file, its version rules, and
// flash programming from its Intel HEX records.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "VornControls/tools/IntelHexWrite.h"
#include "VornControls/tools/ProgressScope.h"
#include "common/host/ByteOrder.h"
#include "common/host/FirmwareFile.h"
#include "common/host/FirmwareIdentify.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace {

constexpr uint32_t kPackedFirmwareMagic = 0xA501;
constexpr uint32_t kPackedFirmwareFormat = 2;
// The magic is at byte 0, the format at 4 and the 16-bit length of the version text at 8. The text
// begins at 12 and the packed block follows directly after it.
constexpr std::size_t kPackedFirmwareHeaderBytes = 12;
constexpr int kFlashAttempts = 3;
constexpr int kFirstLanguageBlock = 13;
constexpr int kLastLanguageBlock = 18;
// Image checksums are kept to 31 bits, so sums and differences wrap modulo 0x80000000.
constexpr uint32_t kChecksumMask = 0x7FFFFFFF;
constexpr uint32_t kHexData = 0;
constexpr uint32_t kHexEndOfFile = 1;
constexpr uint32_t kHexExtendedLinearAddress = 4;
constexpr int32_t kUsbProductK7 = 2;
// A two-byte back-reference of a packed block gives at most 16 bytes and a literal one: no valid
// block unpacks to more than 8 times its packed length.
constexpr uint64_t kMaxUnpackRatio = 8;

// Without a progress scope nothing can be cancelled; with one, a true result from Update means the
// user wants to stop.
bool Cancelled(CProgressScope* progress, int percent, const char* text) {
    return progress && progress->Update(percent, text);
}

// The removal of the private folder that holds the unpacked records, on every exit.
class TempFolder {
public:
    explicit TempFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TempFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the folder while the first object still relies on it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

private:
    std::filesystem::path m_path;
};

// The version text of a packed firmware file whose header has been checked.
std::string VersionText(const std::vector<uint8_t>& file) {
    const uint16_t length = host::GetHalfLE(file.data() + 8);
    return std::string(file.begin() + kPackedFirmwareHeaderBytes,
                       file.begin() + static_cast<long>(kPackedFirmwareHeaderBytes + length));
}

// 0 when the file holds the packed firmware header and the whole version text.
int16_t CheckPackedHeader(const std::vector<uint8_t>& file) {
    // The size test must come first, as the two reads after it need the first eight bytes to be
    // there.
    if (file.size() < kPackedFirmwareHeaderBytes || host::GetWordLE(file.data()) != kPackedFirmwareMagic ||
        host::GetWordLE(file.data() + 4) != kPackedFirmwareFormat) {
        return host::kErrIncorrectFileType;
    }
    // A text length of 20 needs a file of at least 32 bytes. VersionText and the start of the
    // packed block depend on this check.
    if (kPackedFirmwareHeaderBytes + host::GetHalfLE(file.data() + 8) > file.size()) return host::kErrIncorrectFileType;
    return 0;
}

std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

// Programs one unit of flash in two steps, filling buffer 0 and then committing it with the CRC.
// Only the "illegal data value" refusal is retried, up to three attempts in all; success and other
// errors end the loop at once.
int16_t CK7AppLayer::ProgramFlash(uint32_t address, uint16_t length, const uint8_t* data) {
    const uint16_t crc = host::CModbusCRC::Of(data, length);
    int16_t rc = 0;
    for (int attempt = 0; attempt < kFlashAttempts; ++attempt) {
        rc = WriteFlashBuffer(0, static_cast<int16_t>(length), data);
        if (rc == 0) rc = ProgramFlashFromBuffer(address, crc);
        // The drive refuses a buffer it holds data in: empty it and try again.
        if (rc != host::kErrModbusIllegalDataValue) break;
        rc = ClearFlashBuffer();
        if (rc != 0) break;
        // A successful clearing has set the result to 0. The refusal is put back so that the last
        // attempt cannot end as a success with nothing programmed.
        rc = host::kErrModbusIllegalDataValue;
    }
    return rc;
}

// Decides from the version text whether the drive can run the file, then selects that type on the
// drive. For drive firmware "XHH-2..." the type is 2 and the variant 'X' is handed back; for a
// language pack "2.05" the type is 2 and the caller's variant is used. This changes the drive's
// state, so it belongs just before programming.
int16_t CK7AppLayer::CheckFirmwareCompatibility(const std::vector<uint8_t>& file, int kind, char* variant) {
    if (kind != kK7DriveFirmware && kind != kK7LanguagePack) return host::kErrInternal;
    if (CheckPackedHeader(file) != 0) return host::kErrIncorrectFileType;
    const std::string text = VersionText(file);
    char typeDigit = 0;
    char selected = variant ? *variant : 0;
    if (kind == kK7DriveFirmware) {
        // "<variant>HH-<type digit>..."
        if (text.size() < 5 || text.compare(1, 3, "HH-") != 0) return host::kErrIncorrectFileType;
        typeDigit = text[4];
        selected = text[0];
    } else {
        // "<type digit>...."
        if (text.size() < 2 || text[1] != '.') return host::kErrIncorrectFileType;
        typeDigit = text[0];
    }
    if (typeDigit < '0' || typeDigit > '9') return host::kErrIncorrectFileType;
    if (variant) *variant = selected;

    bool accepted = false;
    // A digit of 0 passes the test above but is refused here, because the query accepts only 1 to
    // 9.
    int16_t rc = QueryFirmwareType(typeDigit - '0', &accepted);
    if (rc == host::kErrModbusIllegalFunction) {
        // A drive that predates the query runs only type 1.
        if (typeDigit != '1') return host::kErrIncompatibleFirmware;
        accepted = true;
    } else if (rc != 0) {
        return rc;
    }
    if (!accepted) return host::kErrIncompatibleFirmware;
    rc = SelectFirmwareType(false, static_cast<uint8_t>(selected));
    // A drive that does not know the selection command has nothing to select, so that answer
    // counts as success.
    return rc == host::kErrModbusIllegalFunction ? 0 : rc;
}

// Turns the packed file into an Intel HEX file at the temporary path. Both the header check and,
// unless the kind is unchecked, the question to the drive come before unpacking, so an unsuitable
// file is refused early.
int16_t CK7AppLayer::UnpackFirmwareFile(const std::string& path, const std::string& temporary, int kind,
                                        char* variant) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return host::kErrIncorrectFileType;
    const auto content = sys::ReadFileContent(path);
    if (!content) return host::kErrFileReadWrite;
    const std::vector<uint8_t> file(content->begin(), content->end());
    if (const int16_t rc = CheckPackedHeader(file); rc != 0) return rc;
    if (kind != kK7FirmwareUnchecked) {
        if (const int16_t rc = CheckFirmwareCompatibility(file, kind, variant); rc != 0) return rc;
    }

    // The packed block after the version text, its lengths checked against the bytes present.
    const std::size_t blockStart = kPackedFirmwareHeaderBytes + host::GetHalfLE(file.data() + 8);
    // The header check has shown that the version text ends within the file, so this subtraction
    // cannot wrap.
    const std::span<const uint8_t> block(file.data() + blockStart, file.size() - blockStart);
    uint32_t blockSize = 0;
    uint32_t unpacked = 0;
    if (int16_t rc = host::PackedBlockSize(block, blockSize); rc != 0) return rc;
    if (int16_t rc = host::PackedBlockOriginalLength(block, unpacked); rc != 0) return rc;
    if (blockSize > block.size()) return host::kErrParameter1;
    // The unpacked length is read from the file and sizes the allocation below. With 100 packed
    // bytes after the block header, more than 800 is refused before memory is taken.
    if (unpacked > (blockSize - host::kPackedBlockHeaderBytes) * kMaxUnpackRatio) return host::kErrParameter1;
    std::vector<uint8_t> records(unpacked);
    if (int16_t rc = host::PackedBlockDecompress(block.first(blockSize), records); rc != 0) return rc;
    return WriteIntelHexFile(std::move(records), temporary);
}

// Runs the whole update: unpack, load, erase, program, then write the closing records and restart
// the drive. The file is unpacked and parsed before the first erase, so a damaged or incompatible
// one leaves the flash as it was. Once erasing has begun, a cancel or an error returns at once and
// leaves the flash incomplete.
int16_t CK7AppLayer::ProgramFirmwareFile(const std::string& path, int kind, bool eraseFirst, CProgressScope* progress,
                                         uint32_t checksumStart, char variant, const std::string& packName,
                                         uint16_t packRevision) {
    if (kind != kK7DriveFirmware && kind != kK7FirmwareUnchecked && kind != kK7LanguagePack)
        return host::kErrInternal;

    // The unpacked records go through a file in a folder of this call's own.
    const auto folder = sys::CreateTempFolder("k7fw");
    if (!folder) return host::kErrCreatingTempFile;
    // This is declared before the temporary file, and so destroyed after it: the folder is removed
    // last, on every return below.
    TempFolder removal(*folder);
    const auto temp = sys::CreateTempFile("tmp", ".tmp", *folder);
    if (!temp) return host::kErrCreatingTempFile;
    const std::string temporary = temp->path.string();

    if (int16_t rc = UnpackFirmwareFile(path, temporary, kind, &variant); rc != 0) return rc;
    host::CIntelHexFile hex;
    if (int16_t rc = hex.Load(temporary); rc != 0) return rc;

    if (eraseFirst) {
        if (kind == kK7LanguagePack) {
            // A language pack replaces only its own six blocks, so the drive firmware stays in
            // place.
            for (int block = kFirstLanguageBlock; block <= kLastLanguageBlock; ++block) {
                char text[40];
                std::snprintf(text, sizeof text, "Erasing flash block %d", block);
                if (Cancelled(progress, 10, text)) return host::kErrCancelledByUser;
                if (int16_t rc = EraseFlashBlock(block); rc != 0) return rc;
            }
        } else {
            if (Cancelled(progress, 10, "Erasing flash")) return host::kErrCancelledByUser;
            if (int16_t rc = EraseFlash(); rc != 0) return rc;
        }
    }

    const auto& records = hex.Records();
    const std::size_t recordCount = records.size();
    // For a language pack this starts from the sum of the flash outside the language area, so the
    // result covers the whole image and not just the records written here.
    uint32_t checksum = checksumStart & kChecksumMask;
    uint32_t upper = 0;
    // The loop has no step of its own: each branch advances the index, and the joining loop below
    // may consume several records.
    for (std::size_t i = 0; i < recordCount;) {
        const host::IntelHexRecord& record = records[i];
        if (record.type == kHexEndOfFile) {
            ++i;
            continue;
        }
        if (record.type == kHexExtendedLinearAddress) {
            uint16_t value = 0;
            if (!host::CIntelHexFile::GetSegmentAddress(record, value)) return host::kErrFileReadWrite;
            // This holds for the data records that follow until the next such record: a value of
            // 0x0001 makes address 0x2000 into 0x00012000.
            upper = static_cast<uint32_t>(value) << 16;
            ++i;
            continue;
        }
        if (record.type != kHexData) return host::kErrInternal;
        if (record.count > kMaxFlashData) return host::kErrFileReadWrite;

        // Join the data records that follow on at the next word address, up to one flash unit.
        const uint32_t start = (record.address & 0xFFFF) | upper;
        std::vector<uint8_t> data(record.data, record.data + record.count);
        const std::size_t first = i++;
        while (i < recordCount && records[i].type == kHexData) {
            const host::IntelHexRecord& next = records[i];
            // Addresses count 16-bit words and sizes count bytes. After 16 bytes at 0x100 the next
            // record must start at 0x108; a gap ends the unit and starts another.
            if (((next.address & 0xFFFF) | upper) != start + data.size() / 2) break;
            if (data.size() + next.count > static_cast<std::size_t>(kMaxFlashData)) break;
            data.insert(data.end(), next.data, next.data + next.count);
            ++i;
        }
        // Erased words (0xFFFF) do not count in the image checksum.
        for (std::size_t b = 0; b + 1 < data.size(); b += 2) {
            // The bytes of a word stand high byte first in the records, and the sum is taken over
            // whole words.
            const uint16_t word = host::GetHalfBE(data.data() + b);
            if (word != 0xFFFF) checksum = (checksum + word) & kChecksumMask;
        }
        // The first 10 percent belong to erasing. With 200 records, a unit starting at record 50
        // shows 10 + 22 = 32.
        const int percent = static_cast<int>(10 + first * 90 / recordCount);
        if (Cancelled(progress, percent, "Programming flash")) return host::kErrCancelledByUser;
        if (int16_t rc = ProgramFlash(start, static_cast<uint16_t>(data.size()), data.data()); rc != 0) return rc;
    }

    // An unchecked file gets no details, no checksum and no restart.
    if (kind == kK7FirmwareUnchecked) return 0;
    if (kind == kK7LanguagePack) {
        // The name takes 16 bytes, zero-padded or cut, and the revision the last two.
        // GetLanguagePackText reads the same layout back.
        uint8_t pack[18] = {};
        std::copy_n(packName.begin(), std::min<std::size_t>(packName.size(), 16), pack);
        host::PutHalfLE(pack + 16, packRevision);
        if (int16_t rc = ProgramFlash(kLanguagePackRecord, sizeof pack, pack); rc != 0) return rc;
    }
    StoreBootloaderDetails();
    uint8_t sum[4];
    // The low half goes first, each half big-endian: 0x12345678 is stored as 56 78 12 34.
    host::PutHalfBE(sum, static_cast<uint16_t>(checksum & 0xFFFF));
    host::PutHalfBE(sum + 2, static_cast<uint16_t>(checksum >> 16));
    // The result is kept across the restart, so a failed checksum write is still reported.
    const int16_t rc = ProgramFlash(kImageChecksum, sizeof sum, sum);
    RestartFirmware();
    return rc;
}

// Makes sure that exactly one drive is on USB and that it is in its boot block. A platform that
// cannot count USB devices skips the first test; a missing router ends with "no link". When
// entering is not allowed, a drive outside the boot block is an error.
int16_t CK7AppLayer::PrepareBootloader(bool enterIfNeeded) {
    int16_t count = 0;
    const int16_t usb = m_pRouter ? m_pRouter->GetUSBDeviceCount(kUsbProductK7, &count) : host::kErrNoLink;
    if (usb == 0 && count != 1) return host::kErrOneUsbDeviceOnly;
    if (usb != 0 && usb != host::kErrNotAvailableOnPlatform) return usb;

    bool inBootblock = false;
    if (int16_t rc = IsBootblockMode(&inBootblock); rc != 0) return rc;
    if (enterIfNeeded) return inBootblock ? 0 : EnterBootloader();
    return inBootblock ? 0 : host::kErrNotInBootblock;
}

int16_t CK7AppLayer::CheckLanguagePack(const std::string& path, CProgressScope*, uint32_t* checksumStart,
                                       char* variant) {
    if (LowerExtension(path) != ".lhx") return host::kErrIncorrectFileType;
    std::string packText;
    if (!host::IdentifyFirmwareFile(path, packText)) return host::kErrIncorrectFileType;

    std::string driveText;
    if (int16_t rc = ReadFirmwareVersionText(driveText); rc != 0) return rc;
    // The pack must match the drive's version from the fifth character on: "XHH-2.05" on the drive
    // needs a pack marked "2.05".
    if (driveText.size() < 4 || packText != driveText.substr(4)) return host::kErrIncompatibleFirmware;

    if (variant) *variant = driveText[0];
    uint32_t stored = 0;
    uint32_t sum = 0;
    if (int16_t rc = ReadMemoryLong(kImageChecksum, &stored); rc != 0) return rc;
    if (int16_t rc = ComputeChecksum(kLanguageAreaFirst, kLanguageAreaLast, &sum, 0); rc != 0) return rc;
    // The checksum of everything outside the language area.
    if (checksumStart) *checksumStart = (stored - sum) & kChecksumMask;
    return 0;
}

// Splits a title from its end: "Pack French-12" gives the revision 12 and the name "French". The
// outputs are written only when the whole title is valid.
int16_t CK7AppLayer::ParseLanguagePackTitle(const std::string& title, std::string& name, uint16_t& revision) {
    std::size_t digits = title.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(title[digits - 1]))) --digits;
    const std::string number = title.substr(digits);
    // The revision, a separator before it, and a blank before the name.
    if (number.empty() || number.size() > 5 || digits < 1) return host::kErrIncompatibleFirmware;
    // At most five digits reach this point, so the conversion cannot overflow; 70000 still gets
    // this far and fails the 16-bit limit below.
    const unsigned long value = std::stoul(number);
    if (value > 0xFFFF) return host::kErrIncompatibleFirmware;
    const std::string before = title.substr(0, digits - 1);
    const std::size_t blank = before.rfind(' ');
    if (blank == std::string::npos) return host::kErrIncompatibleFirmware;
    name = before.substr(blank + 1);
    revision = static_cast<uint16_t>(value);
    return 0;
}

// The name and the revision come from the file name without its extension and are checked before
// the drive is touched. The checksum start and the variant are the ones CheckLanguagePack returns.
int16_t CK7AppLayer::ProgramLanguagePack(const std::string& path, CProgressScope* progress, uint32_t checksumStart,
                                         char variant) {
    std::string name;
    uint16_t revision = 0;
    const std::string title = std::filesystem::path(path).stem().string();
    if (int16_t rc = ParseLanguagePackTitle(title, name, revision); rc != 0) return rc;
    return ProgramFirmwareFile(path, kK7LanguagePack, true, progress, checksumStart, variant, name, revision);
}

}  // namespace vm::vorn
