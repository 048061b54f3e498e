// The K7 drive's API definition table, read from the drive's parameter descriptors and texts into an
// APIDefinitionTable document, and a document's non-volatile values downloaded into a parameter table.
#include <cstdio>
#include <memory>

#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/tools/APIDefinitionTable.h"
#include "VornControls/tools/APIValueDefinition.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/ProgressThread.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"
#include "common/host/ZelvaneMutex.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace k7_definitions {

constexpr int16_t kDefinitionsItem = 30;
// Holds the active table counted from 0, while table numbers in a download count from 1.
constexpr uint16_t kActiveTableParameter = 52;
constexpr int16_t kTypeEnumerated = 5;
constexpr int16_t kTypeReal = 2;
// An enumerated parameter lists at most this many values in its units text.
constexpr int64_t kMaxEnumeratedValues = 1024;

// Descriptor flags of a definition.
constexpr uint16_t kFlagRead = 0x0001;
constexpr uint16_t kFlagWrite = 0x0002;
constexpr uint16_t kFlagNonVolatile = 0x0008;
constexpr uint16_t kFlagUnselectable = 0x0010;
constexpr uint16_t kFlagInstanced = 0x4000;

std::string Format(const char* format, auto... args) {
    // A longer result is cut to 127 characters.
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// A definition read from the drive, and the name of its family.
struct DriveDefinition {
    std::unique_ptr<CAPIDefinition> definition;
    std::string familyName;
};

// Collects one definition through several drive requests and stops at the first that fails. The
// definition is created only at the end, so after an error out.definition is still empty.
int16_t ReadDefinition(CK7AppLayer& layer, uint16_t number, DriveDefinition& out) {
    K7ParameterDescriptor d;
    if (int16_t rc = layer.GetParameterDescriptor(number, d); rc != 0) return rc;
    const uint16_t keyword = d.number;
    // Keyword 1234 belongs to family 1012 and has index 34 in it.
    const auto family = static_cast<uint16_t>(keyword / 100 + 1000);
    const auto index = static_cast<uint16_t>(keyword % 100);

    std::string name;
    std::string description;
    if (int16_t rc = layer.GetParameterNameAndHelp(keyword, name, description); rc != 0) return rc;

    const uint16_t flags = d.attribute;
    // 0 stands for read and write, 1 for read only and 2 for write only. A descriptor with neither
    // flag also counts as 0.
    const uint16_t access = (flags & kFlagRead) ? ((flags & kFlagWrite) ? 0 : 1) : ((flags & kFlagWrite) ? 2 : 0);
    const uint16_t storage = (flags & kFlagNonVolatile) ? kAPIStorageNonVolatile : 0;
    uint16_t attributes = 0;
    if (flags & kFlagInstanced) attributes |= kAPIAttributeInstanced;
    if (flags & kFlagUnselectable) attributes |= kAPIAttributeUnselectable;

    std::string block;
    if (int16_t rc = layer.GetDriveText(7, keyword, block); rc != 0) return rc;
    out.familyName = CK7AppLayer::BlockTitleCase(block);

    int16_t type = 0;
    if (int16_t rc = CICMK7Sequencer::APIDataTypeOf(d.unit, d.type, &type); rc != 0) return rc;
    std::string units;
    if (type == kTypeEnumerated) {
        // The limits are read as signed 32-bit numbers, so 0xFFFFFFFF is -1. Counting in 64 bits
        // keeps the loop from overflowing when the maximum is the largest 32-bit value.
        const auto first = static_cast<int64_t>(static_cast<int32_t>(d.minimum));
        const auto last = static_cast<int64_t>(static_cast<int32_t>(d.maximum));
        for (int64_t v = first; v <= last && v < first + kMaxEnumeratedValues; ++v) {
            std::string text;
            if (int16_t rc = layer.GetEnumText(keyword, static_cast<uint16_t>(v), text); rc != 0) return rc;
            // Builds a list such as "0: Off;1: On;". One text that cannot be read fails the whole
            // definition.
            units += Format("%d: %s;", static_cast<int>(v), text.c_str());
        }
    } else if (int16_t rc = layer.GetUnitText(d.unit, units); rc != 0) {
        return rc;
    }
    // Only reals ask the drive for decimal places; the other types keep 0.
    int16_t places = 0;
    if (type == kTypeReal) {
        if (int16_t rc = layer.GetParameterDecimalPlaces(keyword, &places); rc != 0) return rc;
    }
    out.definition = std::make_unique<CAPIDefinition>(keyword, name, description, attributes, storage, access, family,
                                                      index, units, static_cast<APIDataType>(type), d.minimum,
                                                      d.maximum, d.defaultValue, places);
    return 0;
}

// The value-table word of a current value, or false for a value no record is made of. A date
// outside the years 100 to 9999 packs as 0.
bool RecordWord(const VARIANT& value, uint32_t& word) {
    switch (value.vt) {
        case VT_I4: word = static_cast<uint32_t>(value.lVal); return true;
        // The bits of the real are kept as they are; a conversion to an integer would lose the
        // fraction.
        case VT_R4: word = FloatBits(value.fltVal); return true;
        case VT_BSTR: word = PackFourCharacterCode(value.bstrVal ? value.bstrVal : ""); return true;
        case VT_DATE: {
            com::DateParts p;
            word = 0;
            // The fields fill 32 bits from the top: 6 for the year, 4 month, 5 day, 5 hour, 6
            // minute and 6 second. The year counts from 2000 modulo 64, so 2024 is stored as 24,
            // and 1999 as 63, the same as 2063.
            if (com::PartsFromDate(value.date, &p) && p.year >= 100 && p.year <= 9999)
                word = static_cast<uint32_t>((p.year - 2000) & 0x3F) << 26 | static_cast<uint32_t>(p.month) << 22 |
                       static_cast<uint32_t>(p.day) << 17 | static_cast<uint32_t>(p.hour) << 12 |
                       static_cast<uint32_t>(p.minute) << 6 | static_cast<uint32_t>(p.second);
            return true;
        }
        default: return false;
    }
}

}  // namespace k7_definitions

