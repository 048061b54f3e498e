/*
 * Gathers the files of a system package by component number and downloads them through the
 * control's dispatch interface. Paths enter m_files one at a time or from the components section
 * of an INI file, so files have to be added before a download starts. DownloadComponents walks the
 * indexed archives and then a fixed order of components, and DownloadComponent chooses the
 * control's member for each. Errors travel as exceptions, except for two mismatch cases that only
 * cause a component to be passed over.
 */
#include "VornControls/control/SystemFileMap.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "common/host/FirmwareIdentify.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace file_map_detail {

constexpr int16_t kErrWrongFileType = 1029;
constexpr int16_t kErrIncompatibleFirmware = 1161;
constexpr SHORT kTargetOne = 32;
constexpr SHORT kTargetTwo = 64;
// Walked from front to back after the indexed archives. Component 5 stands before 13, so with both
// present 5 is tried first.
constexpr int kDownloadOrder[] = {11, 22, 23, 7, 5, 13, 4, 10, 2, 8, 9};

// Calls a member of the control; its error leaves as the control raised it.
void CallMember(IDispatch* control, DISPID id, com::CallArgs args) {
    com::CallError error;
    const HRESULT hr = com::CallMethod(control, id, args, nullptr, &error);
    if (SUCCEEDED(hr)) return;
    // The code has to survive in the rethrown exception, because DownloadComponent decides by it
    // whether a component may be passed over. Without a code only the HRESULT is left to report.
    if (error.wCode != 0) throw com::COleDispatchException(error.description, 0, error.wCode);
    throw com::COleException(hr);
}

// The host error of a member's dispatch exception, without the process's code offset.
int16_t HostCode(const com::COleDispatchException& e) {
    // The subtraction is cut to 16 bits before the result is read as signed, so it also undoes an
    // offset that wrapped the code round. With an offset of 1000, a code of 2029 gives 1029, which
    // is kErrWrongFileType.
    return static_cast<int16_t>(static_cast<uint16_t>(e.m_wCode - static_cast<uint16_t>(GetVXLErrorOffsetGlobal())));
}

std::string FileNameOf(const std::string& path) {
    // Either kind of slash ends the folder part, so "pkg/a.bin" gives "a.bin"; a path without one
    // is returned whole.
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A file-system archive for another target: the target is set back to 0 whatever happens.
void DownloadToTarget(IDispatch* control, SHORT target, const std::string& path) {
    using namespace system_file_dispid;
    CallMember(control, SetControllerTarget, {com::Variant(target)});
    try {
        CallMember(control, DoFileSystemDownload, {com::Variant(path)});
    } catch (...) {
        try {
            CallMember(control, SetControllerTarget, {com::Variant(SHORT{0})});
        } catch (const std::exception&) {
            // The download's own error is the one the caller learns of.
        }
        // The inner handler has ended by now, so this rethrows the download's exception with its
        // type and code intact, not the one from the reset.
        throw;
    }
    // After a successful download a failed reset does reach the caller, since the target would
    // otherwise stay selected unnoticed.
    CallMember(control, SetControllerTarget, {com::Variant(SHORT{0})});
}

}  // namespace file_map_detail

CZLVSystemFileMap::CZLVSystemFileMap(LONG platform) : m_nPlatform(platform) {}

CZLVSystemFileMap::~CZLVSystemFileMap() = default;

BOOL CZLVSystemFileMap::AddFile(const std::string& path, int component) {
    std::error_code error;
    if (component == kComponentSystemFile) {
        // The INI file is looked up without regard to case in its folder.
        const std::filesystem::path given(path);
        // A bare file name has an empty parent path; the current directory is searched in that
        // case.
        const auto found = sys::FindNoCase(given.parent_path().empty() ? "." : given.parent_path(),
                                           given.filename().string());
        // The error_code overload reports a failed query as false instead of throwing, so it
        // counts as a missing file.
        if (!found || !std::filesystem::is_regular_file(*found, error)) return FALSE;
        ReadSystemFile(found->string());
        return TRUE;
    }
    if (!std::filesystem::exists(path, error)) return FALSE;
    // A second file for the same component replaces the first.
    m_files[component] = path;
    return TRUE;
}

BOOL CZLVSystemFileMap::AddSystemFile(const std::string& iniPath) { return AddFile(iniPath, kComponentSystemFile); }

std::string CZLVSystemFileMap::GetFile(int component) const {
    const auto it = m_files.find(component);
    return it == m_files.end() ? std::string() : it->second;
}

