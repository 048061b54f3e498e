// Members that read and write the production records of the controller and its boards, read
// diagnostic records, configure bus multiplexing and process-data maps, and return what the
// sequencer delivers in a form a container cannot take directly: narrow texts become BSTRs, bytes
// 16-bit values, value lists VARIANT arrays and flag bytes BOOL.
#include <array>
#include <cstring>

#include "MemberResults.h"
#include "VornControls/control/VariantArrayData.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/ICMRouterDCF.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {

namespace production_detail {

// The most list values a member takes from the sequencer.
constexpr int16_t kMaxListValues = 256;
// Two single values followed by the ASIC values: 2 + 5 = 7 words. GetCPLDInfo reads from index 2
// on, so this may not fall below 2 + kASICValues.
constexpr int kCPLDInfoWords = 7;
constexpr int kASICValues = 5;
// The bytes of one address; it has to equal the number of output pointers listed in GetMACAddress,
// which are indexed up to this bound.
constexpr int kMACBytes = 6;
// The highest register number accepted, itself included. Register numbers travel as LONG because a
// SHORT ends at 32767.
constexpr LONG kMaxHoldingRegister = 65535;
// Room for every text field of the records (the widest is 33 bytes).
constexpr std::size_t kTextBytes = 64;

using Text = std::array<char, kTextBytes>;

// A new BSTR of the NUL-terminated text, into the output when the caller gave one.
void StoreText(BSTR* out, const Text& text) {
    // A null output means the caller does not want this text, so nothing is allocated for it.
    if (!out) return;
    // The string already in the output is released before its pointer is overwritten. The caller
    // must therefore pass either null, which SysFreeString ignores, or a BSTR it owns; an
    // uninitialised pointer would be freed as if it were one.
    SysFreeString(*out);
    *out = com::AllocBstr(std::string_view(text.data(), strnlen(text.data(), text.size())));
}

// Converts to the output's own type, so the type of the argument decides how a byte widens: a
// uint8_t of 200 arrives in a SHORT as 200, while the same byte cast to int8_t first arrives as
// -56. A null output is skipped.
template <class Out, class In>
void Store(Out* out, In value) {
    if (out) *out = static_cast<Out>(value);
}

// The values of an array argument and their element count; none when it holds no array.
template <class T>
struct ArrayArgument {
    // The pointer from Values() comes out of this member, so the setters keep the ArrayArgument in
    // a named local that lives until the sequencer call has returned.
    CVariantArrayData<T> data;
    // The outcome of the access is not checked here. An argument that yields no data shows up as a
    // null pointer, which Count() turns into 0, so the sequencer receives an empty list and
    // decides whether to accept it.
    explicit ArrayArgument(const VARIANT& v) { data.Access(v, -1); }
    int16_t Count() const { return data.m_pData ? static_cast<int16_t>(data.m_nCount) : 0; }
    const T* Values() const { return data.m_pData; }
};

}  // namespace production_detail

using namespace production_detail;

// Lets the caller continue only when the sequencer is a CICMSequencer and its router is a
// CICMAbstractDCFRouter; anything else is refused as not available on the platform. The write of
// the multiplexing cycle and the members for process-data maps call it before they send a request.
void CVornControllerCtrl::RequireDCFLink() {
    CServerICM& sequencer = RequireSequencer();
    auto* withRouter = dynamic_cast<CICMSequencer*>(&sequencer);
    // A dynamic_cast of a null pointer gives null, so a sequencer that has no router at all is
    // refused by the same test.
    if (!withRouter || !dynamic_cast<CICMAbstractDCFRouter*>(withRouter->GetRouter()))
        ThrowDispatchError(host::kErrNotAvailableOnPlatform);
}

