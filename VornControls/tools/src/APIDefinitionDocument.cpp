// The APIDefinitionTable document: the table on disk, with or without the current values.
//
//   <APIDefinitionTable>
//     <Language>..</Language>
//     <Families><Family><Identifier/><Name/></Family>..</Families>
//     <Arguments><Argument><Identifier/><Name/><Units/><Type/><Min/><Max/></Argument>..</Arguments>
//     <Definitions><Definition><Identifier/><Name/><Description/><Attributes/><Storage/><Access/>
//         <ParamTableFamily/><ParamTableNumber/><Argument/>..
//         <ValueDefinition><Type/><Units/><Min/><Max/><Default/><DecimalPlaces/></ValueDefinition>..
//         <ParamValues><ArgInstance><ArgValue/><ArgInstance>..<ParamValue/></ArgInstance>..</ParamValues>
//     </Definition>..</Definitions>
//     <ErrorStrings><ErrorString><Identifier/><Description/></ErrorString>..</ErrorStrings>
//   </APIDefinitionTable>
//
// Readers also accept MonitorItems; unknown elements are skipped everywhere. Readers walk every
// child element, so a comment in a hand-edited document hides nothing after it.
#include <optional>

#include "VornControls/tools/APIDefinitionTable.h"
#include "VornControls/tools/ZLVXMLDoc.h"
#include "platform/sys/NumberText.h"

