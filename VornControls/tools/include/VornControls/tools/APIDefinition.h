#pragma once
// One keyword of a controller's programming interface (CAPIDefinition), the arguments that select
// its instances (CAPIArgumentDefinition), named constants and monitor items. None of these has a lock
// of its own: they are used while the caller holds the lock of the table that owns them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VornControls/tools/APIValueDefinition.h"
#include "VornControls/tools/EnumeratedType.h"
#include "VornControls/tools/FamilyIndexSet.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

class CAPIDefinition;
class CZLVXMLDoc;

// An argument of one or more keywords (an axis, a channel, a family index).
class CAPIArgumentDefinition {
public:
    // When minimum and maximum are both VT_I2 or both VT_I4 the instances run from the minimum to the
    // maximum; an enumerated argument (type 4 or 5) has one instance per pair of its values text.
    // Otherwise the number of instances is unknown (-1).
    CAPIArgumentDefinition(uint16_t identifier, std::string name, std::string valuesText, APIDataType type,
                           const VARIANT& minimum, const VARIANT& maximum);
    virtual ~CAPIArgumentDefinition() = default;

    uint16_t GetIdentifier() const { return m_identifier; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetValuesText() const { return m_valuesText; }
    APIDataType GetType() const { return m_type; }
    const vm::com::Variant& GetMinimum() const { return m_minimum; }
    const vm::com::Variant& GetMaximum() const { return m_maximum; }
    const CEnumeratedType& GetEnumeration() const { return m_enumeration; }
    bool IsEnumerated() const { return m_type == 4 || m_type == 5; }

    // The number of instances as the argument describes it; -1 while unknown.
    int32_t GetInstanceCount() const { return m_instanceCount; }
    // The number of instances the argument contributes to a definition: an unknown or negative count
    // counts as one instance, so that no array is ever sized from it.
    int32_t GetEffectiveInstanceCount() const { return m_instanceCount < 0 ? 1 : m_instanceCount; }
    int32_t GetFirstValue() const { return m_firstValue; }

    // The position of the value among the instances (may lie outside 0 to count - 1).
    int32_t GetInstanceIndex(int32_t value) const;
    int32_t GetInstanceValue(int32_t index) const;
    // The enumeration's text of the value, else the name, a blank and the value.
    std::string GetInstanceName(int32_t value) const;

    // The instanced definitions that use this argument.
    void AddDefinition(CAPIDefinition* definition);
    void RemoveDefinition(CAPIDefinition* definition);
    const std::vector<CAPIDefinition*>& GetDefinitions() const { return m_definitions; }
    // Whether any listed definition has attributes bit 0.
    bool AnyDefinitionFlagged() const;

private:
    std::string m_name;
    std::string m_valuesText;
    APIDataType m_type;
    uint16_t m_identifier;
    vm::com::Variant m_minimum;
    vm::com::Variant m_maximum;
    CEnumeratedType m_enumeration;
    int32_t m_instanceCount = -1;
    int32_t m_firstValue = 0;
    std::vector<CAPIDefinition*> m_definitions;
};

// Attributes bits of a definition.
inline constexpr uint16_t kAPIAttributeInstanced = 0x0001;    // keeps current values, listed on its arguments
inline constexpr uint16_t kAPIAttributeUnselectable = 0x0004;  // left out of filtered saves
// Storage bit of a non-volatile parameter.
inline constexpr uint16_t kAPIStorageNonVolatile = 0x0002;
// From this parameter-table family on, a definition is addressed by its keyword alone.
inline constexpr uint16_t kAPIFamilyByKeyword = 1000;

// The most instances a definition keeps values for; a definition whose arguments describe more has
// no instances (its values are neither stored nor read).
inline constexpr int64_t kAPIMaxInstances = 1 << 20;

// One controller keyword.
class CAPIDefinition {
public:
    CAPIDefinition(uint16_t keywordId, std::string name, std::string description, uint16_t attributes,
                   uint16_t storage, uint16_t access, uint16_t family, uint16_t number);
    // From controller values, as a drive describes a keyword: also builds the single value definition
    // from raw words and sizes the current values.
    CAPIDefinition(uint16_t keywordId, std::string name, std::string description, uint16_t attributes,
                   uint16_t storage, uint16_t access, uint16_t family, uint16_t number, std::string unitsText,
                   APIDataType type, uint32_t rawMinimum, uint32_t rawMaximum, uint32_t rawDefault,
                   int16_t decimalPlaces);
    virtual ~CAPIDefinition();