// Everything is read into locals first and handed over only after the result code has been
// checked, so a failed read leaves the caller's outputs, including the strings in them, as they
// were.
void CVornControllerCtrl::GetPCBProductionData(SHORT nPCB, SHORT* ucType, SHORT* ucArtworkRevision,
                                               SHORT* ucFunctionalRevision, SHORT* ucManufacturer, LONG* unModState,
                                               BSTR* bstrSerialNumber, BSTR* bstrPLD1Type, SHORT* ucPLD1Revision,
                                               BSTR* bstrPLD2Type, SHORT* ucPLD2Revision) {
    CServerICM& sequencer = RequireSequencer();
    uint8_t type = 0, artwork = 0, functional = 0, manufacturer = 0, device1Rev = 0, device2Rev = 0;
    uint32_t modState = 0;
    // The buffers start zeroed, so a text the sequencer leaves untouched becomes an empty string.
    Text serial{}, device1{}, device2{};
    int16_t code = sequencer.GetPCBProductionData(nPCB, &type, &artwork, &functional, &manufacturer, &modState,
                                                  serial.data(), device1.data(), &device1Rev, device2.data(),
                                                  &device2Rev);
    // An older controller knows only the older record.
    if (code == host::kErrFunctionNotAvailable)
        code = sequencer.GetPCBProductionDataOld(nPCB, &type, &artwork, &functional, &manufacturer, &modState,
                                                 serial.data(), device1.data(), &device1Rev, device2.data(),
                                                 &device2Rev);
    // Checks whichever of the two reads ran last: the fallback overwrites the code, so the error
    // of the first read is not raised once the older record has been tried.
    RaiseCode(code);
    Store(ucType, type);
    // The revisions and the manufacturer are signed bytes, the type above is unsigned: a stored
    // 0xFF comes out as -1 here but as 255 for the type.
    Store(ucArtworkRevision, static_cast<int8_t>(artwork));
    Store(ucFunctionalRevision, static_cast<int8_t>(functional));
    Store(ucManufacturer, static_cast<int8_t>(manufacturer));
    // The 32 bits are kept as they are, so a state with the top bit set appears as a negative
    // LONG. SetPCBProductionData casts it back to the same bits.
    Store(unModState, modState);
    StoreText(bstrSerialNumber, serial);
    StoreText(bstrPLD1Type, device1);
    Store(ucPLD1Revision, static_cast<int8_t>(device1Rev));
    StoreText(bstrPLD2Type, device2);
    Store(ucPLD2Revision, static_cast<int8_t>(device2Rev));
}

// The counterpart of GetPCBProductionData: values obtained there can be passed back here and give
// the same bytes, with the same step down to the older record.
void CVornControllerCtrl::SetPCBProductionData(SHORT nPCB, SHORT ucType, SHORT ucArtworkRevision,
                                               SHORT ucFunctionalRevision, SHORT ucManufacturer, LONG unModState,
                                               const char* serial, const char* device1, SHORT device1Rev,
                                               const char* device2, SHORT device2Rev) {
    CServerICM& sequencer = RequireSequencer();
    // Keeps the low byte only, which undoes the sign extension of the read: 0xFE is read as -2,
    // and -2 & 0xFF is 0xFE again. Higher bits are dropped without an error, so 0x101 is written
    // as 1.
    const auto byte = [](SHORT v) { return static_cast<uint8_t>(v & 0xFF); };
    int16_t code = sequencer.SetPCBProductionData(nPCB, byte(ucType), byte(ucArtworkRevision),
                                                  byte(ucFunctionalRevision), byte(ucManufacturer),
                                                  static_cast<uint32_t>(unModState), serial, device1,
                                                  byte(device1Rev), device2, byte(device2Rev));
    // Only this code leads to the older record. Any other failure is raised, since a second write
    // in another format would hide it.
    if (code == host::kErrFunctionNotAvailable)
        code = sequencer.SetPCBProductionDataOld(nPCB, byte(ucType), byte(ucArtworkRevision),
                                                 byte(ucFunctionalRevision), byte(ucManufacturer),
                                                 static_cast<uint32_t>(unModState), serial, device1,
                                                 byte(device1Rev), device2, byte(device2Rev));
    RaiseCode(code);
}

// Reads the newer drive unit record. Unlike the board record there is no step down to the older
// one; a caller that needs it calls GetDriveUnitProductionDataOld itself.
void CVornControllerCtrl::GetDriveUnitProductionData(BSTR* strCatalogNumber, BSTR* strSerialNumber,
                                                     BSTR* strBuildDate, SHORT* pnRevCode, SHORT* pnBetaBuild,
                                                     SHORT* pnDemoUnit) {
    CServerICM& sequencer = RequireSequencer();
    Text catalog{}, serial{}, buildDate{};
    uint8_t revision = 0;
    int32_t beta = 0, demonstration = 0;
    RaiseCode(sequencer.GetDriveUnitProductionData(catalog.data(), serial.data(), buildDate.data(), &revision, &beta,
                                               &demonstration));
    StoreText(strCatalogNumber, catalog);
    StoreText(strSerialNumber, serial);
    StoreText(strBuildDate, buildDate);
    Store(pnRevCode, revision);
    // The two flags are handed on as the numbers delivered, not reduced to 0 and 1, so callers
    // should test them against zero.
    Store(pnBetaBuild, static_cast<int16_t>(beta));
    Store(pnDemoUnit, static_cast<int16_t>(demonstration));
}

