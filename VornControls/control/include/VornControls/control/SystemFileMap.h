#pragma once
// The components of an installed system file, read from its INI file, and their download to a
// controller through the controller control's own members, in the order the controller takes them.
// The map lives for one download; it calls the control by dispatch identifier, so that a control's
// error reaches the caller as the control raised it.
#include <map>
#include <string>

#include "platform/com/Dispatch.h"

namespace vm::vorn {

// Component numbers are the tags of system files: 2 firmware, 4 FPGA, 5 comms, 7 bootloader, 8
// symbol table, 9 API definitions, 10 EPL, 11 file-system archive, 13 alternative comms, 14 to 21
// language packs, 22 and 23 file-system archives for the two other targets, 128 + n the n-th
// indexed file-system archive. 24 stands for a whole system file when files are added.
inline constexpr int kComponentSystemFile = 24;
inline constexpr int kComponentFirstIndexedArchive = 128;

// The dispatch identifiers of the control's members that a download calls.
namespace system_file_dispid {
inline constexpr DISPID DoFileDownload = 164;
inline constexpr DISPID DoFileSystemDownload = 165;
inline constexpr DISPID DoUpdateBootloader = 208;
inline constexpr DISPID DoUpdateCommsFirmware = 209;
inline constexpr DISPID DoUpdateEPLFirmware = 210;
inline constexpr DISPID DoUpdateFirmwareAtSpeed = 212;
inline constexpr DISPID DoUpdateFPGA = 214;
inline constexpr DISPID DoUpdateLanguagePack = 215;
inline constexpr DISPID SetControllerTarget = 237;
}  // namespace system_file_dispid

class CZLVSystemFileMap {
public:
    // The platform code of the target controller (kept, not used by the download).
    explicit CZLVSystemFileMap(LONG platform);
    virtual ~CZLVSystemFileMap();

    // Stores the path under the component (replacing an earlier one); for kComponentSystemFile
    // reads the components of that INI file instead. FALSE when the file does not exist.
    BOOL AddFile(const std::string& path, int component);
    // The components of an installed system file: its INI file's indexed archives, then components
    // 0 to 23 by name; a value without a folder lies beside the INI file.
    BOOL AddSystemFile(const std::string& iniPath);
    // The path of the component; empty when it has none.
    std::string GetFile(int component) const;
    LONG GetPlatform() const { return m_nPlatform; }

    // Downloads the indexed archives in order, then components 11, 22, 23, 7, 5, 13, 4, 10, 2, 8
    // and 9, each when present. A comms component's 1161 is swallowed while another comms component
    // remains to be tried, and a file-system archive's 1029 always; every other error of a member
    // stops the download and goes on to the caller (com::COleDispatchException as the control raised it,
    // com::COleException for a call that failed otherwise). Answers TRUE when any single download
    // answered TRUE (did not swallow an error).
    BOOL DownloadComponents(IDispatch* control, LONG baudRate);

private:
    BOOL DownloadComponent(IDispatch* control, int component, LONG baudRate);
    void ReadSystemFile(const std::string& iniPath);

    std::map<int, std::string> m_files;
    LONG m_nPlatform;
    LONG m_nRetries = 0;  // comms downloads refused as incompatible, over the map's life
};

}  // namespace vm::vorn
