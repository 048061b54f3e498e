// The drive's parameter tables as files: clone files that copy tables out and back, and the
// parameter list exported as comma-separated text with the drive's own texts.
//
// Clone file (binary): a 12-byte header, little-endian: u16 version 1, u16 header length 12, u32
// save time (seconds since 1970), u16 first table, u16 last table. Then per table, first to last:
// u16 entry count and u16 table word, little-endian, followed by the entries of 6 bytes as the drive
// sends them (u16 parameter, u32 value, big-endian).
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace {

// A restore accepts exactly this version and header length, so a changed layout needs a new number
// here or files of the old layout would be misread.
constexpr uint16_t kCloneVersion = 1;
constexpr uint16_t kCloneHeaderBytes = 12;
constexpr int kFirstTable = 1;
constexpr int kLastTable = 4;
// The drive's answers for an index it describes no parameter at.
constexpr int16_t kErrNoSuchParameter = 833;
// The enumeration columns of the CSV heading.
constexpr int kEnumColumns = 128;
// The CSV file is opened in binary mode, so these two bytes reach it unchanged on every platform.
constexpr const char* kLineEnd = "\r\n";

// Closes on the early returns of a restore. The writing methods close through Finish instead,
// because a deleter cannot report a failed close.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool Write(std::FILE* f, const uint8_t* bytes, std::size_t n) { return std::fwrite(bytes, 1, n, f) == n; }
bool Write(std::FILE* f, const std::string& text) {
    return Write(f, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
// Succeeds for n = 0, so a clone section without entries reads as a valid empty table.
bool Read(std::FILE* f, uint8_t* bytes, std::size_t n) { return std::fread(bytes, 1, n, f) == n; }

// Closes the file and answers code, or 1028 when a successful write cannot be completed.
int16_t Finish(File& file, int16_t code) {
    // The handle is released first, otherwise the deleter would close it a second time. Closing
    // flushes what is still buffered, so a full disk may show only here; an error already in code
    // takes precedence.
    const bool closed = std::fclose(file.release()) == 0;
    return code == 0 && !closed ? host::kErrFileReadWrite : code;
}

// Holds at most 63 characters; snprintf cuts anything longer.
std::string Format(const char* format, auto... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The tables a clone of `table` covers: 0 is all four.
bool CloneTables(int table, int& first, int& last) {
    // Table 0 becomes the range 1 to 4 and table 3 the range 3 to 3, so callers need just one
    // loop. When the answer is false, first and last are left untouched.
    if (table == 0) {
        first = kFirstTable;
        last = kLastTable;
        return true;
    }
    if (table < kFirstTable || table > kLastTable) return false;
    first = last = table;
    return true;
}

// Flags 5 give "IS". Bits above the lowest three are ignored, so flags 8 give "none".
std::string ClassLetters(uint8_t flags) {
    std::string letters;
    if (flags & 1) letters += 'I';
    if (flags & 2) letters += 'V';
    if (flags & 4) letters += 'S';
    return letters.empty() ? "none" : letters;
}

// Fourteen fixed columns, then Enum 0 to Enum 127. The rows built in UploadParameterTableCSV
// follow the same order, so a column added here has to be added there too.
std::string Heading() {
    std::string line = "Level,Block,Param,Name,Value,Unit,Class,Attribute,Type,Min,Max,Default,Scale,Help";
    for (int i = 0; i < kEnumColumns; ++i) line += ",Enum " + std::to_string(i);
    return line + kLineEnd;
}

}  // namespace

// Lowers each letter that does not follow a blank, keeping the first character or a leading "PLC"
// or "RTC": "MOTOR DATA" becomes "Motor Data" and "PLC TASK LIST" becomes "PLC Task List". The
// loop starts at 1 or 3, so text[i - 1] exists, and an empty text passes through.
std::string CK7AppLayer::BlockTitleCase(std::string text) {
    const std::size_t kept = text.rfind("PLC", 0) == 0 || text.rfind("RTC", 0) == 0 ? 3 : 1;
    for (std::size_t i = kept; i < text.size(); ++i) {
        if (text[i - 1] == ' ') continue;
        // Only A to Z change, whatever the locale; other bytes stay as the drive sent them.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string CK7AppLayer::FormatPackedDateTime(uint32_t packed) {
    const host::PackedDateParts p = host::UnpackDate(packed);
    // A value that does not unpack to a plausible date is shown as a signed number; the month
    // check also keeps tm_mon within 0 to 11.
    if (p.day == 0 || p.month == 0 || p.month > 12 || p.hour > 23 || p.minute > 59 || p.second > 59)
        return Format("%d", static_cast<int32_t>(packed));
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so March is stored as 2.
    when.tm_year = p.year - 1900;
    when.tm_mon = p.month - 1;
    when.tm_mday = p.day;
    when.tm_hour = p.hour;
    when.tm_min = p.minute;
    when.tm_sec = p.second;
    char text[64];
    // The month name comes from the C locale in force. A text that did not fit would give n = 0
    // and so an empty string.
    const std::size_t n = std::strftime(text, sizeof text, "%d %B %Y %H:%M:%S", &when);
    return std::string(text, n);
}

// The value arrives as 32 raw bits whatever its type, and the type alone decides how they are
// read: 0xFFFFFFFF is 4294967295 as type 1 and -1 as type 2.
std::string CK7AppLayer::FormatParameterValue(uint8_t type, uint32_t value) {
    switch (type) {
        // %G keeps six significant digits, so a single of 0.1 prints as 0.1 without its rounding
        // tail.
        case 0: return Format("%G", static_cast<double>(FloatFromBits(value)));
        case 1: return Format("%u", value);
        case 2: return Format("%d", static_cast<int32_t>(value));
        case 3: return Format("0x%X", value);
        case 4: {
            std::string text = "bin:";
            for (int bit = 31; bit >= 0; --bit) text += (value >> bit) & 1 ? '1' : '0';
            return text;
        }
        case 5: {
            std::string text;
            // The first character is in the top byte and a NUL ends the text early: 0x41420000
            // gives "AB".
            for (int shift = 24; shift >= 0; shift -= 8) {
                const char c = static_cast<char>((value >> shift) & 0xFF);
                if (c == '\0') break;
                text += c;
            }
            return text;
        }
        case 6: return FormatPackedDateTime(value);
        case 7:
            // The low byte comes first here, the reverse of type 5: 0x04030201 begins with 1 and
            // ends with 4.
            return Format("%d.%d.%d.%d", static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                          static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24));
        default: return Format("Unknown data type : 0x%X", static_cast<unsigned>(type));
    }
}

// The type is the index, so the names must stay in the order of the cases in FormatParameterValue.
std::string CK7AppLayer::ParameterTypeName(uint8_t type) {
    static const char* const kNames[] = {"float", "uint32", "int32", "hex", "bin", "STRING4", "RTC", "IP"};
    return type < std::size(kNames) ? kNames[type] : Format("Unknown[%d]", static_cast<int>(type));
}

// Writes the header, then reads and writes one table at a time. An error from the drive ends the
// save with its own code, and the file is left with the tables written so far.
int16_t CK7AppLayer::SaveParameterTableClone(int table, const std::string& path) {
    int first = 0;
    int last = 0;
    if (!CloneTables(table, first, last)) return host::kErrParameter1;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return host::kErrFileReadWrite;

    uint8_t header[kCloneHeaderBytes];
    host::PutHalfLE(header, kCloneVersion);
    host::PutHalfLE(header + 2, kCloneHeaderBytes);
    host::PutWordLE(header + 4, static_cast<uint32_t>(sys::CalendarSeconds()));
    host::PutHalfLE(header + 8, static_cast<uint16_t>(first));
    host::PutHalfLE(header + 10, static_cast<uint16_t>(last));
    if (!Write(file.get(), header, sizeof header)) return Finish(file, host::kErrFileReadWrite);

    for (int t = first; t <= last; ++t) {
        uint16_t count = 0;
        uint8_t pages = 0;
        uint16_t tableWord = 0;
        int16_t rc = ReadParameterTableInfo(static_cast<uint8_t>(t), &count, &pages, &tableWord);
        std::vector<K7TableEntry> entries;
        // The page number is an int because a uint8_t could never pass a page count of 255 and the
        // loop would not end.
        for (int page = 1; rc == 0 && page <= pages; ++page)
            rc = ReadParameterTablePage(static_cast<uint8_t>(t), static_cast<uint8_t>(page), entries);
        // A section must hold the entries its count announces, or the file could not be restored.
        if (rc == 0 && entries.size() != count) rc = host::kErrInvalidProtocol;
        if (rc != 0) return Finish(file, rc);

        // Four bytes of section head and six per entry: with two entries the section has 16 bytes,
        // the second parameter at offset 10 and its value at 12.
        std::vector<uint8_t> section(4 + 6 * entries.size());
        host::PutHalfLE(section.data(), count);
        host::PutHalfLE(section.data() + 2, tableWord);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            host::PutHalfBE(section.data() + 4 + 6 * i, entries[i].parameter);
            host::PutWordBE(section.data() + 6 + 6 * i, entries[i].value);
        }
        if (!Write(file.get(), section.data(), section.size())) return Finish(file, host::kErrFileReadWrite);
    }
    return Finish(file, 0);
}

int16_t CK7AppLayer::RestoreParameterTableClone(int table, int destination, const std::string& path) {
    int first = 0;
    int last = 0;
    if (!CloneTables(table, first, last) || destination < 0 || destination > 255) return host::kErrParameter1;
    // All tables go back to their own numbers, so table 0 requires destination 0, while a single
    // table must name its target. Table 2 with destination 0 is refused.
    if ((table == 0) != (destination == 0)) return host::kErrParametersIncompatible;

    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return host::kErrFileReadWrite;
    uint8_t header[kCloneHeaderBytes];
    if (!Read(file.get(), header, sizeof header)) return host::kErrFileReadWrite;
    const int fileFirst = host::GetHalfLE(header + 8);
    const int fileLast = host::GetHalfLE(header + 10);
    // The file may hold more tables than are wanted but not fewer: a clone of 1 to 4 serves a
    // request for table 3, a clone of table 2 alone does not serve a request for all.
    if (host::GetHalfLE(header) != kCloneVersion || host::GetHalfLE(header + 2) != kCloneHeaderBytes ||
        fileFirst > first || fileLast < last)
        return host::kErrFileReadWrite;

    // Sections differ in length and the file has no index, so earlier ones must be read to reach
    // the wanted one. For table 3 of a full clone, tables 1 and 2 are read and dropped, and the
    // loop stops before table 4.
    for (int t = fileFirst; t <= last; ++t) {
        uint8_t head[4];
        if (!Read(file.get(), head, sizeof head)) return host::kErrFileReadWrite;
        const uint16_t count = host::GetHalfLE(head);
        std::vector<uint8_t> bytes(6u * count);
        if (!Read(file.get(), bytes.data(), bytes.size())) return host::kErrFileReadWrite;
        if (t < first) continue;
        std::vector<K7TableEntry> entries(count);
        for (std::size_t i = 0; i < count; ++i)
            entries[i] = K7TableEntry{host::GetHalfBE(&bytes[6 * i]), host::GetWordBE(&bytes[6 * i + 2])};
        const int target = destination == 0 ? t : destination;
        // The first failure ends the restore; tables sent before it are not put back.
        if (int16_t rc = RestoreParameterTable(static_cast<uint8_t>(target), entries, {}); rc != 0) return rc;
    }
    return 0;
}

int16_t CK7AppLayer::UploadParameterTableCSV(const std::string& path, bool header) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return host::kErrFileReadWrite;
    if (header && !Write(file.get(), Heading())) return Finish(file, host::kErrFileReadWrite);

    uint16_t count = 0;
    if (int16_t rc = GetParameterCount(&count); rc != 0) return Finish(file, rc);
    // Unit texts by unit number, so each is asked from the drive once per export. A failed read is
    // kept as an empty text and not repeated.
    std::map<uint8_t, std::string> units;
    for (uint16_t index = 0; index < count; ++index) {
        K7ParameterDescriptor d;
        // Indexes may have gaps: the three codes tested next leave out the row and go on, any
        // other error ends the export.
        const int16_t rc = GetParameterDescriptor(index, d);
        if (rc == host::kErrDriveParameterNotSupported || rc == kErrNoSuchParameter ||
            rc == host::kErrModbusIllegalDataValue)
            continue;
        if (rc != 0) return Finish(file, rc);

        // A text the drive does not give reads empty.
        const auto text = [&](uint8_t kind) {
            std::string t;
            return GetDriveText(kind, d.number, t) == 0 ? t : std::string();
        };
        std::string level = text(6);
        std::string block = BlockTitleCase(text(7));
        std::string help;
        if (GetParameterHelpText(d.number, help) != 0) help.clear();
        std::string name;
        // A help text may carry the name in front of a ".~" mark: "Speed.~Sets the speed" gives
        // the name "Speed" and the help "Sets the speed". Without the mark the whole text is help
        // and the name takes a request of its own.
        if (const std::size_t split = help.find(".~"); split != std::string::npos) {
            name = help.substr(0, split);
            help = help.substr(split + 2);
        } else {
            name = text(1);
        }
        std::string unit;
        if (d.unit != 0) {
            auto it = units.find(d.unit);
            if (it == units.end()) {
                std::string read;
                if (GetUnitText(d.unit, read) != 0) read.clear();
                it = units.emplace(d.unit, read).first;
            }
            unit = it->second;
        }

        // Name and help stand in quotes so that a comma inside them does not start a new column.
        std::string line = (level.empty() ? "Unknown" : level) + "," + (block.empty() ? "Unknown" : block) + "," +
                           std::to_string(d.number) + ",\"" + name + "\"," + FormatParameterValue(d.type, d.value) +
                           "," + unit + "," + ClassLetters(d.classFlags) + "," + Format("0x%04X", d.attribute) + "," +
                           ParameterTypeName(d.type) + "," + FormatParameterValue(d.type, d.minimum) + "," +
                           FormatParameterValue(d.type, d.maximum) + "," + FormatParameterValue(d.type, d.defaultValue) +
                           "," + Format("%G", static_cast<double>(d.scale)) + ",\"" + help + "\"";
        if (d.unit == 0) {
            // One column per value from the minimum to the maximum, as many as the heading names.
            const auto minimum = static_cast<int64_t>(static_cast<int32_t>(d.minimum));
            const auto maximum = static_cast<int64_t>(static_cast<int32_t>(d.maximum));
            // Counted in 64 bits, since minimum + 128 or the last ++v could overflow 32 bits.
            // Columns count from the minimum: with a range of 1 to 3, "Enum 0" holds the text of
            // value 1. A range of 0 to 200 stops after 127.
            for (int64_t v = minimum; v <= maximum && v < minimum + kEnumColumns; ++v) {
                std::string value;
                // A text that cannot be read leaves its column empty, so the later values keep
                // their places.
                if (GetEnumText(d.number, static_cast<uint16_t>(v), value) != 0) value.clear();
                line += "," + value;
            }
        }
        if (!Write(file.get(), line + kLineEnd)) return Finish(file, host::kErrFileReadWrite);
    }
    return Finish(file, 0);
}

}  // namespace vm::vorn
