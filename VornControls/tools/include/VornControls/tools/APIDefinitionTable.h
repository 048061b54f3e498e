#pragma once
// A controller's programming interface as the controller describes it: one definition per keyword
// with its arguments, value type, limits and, for parameters, the current value of every instance;
// beside them the parameter-family names, the controller's error texts, the language of the texts,
// named constants and monitor items. A table is built for one task (an upload, a download), filled
// from a drive or from an APIDefinitionTable document, walked, and destroyed.
//
// One lock guards the table. Every operation takes it for its own duration, except the lookups and
// walks, which take it into the caller's CTakeMutex and leave it held until that holder ends, so a
// whole walk runs under one lock:
//     vm::host::CTakeMutex lock(nullptr, false);
//     for (auto pos = table.GetFirstDefinitionPosition(lock); pos;) {
//         uint16_t keyword;
//         CAPIDefinition* definition = table.GetNextDefinition(pos, keyword, lock);
//         ...
//     }
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VornControls/tools/APIDefinition.h"
#include "VornControls/tools/FamilyIndexSet.h"
#include "common/host/ZelvaneMutex.h"

namespace vm::vorn {

// A place in one of the table's maps: the key of the next entry, or none after the last.
using APITablePosition = std::optional<uint16_t>;

// What GetParameterInfo answers of a keyword.
struct APIParameterInfo {
    int32_t kind = 0;       // 3 float (type 2), 1000 four-character code (type 21), else 2
    bool numeric = false;   // not enumerated
    bool readOnly = false;
    double minimum = 0;
    double maximum = 0;
};

inline constexpr const char* kAPIDefinitionTableRoot = "APIDefinitionTable";

class CAPIDefinitionTable {
public:
    CAPIDefinitionTable();
    virtual ~CAPIDefinitionTable();

    CAPIDefinitionTable(const CAPIDefinitionTable&) = delete;
    CAPIDefinitionTable& operator=(const CAPIDefinitionTable&) = delete;

    // Deletes every definition and argument definition and empties the family names and monitor
    // items and the language; error texts and constants stay.
    void Clear();

    // --- documents ---
    // Clears the table and loads an APIDefinitionTable document, with the current values of its
    // ParamValues elements when loadValues is set. False, with the table unchanged, when the file
    // cannot be read or parsed.
    bool LoadFromXML(const std::string& path, bool loadValues);
    // Writes the table as a document: the current values too when saveValues is set (of instanced
    // and non-volatile definitions), only the argument instances the instance filter selects (keyed
    // by argument identifier). An empty definition filter writes every definition; a non-empty one
    // writes only instanced, selectable definitions whose (family, number) it selects. False when the
    // file cannot be written.
    bool SaveToXML(const std::string& path, bool saveValues, const FamilyIndexSet& instanceFilter,
                   const FamilyIndexSet& definitionFilter);
    // Reads only the current values of a document into the definitions the table holds. False when
    // the file cannot be read or parsed.
    bool LoadValuesFromXML(const std::string& path);

    // --- definitions ---
    // Stores the definition under the key; a definition stored there before is deleted (and taken
    // off its arguments' lists). An instanced definition is listed on its arguments.
    void SetDefinition(uint16_t keywordId, std::unique_ptr<CAPIDefinition> definition);
    bool HasDefinition(uint16_t keywordId);
    // Whether the table holds at least one definition.
    bool IsLoaded();
    // Stores an argument definition under its identifier; one stored there before is deleted and
    // taken off the definitions that used it.
    void SetArgument(std::unique_ptr<CAPIArgumentDefinition> argument);

    // These take the lock into the caller's holder (see above).
    CAPIDefinition* LookupDefinition(uint16_t keywordId, vm::host::CTakeMutex& lock);
    CAPIArgumentDefinition* LookupArgument(uint16_t identifier, vm::host::CTakeMutex& lock);
    APITablePosition GetFirstDefinitionPosition(vm::host::CTakeMutex& lock);
    // The definition at the position (null when the position is none); the position moves on.
    CAPIDefinition* GetNextDefinition(APITablePosition& position, uint16_t& keywordId, vm::host::CTakeMutex& lock);
    APITablePosition GetFirstArgumentPosition(vm::host::CTakeMutex& lock);
    CAPIArgumentDefinition* GetNextArgument(APITablePosition& position, uint16_t& identifier,
                                            vm::host::CTakeMutex& lock);
    // The first definition, in key order, with that parameter-table family and number.
    CAPIDefinition* FindDefinitionByParamAddress(uint16_t family, uint16_t number, vm::host::CTakeMutex& lock);

    // --- families, errors, language, constants, monitor items ---
    bool LookupFamilyName(int32_t family, std::string& name);
    void SetFamilyName(int32_t family, const std::string& name);
    bool LookupErrorString(int32_t code, std::string& text);
    void SetErrorString(int32_t code, const std::string& text);
    std::string GetLanguage();
    void SetLanguage(const std::string& language);
    void AddConstant(CAPIConstant constant);
    std::vector<CAPIConstant> GetConstants();
    std::vector<CMonitorItem> GetMonitorItems();

    // ResetToDefaults on every instanced definition.
    void ResetAllToDefaults();
    // 0 with the keyword's facts; 3 when the table has no such keyword or it has not exactly one value
    // definition.
    int32_t GetParameterInfo(uint16_t keywordId, APIParameterInfo& info);

private:
    void ClearLocked();
    void SetDefinitionLocked(uint16_t keywordId, std::unique_ptr<CAPIDefinition> definition);
    void SetArgumentLocked(std::unique_ptr<CAPIArgumentDefinition> argument);
    // The document half (APIDefinitionDocument.cpp).
    void ReadDocumentLocked(CZLVXMLDoc& document, bool loadValues);
    std::unique_ptr<CAPIDefinition> ReadDefinitionFromXML(CZLVXMLDoc& document, bool loadValues);
    void ReadMonitorItems(CZLVXMLDoc& document);

    vm::host::CZelvaneMutex m_lock;
    std::map<uint16_t, std::unique_ptr<CAPIDefinition>> m_definitions;
    std::map<uint16_t, std::unique_ptr<CAPIArgumentDefinition>> m_arguments;
    std::map<int32_t, std::string> m_familyNames;
    std::map<int32_t, std::string> m_errorStrings;
    std::string m_language;
    std::vector<CAPIConstant> m_constants;
    std::vector<CMonitorItem> m_monitorItems;
};

}  // namespace vm::vorn
