// The K7 drive's parameters as API values: read and written by family and index, in the active set
// or in one of the parameter tables, with the API data type the drive's type byte gives; the drive
// parameter members over them; the counts, lists and texts the configuration tools ask for; clone
// files and the parameter CSV.
#include <cstring>

#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/TypedValue.h"
#include "VornControls/tools/APIValueDefinition.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace k7_parameters {

// A family holds 100 consecutive parameter numbers, so family 1000 covers parameters 0 to 99 and
// family 1001 starts at 100.
constexpr int16_t kFirstFamily = 1000;
constexpr int16_t kIndexesPerFamily = 100;
constexpr uint16_t kLanguageParameter = 2102;
constexpr int16_t kDiagnosticChannel = 13;
constexpr int16_t kListOfDefaults = 6;
constexpr int16_t kUnknownTableVersion = -1;

// API data types.
constexpr int16_t kTypeText = 3;
// SetDriveParameter turns these API types back into the drive's own type numbers. They must agree
// with the table in APIDataTypeOf, or a value would be written under a different type than it was
// read.
constexpr int16_t kTypeLong = 1;
constexpr int16_t kTypeReal = 2;
constexpr int16_t kTypeFourCharacters = 21;
constexpr int16_t kTypePackedDate = 22;
constexpr int16_t kTypeIP = 23;

// A text in value words (the word count, then the characters with their terminator) as a
// four-character word; only the words the caller gave are read.
uint32_t FourCharactersOfWords(int16_t valueCount, const int32_t* values) {
    std::string text;
    // The count stored in values[0] is not relied on alone: with valueCount 2 and a stored count
    // of 5, one word is read. A lone count word, or a stored count of zero or less, leaves the
    // text empty.
    const int32_t words = valueCount > 1 ? std::min<int32_t>(values[0], valueCount - 1) : 0;
    // Each word adds four bytes at once, terminator bytes included, so the first word already ends
    // the loop.
    for (int32_t w = 0; w < words && text.size() < 4; ++w) {
        uint8_t bytes[4];
        host::PutWordLE(bytes, static_cast<uint32_t>(values[1 + w]));
        text.append(reinterpret_cast<const char*>(bytes), 4);
    }
    return PackFourCharacterCode(text);
}

// The value of one parameter with its limits, unit text number and API data type.
struct ParameterValue {
    // All four are the drive's raw 32-bit words. The one dataType tells how to read each of them,
    // so a real is still held as its bits here.
    uint32_t value = 0, minimum = 0, maximum = 0, defaultValue = 0;
    uint8_t unit = 0;
    int16_t dataType = 0;
};

}  // namespace k7_parameters

// Turns an API address into the drive's parameter number. Family -1 means that the index already
// is the number, which is how the drive parameter members call in. No range check applies there,
// and a negative index wraps into the upper half of the 16-bit range.
int16_t CICMK7Sequencer::ParameterOfAddress(int16_t family, int16_t index, uint16_t* parameter) {
    if (family == -1) {
        *parameter = static_cast<uint16_t>(index);
        return 0;
    }
    if (family < k7_parameters::kFirstFamily || index < 0 || index >= k7_parameters::kIndexesPerFamily) return host::kErrDataOutOfRange;
    // Family 1021, index 2 gives 21 * 100 + 2 = 2102, the language parameter. The sum is formed in
    // 32 bits so that a large family can be refused below instead of wrapping onto another
    // parameter.
    const int32_t n = (family - k7_parameters::kFirstFamily) * k7_parameters::kIndexesPerFamily + index;
    // The last address that fits is family 1655, index 35, which is 65535.
    if (n > 0xFFFF) return host::kErrDataOutOfRange;
    *parameter = static_cast<uint16_t>(n);
    return 0;
}

int16_t CICMK7Sequencer::APIDataTypeOf(uint8_t unit, uint8_t driveType, int16_t* dataType) {
    // Indexed by the drive's type byte: type 0 becomes API type 2 (real), and types 2 and 3 both
    // become 1 (long). Because of that pair the mapping cannot be fully reversed;
    // SetDriveParameter sends 2 for a long.
    static constexpr int16_t kByDriveType[] = {2, 24, 1, 1, 7, 21, 22, 23};
    // Unit 0 decides the type before the drive's type byte is looked at, so even a type byte
    // beyond the table is accepted with it.
    if (unit == 0) {
        *dataType = 5;
        return 0;
    }
    if (driveType >= std::size(kByDriveType)) return host::kErrInternal;
    *dataType = kByDriveType[driveType];
    return 0;
}

