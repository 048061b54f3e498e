// Members that chain several operations or move a file: a language pack programmed through the
// drive's boot loader, drive macros, a system file installed on the PC and its components
// downloaded, and one captured channel returned as an array.
#include <string>

#include "MemberResults.h"
#include "VornControls/control/SystemFileMap.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/tools/AdminWrap.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/SystemFile.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace drive_file_detail {

constexpr int kBootloaderEnterIfNeeded = 1;
constexpr uint32_t kDriveStartMs = 5000;
constexpr LONG kNoControllerPlatform = 28;  // "No controller found"
constexpr LONG kComponentBaudRate = 57600;
constexpr int16_t kErrNoCapturedData = 1110;  // "No captured data is available to upload"

}  // namespace drive_file_detail

using namespace drive_file_detail;

void CVornControllerCtrl::DoUpdateLanguagePack(const char* sFilename) {
    CProgressScope scope(m_bShowProgressDialogs, "Downloading Language Pack");
    CServerICM& sequencer = RequireSequencer();
    uint32_t checksumStart = 0;
    char variant = 0;
    RaiseCode(sequencer.CheckLanguagePackFile(sFilename, &scope, &checksumStart, &variant));
    RaiseCode(sequencer.StartBootloader(kBootloaderEnterIfNeeded, &scope));
    // The drive restarts into its boot loader; how it comes back shows in the download.
    WaitForK7Reconnect(scope);
    RaiseCode(RequireSequencer().DownloadLanguagePack(sFilename, &scope, checksumStart, variant));
    scope.Update(100, "Waiting for drive initialisation");
    WaitForK7Reconnect(scope);
    sys::SleepMs(kDriveStartMs);
}

void CVornControllerCtrl::DoDriveMacroDownload(const char* lpszFile) {
    const std::string file(lpszFile);
    RaiseCode(RequireSequencer().DoDriveMacroDownload(file.c_str()));
}

void CVornControllerCtrl::DoDriveMacroSourceUpload(const char* lpszFile, LONG nFlags) {
    const std::string file(lpszFile);
    RaiseCode(RequireSequencer().DoDriveMacroSourceUpload(file.c_str(), nFlags));
}

void CVornControllerCtrl::DoDriveMacroUpload(const char* sFilename) {
    const std::string file(sFilename);
    RaiseCode(RequireSequencer().DoDriveMacroUpload(file.c_str()));
}

void CVornControllerCtrl::GetDriveMacroNonEmpty(LONG lFlags, BOOL* pbNonEmpty) {
    uint8_t nonEmpty = 0;
    RaiseCode(RequireSequencer().GetDriveMacroNonEmpty(lFlags, &nonEmpty));
    if (pbNonEmpty) *pbNonEmpty = nonEmpty != 0 ? TRUE : FALSE;
}

void CVornControllerCtrl::DoDownloadVornSystemFile(const char* strName) {
    if (!CheckInstallRights(FALSE)) ThrowDispatchError(host::kErrFunctionNotCurrentlyAvailable);
    std::string iniPath;
    try {
        CZLVSystemFile file(strName ? strName : "");
        // A release installed before is not unpacked again.
        const BOOL installed = file.Install(m_bShowProgressDialogs, FALSE);
        // A failed install would download the components of a stale installed copy.
        if (!installed) ThrowDispatchError(host::kErrFileReadWrite);
        iniPath = file.GetIniPath();
    } catch (const CFileException&) {
        ThrowDispatchError(kErrBadFile);
    }
    LONG platform = kNoControllerPlatform;
    try {
        platform = GetPlatform() & 0x7FFFFFFF;
    } catch (const com::COleDispatchException&) {
        platform = kNoControllerPlatform;
    } catch (const com::COleException&) {
        platform = kNoControllerPlatform;
    }
    CZLVSystemFileMap map(platform);
    if (!map.AddSystemFile(iniPath)) ThrowDispatchError(kErrBadFile);
    // Errors of the components reach the caller as the members raised them.
    map.DownloadComponents(static_cast<IDispatch*>(static_cast<_DVornControllerCtrl*>(this)), kComponentBaudRate);
}

void CVornControllerCtrl::DoCaptureChannelUpload(SHORT nChannel, VARIANT* pvData, SHORT nSize) {
    CServerICM& sequencer = RequireSequencer();
    int16_t points = 0;
    RaiseCode(sequencer.GetCaptureNumPoints(&points));
    // No array of a negative size can be made.
    if (nSize < 0 || points < 0) ThrowDispatchError(host::kErrArraySizeOrPointer);
    const int16_t n = nSize < points ? nSize : points;
    if (n == 0) ThrowDispatchError(kErrNoCapturedData);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(n));
    if (!psa) throw com::COleException(E_OUTOFMEMORY);
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    int16_t count = 0;
    int16_t code = 0;
    try {
        code = sequencer.DoCaptureChannelUpload(nChannel, n, &count, static_cast<float*>(data));
    } catch (...) {
        SafeArrayUnaccessData(psa);
        SafeArrayDestroy(psa);
        throw;
    }
    SafeArrayUnaccessData(psa);
    // A link without the upload leaves the zeros of the new array; any other failure (a time-out,
    // a broken link) is raised rather than handed back as captured data.
    if (code != host::kErrSuccess && code != host::kErrNotAvailableOnPlatform) {
        SafeArrayDestroy(psa);
        ThrowDispatchError(code);
    }
    if (!pvData) {
        SafeArrayDestroy(psa);
        return;
    }
    // The caller's old value is released rather than leaked.
    VariantClear(pvData);
    pvData->vt = VT_ARRAY | VT_R4;
    pvData->parray = psa;
}

}  // namespace vm::vorn
