// Programs, captured data, symbol and definition tables and the controller's file system moved
// between the PC and the controller, and the program started. Each member shows its transfer in a
// progress scope with a fixed caption and raises what the sequencer answers.
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "MemberResults.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/tools/ProgressScope.h"
#include "common/host/HostErrors.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchCall.h"
#include "platform/sys/Folders.h"

namespace vm::vorn {

namespace transfer_members_detail {

constexpr DISPID kDispidDoSerialClearReceiveBuffer = 203;
constexpr std::size_t kProdInfoTextBytes = 64;
// Controller tables are kept per user, apart from the program folder.
constexpr const char* kTableCacheFolder = "ControllerTables";
// The firmware text is the controller's: only these characters reach a file name, and only so many.
constexpr std::size_t kMaxNameFromFirmware = 96;

bool IsNameCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x80 && std::isalnum(u)) || c == ' ' || c == '.' || c == '_' || c == '(' || c == ')' || c == '+' ||
           c == '-';
}

std::string NameFromFirmware(const std::string& firmware) {
    std::string name;
    for (char c : firmware)
        if (IsNameCharacter(c) && name.size() < kMaxNameFromFirmware) name += c;
    return name;
}

void RemoveTransferFile(const char* path) {
    std::error_code ignored;
    if (path) std::filesystem::remove(path, ignored);
}

}  // namespace transfer_members_detail

using namespace transfer_members_detail;

void CVornControllerCtrl::DoVornFileDownload(const char* szFilename) {
    CServerICM& sequencer = RequireSequencer();
    CProgressScope progress(m_bShowProgressDialogs, "Downloading Program");
    RaiseCode(sequencer.DoVornFileDownload(szFilename, &progress));
    // A controller that has no program-select command runs the downloaded program as it is.
    const int16_t code = sequencer.DoVornFileDownloadFollowUp();
    if (code != host::kErrVornCommandInvalid) RaiseCode(code);
}

void CVornControllerCtrl::DoVornFileUpload(const char* szFilename) {
    CServerICM& sequencer = RequireSequencer();
    CProgressScope progress(m_bShowProgressDialogs, "Uploading Program");
    RaiseCode(sequencer.DoVornFileUpload(szFilename, &progress));
}

void CVornControllerCtrl::DoVornRun() {
    // Whatever waits in the serial receive buffer belongs to the run before; a link without a
    // server has no buffer to clear, so its failure does not matter.
    com::CallMethod(static_cast<IDispatch*>(static_cast<_DVornControllerCtrl*>(this)), kDispidDoSerialClearReceiveBuffer,
                    {});
    RaiseCode(RequireSequencer().DoVornRun());
}

void CVornControllerCtrl::DoSymbolTableUpload(const char* szFilename) {
    CServerICM& sequencer = RequireSequencer();
    CProgressScope progress(m_bShowProgressDialogs, "Uploading Symbol Table");
    RaiseCode(sequencer.DoSymbolTableUpload(szFilename, &progress));
}

void CVornControllerCtrl::GetCapturedData(const char* sFilename, BOOL bExtrapolateFollowingError,
                                          BOOL bExtrapolateVelocity, BOOL bShowProgress) {
    CServerICM& sequencer = RequireSequencer();
    // A fast direct link uploads too quickly for a dialog to be worth showing.
    const auto* withRouter = dynamic_cast<CICMSequencer*>(&sequencer);
    const bool serverLink = withRouter && withRouter->GetRouter() && withRouter->GetRouter()->IsServerLink() == 1;
    CProgressScope progress((bShowProgress & 1) != 0 && serverLink ? TRUE : FALSE, "Uploading Captured Data");
    RaiseCode(sequencer.GetCapturedData(sFilename, bExtrapolateFollowingError != 0 ? TRUE : FALSE,
                                        bExtrapolateVelocity != 0 ? TRUE : FALSE, &progress));
}

void CVornControllerCtrl::DoFileSystemUpload(const char* lpszDest) {
    CServerICM& sequencer = RequireSequencer();
    CProgressScope progress(m_bShowProgressDialogs, "Uploading File System...");
    RaiseCode(sequencer.DoFileSystemUpload(lpszDest, &progress));
}

void CVornControllerCtrl::DoFileSystemDownload(const char* lpszSource) {
    CServerICM& sequencer = RequireSequencer();
    CProgressScope progress(m_bShowProgressDialogs, "Downloading File System...");
    RaiseCode(sequencer.DoFileSystemDownload(lpszSource, &progress));
}

void CVornControllerCtrl::DoAPIDefinitionTableUpload(const char* szFilename) {
    CServerICM& sequencer = RequireSequencer();
    CProgressScope progress(m_bShowProgressDialogs, "Uploading Definition Table");
    const int16_t code = sequencer.DoAPIDefinitionTableUpload(szFilename, &progress);
    if (code != host::kErrSuccess) {
        RemoveTransferFile(szFilename);
        ThrowDispatchError(code);
    }
}

std::string CVornControllerCtrl::BuildAPIDefnTablePath(const char* extension) {
    CServerICM& sequencer = RequireSequencer();
    std::string firmware;
    RaiseCode(sequencer.GetFirmwareVersion(firmware));
    std::string name = NameFromFirmware(firmware);
    if (name.find_first_not_of('.') == std::string::npos) ThrowDispatchError(kErrBadFile);

    std::array<char, kProdInfoTextBytes> type{}, version{}, serial{};
    int16_t functionRevision = 0, boardType = 0, axes = 0, expansionCards = 0;
    int32_t powerCycles = 0;
    if (sequencer.GetControllerProdInfo(type.data(), version.data(), serial.data(), &functionRevision, &boardType,
                                        &powerCycles, &axes, &expansionCards) == host::kErrSuccess &&
        expansionCards > 0)
        name += expansionCards == 1 ? std::string(" (1 Expansion Card)")
                                    : " (" + std::to_string(expansionCards) + " Expansion Cards)";

    const std::filesystem::path folder = sys::UserConfigFolder() / kTableCacheFolder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return (folder / (name + "." + extension)).string();
}

std::string CVornControllerCtrl::GetAPIDefnTablePath(bool force) {
    const std::string path = BuildAPIDefnTablePath("ptxml");
    if (force || !std::filesystem::exists(path)) DoAPIDefinitionTableUpload(path.c_str());
    return path;
}

void CVornControllerCtrl::GetAPIDefnTableForController(BOOL bForceUpload, BSTR* pbstrPath) {
    const std::string path = GetAPIDefnTablePath(bForceUpload != FALSE);
    if (pbstrPath) {
        SysFreeString(*pbstrPath);
        *pbstrPath = com::AllocBstr(path);
    }
}

}  // namespace vm::vorn