namespace k7_parameters {

// Reads a parameter from the active set (table 0) or from parameter table 1 and up.
int16_t ReadValue(CK7AppLayer& layer, int16_t table, int16_t family, int16_t index, ParameterValue& out) {
    uint16_t parameter = 0;
    if (int16_t rc = CICMK7Sequencer::ParameterOfAddress(family, index, &parameter); rc != 0) return rc;
    uint8_t driveType = 0;
    // Both calls fill the same fields, so the callers need not know where the value came from. Any
    // table other than 0 is passed on as given, and its number is not checked here.
    const int16_t rc = table == 0 ? layer.GetParameterDetails(parameter, &out.value, &out.minimum, &out.maximum,
                                                               &out.defaultValue, &out.unit, &driveType)
                                  : layer.ReadTableParameter(table, parameter, &out.value, &out.minimum, &out.maximum,
                                                             &out.defaultValue, &out.unit, &driveType);
    if (rc != 0) return rc;
    return CICMK7Sequencer::APIDataTypeOf(out.unit, driveType, &out.dataType);
}

}  // namespace k7_parameters

// Gives the value as one raw word, whatever its type: a real arrives as its bits and the caller
// needs the reported type to read it. The unnamed parameters are ignored, and the output array is
// checked before the drive is asked.
int16_t CICMK7Sequencer::GetAPIValue(int16_t table, int16_t family, int16_t index, int16_t, const int32_t*,
                                     int16_t* type, int16_t*, int32_t* values, int16_t maxValues) {
    if (!values || maxValues < 1) return host::kErrArraySizeOrPointer;
    k7_parameters::ParameterValue v;
    if (int16_t rc = k7_parameters::ReadValue(m_appLayer, table, family, index, v); rc != 0) return rc;
    values[0] = static_cast<int32_t>(v.value);
    if (type) *type = v.dataType;
    return 0;
}

int16_t CICMK7Sequencer::GetAPIValueEx(int16_t nTable, int16_t nFamily, int16_t nIndex, VARIANT*, VARIANT* pvCurrentValue,
                                       VARIANT* pvMin, VARIANT* pvMax, VARIANT* pvDefault, BSTR* psUnits,
                                       int16_t* pnDataType) {
    k7_parameters::ParameterValue v;
    if (int16_t rc = k7_parameters::ReadValue(m_appLayer, nTable, nFamily, nIndex, v); rc != 0) return rc;
    if (pnDataType) *pnDataType = v.dataType;
    // Gives one word to the caller in the parameter's API type; a null place is passed over.
    // VariantClear first releases what the VARIANT held, so the caller must hand in initialised
    // ones.
    const auto set = [&](VARIANT* out, uint32_t word) {
        if (!out) return;
        VariantClear(out);
        TypedValueToVariant(v.dataType, &word, out);
    };
    set(pvCurrentValue, v.value);
    set(pvMin, v.minimum);
    set(pvMax, v.maximum);
    set(pvDefault, v.defaultValue);
    std::string units;
    // The unit text is fetched last. If that fails, the values and the data type have already been
    // stored and only psUnits is left untouched.
    if (int16_t rc = m_appLayer.GetUnitText(v.unit, units); rc != 0) return rc;
    // The caller owns this string and must release it with SysFreeString.
    if (psUnits) *psUnits = SysAllocString(units.c_str());
    return 0;
}

// Writes one word. The address, the table and the array are checked in that order, all before
// anything is sent to the drive.
int16_t CICMK7Sequencer::SetAPIValue(int16_t table, int16_t family, int16_t index, int16_t, const int32_t*,
                                     int16_t valueType, int16_t valueCount, const int32_t* values) {
    uint16_t parameter = 0;
    if (int16_t rc = ParameterOfAddress(family, index, &parameter); rc != 0) return rc;
    // The table number is sent as a single byte below, so a larger one would be cut to a different
    // table.
    if (table < 0 || table > 255) return host::kErrInvalidTableNumber;
    if (!values || valueCount < 1) return host::kErrArraySizeOrPointer;
    uint32_t word = 0;
    switch (valueType) {
        // Both text types expect the counted layout, with the word count in values[0] and the
        // characters from values[1]. The numeric types below take values[0] itself as the value.
        case k7_parameters::kTypeText:
        case k7_parameters::kTypeFourCharacters:
            word = k7_parameters::FourCharactersOfWords(valueCount, values);
            break;
        case 0: case 1: case 2: case 8: case 22: case 23: case 24:
            word = static_cast<uint32_t>(values[0]);
            break;
        default:
            return host::kErrDataOutOfRange;
    }
    if (table == 0) return m_appLayer.WriteParameter(parameter, static_cast<int32_t>(word));
    // A value for a stored table goes out as a table restore that holds just this one entry.
    return m_appLayer.RestoreParameterTable(static_cast<uint8_t>(table), {K7TableEntry{parameter, word}}, {});
}