    CAPIDefinition(const CAPIDefinition&) = delete;
    CAPIDefinition& operator=(const CAPIDefinition&) = delete;

    const std::string& GetName() const { return m_name; }
    const std::string& GetDescription() const { return m_description; }
    uint16_t GetKeywordId() const { return m_keywordId; }
    uint16_t GetFamily() const { return m_family; }
    uint16_t GetNumber() const { return m_number; }
    uint16_t GetStorage() const { return m_storage; }
    uint16_t GetAccess() const { return m_access; }
    uint16_t GetAttributes() const { return m_attributes; }
    bool IsInstanced() const { return (m_attributes & kAPIAttributeInstanced) != 0; }
    bool IsUnselectable() const { return (m_attributes & kAPIAttributeUnselectable) != 0; }
    // Access 0 and 2 are writable, every other value is read-only.
    bool IsReadOnly() const { return m_access != 0 && m_access != 2; }
    bool IsNonVolatile() const { return (m_storage & kAPIStorageNonVolatile) != 0; }
    void SetInstanced(bool instanced);
    void SetUnselectable(bool unselectable);

    // Arguments are the table's; the definition only points at them.
    void AddArgument(CAPIArgumentDefinition* argument);
    // Points every use of one argument at another; false when the definition does not use it.
    bool ReplaceArgument(const CAPIArgumentDefinition* from, CAPIArgumentDefinition* to);
    int GetArgumentCount() const { return static_cast<int>(m_arguments.size()); }
    CAPIArgumentDefinition* GetArgument(int index) const { return m_arguments[static_cast<std::size_t>(index)]; }
    const std::vector<CAPIArgumentDefinition*>& GetArguments() const { return m_arguments; }

    void AddValueDefinition(std::unique_ptr<CAPIValueDefinition> valueDefinition);
    int GetValueDefinitionCount() const { return static_cast<int>(m_valueDefinitions.size()); }
    CAPIValueDefinition* GetValueDefinition(int index) const {
        return m_valueDefinitions[static_cast<std::size_t>(index)].get();
    }
    // The value definition when there is exactly one, else null: every operation on values needs one.
    CAPIValueDefinition* GetSingleValueDefinition() const;

    // The product of the arguments' instance counts (1 without arguments).
    int32_t GetInstanceCount() const;
    // The index of the instance of the argument values, the first argument the most significant
    // digit; -1 when fewer values than arguments are given or a value lies outside its argument's
    // instances.
    int32_t GetInstanceIndex(const std::vector<int32_t>& argumentValues) const;
    void ResizeInstances();
    void ClearInstances();
    int32_t GetCurrentValueCount() const { return static_cast<int32_t>(m_currentValues.size()); }

    // Nothing happens for an invalid instance.
    void SetInstanceValue(const std::vector<int32_t>& argumentValues, const VARIANT& value);
    // With exactly one value definition: a units text that differs replaces a value definition's
    // units text (not an enumeration's); then the instance's value and limits are stored.
    void SetCurrentValue(const std::vector<int32_t>& argumentValues, const VARIANT& value, const VARIANT& minimum,
                         const VARIANT& maximum, const VARIANT& defaultValue, const char* unitsText);
    // Empty for an invalid instance.
    vm::com::Variant GetCurrentValue(const std::vector<int32_t>& argumentValues) const;
    // The instance's value; its own limits once stored, else the value definition's.
    void GetCurrentValueWithLimits(const std::vector<int32_t>& argumentValues, vm::com::Variant& value,
                                   vm::com::Variant& minimum, vm::com::Variant& maximum,
                                   vm::com::Variant& defaultValue) const;
    // Sizes the current values and gives every instance the default.
    void ResetToDefaults();

    // Calls visit with the argument values of every instance, the first argument outermost, each
    // argument's instances in order. With a filter, only the argument values it contains (keyed by
    // argument identifier) are visited.
    template <class Visit>
    void ForEachInstance(const FamilyIndexSet* filter, Visit visit) const;

