// Members that differ from plain forwarding in small ways: a character-by-character fallback for
// printing, several members reading one firmware record, narrow texts returned as BSTRs (a serial
// number cut to 255 characters), values passed back only on success, and members that first ask
// whether the host communication server offers the method they call.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "MemberResults.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/ServerICM.h"
#include "platform/com/Bstr.h"

namespace vm::vorn {

namespace text_info_detail {

constexpr int16_t kErrFunctionNotSupported = 17;
constexpr int32_t kLineExecutingCommand = 6;
// Both the buffer length and the size told to the sequencer, so the two cannot drift apart.
constexpr int16_t kSerialNumberBytes = 256;
constexpr std::size_t kMaxBstrCharacters = 255;
constexpr int16_t kNameBytes = 64;
// The encoder calls receive these buffers without a size, so this has to be no smaller than the
// longest text the sequencer writes, its terminator included.
constexpr std::size_t kRecordTextBytes = 64;

using RecordText = std::array<char, kRecordTextBytes>;

template <class Out, class In>
void StoreValue(Out* out, In value) {
    // A null pointer means that the caller does not want this value. The cast bridges types of
    // equal width, such as int32_t and LONG, which are distinct to the compiler.
    if (out) *out = static_cast<Out>(value);
}

void StoreBstr(BSTR* out, std::string_view text) {
    if (!out) return;
    // The output is replaced, not just set: the string it held is freed first. On entry it
    // therefore has to be null, which SysFreeString ignores, or a valid BSTR owned by the caller.
    SysFreeString(*out);
    *out = com::AllocBstr(text);
}

// The search for the terminator stops at the buffer's end, so 64 bytes without a zero give a text
// of 64 characters and no read beyond them. The view points into the buffer and must not outlive
// it.
std::string_view Terminated(const char* text, std::size_t size) { return {text, strnlen(text, size)}; }

}  // namespace text_info_detail

using namespace text_info_detail;

// Tries the whole text in one operation first and falls back to single characters only for the two
// codes that say the operation is missing. Any other error is reported without a second attempt.
void CVornControllerCtrl::DoPrint(LONG nTermID, const char* str) {
    CServerICM& sequencer = RequireSequencer();
    // A null string is printed as an empty one.
    const char* text = str ? str : "";
    int16_t code = sequencer.DoPrint(nTermID, text);
    if (code == host::kErrFunctionNotAvailable || code == kErrFunctionNotSupported) {
        // Without the text operation the characters go one by one; an empty text keeps the answer.
        for (const char* c = text; *c; ++c) {
            // Going through signed char gives the same number whether or not plain char is signed:
            // the byte 0xE9 is sent as -23 either way.
            code = sequencer.DoPrintCharacter(nTermID, static_cast<int16_t>(static_cast<signed char>(*c)));
            // The first failing character ends the output, and its code is the one raised below.
            // The characters before it have already been sent and are not taken back.
            if (code != host::kErrSuccess) break;
        }
    }
    RaiseCode(code);
}

LONG CVornControllerCtrl::GetVornLineExecuting() {
    int32_t line = 0;
    // The line comes from the general status call, with the command number choosing what is
    // reported.
    RaiseCode(RequireSequencer().GetVornStatus(kLineExecutingCommand, &line));
    return line;
}

BOOL CVornControllerCtrl::GetBetaBuild() {
    uint8_t release = 0, beta = 0;
    int16_t candidate = 0, option = 0;
    std::string customer;
    // The sequencer delivers the firmware record only as a whole, so the unused fields still need
    // somewhere to go.
    RaiseCode(RequireSequencer().GetFirmwareInfo(&release, &candidate, &beta, &option, customer));
    return beta != 0 ? TRUE : FALSE;
}

// Reads the same record as GetBetaBuild but tests the other flag. Nothing is kept between the two,
// so asking for both costs two calls to the sequencer.
BOOL CVornControllerCtrl::GetReleaseBuild() {
    uint8_t release = 0, beta = 0;
    int16_t candidate = 0, option = 0;
    std::string customer;
    RaiseCode(RequireSequencer().GetFirmwareInfo(&release, &candidate, &beta, &option, customer));
    return release != 0 ? TRUE : FALSE;
}

void CVornControllerCtrl::GetFirmwareInfo(SHORT* pnReleaseCandidate, SHORT* pnBuildOption, BSTR* pbstrCustomer) {
    uint8_t release = 0, beta = 0;
    int16_t candidate = 0, option = 0;
    std::string customer;
    // The code is checked before the outputs are touched, so that a failed call leaves the
    // caller's variables and strings as they were. The other members with several outputs keep
    // this order too.
    RaiseCode(RequireSequencer().GetFirmwareInfo(&release, &candidate, &beta, &option, customer));
    StoreValue(pnReleaseCandidate, candidate);
    StoreValue(pnBuildOption, option);
    StoreBstr(pbstrCustomer, customer);
}

std::string CVornControllerCtrl::GetProductSerialNumber() {
    // The text operation belongs to CICMSequencer alone. Casting the address instead of the
    // reference makes another sequencer type show up as null, where a reference cast would throw
    // std::bad_cast.
    auto* sequencer = dynamic_cast<CICMSequencer*>(&RequireSequencer());
    // This call must not return, as the pointer is used right after it.
    if (!sequencer) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    std::array<char, kSerialNumberBytes> text{};
    RaiseCode(sequencer->GetProductSerialNumberText(text.data(), kSerialNumberBytes));
    const std::string_view serial = Terminated(text.data(), text.size());
    // A buffer filled to its last byte holds 256 characters, one more than the limit, so the last
    // is cut off. The copy is needed because the view refers to the local buffer.
    return std::string(serial.substr(0, kMaxBstrCharacters));
}

void CVornControllerCtrl::GetAbsEncoderLinearInfo(SHORT nAxis, SHORT* pnFeedbackType, BSTR* pbstrSerialNumber,
                                                  BSTR* pbstrProgramVersion, BSTR* pbstrPartNumber,
                                                  SHORT* pnTypeNumber, LONG* plAbsLinearResolution,
                                                  LONG* plLinearCycleLength, LONG* plMaxLinearSpeed,
                                                  SHORT* pnAbsCountBits, LONG* plMinLinearResolution,
                                                  LONG* plMaxLinearResolution) {
    int16_t feedback = 0, typeNumber = 0, countBits = 0;
    int32_t resolution = 0, cycle = 0, speed = 0, minResolution = 0, maxResolution = 0;
    RecordText serial{}, version{}, part{};
    // The three texts and the numbers are collected in locals, so the caller may pass null for
    // whatever it does not need.
    RaiseCode(RequireSequencer().GetAbsEncoderLinearInfo(nAxis, &feedback, serial.data(), version.data(), part.data(),
                                                         &typeNumber, &resolution, &cycle, &speed, &countBits,
                                                         &minResolution, &maxResolution));
    StoreValue(pnFeedbackType, feedback);
    StoreBstr(pbstrSerialNumber, Terminated(serial.data(), serial.size()));
    StoreBstr(pbstrProgramVersion, Terminated(version.data(), version.size()));
    StoreBstr(pbstrPartNumber, Terminated(part.data(), part.size()));
    StoreValue(pnTypeNumber, typeNumber);
    StoreValue(plAbsLinearResolution, resolution);
    StoreValue(plLinearCycleLength, cycle);
    StoreValue(plMaxLinearSpeed, speed);
    StoreValue(pnAbsCountBits, countBits);
    StoreValue(plMinLinearResolution, minResolution);
    StoreValue(plMaxLinearResolution, maxResolution);
}

// The rotary counterpart of GetAbsEncoderLinearInfo. The speed is a 16-bit value here and a 32-bit
// one there, and the number of turns is additional, so the two sets of locals cannot be swapped.
void CVornControllerCtrl::GetAbsEncoderRotaryInfo(SHORT nAxis, SHORT* pnFeedbackType, BSTR* pbstrSerialNumber,
                                                  BSTR* pbstrProgramVersion, BSTR* pbstrPartNumber,
                                                  SHORT* pnTypeNumber, LONG* plAbsCountsPerRev, SHORT* pnCyclesPerRev,
                                                  SHORT* pnMaxRotarySpeed, SHORT* pnAbsCountBits,
                                                  LONG* plMinCountsPerRev, LONG* plMaxCountsPerRev, SHORT* pnNumTurns) {
    int16_t feedback = 0, typeNumber = 0, cycles = 0, speed = 0, countBits = 0, turns = 0;
    int32_t counts = 0, minCounts = 0, maxCounts = 0;
    RecordText serial{}, version{}, part{};
    RaiseCode(RequireSequencer().GetAbsEncoderRotaryInfo(nAxis, &feedback, serial.data(), version.data(), part.data(),
                                                         &typeNumber, &counts, &cycles, &speed, &countBits, &minCounts,
                                                         &maxCounts, &turns));
    StoreValue(pnFeedbackType, feedback);
    StoreBstr(pbstrSerialNumber, Terminated(serial.data(), serial.size()));
    StoreBstr(pbstrProgramVersion, Terminated(version.data(), version.size()));
    StoreBstr(pbstrPartNumber, Terminated(part.data(), part.size()));
    StoreValue(pnTypeNumber, typeNumber);
    StoreValue(plAbsCountsPerRev, counts);
    StoreValue(pnCyclesPerRev, cycles);
    StoreValue(pnMaxRotarySpeed, speed);
    StoreValue(pnAbsCountBits, countBits);
    StoreValue(plMinCountsPerRev, minCounts);
    StoreValue(plMaxCountsPerRev, maxCounts);
    StoreValue(pnNumTurns, turns);
}

void CVornControllerCtrl::GetAbsEncoderLinearMotorInfo(SHORT nAxis, BSTR* pbstrCatalogNumber, BSTR* pbstrSpecNumber,
                                                       BSTR* pbstrManufactureDate, FLOAT* pfRated, FLOAT* pfPeak,
                                                       FLOAT* pfPeakDuration, FLOAT* pfFlux, FLOAT* pfResistance,
                                                       FLOAT* pfInductance, FLOAT* pfMaxLinearSpeed, FLOAT* pfPolePitch,
                                                       FLOAT* pfInertia, FLOAT* pfDamping) {
    RecordText catalog{}, specNumber{}, date{};
    // The floats are held in the argument order of the sequencer call, which lets one loop hand
    // them out.
    std::array<float, 10> v{};
    RaiseCode(RequireSequencer().GetAbsEncoderLinearMotorInfo(nAxis, catalog.data(), specNumber.data(), date.data(), &v[0],
                                                              &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                                                              &v[9]));
    StoreBstr(pbstrCatalogNumber, Terminated(catalog.data(), catalog.size()));
    StoreBstr(pbstrSpecNumber, Terminated(specNumber.data(), specNumber.size()));
    StoreBstr(pbstrManufactureDate, Terminated(date.data(), date.size()));
    // The position links a pointer to its value, so this list has to follow the call's order
    // exactly: v[4], for example, goes to pfResistance. A changed order here would compile and mix
    // up the results.
    FLOAT* const outputs[] = {pfRated, pfPeak, pfPeakDuration, pfFlux, pfResistance,
                              pfInductance, pfMaxLinearSpeed, pfPolePitch, pfInertia, pfDamping};
    for (std::size_t i = 0; i < v.size(); ++i) StoreValue(outputs[i], v[i]);
}

void CVornControllerCtrl::GetAbsEncoderRotaryMotorInfo(SHORT nAxis, BSTR* pbstrCatalogNumber, BSTR* pbstrSpecNumber,
                                                       BSTR* pbstrManufactureDate, FLOAT* pfRated, FLOAT* pfPeak,
                                                       FLOAT* pfPeakDuration, FLOAT* pfFlux, FLOAT* pfResistance,
                                                       FLOAT* pfInductance, SHORT* pnMaxRotarySpeed, SHORT* pnPoles,
                                                       FLOAT* pfInertia, FLOAT* pfDamping) {
    RecordText catalog{}, specNumber{}, date{};
    // Eight floats instead of ten: speed and poles are integers in the rotary record and have
    // their own variables.
    std::array<float, 8> v{};
    int16_t speed = 0, poles = 0;
    RaiseCode(RequireSequencer().GetAbsEncoderRotaryMotorInfo(nAxis, catalog.data(), specNumber.data(), date.data(), &v[0],
                                                              &v[1], &v[2], &v[3], &v[4], &v[5], &speed, &poles, &v[6],
                                                              &v[7]));
    StoreBstr(pbstrCatalogNumber, Terminated(catalog.data(), catalog.size()));
    StoreBstr(pbstrSpecNumber, Terminated(specNumber.data(), specNumber.size()));
    StoreBstr(pbstrManufactureDate, Terminated(date.data(), date.size()));
    // The two integers sit between inductance and inertia in the call but not in this list, so
    // v[5] is the inductance and v[6] already the inertia.
    FLOAT* const outputs[] = {pfRated, pfPeak, pfPeakDuration, pfFlux, pfResistance, pfInductance, pfInertia, pfDamping};
    for (std::size_t i = 0; i < v.size(); ++i) StoreValue(outputs[i], v[i]);
    StoreValue(pnMaxRotarySpeed, speed);
    StoreValue(pnPoles, poles);
}

void CVornControllerCtrl::GetBusProcessDataList(SHORT nBus, BOOL bIn, SHORT nIndex, SHORT* pnMode, SHORT* pnParam,
                                                BSTR* pstrName) {
    int16_t mode = 0, parameter = 0;
    std::array<char, kNameBytes> name{};
    // Here the buffer's size goes along with the name, unlike in the encoder calls. The direction
    // flag is passed on as given.
    RaiseCode(RequireSequencer().GetBusProcessDataList(nBus, bIn, nIndex, &mode, &parameter, name.data(), kNameBytes));
    StoreValue(pnMode, mode);
    StoreValue(pnParam, parameter);
    StoreBstr(pstrName, Terminated(name.data(), name.size()));
}

void CVornControllerCtrl::GetCommsMapList(SHORT nIndex, SHORT* pnMode, SHORT* pnParameter, BSTR* pstrName) {
    int16_t mode = 0, parameter = 0;
    std::array<char, kNameBytes> name{};
    RaiseCode(RequireSequencer().GetCommsMapList(nIndex, &mode, &parameter, name.data(), kNameBytes));
    StoreValue(pnMode, mode);
    StoreValue(pnParameter, parameter);
    // Terminated limits the name to the 64 bytes of the buffer even if no zero was written.
    StoreBstr(pstrName, Terminated(name.data(), name.size()));
}

std::string CVornControllerCtrl::GetDriveErrorString(SHORT nErrorCode) {
    std::string text;
    // The code is checked first, so a text is returned only for a successful lookup. The error
    // number asked about is separate from the result code of the call itself.
    RaiseCode(RequireSequencer().GetDriveErrorString(text, nErrorCode));
    return text;
}

void CVornControllerCtrl::SetMotorBrake(SHORT nAxis, BOOL value) {
    // Any nonzero value counts as on and is reduced to 1; an Automation TRUE of -1 would otherwise
    // reach the sequencer unchanged.
    RaiseCode(RequireSequencer().SetMotorBrake(nAxis, value != 0 ? 1 : 0));
}

void CVornControllerCtrl::SetRealTimeClock(DATE value) {
    CDateTimeValue record;
    // A DATE counts days from 30 December 1899, with the time of day as the fraction, so 1.5 is
    // noon on 31 December 1899. It is handed over without conversion.
    record.date = value;
    record.status = 0;
    RaiseCode(RequireSequencer().SetRealTimeClock(record));
}

BOOL CVornControllerCtrl::GetPLCTaskData(SHORT nChannel, SHORT* pnCondition1, SHORT* pnParam1, SHORT* pnOperator,
                                         SHORT* pnCondition2, SHORT* pnParam2) {
    BOOL valid = FALSE;
    int16_t condition1 = 0, parameter1 = 0, op = 0, condition2 = 0, parameter2 = 0;
    RaiseCode(RequireSequencer().GetPLCTaskData(nChannel, &valid, &condition1, &parameter1, &op, &condition2, &parameter2));
    StoreValue(pnCondition1, condition1);
    StoreValue(pnParam1, parameter1);
    StoreValue(pnOperator, op);
    StoreValue(pnCondition2, condition2);
    StoreValue(pnParam2, parameter2);
    // The flag is separate from the result code: the outputs above are stored even when it is
    // FALSE, so the caller has to test it before using them.
    return valid;
}

// The mmGetPWM members share one pattern: read into a local, check the code, then store. The width
// of the local has to match the sequencer's parameter, 16 bits here and 32 bits for the error and
// time values.
void CVornControllerCtrl::mmGetPWMBraking(SHORT nNodeId, SHORT* pnBraking) {
    int16_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMBraking(nNodeId, &value));
    StoreValue(pnBraking, value);
}

