/*
 * Keeps an XML catalogue that tells which target format each firmware build has. Under the
 * FirmwareFile root, each Family element holds a FamilyType and Firmware entries with Build and
 * TargetFormat. A title is parsed into family and build, which together find the entry. New builds
 * are written only to the current catalogue, while lookups fall back to the legacy one.
 */
#include "VornControls/tools/FirmwareCatalogue.h"

#include <sstream>

#include "VornControls/tools/ModuleFolder.h"
#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/SystemFileString.h"
#include "VornControls/tools/ZLVXMLDoc.h"
#include "common/host/PlatformNames.h"
#include "platform/sys/Files.h"
#include "platform/sys/NumberText.h"

namespace vm::vorn {

namespace {

// The first child element `name` whose child `key` has exactly the text. Compared by hand rather
// than through an XPath built from the text, so no text can change what is selected.
pugi::xml_node ChildWhere(pugi::xml_node parent, const char* name, const char* key, const std::string& text) {
    // A null parent has no children, so the result is a null node and callers need no check
    // beforehand. A child without the key compares as empty text.
    for (pugi::xml_node child : parent.children(name))
        if (text == child.child_value(key)) return child;
    return pugi::xml_node();
}

}  // namespace

std::string GetFirmwareCataloguePath(bool legacy) { return CFirmwareCatalogue().GetPath(legacy); }

// Sets family and build only after the title, the platform and its family name have all been
// accepted; on false both are untouched.
bool ParseFirmwareTitle(const std::string& title, std::string& family, int32_t& build) {
    CZLVSystemFileString name(title);
    SystemFileRelease release;
    if (!name.Parse(release)) return false;
    const int32_t platform = vm::host::GetPlatformFromName(release.name.c_str());
    const char* familyName = vm::host::GetPlatformFamilyName(platform);
    if (platform < 0 || !familyName || !*familyName) return false;
    family = familyName;
    build = release.build;
    return true;
}

bool OpenFirmwareCatalogue(pugi::xml_document& document, const std::string& path) {
    if (LoadXMLWithReport(document, path, false)) return true;
    // Drops whatever the failed load left, then builds an empty catalogue in memory. No file is
    // written until a build is registered.
    document.reset();
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    pugi::xml_node root = document.append_child("FirmwareFile");
    // pugixml returns null nodes and attributes when it runs out of memory, so one combined test
    // covers every step.
    if (!declaration || !root || !declaration.append_attribute("version").set_value("1.0") ||
        !AddTextElement(root, "FileVersion", "1")) {
        GetToolsWindowHost().MessageBox("Not enough memory to start the firmware catalogue");
        return false;
    }
    return true;
}

// An added family exists only in the loaded document. Lookups may add one too, but they never save
// it.
pugi::xml_node FindOrAddFamily(pugi::xml_node root, const std::string& familyName) {
    if (pugi::xml_node family = ChildWhere(root, "Family", "FamilyType", familyName)) return family;
    pugi::xml_node family = root.append_child("Family");
    if (family) AddTextElement(family, "FamilyType", familyName);
    return family;
}

// Has two kinds of failure. A null family means the title could not be used or the root is
// missing; a valid family with a null result means only the build is not listed.
// RegisterFirmwareBuild depends on this difference.
pugi::xml_node FindFirmwareEntry(pugi::xml_document& document, const std::string& title, pugi::xml_node& family) {
    family = pugi::xml_node();
    std::string familyName;
    int32_t build = 0;
    if (!ParseFirmwareTitle(title, familyName, build)) return pugi::xml_node();
    pugi::xml_node root = document.child("FirmwareFile");
    if (!root) return pugi::xml_node();
    family = FindOrAddFamily(root, familyName);
    // Build texts are compared as written by AddNumberElement.
    return ChildWhere(family, "Firmware", "Build", std::to_string(build));
}

pugi::xml_node AddTextElement(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node element = parent.append_child(name);
    // Empty text gives an element without a text node, which reads back as empty.
    if (element && !text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
    return element;
}

pugi::xml_node AddNumberElement(pugi::xml_node parent, const char* name, int32_t number) {
    return AddTextElement(parent, name, std::to_string(number));
}

CFirmwareCatalogue::CFirmwareCatalogue() : m_folder(GetModuleFolder()) {}

CFirmwareCatalogue::CFirmwareCatalogue(std::string folder) : m_folder(std::move(folder)) {
    // GetPath simply joins folder and file name, so the slash is added here; an empty folder stays
    // empty and gives a relative path.
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

std::string CFirmwareCatalogue::GetPath(bool legacy) const {
    return m_folder + (legacy ? kLegacyFirmwareCatalogue : kFirmwareCatalogue);
}

bool CFirmwareCatalogue::RegisterFirmwareBuild(const std::string& title, int32_t targetFormat) const {
    pugi::xml_document document;
    const std::string path = GetPath(false);
    if (!OpenFirmwareCatalogue(document, path)) return false;
    pugi::xml_node family;
    // A build already listed counts as success and keeps its stored target format, even if the one
    // passed in differs.
    if (FindFirmwareEntry(document, title, family)) return true;
    if (!family) return false;
    std::string familyName;
    int32_t build = 0;
    // The result needs no check: family is set only after the same title was parsed successfully.
    ParseFirmwareTitle(title, familyName, build);
    pugi::xml_node firmware = family.append_child("Firmware");
    if (!firmware || !AddNumberElement(firmware, "Build", build) || !AddNumberElement(firmware, "TargetFormat", targetFormat))
        return false;
    std::ostringstream out;
    // The flag stops pugixml from adding a default declaration; one that is in the document is
    // still written.
    document.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    // A catalogue that could not be written does not hold the build.
    return vm::sys::ReplaceFileContent(path, out.str());
}

bool CFirmwareCatalogue::LookupTargetFormat(const std::string& path, const std::string& title,
                                            int32_t& targetFormat) const {
    pugi::xml_document document;
    if (!LoadXMLWithReport(document, path, false)) return false;
    pugi::xml_node family;
    // Calling child on a null node gives another null node, so a missing entry and a missing
    // TargetFormat both end in the test below, with targetFormat unchanged.
    const pugi::xml_node format = FindFirmwareEntry(document, title, family).child("TargetFormat");
    if (!format) return false;
    targetFormat = vm::sys::ParseDecimalPrefix(format.child_value());
    return true;
}

bool CFirmwareCatalogue::GetFirmwareTargetFormat(const std::string& title, int32_t& targetFormat) const {
    CZLVSystemFileString name(title);
    SystemFileRelease release;
    // Titles that cannot be parsed are turned away before either file is loaded.
    if (!name.Parse(release)) return false;
    // The current catalogue wins; the legacy one is read only when the first lookup fails.
    return LookupTargetFormat(GetPath(false), title, targetFormat) ||
           LookupTargetFormat(GetPath(true), title, targetFormat);
}

// Returns -1 when the file, the family or a usable build is missing.
int32_t CFirmwareCatalogue::GetHighestLegacyBuild(int32_t platform) const {
    pugi::xml_document document;
    if (!LoadXMLWithReport(document, GetPath(true), false)) return -1;
    const char* familyName = vm::host::GetPlatformFamilyName(platform);
    if (!familyName || !*familyName) return -1;
    pugi::xml_node root = document.child("FirmwareFile");
    if (!root) return -1;
    int32_t highest = -1;
    for (pugi::xml_node firmware : FindOrAddFamily(root, familyName).children("Firmware")) {
        const int32_t build = vm::sys::ParseDecimalPrefix(firmware.child_value("Build"));
        // Builds are compared as numbers, so 1000 beats 999, and zero or negative ones are
        // skipped.
        if (build > 0 && build > highest) highest = build;
    }
    return highest;
}

// Nothing is kept between calls: the temporary object loads the catalogue from disk each time.
bool RegisterFirmwareBuild(const std::string& title, int32_t targetFormat) {
    return CFirmwareCatalogue().RegisterFirmwareBuild(title, targetFormat);
}

bool GetFirmwareTargetFormat(const std::string& title, int32_t& targetFormat) {
    return CFirmwareCatalogue().GetFirmwareTargetFormat(title, targetFormat);
}

int32_t GetHighestLegacyBuild(int32_t platform) { return CFirmwareCatalogue().GetHighestLegacyBuild(platform); }

}  // namespace vm::vorn