void CZLVSystemFileMap::ReadSystemFile(const std::string& iniPath) {
    const auto entries = profile::GetProfileSection(iniPath, host::GetComponentsSection());
    const std::string folder = std::filesystem::path(iniPath).parent_path().string();
    const auto lookup = [&](const std::string& key, std::string& file) {
        for (const auto& [name, value] : entries) {
            if (!sys::EqualsNoCase(name, key)) continue;
            // A value without a slash names a file beside the INI file: "fw.bin" listed in
            // "C:/pkg/system.ini" becomes "C:/pkg/fw.bin". A value with a slash is used as it
            // stands.
            file = value.find_first_of("/\\") == std::string::npos ? folder + "/" + value : value;
            return true;
        }
        return false;
    };
    std::string file;
    // Reading ends at the first index without an entry, so a gap hides what follows: with entries
    // for 0, 1 and 3 only 0 and 1 are taken. The bound keeps the component numbers below 256.
    for (int n = 0; n < 256 - kComponentFirstIndexedArchive && lookup(host::GetArchiveIndexName(n), file); ++n)
        m_files[kComponentFirstIndexedArchive + n] = file;
    for (int component = 0; component < kComponentSystemFile; ++component) {
        const std::string name = host::GetComponentName(component);
        // An empty name marks a number that has no key in the INI file.
        if (!name.empty() && lookup(name, file)) m_files[component] = file;
    }
}

BOOL CZLVSystemFileMap::DownloadComponents(IDispatch* control, LONG baudRate) {
    BOOL result = FALSE;
    // Also stops at the first missing number, in step with the way ReadSystemFile fills the
    // archives.
    for (int component = kComponentFirstIndexedArchive; component < 256 && m_files.count(component); ++component)
        if (DownloadComponent(control, component, baudRate)) result = TRUE;
    for (const int component : file_map_detail::kDownloadOrder)
        if (m_files.count(component) && DownloadComponent(control, component, baudRate)) result = TRUE;
    // TRUE means that at least one component went through, not that all did. An exception from a
    // component leaves the loop and the rest are not tried.
    return result;
}

BOOL CZLVSystemFileMap::DownloadComponent(IDispatch* control, int component, LONG baudRate) {
    using namespace file_map_detail;
    using namespace system_file_dispid;
    // The component must be in the map, as at() throws otherwise; DownloadComponents checks this
    // before each call.
    const std::string path = m_files.at(component);
    // Indexed archives are treated exactly like component 11, including the handling of a wrong
    // file type below.
    const int kind = component >= kComponentFirstIndexedArchive ? 11 : component;
    const com::Variant source(path);
    try {
        switch (kind) {
            case 2:
                CallMember(control, DoUpdateFirmwareAtSpeed, {source, com::Variant(baudRate)});
                break;
            case 4:
                CallMember(control, DoUpdateFPGA, {source});
                break;
            case 5:
            case 13:
                CallMember(control, DoUpdateCommsFirmware, {source});
                break;
            case 7:
                CallMember(control, DoUpdateBootloader, {source});
                break;
            case 10:
                CallMember(control, DoUpdateEPLFirmware, {source});
                break;
            case 11:
                CallMember(control, DoFileSystemDownload, {source});
                break;
            case 22:
                DownloadToTarget(control, kTargetOne, path);
                break;
            case 23:
                DownloadToTarget(control, kTargetTwo, path);
                break;
            default:
                if (kind >= 14 && kind <= 21) {
                    CallMember(control, DoUpdateLanguagePack, {source});
                } else {
                    // The symbol table and the API definitions keep their type; anything else goes as type 0.
                    const SHORT type = kind == 8 || kind == 9 ? static_cast<SHORT>(kind) : SHORT{0};
                    CallMember(control, DoFileDownload, {source, com::Variant(FileNameOf(path)), com::Variant(type)});
                }
                break;
        }
    } catch (const com::COleDispatchException& e) {
        const int16_t code = HostCode(e);
        if ((kind == 5 || kind == 13) && code == kErrIncompatibleFirmware) {
            // Firmware for the other comms processor: the other component may fit.
            const auto comms = static_cast<LONG>(m_files.count(5) + m_files.count(13));
            // Counting from 0 with both 5 and 13 in the map, the first mismatch gives 1, below 2,
            // and is passed over; a second gives 2 and is thrown. With a single comms file the
            // first mismatch is thrown at once.
            if (++m_nRetries < comms) return FALSE;
        } else if (kind == 11 && code == kErrWrongFileType) {
            // An archive of the wrong type is skipped so that the remaining ones still go out.
            // Components 22 and 23 are not covered and raise the same error.
            return FALSE;
        }
        throw;
    }
    return TRUE;
}

}  // namespace vm::vorn