namespace vm::vorn {

using vm::host::CTakeMutex;

namespace {

// Calls visit(name) with the cursor on each child element of the current element, then puts the
// cursor back.
template <class Visit>
void ForEachChildElement(CZLVXMLDoc& document, Visit visit) {
    // The parent is kept because visit may move the cursor, as nested walks do; each child sets it
    // afresh. A return inside visit ends only that child, not the walk. The next sibling is looked
    // up after visit, so visit must not remove the child.
    const pugi::xml_node parent = document.GetCurrentNode();
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        document.SetCurrentNode(child);
        visit(std::string_view(child.name()));
    }
    document.SetCurrentNode(parent);
}

std::string TextOf(const CZLVXMLDoc& document) {
    std::string text;
    document.GetText(text);
    return text;
}

// Gives 0 when GetLong stores nothing, so callers cannot tell an unreadable number from a written
// 0.
int32_t LongOf(const CZLVXMLDoc& document) {
    int32_t value = 0;
    document.GetLong(value);
    return value;
}

int32_t Number(const std::string& text) { return vm::sys::ParseDecimalPrefix(text); }

// Takes the fields in document order. Min and Max are read in the variant type that Type set, so
// Type has to stand before them, as SaveToXML writes it. Absent elements leave the initial values,
// such as identifier 0.
std::unique_ptr<CAPIArgumentDefinition> ReadArgumentFromXML(CZLVXMLDoc& document) {
    std::string name, units;
    APIDataType type = 0;
    VARTYPE vt = VT_EMPTY;
    vm::com::Variant minimum, maximum;
    uint16_t identifier = 0;
    ForEachChildElement(document, [&](std::string_view child) {
        if (child == "Name") {
            name = TextOf(document);
        } else if (child == "Units") {
            units = TextOf(document);
        } else if (child == "Type") {
            type = static_cast<APIDataType>(LongOf(document));
            vt = VariantTypeForAPIType(type);
        } else if (child == "Min") {
            document.GetVariant(minimum, vt);
        } else if (child == "Max") {
            document.GetVariant(maximum, vt);
        } else if (child == "Identifier") {
            // The cast keeps the low 16 bits: 65537 would become identifier 1.
            identifier = static_cast<uint16_t>(LongOf(document));
        }
    });
    return std::make_unique<CAPIArgumentDefinition>(identifier, name, units, type, minimum, maximum);
}

// Works like ReadArgumentFromXML, with Default read in the same type as the limits, so Type must
// again come first. Without DecimalPlaces the value gets 2, the number WriteParamLevel also falls
// back to.
std::unique_ptr<CAPIValueDefinition> ReadValueDefinitionFromXML(CZLVXMLDoc& document) {
    std::string units;
    APIDataType type = 0;
    VARTYPE vt = VT_EMPTY;
    vm::com::Variant minimum, maximum, defaultValue;
    int16_t decimalPlaces = 2;
    ForEachChildElement(document, [&](std::string_view child) {
        if (child == "Units") {
            units = TextOf(document);
        } else if (child == "Type") {
            type = static_cast<APIDataType>(LongOf(document));
            vt = VariantTypeForAPIType(type);
        } else if (child == "Min") {
            document.GetVariant(minimum, vt);
        } else if (child == "Max") {
            document.GetVariant(maximum, vt);
        } else if (child == "Default") {
            document.GetVariant(defaultValue, vt);
        } else if (child == "DecimalPlaces") {
            document.GetShort(decimalPlaces);
        }
    });
    return std::make_unique<CAPIValueDefinition>(units, type, minimum, maximum, defaultValue, decimalPlaces);
}

// Reads one level of ParamValues: values holds the argument values of the levels above, an entry
// without value while its ArgValue is missing.
void ReadParamLevel(CZLVXMLDoc& document, CAPIDefinition& definition, VARTYPE vt,
                    std::vector<std::optional<int32_t>>& values) {
    const std::size_t arguments = static_cast<std::size_t>(definition.GetArgumentCount());
    ForEachChildElement(document, [&](std::string_view child) {
        if (child == "ArgInstance") {
            // Levels beyond the definition's arguments name nothing; they are skipped.
            if (values.size() >= arguments) return;
            // With two arguments, ArgValue 1 around an inner ArgInstance with ArgValue 3 makes
            // values grow to {1} and then {1, 3}; a ParamValue found there is stored for 1, 3. The
            // pop below lets the next sibling start from the same outer values.
            values.emplace_back();
            ReadParamLevel(document, definition, vt, values);
            values.pop_back();
        } else if (child == "ArgValue") {
            // Sets the innermost level only, so ArgValue has to precede the ParamValue and inner
            // ArgInstance elements that depend on it. Directly under ParamValues there is no level
            // to set, and an ArgValue there is ignored.
            if (!values.empty()) values.back() = LongOf(document);
        } else if (child == "ParamValue") {
            std::vector<int32_t> argumentValues;
            for (const auto& value : values) {
                // One missing ArgValue on the way down leaves the position unknown, so this
                // ParamValue is dropped and the walk goes on.
                if (!value) return;
                argumentValues.push_back(*value);
            }
            vm::com::Variant value;
            // Outside any ArgInstance the list is empty, which is the position of a definition
            // without arguments.
            if (document.GetVariant(value, vt)) definition.SetInstanceValue(argumentValues, value);
        }
    });
}

// Produces the nesting that ReadParamLevel reads. The size of values tells which argument comes
// next, so the first call passes it empty. Arguments with 2 and 3 instances lead to at most 6
// positions, each with its own ParamValue.
void WriteParamLevel(CZLVXMLDoc& document, const CAPIDefinition& definition, const FamilyIndexSet& filter,
                     std::vector<int32_t>& values) {
    const std::size_t level = values.size();
    if (level == static_cast<std::size_t>(definition.GetArgumentCount())) {
        const vm::com::Variant value = definition.GetCurrentValue(values);
        // An empty value writes no ParamValue; the enclosing ArgInstance then holds just its
        // ArgValue, which stores nothing when read back.
        if (value.vt == VT_EMPTY) return;
        const CAPIValueDefinition* valueDefinition = definition.GetSingleValueDefinition();
        document.AddVariantChild("ParamValue", value, valueDefinition ? valueDefinition->GetDecimalPlaces() : 2);
        return;
    }
    const CAPIArgumentDefinition* argument = definition.GetArgument(static_cast<int>(level));
    const int32_t count = argument->GetEffectiveInstanceCount();
    for (int32_t index = 0; index < count; ++index) {
        const int32_t value = argument->GetInstanceValue(index);
        // The filter is keyed by the argument's identifier, not by its level. A rejected value
        // skips the whole branch below it; an argument for which the filter has no set passes with
        // all its values.
        if (!filter.Contains(argument->GetIdentifier(), static_cast<uint32_t>(value))) continue;
        document.EnterNewChild("ArgInstance");
        // Written ahead of the recursion, because ReadParamLevel needs the ArgValue before
        // anything nested.
        document.AddIntChild("ArgValue", value);
        values.push_back(value);
        WriteParamLevel(document, definition, filter, values);
        values.pop_back();
        document.Parent();
    }
}

void WriteTyped(CZLVXMLDoc& document, const char* name, const VARIANT& value, int decimalPlaces) {
    document.AddVariantChild(name, value, decimalPlaces);
}

}  // namespace

// Adds a ParamValues element even if no value ends up in it, and LoadValuesFromXML acts on an
// empty one too: the instances are still resized.
void CAPIDefinition::WriteParamValues(CZLVXMLDoc& document, const FamilyIndexSet& instanceFilter) const {
    document.EnterNewChild("ParamValues");
    // A definition too large to keep values keeps none, so it has none to write.
    if (GetInstanceCount() <= kAPIMaxInstances) {
        std::vector<int32_t> values;
        WriteParamLevel(document, *this, instanceFilter, values);
    }
    document.Parent();
}