void CVornControllerCtrl::SetDriveUnitProductionData(const char* catalog, const char* serial, const char* buildDate,
                                                     SHORT nRevCode, SHORT nBetaBuild, SHORT nDemoUnit) {
    // Both flags are reduced to 0 or 1 before sending, so a container's True, which arrives as -1,
    // is written as 1.
    RaiseCode(RequireSequencer().SetDriveUnitProductionData(catalog, serial, buildDate, nRevCode, nBetaBuild != 0 ? 1 : 0,
                                                        nDemoUnit != 0 ? 1 : 0));
}

// The older record has a repair date but no revision code and no flags, which is why it has a
// member and a parameter list of its own.
void CVornControllerCtrl::GetDriveUnitProductionDataOld(BSTR* strCatalogNumber, BSTR* strSerialNumber,
                                                        BSTR* strBuildDate, BSTR* strRepairDate) {
    CServerICM& sequencer = RequireSequencer();
    Text catalog{}, serial{}, buildDate{}, repairDate{};
    RaiseCode(sequencer.GetDriveUnitProductionDataOld(catalog.data(), serial.data(), buildDate.data(), repairDate.data()));
    StoreText(strCatalogNumber, catalog);
    StoreText(strSerialNumber, serial);
    StoreText(strBuildDate, buildDate);
    StoreText(strRepairDate, repairDate);
}

void CVornControllerCtrl::GetControllerProdInfo(BSTR* pszType, BSTR* pszVersion, BSTR* pszSerial, SHORT* pnFnRev,
                                                SHORT* pnBoardType, LONG* plPowerCycles, SHORT* pnAxes,
                                                SHORT* pnExpCards) {
    CServerICM& sequencer = RequireSequencer();
    Text type{}, version{}, serial{};
    int16_t functionRevision = 0, boardType = 0, axes = 0, expansionCards = 0;
    int32_t powerCycles = 0;
    // As with the other records, the outputs are filled only after this call has succeeded.
    RaiseCode(sequencer.GetControllerProdInfo(type.data(), version.data(), serial.data(), &functionRevision, &boardType,
                                          &powerCycles, &axes, &expansionCards));
    StoreText(pszType, type);
    StoreText(pszVersion, version);
    StoreText(pszSerial, serial);
    Store(pnFnRev, functionRevision);
    Store(pnBoardType, boardType);
    Store(plPowerCycles, powerCycles);
    Store(pnAxes, axes);
    Store(pnExpCards, expansionCards);
}

// The record is one run of words: word 0 and word 1 go to the two SHORT outputs, words 2 to 6
// become the array of 32-bit values.
void CVornControllerCtrl::GetCPLDInfo(SHORT nBoard, SHORT* pnDecodeCPLD, SHORT* pnIOCPLD, VARIANT* parrASIC) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int32_t, kCPLDInfoWords> record{};
    RaiseCode(sequencer.GetCPLDInfo(nBoard, record.data()));
    Store(pnDecodeCPLD, record[0]);
    Store(pnIOCPLD, record[1]);
    StoreArray(parrASIC, VT_I4, record.data() + 2, kASICValues);
}

void CVornControllerCtrl::GetErrorLogEntry(SHORT nIndex, SHORT* pnAxis, SHORT* pnType, LONG* pnCode, LONG* pnSeconds,
                                           SHORT* pnTicks) {
    // The caller's pointers go straight to the sequencer without locals in between, so how null
    // outputs are treated and what they hold after an error is decided there, not here.
    RaiseCode(RequireSequencer().GetErrorLogEntry(nIndex, pnAxis, pnType, pnCode, pnSeconds, pnTicks));
}