int16_t CICMK7Sequencer::DoAPIDefinitionTableUpload(const char* path, CProgressScope* progress) {
    if (!path) return host::kErrFileReadWrite;
    CAPIDefinitionTable table;
    std::string language;
    // The language is optional: when it cannot be read the table goes without one and the upload
    // continues.
    if (GetLanguage(language) == 0) table.SetLanguage(language);
    int16_t count = 0;
    if (int16_t rc = GetNumberOf(k7_definitions::kDefinitionsItem, &count); rc != 0) return rc;

    int16_t result = 0;
    for (int16_t i = 1; i < count; ++i) {
        // The percentage rounded to the nearest whole number: with a count of 3, the steps 1 and 2
        // show 33 and 67.
        const int percent = static_cast<int>((200 * static_cast<int64_t>(i) + count) / (2 * count));
        const std::string text = k7_definitions::Format("Reading API definition %d of %d...", i, count);
        if (progress && progress->Update(percent, text.c_str())) {
            result = host::kErrCancelledByUser;
            break;
        }
        k7_definitions::DriveDefinition read;
        // A definition that cannot be read is left out; the last one's answer is the result.
        result = k7_definitions::ReadDefinition(m_appLayer, static_cast<uint16_t>(i), read);
        if (result != 0) continue;
        // Keyword and family are fetched before the move below, which leaves read.definition
        // empty.
        const uint16_t keyword = read.definition->GetKeywordId();
        const uint16_t family = read.definition->GetFamily();
        table.SetDefinition(keyword, std::move(read.definition));
        std::string known;
        // The first definition read from a family gives it its name; later ones do not replace it.
        if (!table.LookupFamilyName(family, known)) table.SetFamilyName(family, read.familyName);
    }
    // A cancel, an error on the last definition or an empty table ends here without writing a
    // file.
    if (result != 0 || !table.IsLoaded()) return result;
    return table.SaveToXML(path, false, FamilyIndexSet(), FamilyIndexSet()) ? 0 : host::kErrFileReadWrite;
}

int16_t CICMK7Sequencer::DoAPIValueTableDownload(int16_t nTable, const char* lpszFile, CProgressThread** progress) {
    CAPIDefinitionTable table;
    if (!lpszFile || !table.LoadFromXML(lpszFile, true) || !table.IsLoaded()) return host::kErrIncorrectFileType;

    std::vector<K7TableEntry> records;
    {
        // The lock lives only for this walk over the table, so it is gone before the first drive
        // request.
        host::CTakeMutex lock(nullptr, false);
        uint16_t keyword = 0;
        for (auto position = table.GetFirstDefinitionPosition(lock); position;) {
            const CAPIDefinition* definition = table.GetNextDefinition(position, keyword, lock);
            // Only non-volatile values go into a parameter table. Those whose type has no record
            // form are skipped further down without an error.
            if (!definition || !definition->IsNonVolatile()) continue;
            const com::Variant value = definition->GetCurrentValue({});
            uint32_t word = 0;
            if (!k7_definitions::RecordWord(value, word)) continue;
            // A date that does not pack into a valid word stops the whole download, at a point
            // where nothing has been sent to the drive.
            if (value.vt == VT_DATE && !CCurrentValue::IsPackedDate(word)) return host::kErrDataOutOfRange;
            records.push_back(K7TableEntry{keyword, word});
        }
    }

    int target = nTable;
    // Table 0 means the active one. If the parameter reads 2, the target is table 3.
    if (target == 0) {
        int32_t active = 0;
        if (int16_t rc = m_appLayer.ReadParameter(k7_definitions::kActiveTableParameter, &active); rc != 0) return rc;
        target = active + 1;
    }
    // Checked after the lookup so that it covers the drive's answer too, and it keeps the cast to
    // 8 bits below from changing the number.
    if (target < 0 || target > 255) return host::kErrInvalidTableNumber;
    CProgressThread* thread = progress ? *progress : nullptr;
    const K7ProgressReport report = [thread](int percent) {
        // The percentage travels as the bits of a real, so 50 is posted as 0x42480000. Without a
        // thread the report always answers false.
        return thread && thread->PostPercent(FloatBits(static_cast<float>(percent))) != FALSE;
    };
    return m_appLayer.RestoreParameterTable(static_cast<uint8_t>(target), records, report);
}

}  // namespace vm::vorn