// Expects the cursor on the ParamValues element. The single value definition supplies the type in
// which each ParamValue is parsed, so without one nothing changes.
void CAPIDefinition::ReadParamValues(CZLVXMLDoc& document) {
    const CAPIValueDefinition* valueDefinition = GetSingleValueDefinition();
    if (!valueDefinition) return;
    // Sizing comes before the read, so positions that the document does not list keep what
    // ResizeInstances gave them.
    ResizeInstances();
    std::vector<std::optional<int32_t>> values;
    ReadParamLevel(document, *this, valueDefinition->GetVariantType(), values);
}

// Expects the cursor on a Definition and gives null if a required element is missing. Fields that
// occur once come through the name map; ValueDefinition and Argument can repeat, while a map holds
// one entry per name, so a second walk collects them. Arguments are looked up in m_arguments,
// hence the Arguments section must be read earlier.
std::unique_ptr<CAPIDefinition> CAPIDefinitionTable::ReadDefinitionFromXML(CZLVXMLDoc& document, bool loadValues) {
    std::map<std::string, std::string> scalars;
    document.ReadChildMap(scalars);
    for (const char* required : {"Name", "Description", "Attributes", "ParamTableFamily", "ParamTableNumber",
                                 "Identifier", "Access", "Storage"})
        if (!scalars.count(required)) return nullptr;
    auto definition = std::make_unique<CAPIDefinition>(
        static_cast<uint16_t>(Number(scalars["Identifier"])), scalars["Name"], scalars["Description"],
        static_cast<uint16_t>(Number(scalars["Attributes"])), static_cast<uint16_t>(Number(scalars["Storage"])),
        static_cast<uint16_t>(Number(scalars["Access"])), static_cast<uint16_t>(Number(scalars["ParamTableFamily"])),
        static_cast<uint16_t>(Number(scalars["ParamTableNumber"])));

    // Remembers the node instead of reading it within the walk, so that the values are read after
    // the instances are sized. Once it is set, a ValueDefinition or Argument standing after
    // ParamValues has no effect.
    pugi::xml_node paramValues;
    ForEachChildElement(document, [&](std::string_view child) {
        if (paramValues) return;  // the first ParamValues ends the definition
        if (child == "ValueDefinition") {
            definition->AddValueDefinition(ReadValueDefinitionFromXML(document));
        } else if (child == "Argument") {
            // An argument the document did not define cannot be attached: the definition goes
            // without it.
            const auto found = m_arguments.find(static_cast<uint16_t>(LongOf(document)));
            // The definition gets a plain pointer; m_arguments goes on owning the argument. The
            // link back from an argument to an instanced definition is ensured in
            // SetDefinitionLocked.
            if (found != m_arguments.end()) definition->AddArgument(found->second.get());
        } else if (child == "ParamValues") {
            paramValues = document.GetCurrentNode();
        }
    });
    if (definition->IsInstanced()) definition->ResizeInstances();
    if (loadValues && paramValues) {
        // ReadParamValues walks the element under the cursor, so the cursor goes there and back to
        // the Definition.
        const pugi::xml_node back = document.GetCurrentNode();
        document.SetCurrentNode(paramValues);
        definition->ReadParamValues(document);
        document.SetCurrentNode(back);
    }
    return definition;
}

// Watched definitions are looked up in m_definitions, so the Definitions section must come before
// MonitorItems for the items to be kept.
void CAPIDefinitionTable::ReadMonitorItems(CZLVXMLDoc& document) {
    m_monitorItems.clear();
    ForEachChildElement(document, [&](std::string_view child) {
        if (child != "MonitorItem" || !document.GetCurrentNode().find_child([](pugi::xml_node n) {
                return n.type() == pugi::node_element;
            }))
            return;
        CMonitorItem item;
        std::size_t next = 0;
        ForEachChildElement(document, [&](std::string_view field) {
            if (field == "Label") {
                item.label = TextOf(document);
            } else if (field == "ArgLabel") {
                item.argLabel = TextOf(document);
            } else if (field == "Identifier") {
                const auto found = m_definitions.find(static_cast<uint16_t>(LongOf(document)));
                item.definition = found == m_definitions.end() ? nullptr : found->second.get();
                // The list is sized here, so an Argument that stands before Identifier finds no
                // room and is dropped.
                item.argumentValues.assign(
                    item.definition ? static_cast<std::size_t>(item.definition->GetArgumentCount()) : 0, 0);
            } else if (field == "CaptureMode") {
                int16_t mode = 0;
                document.GetShort(mode);
                item.captureMode = mode;
            } else if (field == "Argument") {
                // Arguments beyond the definition's (or of no definition) are ignored.
                if (next >= item.argumentValues.size()) return;
                const std::string text = TextOf(document);
                // An empty Argument marks its position as the free one and leaves 0 there. For a
                // definition with three arguments, the elements 4, empty, 7 give argumentValues
                // {4, 0, 7} and freeArgument 1. With several empty ones the last position counts.
                if (text.empty())
                    item.freeArgument = static_cast<int16_t>(next);
                else
                    item.argumentValues[next] = static_cast<int16_t>(Number(text));
                ++next;
            }
        });
        // An item that watches no definition watches nothing.
        if (item.definition) m_monitorItems.push_back(std::move(item));
    });
}

