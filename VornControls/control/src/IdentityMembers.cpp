// The controller's identity and information members: the platform name, the running state of the
// motion program, the text of an error code, the factory defaults of one kind, the absolute
// encoder's record and the controller's symbol-table file.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "MemberResults.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"
#include "common/host/PlatformNames.h"
#include "platform/com/Bstr.h"

namespace vm::vorn {

namespace identity_detail {

// Two platforms that one customer sells under names of its own.
constexpr uint16_t kPlatformSold410 = 15;
constexpr uint16_t kPlatformSold400 = 16;
// Compared with the customer number the controller reports, not with a platform ID.
constexpr int16_t kCustomerOwnNames = 17;
// Selects which status is asked for; the answer itself is judged by its sign in GetVornExecuting.
constexpr int16_t kVornStatusRunning = 5;
// Handed to the sequencer as an int16_t, so it must stay at or below 32767.
constexpr std::size_t kErrorStringBytes = 1024;
constexpr std::size_t kHiperfaceTextBytes = 64;  // the record's texts take 31 characters

// Frees the string already in the caller's BSTR, so on entry it must be null or a valid BSTR. The
// length is capped at the buffer's capacity, which keeps the read inside the buffer even when no
// terminator was written. A null pointer means the caller does not want the text.
void StoreIdentityText(BSTR* out, const char* text, std::size_t capacity) {
    if (!out) return;
    SysFreeString(*out);
    *out = com::AllocBstr(std::string_view(text, strnlen(text, capacity)));
}

template <class Out, class In>
void StoreIdentityValue(Out* out, In value) {
    if (out) *out = static_cast<Out>(value);
}

}  // namespace identity_detail

using namespace identity_detail;

// Only the low 16 bits of the server's answer name the platform, so 0x8000000F is looked up as 15.
// The sequencer is needed just for IDs 15 and 16, where the customer number decides between the
// customer's own name and the table's.
std::string CVornControllerCtrl::GetPlatformName() {
    LONG platform = 0;
    CheckServerHResult(RequireServer().getPlatform(&platform));
    const auto id = static_cast<uint16_t>(platform & 0xFFFF);
    if (id == kPlatformSold410 || id == kPlatformSold400) {
        int16_t customer = 0;
        RaiseCode(RequireSequencer().GetCustomerID(&customer));
        if (customer == kCustomerOwnNames) return id == kPlatformSold410 ? "TZ-410" : "TZ-400";
    }
    const char* name = host::GetPlatformName(id);
    // An ID without a name still gives a usable text: 99, if the table lacks it, becomes "Unknown
    // platform( ID 99 )".
    if (name == nullptr || *name == '\0') return "Unknown platform( ID " + std::to_string(id) + " )";
    return name;
}

// A positive status counts as running; zero and negative values give FALSE. A failed query is
// raised, so FALSE is not used to report an error.
BOOL CVornControllerCtrl::GetVornExecuting() {
    int32_t status = 0;
    RaiseCode(RequireSequencer().GetVornStatus(kVornStatusRunning, &status));
    return status > 0 ? TRUE : FALSE;
}

// The controller's own text comes first. With no sequencer, or when it returns an error, the text
// comes from the host's table, so this works without a link and raises no code of its own.
std::string CVornControllerCtrl::GetErrorString(LONG nErrorCode) {
    std::array<char, kErrorStringBytes> text{};
    const bool fromController =
        m_pSequencer && m_pSequencer->GetErrorString(0, nErrorCode, text.data(), static_cast<int16_t>(text.size())) ==
                            host::kErrSuccess;
    if (!fromController) return host::ErrorText(static_cast<int16_t>(nErrorCode));
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

// The link is required before the type is looked at, so a missing one is reported ahead of a bad
// type. Types other than 0, 1 and 2 are refused without any operation being sent.
void CVornControllerCtrl::DoFactoryDefaultsParam(SHORT nType) {
    CServerICM& sequencer = RequireSequencer();
    switch (nType) {
        case 0: RaiseCode(sequencer.DoFactoryDefaults()); break;
        case 1: RaiseCode(sequencer.DoFactoryDefaultsType1()); break;
        case 2: RaiseCode(sequencer.DoSystemDefaults()); break;
        default: RaiseCode(host::kErrDataOutOfRange);
    }
}

void CVornControllerCtrl::GetHiperfaceInfo(SHORT nAxis, BSTR* bstrSerialNumber, BSTR* bstrProgramVersion,
                                           SHORT* nType, LONG* lAbsCountsPerRev, SHORT* nCyclesPerRev,
                                           SHORT* nNumTurns) {
    CServerICM& sequencer = RequireSequencer();
    std::array<char, kHiperfaceTextBytes> serial{}, version{};
    int16_t type = 0, cycles = 0, turns = 0;
    int32_t counts = 0;
    // Results land in locals first; a raised code therefore leaves all of the caller's outputs as
    // they were. No capacity goes with the two text buffers, so they must stay larger than the
    // longest text.
    RaiseCode(sequencer.GetHiperfaceInfo(nAxis, serial.data(), version.data(), &type, &counts, &cycles, &turns));
    StoreIdentityText(bstrSerialNumber, serial.data(), serial.size());
    StoreIdentityText(bstrProgramVersion, version.data(), version.size());
    StoreIdentityValue(nType, type);
    StoreIdentityValue(lAbsCountsPerRev, counts);
    StoreIdentityValue(nCyclesPerRev, cycles);
    StoreIdentityValue(nNumTurns, turns);
}

// Hands back the path of the table on the PC, not its contents. A nonzero answer from the
// sequencer removes the local file, which makes the existence test below upload it again. Without
// a sequencer an existing file is used as it is, unless the caller forces an upload.
void CVornControllerCtrl::GetSymbolTableForController(BOOL bForceUpload, BSTR* pBstrSymbolTable) {
    const std::string path = BuildAPIDefnTablePath("stb");
    if (m_pSequencer && m_pSequencer->GetSymbolTableForController() != 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    if (!std::filesystem::exists(path) || bForceUpload != FALSE) DoSymbolTableUpload(path.c_str());
    if (pBstrSymbolTable) {
        SysFreeString(*pBstrSymbolTable);
        *pBstrSymbolTable = com::AllocBstr(path);
    }
}

}  // namespace vm::vorn
