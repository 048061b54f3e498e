#pragma once
// The catalogue of installed firmware releases: for each controller family and firmware build, the
// compiler target format that programs for that firmware are compiled for. Two files beside the
// control module hold it: "Firmware.xml", which the module writes, and "LegacyFirmware.xml", which it
// only reads:
//   <?xml version="1.0"?>
//   <FirmwareFile><FileVersion>1</FileVersion>
//     <Family><FamilyType>Tavrix</FamilyType>
//       <Firmware><Build>1234</Build><TargetFormat>13</TargetFormat></Firmware>..</Family>..</FirmwareFile>
// A firmware title ("Tavrix PCI Build 1234.msx") names the family through its product and the build
// after the word "build". Missing or unreadable catalogues count as empty.
#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace vm::vorn {

inline constexpr const char* kFirmwareCatalogue = "Firmware.xml";
inline constexpr const char* kLegacyFirmwareCatalogue = "LegacyFirmware.xml";

// The module folder + "Firmware.xml", or + "LegacyFirmware.xml" when legacy is set.
std::string GetFirmwareCataloguePath(bool legacy);

// The family name and build of a firmware title; false when the title does not split at "build",
// its product names no known platform, or the platform has no family.
bool ParseFirmwareTitle(const std::string& title, std::string& family, int32_t& build);

// Loads the catalogue at the path or, when it cannot be read, starts a new one (the declaration,
// FirmwareFile and its FileVersion "1"). False, after a message, when a new one cannot be made.
bool OpenFirmwareCatalogue(pugi::xml_document& document, const std::string& path);
// The Family child of the root whose FamilyType is the name, appended when missing.
pugi::xml_node FindOrAddFamily(pugi::xml_node root, const std::string& familyName);
// The Firmware of the title's family (added to the document when missing) and build; none when
// there is no such build. family is none when the title names no family or there is no root.
pugi::xml_node FindFirmwareEntry(pugi::xml_document& document, const std::string& title, pugi::xml_node& family);
pugi::xml_node AddTextElement(pugi::xml_node parent, const char* name, const std::string& text);
pugi::xml_node AddNumberElement(pugi::xml_node parent, const char* name, int32_t number);

// The catalogue files of one folder (the module folder unless given).
class CFirmwareCatalogue {
public:
    CFirmwareCatalogue();
    explicit CFirmwareCatalogue(std::string folder);

    // Adds the title's build with its target format to "Firmware.xml". True when the build is there
    // afterwards (an existing one is left as it is); false when the title names no family or the file
    // cannot be written.
    bool RegisterFirmwareBuild(const std::string& title, int32_t targetFormat) const;
    // The target format of the title's build, from "Firmware.xml", else from "LegacyFirmware.xml".
    bool GetFirmwareTargetFormat(const std::string& title, int32_t& targetFormat) const;
    // The largest build above 0 of the platform's family in "LegacyFirmware.xml"; -1 when none.
    int32_t GetHighestLegacyBuild(int32_t platform) const;

    std::string GetPath(bool legacy) const;

private:
    bool LookupTargetFormat(const std::string& path, const std::string& title, int32_t& targetFormat) const;

    std::string m_folder;
};

// The catalogue of the module folder.
bool RegisterFirmwareBuild(const std::string& title, int32_t targetFormat);
bool GetFirmwareTargetFormat(const std::string& title, int32_t& targetFormat);
int32_t GetHighestLegacyBuild(int32_t platform);

}  // namespace vm::vorn