// The caller must hold m_lock. Sections take effect in the order they stand in the document and
// build on each other: definitions need the arguments, monitor items need the definitions. An
// entry whose identifier was seen before replaces the earlier one.
void CAPIDefinitionTable::ReadDocumentLocked(CZLVXMLDoc& document, bool loadValues) {
    ForEachChildElement(document, [&](std::string_view section) {
        if (section == "Language") {
            m_language = TextOf(document);
        } else if (section == "Arguments") {
            ForEachChildElement(document, [&](std::string_view child) {
                if (child == "Argument") SetArgumentLocked(ReadArgumentFromXML(document));
            });
        } else if (section == "Definitions") {
            ForEachChildElement(document, [&](std::string_view child) {
                if (child != "Definition") return;
                std::unique_ptr<CAPIDefinition> definition = ReadDefinitionFromXML(document, loadValues);
                if (definition) {
                    // Taken in a statement of its own: within one call the parameter could be
                    // built from the pointer first, leaving it empty for GetKeywordId.
                    const uint16_t keyword = definition->GetKeywordId();
                    SetDefinitionLocked(keyword, std::move(definition));
                }
            });
        } else if (section == "Families") {
            ForEachChildElement(document, [&](std::string_view child) {
                if (child != "Family") return;
                std::map<std::string, std::string> fields;
                document.ReadChildMap(fields);
                if (fields.count("Identifier") && fields.count("Name"))
                    m_familyNames[Number(fields["Identifier"])] = fields["Name"];
            });
        } else if (section == "ErrorStrings") {
            ForEachChildElement(document, [&](std::string_view child) {
                if (child != "ErrorString") return;
                std::map<std::string, std::string> fields;
                document.ReadChildMap(fields);
                if (fields.count("Identifier") && fields.count("Description"))
                    m_errorStrings[Number(fields["Identifier"])] = fields["Description"];
            });
        } else if (section == "MonitorItems") {
            ReadMonitorItems(document);
        }
    });
}

// Checks, clears and fills under one lock, so no other thread that takes the lock sees a
// half-filled table. After success, pointers to definitions and arguments obtained earlier are
// invalid.
bool CAPIDefinitionTable::LoadFromXML(const std::string& path, bool loadValues) {
    CTakeMutex hold(&m_lock, true);
    CZLVXMLDoc document(kAPIDefinitionTableRoot);
    // A file that cannot be read, or holds no table, leaves the table as it was.
    if (!document.Load(path) || !document.GetCurrentNode().find_child([](pugi::xml_node n) {
            return n.type() == pugi::node_element;
        }))
        return false;
    // ClearLocked leaves the error strings in place, so those of the document are added to the
    // ones held and overwrite equal codes.
    ClearLocked();
    ReadDocumentLocked(document, loadValues);
    return true;
}

// Refreshes the current values of definitions already in the table; their names, limits and
// arguments in the document are ignored. True means the document was read, even if no definition
// matched.
bool CAPIDefinitionTable::LoadValuesFromXML(const std::string& path) {
    CTakeMutex hold(&m_lock, true);
    CZLVXMLDoc document(kAPIDefinitionTableRoot);
    if (!document.Load(path) || !document.GetCurrentNode()) return false;
    ForEachChildElement(document, [&](std::string_view section) {
        if (section != "Definitions") return;
        ForEachChildElement(document, [&](std::string_view child) {
            if (child != "Definition") return;
            const pugi::xml_node node = document.GetCurrentNode();
            const pugi::xml_node identifier = node.child("Identifier");
            const pugi::xml_node values = node.child("ParamValues");
            // A definition without ParamValues in the document keeps its present values, while one
            // that has the element is resized first and then takes what is listed.
            if (!identifier || !values) return;
            const auto found = m_definitions.find(static_cast<uint16_t>(Number(identifier.text().as_string())));
            if (found == m_definitions.end()) return;
            document.SetCurrentNode(values);
            found->second->ReadParamValues(document);
            document.SetCurrentNode(node);
        });
    });
    return true;
}