// Family -1 makes nParameter the drive's own parameter number. The value pointer must be valid, as
// it is written without a check.
int16_t CICMK7Sequencer::GetDriveParameterFloat(int16_t nTable, int16_t nParameter, float* value) {
    int16_t type = 0;
    int32_t word = 0;
    if (int16_t rc = GetAPIValue(nTable, -1, nParameter, 0, nullptr, &type, nullptr, &word, 1); rc != 0) return rc;
    // A parameter with unit 0 is reported as type 5, so it is refused here even if its drive type
    // is real.
    if (type != k7_parameters::kTypeReal) return host::kErrIncompatibleDataType;
    *value = FloatFromBits(static_cast<uint32_t>(word));
    return 0;
}

int16_t CICMK7Sequencer::GetDriveParameterInteger(int16_t nTable, int16_t nParameter, int32_t* value) {
    int16_t type = 0;
    int32_t word = 0;
    if (int16_t rc = GetAPIValue(nTable, -1, nParameter, 0, nullptr, &type, nullptr, &word, 1); rc != 0) return rc;
    // Only reals are refused. Packed dates, IP addresses and four-character codes come back as
    // their raw word.
    if (type == k7_parameters::kTypeReal) return host::kErrIncompatibleDataType;
    *value = word;
    return 0;
}

int16_t CICMK7Sequencer::SetDriveParameter(int16_t nTable, int16_t nDataType, int16_t nParameter, int32_t value) {
    int driveType = 0;
    // The reverse of the table in APIDataTypeOf: a type 2 real goes out as drive type 0, a type 22
    // packed date as 6. A type not listed is refused before anything is written.
    switch (nDataType) {
        case k7_parameters::kTypeLong: driveType = 2; break;
        case k7_parameters::kTypeReal: driveType = 0; break;
        case k7_parameters::kTypeFourCharacters: driveType = 5; break;
        case k7_parameters::kTypePackedDate: driveType = 6; break;
        case k7_parameters::kTypeIP: driveType = 7; break;
        default: return host::kErrIncompatibleDataType;
    }
    return m_appLayer.WriteTableParameter(nTable, driveType, static_cast<uint16_t>(nParameter), static_cast<uint32_t>(value));
}

int16_t CICMK7Sequencer::SetDriveParameterFloat(int16_t nTable, int16_t nParameter, float value) {
    // The real travels as its bit pattern, not as a rounded integer: 1.0 is sent as 0x3F800000.
    return SetDriveParameter(nTable, k7_parameters::kTypeReal, nParameter, static_cast<int32_t>(FloatBits(value)));
}

int16_t CICMK7Sequencer::SetDriveParameterInteger(int16_t nTable, int16_t nParameter, int32_t value) {
    return SetDriveParameter(nTable, k7_parameters::kTypeLong, nParameter, value);
}

int16_t CICMK7Sequencer::DoK7ParameterTableCloneSave(const char* sFilename) {
    if (!sFilename) return host::kErrFileReadWrite;
    return m_appLayer.SaveParameterTableClone(0, sFilename);
}

int16_t CICMK7Sequencer::DoK7ParameterTableCloneRestore(const char* sFilename) {
    if (!sFilename) return host::kErrFileReadWrite;
    return m_appLayer.RestoreParameterTableClone(0, 0, sFilename);
}

int16_t CICMK7Sequencer::DoAPIValueTableUploadCSV(int16_t, const char* sFilename) {
    if (!sFilename) return host::kErrFileReadWrite;
    return m_appLayer.UploadParameterTableCSV(sFilename, true);
}

int16_t CICMK7Sequencer::GetLanguage(std::string& text) {
    int32_t value = 0;
    if (int16_t rc = m_appLayer.ReadParameter(k7_parameters::kLanguageParameter, &value); rc != 0) return rc;
    // The parameter holds only a number; its text is looked up among the enumeration texts of the
    // same parameter.
    return m_appLayer.GetEnumText(k7_parameters::kLanguageParameter, static_cast<uint16_t>(value), text);
}

int16_t CICMK7Sequencer::GetLanguagePack(std::string& text) { return m_appLayer.GetLanguagePackText(text); }

int16_t CICMK7Sequencer::GetListOf(int16_t list, int16_t, int16_t count, int16_t* values) {
    if (list != k7_parameters::kListOfDefaults) return host::kErrDataOutOfRange;
    // Two values are written below, so the caller's array must have room for both.
    if (count < 2 || !values) return host::kErrInternal;
    values[0] = 1;
    values[1] = 0;
    return 0;
}

