// Firmware, boot loaders and the controller's components updated, files moved between the PC and
// the controller's file system, and system files installed on the PC. The sequencer is asked
// first; what it cannot do goes to the host communication server as the file's bytes, with a
// progress window fed by the server's events for this control's callback cookie.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

#include "MemberResults.h"
#include "ProgressThreadScope.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/tools/AdminWrap.h"
#include "VornControls/tools/MessagePump.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/SystemFile.h"
#include "common/host/HostErrors.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace update_members_detail {

// File kinds of the sequencer's file download.
constexpr SHORT kFileFirmware = 4;
constexpr SHORT kFileFPGA = 2;
constexpr SHORT kFileEPLFirmware = 3;
constexpr SHORT kFileCommsFirmware = 5;
constexpr SHORT kUSBChannel = 7;
constexpr uint32_t kReconnectSettleMs = 500;
constexpr uint32_t kDriveStartMs = 5000;
// A drive that restarts on USB comes back within seconds; one that does not within this time is
// reported, so that nothing waits for ever when no dialog offers a cancel.
constexpr uint64_t kReconnectLimitMs = 60000;
// Between two attempts to find the drive again.
constexpr uint32_t kReconnectPollMs = 250;
constexpr std::size_t kFileNameBytes = 64;

bool IsRegularFile(const char* name) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(name, ignored);
}

// The file read whole into an array of signed bytes, closed on every way out.
class ByteFile {
public:
    // Only a regular file is opened: a folder or a device has no length to read.
    explicit ByteFile(const char* name)
        : m_file(name && IsRegularFile(name) ? std::fopen(name, "rb") : nullptr) {}
    ~ByteFile() {
        if (m_file) std::fclose(m_file);
    }
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    long Length() {
        if (!m_file || std::fseek(m_file, 0, SEEK_END) != 0) return -1;
        const long length = std::ftell(m_file);
        return std::fseek(m_file, 0, SEEK_SET) == 0 ? length : -1;
    }
    bool Read(void* into, std::size_t bytes) { return std::fread(into, 1, bytes, m_file) == bytes; }

private:
    std::FILE* m_file;
};

}  // namespace update_members_detail

using namespace update_members_detail;

VARIANT CVornControllerCtrl::ReadFileAsByteArray(const char* fileName) {
    ByteFile file(fileName);
    const long length = file.Length();
    if (length <= 0) ThrowDispatchError(kErrBadFile);
    com::Variant image = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(length)));
    if (image.vt == VT_EMPTY) throw com::COleException(E_OUTOFMEMORY);
    if (!file.Read(image.parray->pvData, static_cast<std::size_t>(length))) ThrowDispatchError(host::kErrFileReadWrite);
    return image.Detach();
}

void CVornControllerCtrl::ServerDownload(const char* file, const char* caption,
                                         const std::function<HRESULT(Iv5VornServer2&, const VARIANT&)>& call) {
    com::Variant image;
    static_cast<VARIANT&>(image) = ReadFileAsByteArray(file);
    // The window runs while the server transfers; it is stopped before a failure is raised.
    ProgressThreadScope progress(*this, caption);
    Iv5VornServer2& server = RequireServer();
    CheckServerHResult(call(server, image));
}

void CVornControllerCtrl::WaitForK7Reconnect(CProgressScope& scope) {
    sys::SleepMs(kReconnectSettleMs);
    SHORT channel = 0;
    CheckServerHResult(RequireServer().getICMChannel(&channel));
    if (channel != kUSBChannel) return;  // a serial drive keeps its link

    const uint64_t deadline = sys::NowMs() + kReconnectLimitMs;
    for (;;) {
        std::string version;
        try {
            SetK7USBLink(-1);
            if (m_pSequencer) m_pSequencer->GetFirmwareVersion(version);
        } catch (const com::COleDispatchException&) {
            // Not back yet.
        } catch (const com::COleException&) {
        }
        if (!version.empty()) return;
        if (!PumpWaitingMessages()) return;  // the thread is asked to quit
        if (scope.IsCancelled()) ThrowDispatchError(host::kErrCancelledByUser);
        if (sys::NowMs() >= deadline) ThrowDispatchError(kErrNoResponse);
        sys::SleepMs(kReconnectPollMs);
    }
}

void CVornControllerCtrl::UpdateFirmware(const char* file, LONG baudRate, bool atSpeed) {
    CServerICM& sequencer = RequireSequencer();
    {
        CProgressScope scope(m_bShowProgressDialogs, "Updating Firmware");
        int16_t code = sequencer.StartBootloader(1, &scope);
        if (code == 0) {
            // A K7 drive now runs its boot loader; on USB it comes back as a new device, twice.
            WaitForK7Reconnect(scope);
            RaiseCode(RequireSequencer().DownloadFirmware(file, 1, &scope));
            scope.Update(100, "Waiting for drive initialisation");
            WaitForK7Reconnect(scope);
            sys::SleepMs(kDriveStartMs);
            return;
        }
        if (code != host::kErrNotAvailableOnPlatform) RaiseCode(code);
        code = sequencer.DoFileDownload(file, "", kFileFirmware, &scope);
        if (code == 0) return;
        if (code != host::kErrIncorrectFileType && code != host::kErrNotAvailableOnPlatform &&
            code != host::kErrNoICMSupport)
            RaiseCode(code);
    }
    const LONG cookie = m_lCallbackCookie;
    ServerDownload(file, "Updating Firmware", [&](Iv5VornServer2& server, const VARIANT& image) {
        return atSpeed ? server.updateFirmwareMemorySpeed(image, baudRate, cookie)
                       : server.updateFirmwareMemory(image, cookie);
    });
}