// Writes the sections in the order the reader needs, Arguments before Definitions. The instance
// filter picks argument values inside ParamValues, the definition filter picks whole definitions.
// Monitor items and constants are not written.
bool CAPIDefinitionTable::SaveToXML(const std::string& path, bool saveValues, const FamilyIndexSet& instanceFilter,
                                    const FamilyIndexSet& definitionFilter) {
    CTakeMutex hold(&m_lock, true);
    CZLVXMLDoc document(kAPIDefinitionTableRoot);
    if (!document.New()) return false;
    document.AddTextChild("Language", m_language);

    document.EnterNewChild("Families");
    for (const auto& [family, name] : m_familyNames) {
        document.EnterNewChild("Family");
        document.AddIntChild("Identifier", family);
        document.AddTextChild("Name", name);
        document.Parent();
    }
    document.Parent();

    document.EnterNewChild("Arguments");
    for (const auto& [identifier, argument] : m_arguments) {
        document.EnterNewChild("Argument");
        document.AddIntChild("Identifier", identifier);
        document.AddTextChild("Name", argument->GetName());
        document.AddTextChild("Units", argument->GetValuesText());
        document.AddIntChild("Type", argument->GetType());
        WriteTyped(document, "Min", argument->GetMinimum(), 2);
        WriteTyped(document, "Max", argument->GetMaximum(), 2);
        document.Parent();
    }
    document.Parent();

    document.EnterNewChild("Definitions");
    for (const auto& [keyword, definition] : m_definitions) {
        // Callers pass an empty filter; a filter that is not empty selects instanced, selectable
        // definitions by (family, number).
        if (!definitionFilter.IsEmpty() &&
            (!definition->IsInstanced() || definition->IsUnselectable() ||
             !definitionFilter.Contains(definition->GetFamily(), definition->GetNumber())))
            continue;
        document.EnterNewChild("Definition");
        document.AddIntChild("Identifier", keyword);
        document.AddTextChild("Name", definition->GetName());
        document.AddTextChild("Description", definition->GetDescription());
        document.AddIntChild("Attributes", definition->GetAttributes());
        document.AddIntChild("Storage", definition->GetStorage());
        document.AddIntChild("Access", definition->GetAccess());
        document.AddIntChild("ParamTableFamily", definition->GetFamily());
        document.AddIntChild("ParamTableNumber", definition->GetNumber());
        // Just the identifiers; the reader finds the arguments themselves through the Arguments
        // section.
        for (const CAPIArgumentDefinition* argument : definition->GetArguments())
            document.AddIntChild("Argument", argument->GetIdentifier());
        for (int i = 0; i < definition->GetValueDefinitionCount(); ++i) {
            const CAPIValueDefinition& value = *definition->GetValueDefinition(i);
            document.EnterNewChild("ValueDefinition");
            // Type goes first because ReadValueDefinitionFromXML parses Min, Max and Default by
            // it.
            document.AddIntChild("Type", value.GetType());
            document.AddTextChild("Units", value.GetUnitsText());
            WriteTyped(document, "Min", value.GetMinimum(), value.GetDecimalPlaces());
            WriteTyped(document, "Max", value.GetMaximum(), value.GetDecimalPlaces());
            WriteTyped(document, "Default", value.GetDefault(), value.GetDecimalPlaces());
            document.AddIntChild("DecimalPlaces", value.GetDecimalPlaces());
            document.Parent();
        }
        // Comes last in the definition, since the reader ignores what follows ParamValues.
        // Definitions neither instanced nor non-volatile get no such element, so LoadValuesFromXML
        // passes over them.
        if (saveValues && (definition->IsInstanced() || definition->IsNonVolatile()))
            definition->WriteParamValues(document, instanceFilter);
        document.Parent();
    }
    document.Parent();

    document.EnterNewChild("ErrorStrings");
    for (const auto& [code, text] : m_errorStrings) {
        document.EnterNewChild("ErrorString");
        document.AddIntChild("Identifier", code);
        document.AddTextChild("Description", text);
        document.Parent();
    }
    document.Parent();
    return document.Save(path);
}

}  // namespace vm::vorn