void CVornControllerCtrl::GetCaptureInfo(SHORT* pnNumPoints, SHORT* pnFirstElement) {
    RaiseCode(RequireSequencer().GetCaptureInfo(pnNumPoints, pnFirstElement));
}

void CVornControllerCtrl::GetMACAddress(SHORT* pnAddress1, SHORT* pnAddress2, SHORT* pnAddress3, SHORT* pnAddress4,
                                        SHORT* pnAddress5, SHORT* pnAddress6) {
    CServerICM& sequencer = RequireSequencer();
    std::array<uint8_t, kMACBytes> address{};
    RaiseCode(sequencer.GetMACAddress(address.data()));
    SHORT* const outputs[] = {pnAddress1, pnAddress2, pnAddress3, pnAddress4, pnAddress5, pnAddress6};
    // Each byte widens unsigned, so 0xFF is returned as 255, and the first byte goes to
    // pnAddress1. A null output skips its own byte without shifting the others.
    for (int i = 0; i < kMACBytes; ++i) Store(outputs[i], address[static_cast<std::size_t>(i)]);
}

void CVornControllerCtrl::SetMACAddress(SHORT, SHORT, SHORT, SHORT, SHORT, SHORT) {
    // The address is set in production only, not through the control.
    RequireSequencer();
    // Thrown on every call that gets this far; a missing sequencer is reported first, as in the
    // other members.
    ThrowDispatchError(host::kErrNotAvailableOnPlatform);
}

void CVornControllerCtrl::GetMappedDevice(SHORT nType, SHORT nLocalChannel, SHORT* pnBus, SHORT* pnNode,
                                          SHORT* pnRemoteChannel) {
    RaiseCode(RequireSequencer().GetMappedDevice(nType, nLocalChannel, pnBus, pnNode, pnRemoteChannel));
}

void CVornControllerCtrl::GetMappedRemoteDevice(SHORT nType, SHORT nLocalChannel, SHORT* pnBus, SHORT* pnNode,
                                                SHORT* pnRemoteNode, SHORT* pnRemoteChannel) {
    RaiseCode(RequireSequencer().GetMappedRemoteDevice(nType, nLocalChannel, pnBus, pnNode, pnRemoteNode,
                                                   pnRemoteChannel));
}

void CVornControllerCtrl::GetBusMuxCycleConfig(SHORT nBus, SHORT nNode, SHORT* pnMuxRatio, VARIANT* pvNodes) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int16_t, kMaxListValues> nodes{};
    int16_t ratio = 0, count = 0;
    // The buffer's capacity goes along with the request, and count returns how many entries were
    // delivered; only those are put into the array.
    RaiseCode(sequencer.GetBusMuxCycleConfig(nBus, nNode, &ratio, &count, kMaxListValues, nodes.data()));
    Store(pnMuxRatio, ratio);
    // The VARIANT element type has to match the buffer's: VT_I2 for int16_t here, VT_I4 for the
    // int32_t lists elsewhere.
    StoreArray(pvNodes, VT_I2, nodes.data(), count);
}

void CVornControllerCtrl::SetBusMuxCycleConfig(SHORT nBus, SHORT nNode, SHORT nMuxRatio, const VARIANT& vNodes) {
    // The link is checked before the argument is opened, so an unsuitable connection is reported
    // whatever the VARIANT holds.
    RequireDCFLink();
    const ArrayArgument<int16_t> nodes(vNodes);
    RaiseCode(RequireSequencer().SetBusMuxCycleConfig(nBus, nNode, nMuxRatio, nodes.Count(), nodes.Values()));
}

void CVornControllerCtrl::GetBusPDOMapConfig(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT* pnStartSlot,
                                             SHORT* pnEndSlot) {
    RequireDCFLink();
    RaiseCode(RequireSequencer().GetBusPDOMapConfig(nBus, nNode, bIn, nPeerNode, pnStartSlot, pnEndSlot));
}

void CVornControllerCtrl::SetBusPDOMapConfig(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT nStartSlot,
                                             SHORT nEndSlot) {
    RequireDCFLink();
    RaiseCode(RequireSequencer().SetBusPDOMapConfig(nBus, nNode, bIn, nPeerNode, nStartSlot, nEndSlot));
}

