#pragma once
// Firmware package libraries: a library a client may send in place of a plain firmware image. It
// names itself (GetFirmwarePlatform, GetFirmwareVersion) and writes the controller's image into a
// file (ExtractDSPCode). Being code, it is loaded into the server only under the rule of the drive
// plug-ins (IsTrustedPluginLibrary): an absolute path to a regular file that, like every folder
// above it, belongs to the administrator and that neither the group nor others can write.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/HResult.h"

namespace vm::sys {
class SharedLibrary;
}

namespace vm::vxl {

// Takes one line about a refused or failed package library; empty: standard error.
using PackageReport = std::function<void(const std::string& text)>;
void ReportPackageLine(const PackageReport& report, const std::string& text);

class CFirmwarePackage {
public:
    // Whether the bytes are a program library rather than a controller image.
    static bool IsLibraryImage(const uint8_t* bytes, uint32_t count);

    // Loads the library at path. Null with *result E_FAIL, and a report, when the path breaks the
    // loading rule or the library names itself with a text that cannot name a file (1 to 64
    // letters, digits, '_' or '-'); null with *result S_OK when it does not load as a library (a
    // plain image).
    static std::unique_ptr<CFirmwarePackage> Load(const std::string& path, const PackageReport& report,
                                                  HRESULT* result);
    ~CFirmwarePackage();

    // True when the library names itself (platform text and version).
    bool HasIdentity() const { return !m_platform.empty(); }
    const std::string& Platform() const { return m_platform; }
    int16_t Version() const { return m_version; }
    // The file name of the library's copy in the program folder: platform text, version, ".dll".
    std::string CopyName() const;
    // Writes the controller's image into the file; E_FAIL when the library cannot extract.
    HRESULT Extract(const std::string& file) const;
    bool CanExtract() const { return m_extract != nullptr; }

private:
    using ExtractFn = HRESULT (*)(const char* file);
    explicit CFirmwarePackage(std::unique_ptr<sys::SharedLibrary> library);

    std::unique_ptr<sys::SharedLibrary> m_library;
    std::string m_platform;
    int16_t m_version = 0;
    ExtractFn m_extract = nullptr;
};

}  // namespace vm::vxl