// Enable and on-time are read per channel; the other mmGetPWM members address the node alone.
void CVornControllerCtrl::mmGetPWMEnable(SHORT nNodeId, SHORT nChannel, SHORT* pnEnable) {
    int16_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMEnable(nNodeId, nChannel, &value));
    StoreValue(pnEnable, value);
}

void CVornControllerCtrl::mmGetPWMErrors(SHORT nNodeId, LONG* pnErrors) {
    int32_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMErrors(nNodeId, &value));
    StoreValue(pnErrors, value);
}

void CVornControllerCtrl::mmGetPWMErrorTime(SHORT nNodeId, LONG* pnErrorTime) {
    int32_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMErrorTime(nNodeId, &value));
    StoreValue(pnErrorTime, value);
}

void CVornControllerCtrl::mmGetPWMMode(SHORT nNodeId, SHORT* pnMode) {
    int16_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMMode(nNodeId, &value));
    StoreValue(pnMode, value);
}

void CVornControllerCtrl::mmGetPWMOnTime(SHORT nNodeId, SHORT nChannel, LONG* pnOnTime) {
    int32_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMOnTime(nNodeId, nChannel, &value));
    StoreValue(pnOnTime, value);
}

void CVornControllerCtrl::mmGetPWMPeriod(SHORT nNodeId, LONG* pnPeriod) {
    int32_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMPeriod(nNodeId, &value));
    StoreValue(pnPeriod, value);
}