// The drive is asked first. Only its answer that the subfunction is unknown leads to the fixed
// answers below; any other error is returned with the value untouched.
int16_t CICMK7Sequencer::GetNumberOf(int16_t nItem, int16_t* value) {
    int16_t count = 0;
    const int16_t rc = m_appLayer.ReadNumberOf(nItem, 0, &count);
    if (rc != host::kErrModbusSubFunction) {
        // For item 42 a count of 1 is reported as 15; any other count is passed on unchanged.
        if (rc == 0) *value = nItem == 42 && count == 1 ? 15 : count;
        return rc;
    }
    // The drive does not know the item: the answers of drives that keep no count of it.
    const auto item = static_cast<uint16_t>(nItem);
    // The item was made unsigned, so this one test also refuses negative items: -1 becomes 65535.
    if (item > 37) return host::kErrDataOutOfRange;
    switch (item) {
        case 0: case 7: case 11: case 12: case 14: case 15: case 19: case 31: case 36: case 37: *value = 1; return 0;
        case 2: *value = 8; return 0;
        case 3: *value = 4; return 0;
        case 5: *value = 2; return 0;
        case 13: case 20: case 32: return host::kErrDataOutOfRange;
        // This answer is not fixed: the number comes back from the drive's list lookup along with
        // a text that is not used.
        case 23: {
            std::string text;
            int16_t number = 0;
            if (int16_t code = m_appLayer.GetListEntryText(true, 1, text, &number); code != 0) return code;
            *value = number;
            return 0;
        }
        case 24: *value = 127; return 0;
        case 30: {
            uint16_t definitions = 0;
            if (int16_t code = m_appLayer.GetParameterCount(&definitions); code != 0) return code;
            *value = static_cast<int16_t>(definitions);
            return 0;
        }
        case 33: *value = 1000; return 0;
        case 35: *value = 125; return 0;
        // The remaining items up to 37, such as 1, 4 and 8, count as zero and succeed, unlike 13,
        // 20 and 32, which are refused.
        default: *value = 0; return 0;
    }
}

int16_t CICMK7Sequencer::GetNumberOfExtended(int16_t nItem, int16_t nParameter, int16_t* value) {
    switch (nItem) {
        case 2: *value = 8; break;
        case 3: *value = 4; break;
        case 8: *value = 0; break;
        default: return host::kErrDataOutOfRange;
    }
    // The count is stored before this test, so the caller must go by the return code and not by a
    // changed value.
    return nParameter != 0 ? host::kErrDataOutOfRange : 0;
}

int16_t CICMK7Sequencer::GetParameterListString(int16_t nParameter, int16_t nEnumeration, std::string& text) {
    return m_appLayer.GetEnumText(static_cast<uint16_t>(nParameter), static_cast<uint16_t>(nEnumeration), text);
}

int16_t CICMK7Sequencer::GetParameterNumberSubset(int16_t nSubset, std::vector<int16_t>& numbers) {
    return m_appLayer.ReadParameterNumberSubset(nSubset, 0, numbers);
}

int16_t CICMK7Sequencer::GetParameterValuesSubset(int16_t nSubset, int16_t nParameter, std::vector<int32_t>& values) {
    // The parameter is passed on as one byte, so a number above 255 would otherwise wrap: 256
    // would ask for 0.
    if (nParameter < 0 || nParameter > 255) return host::kErrDataOutOfRange;
    return m_appLayer.ReadParameterValueSubset(nSubset, static_cast<uint8_t>(nParameter), values);
}

// Succeeds without asking the drive; a caller has to recognise -1 as no known version.
int16_t CICMK7Sequencer::GetParameterTableVersion(int32_t* value) {
    *value = k7_parameters::kUnknownTableVersion;
    return 0;
}

int16_t CICMK7Sequencer::GetDiagnosticIndexedString(int16_t nChannel, int16_t nIndex, std::string& text) {
    static const char* const kTexts[] = {"", "Chn.", "Axis ", "Bank ", "Tbl.", "", "Bit ", ""};
    if (nChannel != k7_parameters::kDiagnosticChannel) return host::kErrChannelOutOfRange;
    // The table's size sets the index limit, so a text added to it becomes reachable without a
    // change here. Index 3 gives "Bank " with its blank, ready for a number to follow.
    if (nIndex < 0 || nIndex >= static_cast<int16_t>(std::size(kTexts))) return host::kErrDataOutOfRange;
    text = kTexts[nIndex];
    return 0;
}

}  // namespace vm::vorn