VARIANT CVornControllerCtrl::GetBusPDOMapContent(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT nSlot) {
    RequireDCFLink();
    std::array<int32_t, kMaxListValues> values{};
    int16_t count = 0;
    RaiseCode(RequireSequencer().GetBusPDOMapContent(nBus, nNode, bIn, nPeerNode, nSlot, &count, kMaxListValues,
                                                 values.data()));
    VARIANT result;
    // A local VARIANT holds garbage until it is initialised, and StoreArray receives it as an
    // existing output. The array stored in it passes to the caller with the return value.
    VariantInit(&result);
    StoreArray(&result, VT_I4, values.data(), count);
    return result;
}

void CVornControllerCtrl::SetBusPDOMapContent(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT nSlot,
                                              const VARIANT& newValue) {
    RequireDCFLink();
    const ArrayArgument<int32_t> values(newValue);
    RaiseCode(RequireSequencer().SetBusPDOMapContent(nBus, nNode, bIn, nPeerNode, nSlot, values.Count(),
                                                 values.Values()));
}

VARIANT CVornControllerCtrl::GetAPIArgumentValues(SHORT nTable, SHORT nArgument) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int32_t, kMaxListValues> values{};
    int16_t count = 0;
    // Here the buffer comes before its capacity, the reverse of GetBusPDOMapContent; keep the
    // order when copying one call from the other.
    RaiseCode(sequencer.GetAPIArgumentValues(nTable, nArgument, &count, values.data(), kMaxListValues));
    VARIANT result;
    VariantInit(&result);
    StoreArray(&result, VT_I4, values.data(), count);
    return result;
}

BOOL CVornControllerCtrl::GetCaptureTriggerAbsolute(SHORT nTrigger) {
    uint8_t flag = 0;
    RaiseCode(RequireSequencer().GetCaptureTriggerAbsolute(nTrigger, &flag));
    // The flag is a byte in which any nonzero value counts as set; callers get exactly TRUE or
    // FALSE.
    return flag != 0 ? TRUE : FALSE;
}

BOOL CVornControllerCtrl::GetCoil(SHORT nCoil) {
    BOOL value = 0;
    RaiseCode(RequireSequencer().GetCoil(nCoil, &value));
    return value != 0 ? TRUE : FALSE;
}

BOOL CVornControllerCtrl::GetErrorReadCode(SHORT nGroup, LONG nData) {
    BOOL value = 0;
    RaiseCode(RequireSequencer().GetErrorReadCode(nGroup, nData, &value));
    // Returned as delivered, without the reduction to TRUE or FALSE that GetCoil makes, so compare
    // it with zero rather than with TRUE.
    return value;
}

LONG CVornControllerCtrl::GetHoldingRegister(LONG nRegister) {
    CServerICM& sequencer = RequireSequencer();
    // Both ends are valid: 0 and 65535 pass, -1 and 65536 are refused before a request is sent.
    if (nRegister < 0 || nRegister > kMaxHoldingRegister) ThrowDispatchError(host::kErrChannelOutOfRange);
    int32_t value = 0;
    RaiseCode(sequencer.GetHoldingRegister(nRegister, &value));
    return value;
}

void CVornControllerCtrl::SetHoldingRegister(LONG nRegister, LONG value) {
    CServerICM& sequencer = RequireSequencer();
    // The same bounds as in GetHoldingRegister; change both together, or registers could be
    // written that cannot be read back.
    if (nRegister < 0 || nRegister > kMaxHoldingRegister) ThrowDispatchError(host::kErrChannelOutOfRange);
    RaiseCode(sequencer.SetHoldingRegister(nRegister, value));
}

// Asks the sequencer first and the server only if the sequencer lacks the operation.
// DoParameterTableUpload also calls it repeatedly after a reset and takes a normal return as the
// sign that the controller answers again, so failures have to keep leaving as exceptions and not
// as a build number of 0.
LONG CVornControllerCtrl::GetAAABuild() {
    CServerICM& sequencer = RequireSequencer();
    int32_t build = 0;
    const int16_t code = sequencer.GetAAABuild(&build);
    if (code == host::kErrSuccess) return build;
    // A sequencer that cannot read the build number leaves it to the server.
    if (code != host::kErrNotAvailableOnPlatform && code != host::kErrNoICMSupport) ThrowDispatchError(code);
    LONG number = 0;
    CheckServerHResult(RequireServer().getFirmwareBuildNumber(&number));
    return number;
}

}  // namespace vm::vorn