void CVornControllerCtrl::DoUpdateFirmware(const char* szFilename) { UpdateFirmware(szFilename, 0, false); }

void CVornControllerCtrl::DoUpdateFirmwareAtSpeed(const char* szFilename, LONG nSpeed) {
    UpdateFirmware(szFilename, nSpeed, true);
}

void CVornControllerCtrl::DoUpdateAndProgramFirmware(const char* bstrFirmware, LONG nSpeed, SHORT nMinBuildNumber) {
    CServerICM& sequencer = RequireSequencer();
    int16_t code = 0;
    {
        CProgressScope scope(m_bShowProgressDialogs, "Updating Firmware");
        code = sequencer.DoFileDownload(bstrFirmware, "", kFileFirmware, &scope);
    }
    if (code == 0) return;
    // Whatever kept the sequencer from it, the server programs the image.
    const LONG cookie = m_lCallbackCookie;
    ServerDownload(bstrFirmware, "Updating Firmware", [&](Iv5VornServer2& server, const VARIANT& image) {
        return server.updateAndProgramFirmware(image, nSpeed, nMinBuildNumber, cookie);
    });
}

void CVornControllerCtrl::DoUpdateBootloader(const char* bstrBootloader) {
    // Only the server can replace a boot loader.
    ServerDownload(bstrBootloader, "Updating Bootloader",
                   [](Iv5VornServer2& server, const VARIANT& image) { return server.updateBootloaderMemory(image); });
}

void CVornControllerCtrl::UpdateComponent(const char* file, SHORT type, const char* caption,
                                          HRESULT (Iv5VornServer2::*method)(VARIANT, LONG)) {
    CServerICM& sequencer = RequireSequencer();
    int16_t code = 0;
    {
        CProgressScope scope(m_bShowProgressDialogs, caption);
        code = sequencer.DoFileDownload(file, "", type, &scope);
    }
    if (code == 0) return;
    // A cancel or a failure of the controller is the answer; only "not here" goes to the server.
    // A file that is no package for the controller's file system (a bare image) is one the
    // server loads, as with the firmware.
    if (code != host::kErrIncorrectFileType && code != host::kErrNotAvailableOnPlatform &&
        code != host::kErrNoICMSupport)
        RaiseCode(code);
    const LONG cookie = m_lCallbackCookie;
    ServerDownload(file, caption, [&](Iv5VornServer2& server, const VARIANT& image) {
        return (server.*method)(image, cookie);
    });
}

void CVornControllerCtrl::DoUpdateFPGA(const char* szFilename) {
    UpdateComponent(szFilename, kFileFPGA, "Updating FPGA", &Iv5VornServer2::updateFPGAMemory);
}

void CVornControllerCtrl::DoUpdateCommsFirmware(const char* szFilename) {
    UpdateComponent(szFilename, kFileCommsFirmware, "Updating Comms Firmware",
                    &Iv5VornServer2::updateCommsFirmwareMemory);
}

void CVornControllerCtrl::DoUpdateEPLFirmware(const char* sFilename) {
    CProgressScope scope(m_bShowProgressDialogs, "Updating EPL Firmware");
    RaiseCode(RequireSequencer().DoFileDownload(sFilename, "dummy", kFileEPLFirmware, &scope));
}

void CVornControllerCtrl::DoFileDownload(const char* sSourcePath, const char* sDestName, SHORT nDestType) {
    CProgressScope scope(m_bShowProgressDialogs, "Downloading File");
    RaiseCode(RequireSequencer().DoFileDownload(sSourcePath, sDestName, nDestType, &scope));
}

void CVornControllerCtrl::DoFileUpload(const char* sSourceName, SHORT nType, const char* sDestPath) {
    CProgressScope scope(m_bShowProgressDialogs, "Uploading File");
    RaiseCode(RequireSequencer().DoFileUpload(sSourceName, sDestPath, nType, &scope));
}

void CVornControllerCtrl::GetFileSystemEntry(SHORT nIndex, BSTR* pbstrName, SHORT* pnType, LONG* plSize) {
    char name[kFileNameBytes] = {};
    int16_t type = 0;
    int32_t size = 0;
    RaiseCode(RequireSequencer().GetFileSystemEntry(nIndex, name, static_cast<int16_t>(sizeof name), &type, &size));
    *pnType = type;
    *plSize = size;
    name[sizeof name - 1] = '\0';
    *pbstrName = com::AllocBstr(name);
}

void CVornControllerCtrl::DoInstallVornSystemFile(const char* szFilename) {
    if (!CheckInstallRights(FALSE)) ThrowDispatchError(host::kErrFunctionNotCurrentlyAvailable);
    BOOL installed = FALSE;
    try {
        CZLVSystemFile file(szFilename ? szFilename : "");
        installed = file.Install(m_bShowProgressDialogs, TRUE);
    } catch (const CFileException&) {
        ThrowDispatchError(kErrBadFile);
    }
    if (!installed) ThrowDispatchError(host::kErrFileReadWrite);
}

}  // namespace vm::vorn
