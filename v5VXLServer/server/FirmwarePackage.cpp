/*
 * Wraps a library that carries DSP firmware. Load opens it only after IsTrustedPluginLibrary
 * accepts the path, checks the platform text the library reports, and only then keeps platform,
 * version and extract function in the object. CopyName joins platform and version into a file
 * name, and Extract passes a file name to the library's own function. The object owns the library,
 * so that function stays callable for as long as the object lives.
 */
#include "v5VXLServer/server/FirmwarePackage.h"

#include <cstdio>

#include "platform/sys/Library.h"
#include "v5VXLServer/server/DrivePlugin.h"

namespace vm::vxl {

namespace package_detail {

constexpr size_t kMaxPlatformText = 64;

// A platform text becomes a file name and a registry key: nothing that could leave the folder.
bool IsPlatformName(const char* text) {
    if (!text) return false;
    size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        const char c = text[n];
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        // n is an index, so 64 characters pass (0 to 63) and a 65th, at n = 64, is refused.
        if (!allowed || n >= kMaxPlatformText) return false;
    }
    return n > 0;
}

}  // namespace package_detail

using namespace package_detail;

void ReportPackageLine(const PackageReport& report, const std::string& text) {
    if (report) {
        report(text);
    } else {
        std::fprintf(stderr, "VXLServer5500: %s\n", text.c_str());
    }
}

bool CFirmwarePackage::IsLibraryImage(const uint8_t* bytes, uint32_t count) {
    if (count >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') return true;
    return count >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

std::unique_ptr<CFirmwarePackage> CFirmwarePackage::Load(const std::string& path, const PackageReport& report,
                                                         HRESULT* result) {
    *result = S_OK;
    if (!IsTrustedPluginLibrary(path)) {
        ReportPackageLine(report, "firmware package library refused: " + path +
                           " is not a file that only the administrator can have put there");
        *result = E_FAIL;
        return nullptr;
    }
    auto library = sys::SharedLibrary::Open(path);
    // A library that cannot be opened gives null with *result still S_OK, while the two refusals
    // set E_FAIL.
    if (!library) return nullptr;
    std::unique_ptr<CFirmwarePackage> package(new CFirmwarePackage(std::move(library)));
    const auto version = package->m_library->Function<int16_t()>("GetFirmwareVersion");
    const auto platform = package->m_library->Function<const char*()>("GetFirmwarePlatform");
    // With either export missing, platform and version keep their initial values and the package
    // is still returned.
    if (version && platform) {
        const char* text = platform();
        if (!IsPlatformName(text)) {
            ReportPackageLine(report, "firmware package library refused: " + path + " names a platform that cannot name a file");
            *result = E_FAIL;
            return nullptr;
        }
        package->m_platform = text;
        package->m_version = version();
    }
    package->m_extract = package->m_library->Function<HRESULT(const char*)>("ExtractDSPCode");
    return package;
}

CFirmwarePackage::CFirmwarePackage(std::unique_ptr<sys::SharedLibrary> library) : m_library(std::move(library)) {}

CFirmwarePackage::~CFirmwarePackage() = default;

std::string CFirmwarePackage::CopyName() const { return m_platform + std::to_string(m_version) + ".dll"; }

HRESULT CFirmwarePackage::Extract(const std::string& file) const {
    // Load accepts a library without ExtractDSPCode; the lack of it shows only here.
    if (!m_extract) return E_FAIL;
    return m_extract(file.c_str());
}

}  // namespace vm::vxl