    // --- texts ---
    // " ( Read Only, Volatile )" as they apply, a line break, the description, a line break, then
    // "Parameter Family %d, Index %d" or, from family 1000 on, "Parameter Number %d ".
    std::string GetDescriptionText() const;
    // "%d,%d" of family and number, or "%d" of the keyword from family 1000 on.
    std::string GetAddressText() const;
    // "Default: x, Min: y, Max: z" of the texts that exist (only the default for enumerations).
    std::string GetLimitsText(const VARIANT& minimum, const VARIANT& maximum, const VARIANT& defaultValue) const;
    std::string GetLimitsText() const;

    // Passed on to the single value definition; false (or empty) without exactly one.
    bool GetUnitsText(std::string& text) const;  // types 0, 1, 2 and 24, when not empty
    bool ListSmallRange(std::vector<std::string>& texts) const;
    bool GetEnumMap(std::map<int32_t, std::string>& map) const;
    bool GetEnumTexts(std::vector<std::string>& texts) const;
    bool EnumTextToValue(std::string_view text, int32_t& value) const;
    bool EnumValueToText(int32_t value, std::string& text) const;
    bool FormatValue(const VARIANT& value, std::string& text) const;
    bool FormatShortValue(int16_t value, std::string& text) const;  // "%d"

    // --- documents ---
    // Writes the ParamValues element under the document's current element.
    void WriteParamValues(CZLVXMLDoc& document, const FamilyIndexSet& instanceFilter) const;
    // Reads the ParamValues element the document is on into the current values.
    void ReadParamValues(CZLVXMLDoc& document);

private:
    const CCurrentValue* FindInstance(const std::vector<int32_t>& argumentValues) const;
    CCurrentValue* FindInstance(const std::vector<int32_t>& argumentValues);
    template <class Visit>
    void VisitLevel(const FamilyIndexSet* filter, std::vector<int32_t>& values, Visit& visit) const;

    std::string m_name;
    std::string m_description;
    std::string m_spare;
    uint16_t m_keywordId;
    uint16_t m_family;
    uint16_t m_number;
    uint16_t m_storage;
    uint16_t m_access;
    uint16_t m_attributes;
    std::vector<CAPIArgumentDefinition*> m_arguments;
    std::vector<std::unique_ptr<CAPIValueDefinition>> m_valueDefinitions;
    std::vector<CCurrentValue> m_currentValues;
};

template <class Visit>
void CAPIDefinition::ForEachInstance(const FamilyIndexSet* filter, Visit visit) const {
    std::vector<int32_t> values;
    values.reserve(m_arguments.size());
    VisitLevel(filter, values, visit);
}

template <class Visit>
void CAPIDefinition::VisitLevel(const FamilyIndexSet* filter, std::vector<int32_t>& values, Visit& visit) const {
    const std::size_t level = values.size();
    if (level == m_arguments.size()) {
        visit(values);
        return;
    }
    const CAPIArgumentDefinition* argument = m_arguments[level];
    const int32_t count = argument->GetEffectiveInstanceCount();
    for (int32_t index = 0; index < count; ++index) {
        const int32_t value = argument->GetInstanceValue(index);
        if (filter && !filter->Contains(argument->GetIdentifier(), static_cast<uint32_t>(value))) continue;
        values.push_back(value);
        VisitLevel(filter, values, visit);
        values.pop_back();
    }
}

// A named constant: an integer (kind 1) or the bits of a float (kind 2) in a 32-bit VARIANT.
struct CAPIConstant {
    std::string name;
    int32_t kind = 1;
    vm::com::Variant value;

    // The constant as a line of the controller's symbol-table text:
    // "_%-49s constant integer 0 %ld\n" or "_%-49s constant float %lf 0\n".
    std::string FormatCompilerText() const;
};

// A capture item: the definition it watches with the argument values that fix it, and the argument
// left open (-1 when none).
struct CMonitorItem {
    CAPIDefinition* definition = nullptr;
    std::string label;
    std::string argLabel;
    std::vector<int16_t> argumentValues;
    int16_t freeArgument = -1;
    int16_t captureMode = 0;
};

}  // namespace vm::vorn