void CVornControllerCtrl::mmGetPWMPolarity(SHORT nNodeId, SHORT* pnPolarity) {
    int16_t value = 0;
    RaiseCode(RequireSequencer().mmGetPWMPolarity(nNodeId, &value));
    StoreValue(pnPolarity, value);
}

void CVornControllerCtrl::GetBusProcessDataInfo(SHORT nBusID, BOOL bIn, SHORT* pnCountModes, SHORT* pnCountChannels) {
    int16_t modes = 0, channels = 0;
    // The direction flag selects inputs or outputs, so the counts hold for one direction of the
    // bus only.
    RaiseCode(RequireSequencer().GetBusProcessDataInfo(nBusID, bIn, &modes, &channels));
    StoreValue(pnCountModes, modes);
    StoreValue(pnCountChannels, channels);
}

void CVornControllerCtrl::GetBusCommandTelegram(SHORT nBus, LONG* pnRXControlWord, LONG* pnRXDataWord, FLOAT* pfRXData,
                                                LONG* pnTXControlWord, LONG* pnTXDataWord, FLOAT* pfTXData) {
    int32_t rxControl = 0, rxData = 0, txControl = 0, txData = 0;
    float rxFloat = 0, txFloat = 0;
    // For each direction the data word and the float are separate outputs; nothing is converted
    // from one to the other here.
    RaiseCode(RequireSequencer().GetBusCommandTelegram(nBus, &rxControl, &rxData, &rxFloat, &txControl, &txData, &txFloat));
    StoreValue(pnRXControlWord, rxControl);
    StoreValue(pnRXDataWord, rxData);
    StoreValue(pfRXData, rxFloat);
    StoreValue(pnTXControlWord, txControl);
    StoreValue(pnTXDataWord, txData);
    StoreValue(pfTXData, txFloat);
}

