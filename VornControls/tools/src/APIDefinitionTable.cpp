/*
 * Keeps the API definitions and their arguments in memory, keyed by 16-bit identifiers, along with
 * family names, error strings, constants and monitor items. One mutex, m_lock, guards it all:
 * methods ending in Locked expect it held, and lookups that return pointers put it into the
 * caller's CTakeMutex, so that the pointer stays good while the caller holds it. The table owns
 * definitions and arguments, which point at each other, and monitor items point at definitions.
 * The two setters therefore mend these links whenever they replace an entry.
 */
#include "VornControls/tools/APIDefinitionTable.h"

#include <algorithm>

namespace vm::vorn {

using vm::host::CTakeMutex;

CAPIDefinitionTable::CAPIDefinitionTable() = default;

// ClearLocked spares the error strings and constants, so they are cleared here. The lock is
// released when the body ends, before m_lock itself is destroyed.
CAPIDefinitionTable::~CAPIDefinitionTable() {
    CTakeMutex hold(&m_lock, true);
    ClearLocked();
    m_errorStrings.clear();
    m_constants.clear();
}

void CAPIDefinitionTable::Clear() {
    CTakeMutex hold(&m_lock, true);
    ClearLocked();
}

void CAPIDefinitionTable::ClearLocked() {
    // Definitions first: they point at the arguments.
    m_monitorItems.clear();
    // Has to precede the arguments, as definitions hold plain pointers to them.
    m_definitions.clear();
    m_arguments.clear();
    m_familyNames.clear();
    m_language.clear();
}

void CAPIDefinitionTable::SetDefinition(uint16_t keywordId, std::unique_ptr<CAPIDefinition> definition) {
    CTakeMutex hold(&m_lock, true);
    SetDefinitionLocked(keywordId, std::move(definition));
}

// Takes ownership; a null definition removes the entry. SaveToXML later writes this key as the
// Identifier, not the definition's own id.
void CAPIDefinitionTable::SetDefinitionLocked(uint16_t keywordId, std::unique_ptr<CAPIDefinition> definition) {
    auto& slot = m_definitions[keywordId];
    if (slot) {
        // The replaced definition goes, and nothing may keep pointing at it.
        for (CAPIArgumentDefinition* argument : slot->GetArguments()) argument->RemoveDefinition(slot.get());
        // The item itself stays in the list with a null definition, so users of GetMonitorItems
        // must check for it.
        for (CMonitorItem& item : m_monitorItems)
            if (item.definition == slot.get()) item.definition = nullptr;
    }
    // Destroys the replaced definition, which is why the links to it were cut first.
    slot = std::move(definition);
    if (!slot) {
        // The lookup above made a slot even for an unknown key; erasing it keeps null entries out
        // of the map, which other methods rely on when they dereference without a check.
        m_definitions.erase(keywordId);
        return;
    }
    if (slot->IsInstanced())
        for (CAPIArgumentDefinition* argument : slot->GetArguments()) {
            // The search keeps a definition from being listed twice, for example when it uses one
            // argument in two positions.
            const auto& listed = argument->GetDefinitions();
            if (std::find(listed.begin(), listed.end(), slot.get()) == listed.end()) argument->AddDefinition(slot.get());
        }
}

void CAPIDefinitionTable::SetArgument(std::unique_ptr<CAPIArgumentDefinition> argument) {
    CTakeMutex hold(&m_lock, true);
    SetArgumentLocked(std::move(argument));
}

void CAPIDefinitionTable::SetArgumentLocked(std::unique_ptr<CAPIArgumentDefinition> argument) {
    if (!argument) return;
    auto& slot = m_arguments[argument->GetIdentifier()];
    if (slot) {
        // Definitions that used the replaced argument use the new one; their instances are counted
        // anew, so their values start empty.
        for (auto& [key, definition] : m_definitions)
            if (definition->ReplaceArgument(slot.get(), argument.get())) {
                // The new argument starts without the old one's list of definitions, so the
                // instanced ones are entered again.
                if (definition->IsInstanced()) argument->AddDefinition(definition.get());
                definition->ResizeInstances();
            }
    }
    // Must come last: it destroys the old argument, which ReplaceArgument still compares against.
    // Moving the pointer does not move the object, so the pointers just handed to the definitions
    // stay good.
    slot = std::move(argument);
}

bool CAPIDefinitionTable::HasDefinition(uint16_t keywordId) {
    CTakeMutex hold(&m_lock, true);
    return m_definitions.count(keywordId) != 0;
}

// Counts definitions only; a table holding just arguments or texts is not loaded.
bool CAPIDefinitionTable::IsLoaded() {
    CTakeMutex hold(&m_lock, true);
    return !m_definitions.empty();
}

// The caller's lock is given m_lock before the search and keeps it after the return, also when the
// result is null. The pointer must not be used once that lock is released.
CAPIDefinition* CAPIDefinitionTable::LookupDefinition(uint16_t keywordId, CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    const auto found = m_definitions.find(keywordId);
    return found == m_definitions.end() ? nullptr : found->second.get();
}

CAPIArgumentDefinition* CAPIDefinitionTable::LookupArgument(uint16_t identifier, CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    const auto found = m_arguments.find(identifier);
    return found == m_arguments.end() ? nullptr : found->second.get();
}

namespace {

// A position is a key, not an iterator, so it survives entries being added or removed between
// steps.
template <class Map>
APITablePosition FirstPosition(const Map& map) {
    return map.empty() ? APITablePosition() : APITablePosition(map.begin()->first);
}

// The entry at the position (or the next one, when the entry went since), and the position of the
// entry after it.
template <class Map>
auto* NextEntry(Map& map, APITablePosition& position, uint16_t& key) {
    using Pointer = decltype(map.begin()->second.get());
    if (!position) return Pointer(nullptr);
    // With keys 3, 7 and 9 and position 7, the step returns 7 and moves to 9. Had 7 been removed
    // meanwhile, it would return 9 and end the walk.
    auto entry = map.lower_bound(*position);
    if (entry == map.end()) {
        position.reset();
        return Pointer(nullptr);
    }
    key = entry->first;
    const auto next = std::next(entry);
    // The position turns empty together with the last entry's return, so a loop must handle the
    // returned entry before testing the position.
    position = next == map.end() ? APITablePosition() : APITablePosition(next->first);
    return entry->second.get();
}

}  // namespace

APITablePosition CAPIDefinitionTable::GetFirstDefinitionPosition(CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    return FirstPosition(m_definitions);
}

CAPIDefinition* CAPIDefinitionTable::GetNextDefinition(APITablePosition& position, uint16_t& keywordId,
                                                       CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    return NextEntry(m_definitions, position, keywordId);
}

APITablePosition CAPIDefinitionTable::GetFirstArgumentPosition(CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    return FirstPosition(m_arguments);
}

CAPIArgumentDefinition* CAPIDefinitionTable::GetNextArgument(APITablePosition& position, uint16_t& identifier,
                                                             CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    return NextEntry(m_arguments, position, identifier);
}

// Scans the whole table in key order; if several definitions share an address, the one with the
// lowest keyword is returned.
CAPIDefinition* CAPIDefinitionTable::FindDefinitionByParamAddress(uint16_t family, uint16_t number,
                                                                  CTakeMutex& lock) {
    lock.HoldLock(&m_lock);
    for (const auto& [key, definition] : m_definitions)
        if (definition->GetFamily() == family && definition->GetNumber() == number) return definition.get();
    return nullptr;
}

// On a miss, name keeps what the caller put there.
bool CAPIDefinitionTable::LookupFamilyName(int32_t family, std::string& name) {
    CTakeMutex hold(&m_lock, true);
    const auto found = m_familyNames.find(family);
    if (found == m_familyNames.end()) return false;
    name = found->second;
    return true;
}

void CAPIDefinitionTable::SetFamilyName(int32_t family, const std::string& name) {
    CTakeMutex hold(&m_lock, true);
    m_familyNames[family] = name;
}

bool CAPIDefinitionTable::LookupErrorString(int32_t code, std::string& text) {
    CTakeMutex hold(&m_lock, true);
    const auto found = m_errorStrings.find(code);
    if (found == m_errorStrings.end()) return false;
    text = found->second;
    return true;
}

void CAPIDefinitionTable::SetErrorString(int32_t code, const std::string& text) {
    CTakeMutex hold(&m_lock, true);
    m_errorStrings[code] = text;
}

std::string CAPIDefinitionTable::GetLanguage() {
    CTakeMutex hold(&m_lock, true);
    return m_language;
}

void CAPIDefinitionTable::SetLanguage(const std::string& language) {
    CTakeMutex hold(&m_lock, true);
    m_language = language;
}

void CAPIDefinitionTable::AddConstant(CAPIConstant constant) {
    CTakeMutex hold(&m_lock, true);
    m_constants.push_back(std::move(constant));
}

std::vector<CAPIConstant> CAPIDefinitionTable::GetConstants() {
    CTakeMutex hold(&m_lock, true);
    return m_constants;
}

// The copies carry plain pointers into the table. SetDefinitionLocked resets only the table's own
// items, so a copy's definition is good until that definition is replaced or cleared.
std::vector<CMonitorItem> CAPIDefinitionTable::GetMonitorItems() {
    CTakeMutex hold(&m_lock, true);
    return m_monitorItems;
}

void CAPIDefinitionTable::ResetAllToDefaults() {
    CTakeMutex hold(&m_lock, true);
    for (auto& [key, definition] : m_definitions)
        if (definition->IsInstanced()) definition->ResetToDefaults();
}

namespace {

double LimitAsInteger(const VARIANT& v) {
    switch (v.vt) {
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        case VT_BOOL: return v.boolVal;
        default: return 0;
    }
}

// Negative stored limits are read as their unsigned 32-bit pattern: -1 becomes 4294967295, for
// VT_I2 by way of sign extension. A double holds each such number exactly.
double LimitAsUnsigned(const VARIANT& v) {
    switch (v.vt) {
        case VT_I2: return static_cast<uint32_t>(static_cast<int32_t>(v.iVal));
        case VT_I4: return static_cast<uint32_t>(v.lVal);
        default: return 0;
    }
}

}  // namespace

// Returns 0 on success and 3 for an unknown keyword or one without a single value definition; info
// is left untouched then.
int32_t CAPIDefinitionTable::GetParameterInfo(uint16_t keywordId, APIParameterInfo& info) {
    CTakeMutex hold(&m_lock, true);
    const auto found = m_definitions.find(keywordId);
    if (found == m_definitions.end()) return 3;
    const CAPIDefinition& definition = *found->second;
    const CAPIValueDefinition* value = definition.GetSingleValueDefinition();
    if (!value) return 3;
    const APIDataType type = value->GetType();
    info.readOnly = definition.IsReadOnly();
    info.numeric = !value->IsEnumerated();
    info.kind = type == 2 ? 3 : type == 21 ? 1000 : 2;
    switch (type) {
        case 0: case 1: case 4: case 5: case 7: case 8:
            info.minimum = LimitAsInteger(value->GetMinimum());
            info.maximum = LimitAsInteger(value->GetMaximum());
            break;
        case 2:
            info.minimum = value->GetMinimum().vt == VT_R4 ? value->GetMinimum().fltVal : 0;
            info.maximum = value->GetMaximum().vt == VT_R4 ? value->GetMaximum().fltVal : 0;
            break;
        case 21: case 22:
            // These types get the full unsigned 32-bit range, whatever limits the definition
            // carries.
            info.minimum = 0;
            info.maximum = 4294967295.0;
            break;
        case 23: case 24:
            info.minimum = LimitAsUnsigned(value->GetMinimum());
            info.maximum = LimitAsUnsigned(value->GetMaximum());
            break;
        default:
            // Types not listed above get a range wide enough for signed and unsigned 32-bit values
            // alike.
            info.minimum = -4294967295.0;
            info.maximum = 4294967295.0;
            break;
    }
    return 0;
}

}  // namespace vm::vorn
