// The texts of definitions and constants as the user interface and the compiler see them.
#include <cstdio>
#include <cstring>

#include "VornControls/tools/APIDefinition.h"

namespace vm::vorn {

std::string CAPIDefinition::GetDescriptionText() const {
    std::string flags;
    if (IsReadOnly()) flags += "Read Only, ";
    if (!IsNonVolatile()) flags += "Volatile, ";
    std::string text;
    // Both flags leave "Read Only, Volatile, ", whose tail is trimmed to give " ( Read Only,
    // Volatile )". Without flags the text starts with the line break.
    if (!flags.empty()) {
        while (!flags.empty() && (flags.back() == ',' || flags.back() == ' ')) flags.pop_back();
        text = " ( " + flags + " )";
    }
    text += "\r\n" + m_description + "\r\n";
    if (m_family < kAPIFamilyByKeyword)
        text += "Parameter Family " + std::to_string(m_family) + ", Index " + std::to_string(m_number);
    else
        text += "Parameter Number " + std::to_string(m_keywordId) + " ";
    return text;
}

// Follows the same rule as GetDescriptionText: family 5, number 12 gives "5,12", while families
// from kAPIFamilyByKeyword up are addressed by the keyword alone.
std::string CAPIDefinition::GetAddressText() const {
    if (m_family < kAPIFamilyByKeyword) return std::to_string(m_family) + "," + std::to_string(m_number);
    return std::to_string(m_keywordId);
}

// Lets the caller show limits other than the definition's own. Parts that cannot be formatted are
// left out with their comma, as in "Default: 5, Max: 10"; enumerated values show only the default.
std::string CAPIDefinition::GetLimitsText(const VARIANT& minimum, const VARIANT& maximum,
                                          const VARIANT& defaultValue) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    if (!v) return {};
    std::string text;
    std::string part;
    if (v->FormatValue(defaultValue, part)) text = "Default: " + part;
    if (!v->IsEnumerated()) {
        if (v->FormatValue(minimum, part)) text += (text.empty() ? "" : ", ") + std::string("Min: ") + part;
        if (v->FormatValue(maximum, part)) text += (text.empty() ? "" : ", ") + std::string("Max: ") + part;
    }
    return text;
}

std::string CAPIDefinition::GetLimitsText() const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    if (!v) return {};
    return GetLimitsText(v->GetMinimum(), v->GetMaximum(), v->GetDefault());
}

std::string CAPIConstant::FormatCompilerText() const {
    // "_%-49s constant ": the name left-aligned in 49 columns, never cut.
    std::string text = "_" + name;
    // A name of 3 characters gets 46 spaces.
    if (name.size() < 49) text.append(49 - name.size(), ' ');
    text += " constant ";
    char buffer[128];
    // Other kinds end after " constant ", with no value and no line break.
    if (kind == 1) {
        std::snprintf(buffer, sizeof buffer, "integer 0 %ld\n", static_cast<long>(value.vt == VT_I2 ? value.iVal : value.lVal));
        text += buffer;
    } else if (kind == 2) {
        float number = value.fltVal;
        if (value.vt != VT_R4) {
            // A value not stored as VT_R4 is taken as the bits of a float: 1065353216 is
            // 0x3F800000 and prints as "float 1.000000 0".
            const auto bits = static_cast<uint32_t>(value.lVal);
            std::memcpy(&number, &bits, sizeof number);
        }
        // %lf of a large float needs up to 39 digits before the point.
        std::snprintf(buffer, sizeof buffer, "float %lf 0\n", static_cast<double>(number));
        text += buffer;
    }
    return text;
}

// A key without a set accepts each index, so the first Add narrows the key to that one index.
void FamilyIndexSet::Add(uint32_t key, uint32_t index) { m_sets[key].insert(index); }

// Removing the last index leaves an empty set, and the key then accepts nothing.
void FamilyIndexSet::Remove(uint32_t key, uint32_t index) {
    const auto found = m_sets.find(key);
    if (found != m_sets.end()) found->second.erase(index);
}

void FamilyIndexSet::SetIndices(uint32_t key, const std::set<uint32_t>& indices) { m_sets[key] = indices; }

// With {1, 2} set for key 7, index 3 is refused there but accepted for an unlisted key 8.
bool FamilyIndexSet::Contains(uint32_t key, uint32_t index) const {
    const auto found = m_sets.find(key);
    return found == m_sets.end() || found->second.count(index) != 0;
}

}  // namespace vm::vorn