void CVornControllerCtrl::GetCommsMapInfo(SHORT* pnSize, SHORT* pnBase, SHORT* pnChannels) {
    int16_t size = 0, base = 0, channels = 0;
    RaiseCode(RequireSequencer().GetCommsMapInfo(&size, &base, &channels));
    StoreValue(pnSize, size);
    StoreValue(pnBase, base);
    StoreValue(pnChannels, channels);
}

void CVornControllerCtrl::GetFileSystemDetails(SHORT* pnVersion, SHORT* pnNumFiles, LONG* plTotalSpace,
                                               LONG* plUsedSpace) {
    int16_t version = 0, files = 0;
    int32_t total = 0, used = 0;
    // All four figures come from one call and so belong to the same answer.
    RaiseCode(RequireSequencer().GetFileSystemDetails(&version, &files, &total, &used));
    StoreValue(pnVersion, version);
    StoreValue(pnNumFiles, files);
    StoreValue(plTotalSpace, total);
    StoreValue(plUsedSpace, used);
}

BSTR CVornControllerCtrl::GetUSBDriverVersion() {
    // The method is looked up by name before it is called, so a server without it leads to a clear
    // "not available" error and not to a failed call.
    if (!ServerSupportsMethod("getUSBDriverVersion")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    BSTR version = nullptr;
    CheckServerHResult(RequireServer().getUSBDriverVersion(&version));
    // Ownership of the string passes to the caller, who frees it with SysFreeString.
    return version;
}

BSTR CVornControllerCtrl::GetInterfaceID() {
    // The identifier is the server's USB link name, so the check has to ask for that method's name
    // and not for this member's.
    if (!ServerSupportsMethod("getUSBLinkName")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    BSTR name = nullptr;
    CheckServerHResult(RequireServer().getUSBLinkName(&name));
    return name;
}

BSTR CVornControllerCtrl::GetLogFilename() {
    BSTR name = nullptr;
    // No support check comes first here; a failure shows only in the HRESULT.
    CheckServerHResult(RequireServer().getLogFilename(&name));
    return name;
}

void CVornControllerCtrl::SetLogFilename(const char* lpszName) {
    // The BSTR is a local object, so it stays valid for the whole server call. A null name is sent
    // as an empty string.
    const com::Bstr name(std::string_view(lpszName ? lpszName : ""));
    CheckServerHResult(RequireServer().setLogFilename(name.Get()));
}

void CVornControllerCtrl::SetCommsWriteMultipleZCP2(SHORT nNode, SHORT nAddress, const VARIANT& vValues) {
    // The values are forwarded without a look at their type or length; the server's verdict on
    // them comes back as the HRESULT.
    CheckServerHResult(RequireServer().setCommsWriteMultipleZCP2(nNode, nAddress, vValues));
}

}  // namespace vm::vorn
