/*
 * Holds one API keyword's attributes, its arguments, its value definitions and a flat array with
 * one current value per combination of argument values. Reads and writes turn the argument values
 * into an index through GetInstanceIndex and reach the array through FindInstance. The array does
 * not follow changes to the arguments by itself: ResizeInstances or ResetToDefaults must run
 * afterwards. Most value operations need exactly one value definition and otherwise fail or do
 * nothing.
 */
#include "VornControls/tools/APIDefinition.h"

#include <utility>

namespace vm::vorn {

CAPIDefinition::CAPIDefinition(uint16_t keywordId, std::string name, std::string description, uint16_t attributes,
                               uint16_t storage, uint16_t access, uint16_t family, uint16_t number)
    : m_name(std::move(name)),
      m_description(std::move(description)),
      m_keywordId(keywordId),
      m_family(family),
      m_number(number),
      m_storage(storage),
      m_access(access),
      m_attributes(attributes) {}

CAPIDefinition::CAPIDefinition(uint16_t keywordId, std::string name, std::string description, uint16_t attributes,
                               uint16_t storage, uint16_t access, uint16_t family, uint16_t number,
                               std::string unitsText, APIDataType type, uint32_t rawMinimum, uint32_t rawMaximum,
                               uint32_t rawDefault, int16_t decimalPlaces)
    : CAPIDefinition(keywordId, std::move(name), std::move(description), attributes, storage, access, family,
                     number) {
    m_valueDefinitions.push_back(std::make_unique<CAPIValueDefinition>(std::move(unitsText), type, rawMinimum,
                                                                       rawMaximum, rawDefault, decimalPlaces));
    // No argument has been added yet, so the count is the empty product, 1.
    ResizeInstances();
}

CAPIDefinition::~CAPIDefinition() = default;

// Changes the attribute bit alone; the current values are neither resized nor cleared here.
void CAPIDefinition::SetInstanced(bool instanced) {
    m_attributes = instanced ? (m_attributes | kAPIAttributeInstanced) : (m_attributes & ~kAPIAttributeInstanced);
}

void CAPIDefinition::SetUnselectable(bool unselectable) {
    m_attributes =
        unselectable ? (m_attributes | kAPIAttributeUnselectable) : (m_attributes & ~kAPIAttributeUnselectable);
}

// The argument is not owned and must outlive its use here. The order of the calls fixes the order
// in which argument values are passed to the lookups.
void CAPIDefinition::AddArgument(CAPIArgumentDefinition* argument) { m_arguments.push_back(argument); }

// Swaps the pointer wherever it occurs and keeps its position, so callers' argument order still
// holds. The current values are not resized, and the back pointers of the two arguments are left
// to the caller.
bool CAPIDefinition::ReplaceArgument(const CAPIArgumentDefinition* from, CAPIArgumentDefinition* to) {
    bool used = false;
    for (CAPIArgumentDefinition*& argument : m_arguments)
        if (argument == from) {
            argument = to;
            used = true;
        }
    return used;
}

void CAPIDefinition::AddValueDefinition(std::unique_ptr<CAPIValueDefinition> valueDefinition) {
    m_valueDefinitions.push_back(std::move(valueDefinition));
}

// Null both when there is no value definition and when there are several, because a single value
// could not be matched to one of them.
CAPIValueDefinition* CAPIDefinition::GetSingleValueDefinition() const {
    return m_valueDefinitions.size() == 1 ? m_valueDefinitions.front().get() : nullptr;
}

// Multiplies the counts of the arguments: 3 and 4 give 12, and no arguments give 1.
int32_t CAPIDefinition::GetInstanceCount() const {
    int64_t count = 1;
    for (const CAPIArgumentDefinition* argument : m_arguments) {
        count *= argument->GetEffectiveInstanceCount();
        // Capping after each factor keeps the next 64-bit product from overflowing.
        if (count > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(count);
}

// Numbers the combinations with the last argument running fastest. With counts 3 and 4, positions
// 2 and 1 give 2 * 4 + 1 = 9. Too few values give -1; surplus ones are ignored.
int32_t CAPIDefinition::GetInstanceIndex(const std::vector<int32_t>& argumentValues) const {
    if (argumentValues.size() < m_arguments.size()) return -1;
    int64_t index = 0;
    for (std::size_t k = 0; k < m_arguments.size(); ++k) {
        const CAPIArgumentDefinition* argument = m_arguments[k];
        const int32_t count = argument->GetEffectiveInstanceCount();
        const int32_t position = argument->GetInstanceIndex(argumentValues[k]);
        // A value outside its argument's instances names no instance; it must not fall onto a
        // neighbour's.
        if (position < 0 || position >= count) return -1;
        index = index * count + position;
        if (index > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(index);
}

// Discards every stored value and limit, even when the count stays the same. Above
// kAPIMaxInstances the array stays empty, so lookups find nothing and writes are dropped.
void CAPIDefinition::ResizeInstances() {
    m_currentValues.clear();
    const int32_t count = GetInstanceCount();
    if (count > kAPIMaxInstances) return;
    m_currentValues.resize(static_cast<std::size_t>(count));
}

void CAPIDefinition::ClearInstances() { m_currentValues.clear(); }

const CCurrentValue* CAPIDefinition::FindInstance(const std::vector<int32_t>& argumentValues) const {
    const int32_t index = GetInstanceIndex(argumentValues);
    // The index follows the present arguments while the array keeps the size of its last resize,
    // so a valid index can still lie beyond its end. The pointer returned below lasts until the
    // array is resized or cleared.
    if (index < 0 || static_cast<std::size_t>(index) >= m_currentValues.size()) return nullptr;
    return &m_currentValues[static_cast<std::size_t>(index)];
}

CCurrentValue* CAPIDefinition::FindInstance(const std::vector<int32_t>& argumentValues) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting the const away is allowed because this object is not const.
    return const_cast<CCurrentValue*>(std::as_const(*this).FindInstance(argumentValues));
}

// Leaves the instance's own limits as they are. Argument values that name no instance are ignored
// without notice.
void CAPIDefinition::SetInstanceValue(const std::vector<int32_t>& argumentValues, const VARIANT& value) {
    if (CCurrentValue* instance = FindInstance(argumentValues)) instance->value = vm::com::Variant(value);
}

void CAPIDefinition::SetCurrentValue(const std::vector<int32_t>& argumentValues, const VARIANT& value,
                                     const VARIANT& minimum, const VARIANT& maximum, const VARIANT& defaultValue,
                                     const char* unitsText) {
    CAPIValueDefinition* valueDefinition = GetSingleValueDefinition();
    if (!valueDefinition) return;
    // The units belong to the value definition shared by all instances, so they change even when
    // the lookup below finds no instance. A null text keeps the present units.
    if (unitsText && !valueDefinition->IsEnumerated() && valueDefinition->GetUnitsText() != unitsText)
        valueDefinition->SetUnitsText(unitsText);
    CCurrentValue* instance = FindInstance(argumentValues);
    if (!instance) return;
    instance->value = vm::com::Variant(value);
    instance->minimum = vm::com::Variant(minimum);
    instance->maximum = vm::com::Variant(maximum);
    instance->defaultValue = vm::com::Variant(defaultValue);
    // From now on GetCurrentValueWithLimits answers with these limits instead of the definition's,
    // until the array is rebuilt.
    instance->hasLimits = true;
}

// An empty Variant is the answer when the argument values name no instance.
vm::com::Variant CAPIDefinition::GetCurrentValue(const std::vector<int32_t>& argumentValues) const {
    const CCurrentValue* instance = FindInstance(argumentValues);
    return instance ? instance->value : vm::com::Variant();
}

// Limits come from the instance if it has its own, else from the single value definition. With
// neither, the three limit outputs keep what the caller put in them, while value is still
// overwritten.
void CAPIDefinition::GetCurrentValueWithLimits(const std::vector<int32_t>& argumentValues, vm::com::Variant& value,
                                               vm::com::Variant& minimum, vm::com::Variant& maximum,
                                               vm::com::Variant& defaultValue) const {
    const CCurrentValue* instance = FindInstance(argumentValues);
    value = instance ? instance->value : vm::com::Variant();
    if (instance && instance->hasLimits) {
        minimum = instance->minimum;
        maximum = instance->maximum;
        defaultValue = instance->defaultValue;
    } else if (const CAPIValueDefinition* valueDefinition = GetSingleValueDefinition()) {
        minimum = valueDefinition->GetMinimum();
        maximum = valueDefinition->GetMaximum();
        defaultValue = valueDefinition->GetDefault();
    }
}

void CAPIDefinition::ResetToDefaults() {
    const CAPIValueDefinition* valueDefinition = GetSingleValueDefinition();
    if (!valueDefinition) return;
    // Resizing first fits the array to the present arguments and drops limits set on single
    // instances, so the definition's limits apply again.
    ResizeInstances();
    // An empty array means no instances or too many to store; stopping here avoids walking
    // combinations whose writes would all be dropped.
    if (m_currentValues.empty()) return;
    ForEachInstance(nullptr, [this, valueDefinition](const std::vector<int32_t>& values) {
        SetInstanceValue(values, valueDefinition->GetDefault());
    });
}

bool CAPIDefinition::GetUnitsText(std::string& text) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    if (!v) return false;
    const APIDataType type = v->GetType();
    // Units are reported for these four type numbers alone. On failure the caller's text is left
    // unchanged.
    if ((type != 0 && type != 1 && type != 2 && type != 24) || v->GetUnitsText().empty()) return false;
    text = v->GetUnitsText();
    return true;
}

// This and the enumeration calls below hand over to the single value definition; without one they
// return false and leave the output untouched.
bool CAPIDefinition::ListSmallRange(std::vector<std::string>& texts) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    return v && v->ListSmallRange(texts);
}

bool CAPIDefinition::GetEnumMap(std::map<int32_t, std::string>& map) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    return v && v->GetEnumMap(map);
}

bool CAPIDefinition::GetEnumTexts(std::vector<std::string>& texts) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    return v && v->GetEnumTexts(texts);
}

bool CAPIDefinition::EnumTextToValue(std::string_view text, int32_t& value) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    return v && v->EnumTextToValue(text, value);
}

bool CAPIDefinition::EnumValueToText(int32_t value, std::string& text) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    return v && v->EnumValueToText(value, text);
}

bool CAPIDefinition::FormatValue(const VARIANT& value, std::string& text) const {
    const CAPIValueDefinition* v = GetSingleValueDefinition();
    if (!v) {
        // Unlike FormatShortValue, a failure here empties the caller's text.
        text.clear();
        return false;
    }
    return v->FormatValue(value, text);
}

// Gives the plain decimal number without consulting the definition's enumeration or decimal
// places; the definition merely has to exist.
bool CAPIDefinition::FormatShortValue(int16_t value, std::string& text) const {
    if (!GetSingleValueDefinition()) return false;
    text = std::to_string(value);
    return true;
}

}  // namespace vm::vorn
