/*
 * Maps the values of one API argument to instance positions and back, either by an offset from the
 * range's minimum or by place in an enumeration. CAPIDefinition combines these positions into the
 * index of a current value. Each argument also keeps unowned back pointers to the definitions
 * registered with it.
 */
#include <algorithm>
#include <cstdio>

#include "VornControls/tools/APIDefinition.h"

namespace vm::vorn {

CAPIArgumentDefinition::CAPIArgumentDefinition(uint16_t identifier, std::string name, std::string valuesText,
                                               APIDataType type, const VARIANT& minimum, const VARIANT& maximum)
    : m_name(std::move(name)),
      m_valuesText(std::move(valuesText)),
      m_type(type),
      m_identifier(identifier),
      m_minimum(minimum),
      m_maximum(maximum) {
    const bool shorts = minimum.vt == VT_I2 && maximum.vt == VT_I2;
    const bool longs = minimum.vt == VT_I4 && maximum.vt == VT_I4;
    // Limits count only when both have the same integer type: 1 to 8 gives first value 1 and 8
    // instances. The 64-bit sum lets the full VT_I4 range reach 4294967296 before it is capped.
    if (shorts || longs) {
        m_firstValue = shorts ? minimum.iVal : minimum.lVal;
        const int64_t last = shorts ? maximum.iVal : maximum.lVal;
        const int64_t count = last - m_firstValue + 1;
        m_instanceCount = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    }
    if (IsEnumerated()) {
        m_enumeration.Parse(m_valuesText);
        m_instanceCount = static_cast<int32_t>(m_enumeration.GetSize());
    }
}

// The result may lie outside the instances, so callers must check both ends: an unlisted
// enumeration value gives the list's size, and a value below the minimum gives a negative index.
int32_t CAPIArgumentDefinition::GetInstanceIndex(int32_t value) const {
    if (IsEnumerated()) return static_cast<int32_t>(m_enumeration.IndexOf(value));
    const int64_t index = static_cast<int64_t>(value) - m_firstValue;
    return index < INT32_MIN || index > INT32_MAX ? -1 : static_cast<int32_t>(index);
}

int32_t CAPIArgumentDefinition::GetInstanceValue(int32_t index) const {
    if (IsEnumerated())
        return index >= 0 && static_cast<std::size_t>(index) < m_enumeration.GetSize()
                   ? m_enumeration[static_cast<std::size_t>(index)].value
                   : 0;
    // Unsigned addition wraps where signed overflow would be undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(m_firstValue));
}

// An unlisted enumeration value falls back to the name and number, such as "Axis 2" for an
// argument named Axis.
std::string CAPIArgumentDefinition::GetInstanceName(int32_t value) const {
    std::string text;
    if (IsEnumerated() && m_enumeration.LookupText(value, text)) return text;
    return m_name + " " + std::to_string(value);
}

void CAPIArgumentDefinition::AddDefinition(CAPIDefinition* definition) { m_definitions.push_back(definition); }

// Must run before a registered definition is destroyed, since AnyDefinitionFlagged dereferences
// the pointers. Duplicate registrations go together.
void CAPIArgumentDefinition::RemoveDefinition(CAPIDefinition* definition) {
    m_definitions.erase(std::remove(m_definitions.begin(), m_definitions.end(), definition), m_definitions.end());
}

bool CAPIArgumentDefinition::AnyDefinitionFlagged() const {
    return std::any_of(m_definitions.begin(), m_definitions.end(),
                       [](const CAPIDefinition* d) { return d->IsInstanced(); });
}

}  // namespace vm::vorn
