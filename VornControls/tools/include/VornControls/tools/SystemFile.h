#pragma once
// System files (".msx"): everything one controller firmware release brings, as a series of tagged
// sections. Installing one writes each section to its place below the control module's folder,
// records the installed components in an INI file beside them (whose existence marks the release
// as installed), installs the compiler library it brought and records the release's compiler
// target format in the firmware catalogue.
//
// A section is an 8-byte header (tag word, signed data length, little-endian) and its data. Tag
// word: bits 0-7 the tag; bit 8 the data is a packed block; bit 9 record the written file in the
// INI file; for tag 6 only, bits 16-23 the tag it defines a file for and bits 24-27 that file's
// folder (1 the install folder, 2 the module folder, 4 the languages folder).
#include <cstdint>
#include <stdexcept>
#include <string>

#include "VornControls/tools/AdminWrap.h"
#include "VornControls/tools/SystemFileSinks.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

inline constexpr int32_t kMSXMaxSectionLength = 0x4FFFFF;
inline constexpr std::size_t kMSXChunkBytes = 2048;

enum MSXTag : uint8_t {
    kMSXTagText = 1,
    kMSXTagFirmware = 2,
    kMSXTagCompiler = 3,
    kMSXTagFileDefinition = 6,
    kMSXTagSymbolTable = 8,
    kMSXTagAPIDefinitions = 9,
    kMSXTagTargetFormat = 12,
    kMSXTagFirstLanguage = 14,
    kMSXTagLastLanguage = 21,
};

inline constexpr uint32_t kMSXPacked = 1u << 8;
inline constexpr uint32_t kMSXRecord = 1u << 9;
// The folders a tag-6 section may name.
inline constexpr uint32_t kMSXFolderInstall = 1;
inline constexpr uint32_t kMSXFolderModule = 2;
inline constexpr uint32_t kMSXFolderLanguages = 4;

// Whether a section header may be read on: for tag 6 both the defined tag and its folder are set,
// for every other tag bits 16-31 are clear; the length lies from 0 to kMSXMaxSectionLength.
bool IsValidMSXHeader(uint32_t tagWord, int32_t length);

// Whether a file name that a tag-6 section gives may be joined to a folder: a bare name, without
// a separator, "..", a drive or a control character.
bool IsBareFileName(const std::string& name);

// The framework's file error: a file that cannot be opened (the system's error number).
class CFileException : public std::runtime_error {
public:
    CFileException(const std::string& path, int osError);
    std::string m_strFileName;
    int m_lOsError;
};

class CZLVSystemFile {
public:
    // Opens the file for reading (CFileException when it cannot be opened). The module folder,
    // administration object and catalogue are those of the control module.
    explicit CZLVSystemFile(const std::string& path);
    // The same below another module folder (with its trailing '/'), through the given object.
    CZLVSystemFile(const std::string& path, std::string moduleFolder, CZLVAdminWrap& admin);
    virtual ~CZLVSystemFile();
    CZLVSystemFile(const CZLVSystemFile&) = delete;
    CZLVSystemFile& operator=(const CZLVSystemFile&) = delete;

    // Installs the file: FALSE when its title has no "build", when no section was written, or when
    // a section did not reach its place (then no INI file is written, so the release counts as not
    // installed). Without force, an installed release (its INI file exists) answers TRUE at once.
    BOOL Install(BOOL showProgress, BOOL force);
    // Reads the sections from the start into the map's sinks: TRUE when at least one section was
    // written and every one reached its place. The INI records of the sections are written at the
    // end, and only then.
    BOOL ReadSections(CTagToSinkMap& map, BOOL showProgress);
    // The data of the tag's section as text.
    BOOL ReadSectionText(uint8_t tag, std::string& text, BOOL showProgress);
    // Shows the tag-1 text in a message box.
    BOOL ShowTextSection(BOOL showProgress);

    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetTitle() const { return m_strTitle; }
    // Set by Install once the title names its folder.
    const std::string& GetIniPath() const { return m_strIniPath; }
    const std::string& GetModuleFolder() const { return m_strModuleFolder; }

private:
    sys::UniqueFd m_file;
    std::string m_strPath;
    std::string m_strTitle;
    std::string m_strIniPath;
    std::string m_strModuleFolder;
    CZLVAdminWrap& m_admin;
};

}  // namespace vm::vorn
