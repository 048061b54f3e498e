// Members that convert on the way to or from one operation: a drive parameter from a VARIANT into
// a typed word, lists and network arrays between SAFEARRAYs and counted buffers, records whose
// outputs are written only on success, the sentinel selectors, and the server's extended event
// data.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "MemberResults.h"
#include "VornControls/control/VariantArrayData.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"
#include "platform/com/Bstr.h"

namespace vm::vorn {

namespace record_detail {

// API data type codes of a drive parameter put.
constexpr int16_t kTypeInteger = 1;
constexpr int16_t kTypeFloat = 2;
constexpr int16_t kTypeCharacters = 21;
constexpr int16_t kTypeDate = 22;

// Size of the list buffer in 16-bit words, with the leading count word included, so a list holds
// at most 255 entries.
constexpr int16_t kListWords = 256;
constexpr int16_t kErrWrongArraySize = 1130;
constexpr int16_t kErrFirstElementCount = 1128;
// Field widths in characters without a terminator. The buffers that receive these fields are
// declared one character longer.
constexpr std::size_t kOptionVersionChars = 32;
constexpr std::size_t kOptionSerialChars = 12;

// The first four characters, first in the top byte; blanks beyond the text's end.
uint32_t CharacterWord(BSTR text) {
    // "AB" gives 0x41422020: 'A' (0x41) ends in the top byte and two blanks (0x20) fill the low
    // ones. Characters from the fifth on are dropped without an error.
    const std::string_view chars = com::BstrView(text);
    uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast to an unsigned byte matters for characters above 0x7F: a signed char would be
        // sign-extended in the OR below and overwrite the characters already shifted in.
        const uint8_t c = i < chars.size() ? static_cast<uint8_t>(chars[i]) : uint8_t{' '};
        word = (word << 8) | c;
    }
    return word;
}

// A date as the drive packs it; 3 for a date it cannot hold (years 2000 to 2063 only).
uint32_t DateWord(DATE date) {
    com::DateParts parts;
    uint32_t packed = 0;
    // The || keeps PackDate from running on parts that were never filled in. Both failures raise
    // the same error, so packed is returned only after both steps have succeeded.
    if (!com::PartsFromDate(date, &parts) ||
        !host::PackDate({parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second}, &packed))
        ThrowDispatchError(host::kErrDataOutOfRange);
    return packed;
}

// The data type code and value word of a put; the VARIANT's type is compared whole, so values by
// reference and arrays are refused.
int16_t TypedWord(const VARIANT& value, uint32_t* word) {
    // No conversion is attempted: a type without a case here, VT_R8 for example, ends in
    // E_INVALIDARG even if its value would fit a word.
    switch (value.vt) {
        // Widening through int32_t keeps the sign: -1 becomes 0xFFFFFFFF, not 0x0000FFFF.
        case VT_I2: *word = static_cast<uint32_t>(static_cast<int32_t>(value.iVal)); return kTypeInteger;
        case VT_I4: *word = static_cast<uint32_t>(value.lVal); return kTypeInteger;
        case VT_R4: *word = FloatBits(value.fltVal); return kTypeFloat;
        // VARIANT_TRUE is -1, so it is mapped to 1 instead of being sent as all ones; a VT_BOOL
        // with any other content goes out as 0.
        case VT_BOOL: *word = value.boolVal == VARIANT_TRUE ? 1u : 0u; return kTypeInteger;
        case VT_BSTR: *word = CharacterWord(value.bstrVal); return kTypeCharacters;
        case VT_DATE: *word = DateWord(value.date); return kTypeDate;
        default: throw com::COleException(E_INVALIDARG);
    }
}

// A text of at most `limit` characters up to its first NUL.
BSTR FieldText(const char* field, std::size_t limit) {
    // strnlen stops at the limit, so a field that fills its whole width without a NUL is still
    // read within bounds. The caller owns the returned BSTR and here hands it on to ReplaceText.
    return com::AllocBstr(std::string_view(field, strnlen(field, limit)));
}

// Takes ownership of text in either case: it is handed to the caller's pointer, or freed when the
// caller passed no pointer, so call sites can allocate without testing the output first.
void ReplaceText(BSTR* out, BSTR text) {
    if (!out) {
        SysFreeString(text);
        return;
    }
    // The old string is released before it is overwritten, so *out must hold a valid BSTR or null
    // on entry; an uninitialised pointer would be freed as if it were a string.
    SysFreeString(*out);
    *out = text;
}

// Writes an output the caller may have left out: a null pointer skips the write. The cast converts
// to the output's own type, so one helper serves the BOOL and SHORT outputs.
template <class Out, class In>
void Store(Out* out, In value) {
    if (out) *out = static_cast<Out>(value);
}

// The array of a network array put: its element type, its size against nElements (1130), and in
// the counted form (-1) its first element against the count of the rest (1128).
template <class T>
void TakeNetArray(CVariantArrayData<T>& array, const VARIANT& values, SHORT nElements) {
    // Access has to come first, since it sets the m_pData and m_nCount that the checks below read.
    array.Access(values, nElements);
    // Only the counted form goes on to the comparison. Missing data or an empty array returns
    // here, because there is no first element to read.
    if (nElements != -1 || !array.m_pData || array.m_nCount < 1) return;
    // With -1, the four elements {3, a, b, c} pass because 3 equals 4 - 1, while {4, a, b, c}
    // raises 1128. For a float array the first element is truncated before the comparison, so 3.7
    // counts as 3.
    if (static_cast<long>(array.m_pData[0]) != array.m_nCount - 1) ThrowDispatchError(kErrFirstElementCount);
}

// Lets the sequencer's read member fill the SAFEARRAY's own storage, without a buffer in between.
// T must be the C++ type of vt's elements (float for VT_R4, int32_t for VT_I4), because the data
// pointer is cast without a check. nElements must not be negative: as a ULONG, -1 would ask for
// over four billion elements. Callers test this first.
template <class T>
VARIANT NetArray(VARTYPE vt, SHORT nElements, int16_t (CServerICM::*read)(int16_t, int16_t, T*), CServerICM& sequencer,
                 SHORT nIndex) {
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(nElements));
    if (!psa) throw com::COleException(E_OUTOFMEMORY);
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    // The code is kept rather than raised at once: the array must be unlocked and destroyed before
    // the throw, and SafeArrayDestroy refuses an array that is still locked.
    const int16_t code = (sequencer.*read)(nIndex, nElements, static_cast<T*>(data));
    SafeArrayUnaccessData(psa);
    if (code != host::kErrSuccess) {
        SafeArrayDestroy(psa);
        ThrowDispatchError(code);
    }
    // Ownership of psa moves into the returned VARIANT, which the caller has to clear.
    VARIANT result;
    VariantInit(&result);
    result.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    result.parray = psa;
    return result;
}

}  // namespace record_detail

using namespace record_detail;

// The control owns its sequencer, and the one held before is destroyed by this assignment, so a
// reference to it must not be kept across the call.
void CVornControllerCtrl::SetSequencer(std::unique_ptr<CServerICM> sequencer) { m_pSequencer = std::move(sequencer); }

// Delegates to GetAPIValue with an empty VARIANT for the arguments, so the result's type and the
// errors raised are the ones that member produces.
VARIANT CVornControllerCtrl::GetDriveParameter(SHORT nTable, SHORT nParameter) {
    VARIANT noArguments;
    VariantInit(&noArguments);
    return GetAPIValue(nTable, -1, nParameter, noArguments);
}

void CVornControllerCtrl::SetDriveParameter(SHORT nTable, SHORT nParameter, const VARIANT& value) {
    uint32_t word = 0;
    // The value is converted before the sequencer is asked for, so an unsupported type or an
    // unpackable date is reported first and nothing is sent.
    const int16_t type = TypedWord(value, &word);
    RaiseCode(RequireSequencer().SetDriveParameter(nTable, type, nParameter, static_cast<int32_t>(word)));
}

VARIANT CVornControllerCtrl::GetListOf(SHORT nListOf, SHORT nParameter) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int16_t, kListWords> list{};
    // The first word of the reply is the number of entries and the entries follow it; the capacity
    // passed covers both.
    RaiseCode(sequencer.GetListOf(nListOf, nParameter, kListWords, list.data()));
    const int16_t n = list[0];
    // The count comes from the reply, so it is checked against the 255 words behind it before it
    // is used as a length; a larger one would make StoreArray read past the buffer.
    if (n < 0 || n > kListWords - 1) ThrowDispatchError(host::kErrInternal);
    com::Variant result;
    // A reply of {3, 10, 20, 30} becomes a three-element VT_I2 array of 10, 20, 30; the count word
    // is left out.
    StoreArray(&result, VT_I2, list.data() + 1, n);
    return result.Detach();
}

void CVornControllerCtrl::SetListOf(SHORT nListOf, SHORT nParameter, const VARIANT& values) {
    CVariantArrayData<int16_t> list;
    list.Access(values, -1);
    CServerICM& sequencer = RequireSequencer();
    // Unlike the reply in GetListOf, the count travels as an argument and not as the first word of
    // the list. Without data the count sent is 0.
    RaiseCode(sequencer.SetListOf(nListOf, nParameter, static_cast<int16_t>(list.m_pData ? list.m_nCount : 0),
                                  list.m_pData));
}

VARIANT CVornControllerCtrl::GetNetFloatMultiple(SHORT nIndex, SHORT nElements) {
    CServerICM& sequencer = RequireSequencer();
    // Guards the conversion to ULONG in NetArray. The counted form with -1 exists only for the
    // puts; zero is accepted and asks for an empty array.
    if (nElements < 0) ThrowDispatchError(host::kErrArraySizeOrPointer);
    return NetArray<float>(VT_R4, nElements, &CServerICM::GetNetFloatMultiple, sequencer, nIndex);
}

VARIANT CVornControllerCtrl::GetNetIntegerMultiple(SHORT nIndex, SHORT nElements) {
    CServerICM& sequencer = RequireSequencer();
    if (nElements < 0) ThrowDispatchError(host::kErrArraySizeOrPointer);
    return NetArray<int32_t>(VT_I4, nElements, &CServerICM::GetNetIntegerMultiple, sequencer, nIndex);
}

void CVornControllerCtrl::SetNetFloatMultiple(SHORT nIndex, SHORT nElements, const VARIANT& values) {
    CVariantArrayData<float> array;
    TakeNetArray(array, values, nElements);
    // nElements is passed on unchanged, so in the counted form the sequencer receives -1 and an
    // array that still starts with its count.
    RaiseCode(RequireSequencer().SetNetFloatMultiple(nIndex, nElements, array.m_pData));
}

void CVornControllerCtrl::SetNetIntegerMultiple(SHORT nIndex, SHORT nElements, const VARIANT& values) {
    CVariantArrayData<int32_t> array;
    TakeNetArray(array, values, nElements);
    RaiseCode(RequireSequencer().SetNetIntegerMultiple(nIndex, nElements, array.m_pData));
}

void CVornControllerCtrl::GetListData(SHORT nListId, SHORT nIndex, BOOL* pbSupported, BOOL* pbFloat, SHORT* pnEnum,
                                      SHORT* pnChMin, SHORT* pnChMax, SHORT* pnChType, BSTR* psLabel) {
    CServerICM& sequencer = RequireSequencer();
    uint8_t supported = 0, isFloat = 0;
    int16_t enumeration = 0, channelMin = 0, channelMax = 0, channelType = 0;
    std::string label;
    // Everything is read into locals, and RaiseCode has to stay ahead of the first Store so that a
    // failed call leaves the caller's variables as they were.
    RaiseCode(sequencer.GetListData(nListId, nIndex, &supported, &isFloat, &enumeration, &channelMin, &channelMax,
                                    &channelType, label));
    Store(pbSupported, supported != 0 ? TRUE : FALSE);
    Store(pbFloat, isFloat != 0 ? TRUE : FALSE);
    Store(pnEnum, enumeration);
    Store(pnChMin, channelMin);
    Store(pnChMax, channelMax);
    Store(pnChType, channelType);
    ReplaceText(psLabel, com::AllocBstr(label));
}

void CVornControllerCtrl::GetPLCTask(SHORT nChannel, BOOL* pbEnable, SHORT* pnCondition1, SHORT* pnParameter1,
                                     SHORT* pnOperator, SHORT* pnCondition2, SHORT* pnParameter2, SHORT* pnAction,
                                     SHORT* pnActionParameter) {
    CServerICM& sequencer = RequireSequencer();
    uint8_t enable = 0;
    std::array<int16_t, 7> v{};
    RaiseCode(sequencer.GetPLCTask(nChannel, &enable, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
    Store(pbEnable, enable != 0 ? TRUE : FALSE);
    // Paired with v by position: v[4], for instance, was passed as the second parameter and goes
    // to pnParameter2. The pointers all have the same type, so the compiler would not notice a
    // changed order.
    SHORT* outputs[] = {pnCondition1, pnParameter1, pnOperator, pnCondition2, pnParameter2, pnAction,
                        pnActionParameter};
    for (std::size_t i = 0; i < v.size(); ++i) Store(outputs[i], v[i]);
}

void CVornControllerCtrl::GetOptionCardProdInfo(SHORT nCard, SHORT* pnType, SHORT* pnVersion, BSTR* pbstrVersion1,
                                                BSTR* pbstrSerialNumber1, BSTR* pbstrVersion2,
                                                BSTR* pbstrSerialNumber2, SHORT* pnAxes) {
    CServerICM& sequencer = RequireSequencer();
    // One more character than each field, always NUL.
    std::array<char, kOptionVersionChars + 1> version1{}, version2{};
    std::array<char, kOptionSerialChars + 1> serial1{}, serial2{};
    int16_t type = 0, version = 0, axes = 0;
    RaiseCode(sequencer.GetOptionCardProdInfo(nCard, &type, &version, version1.data(), serial1.data(),
                                              version2.data(), serial2.data(), &axes));
    Store(pnType, type);
    Store(pnVersion, version);
    // The limit is the field width without the spare character, so a version that uses all 32
    // characters comes through complete.
    ReplaceText(pbstrVersion1, FieldText(version1.data(), kOptionVersionChars));
    ReplaceText(pbstrSerialNumber1, FieldText(serial1.data(), kOptionSerialChars));
    ReplaceText(pbstrVersion2, FieldText(version2.data(), kOptionVersionChars));
    ReplaceText(pbstrSerialNumber2, FieldText(serial2.data(), kOptionSerialChars));
    Store(pnAxes, axes);
}

void CVornControllerCtrl::GetCompRefCalcs(SHORT* pnParamA, SHORT* pnParamB, LONG* pulARaw, FLOAT* pfA,
                                          FLOAT* pfAGain, FLOAT* pfAFunction, LONG* plBRaw, FLOAT* pfB,
                                          FLOAT* pfBGain, FLOAT* pfBFunction, FLOAT* pfCOperator,
                                          FLOAT* pfCFunction) {
    CServerICM& sequencer = RequireSequencer();
    int16_t paramA = 0, paramB = 0;
    // Only the two parameter numbers pass through locals. The LONG and FLOAT pointers go straight
    // to the sequencer, so what happens to them when null or on a failure is decided there.
    RaiseCode(sequencer.GetCompRefCalcs(&paramA, &paramB, pulARaw, pfA, pfAGain, pfAFunction, plBRaw, pfB, pfBGain,
                                        pfBFunction, pfCOperator, pfCFunction));
    Store(pnParamA, paramA);
    Store(pnParamB, paramB);
}

void CVornControllerCtrl::GetCompRefLog(SHORT* pnParamA, SHORT* pnParamB, FLOAT* pfCRMax, FLOAT* pfMaxALog,
                                        FLOAT* pfMaxBLog, FLOAT* pfCRMin, FLOAT* pfMinALog, FLOAT* pfMinBLog) {
    CServerICM& sequencer = RequireSequencer();
    int16_t paramA = 0, paramB = 0;
    // As in GetCompRefCalcs, the FLOAT pointers are handed through directly and only the SHORT
    // outputs are stored here.
    RaiseCode(
        sequencer.GetCompRefLog(&paramA, &paramB, pfCRMax, pfMaxALog, pfMaxBLog, pfCRMin, pfMinALog, pfMinBLog));
    Store(pnParamA, paramA);
    Store(pnParamB, paramB);
}

void CVornControllerCtrl::GetCaptureModeParameterObject(SHORT nChannel, SHORT* pnBus, SHORT* pnNode, SHORT* pnIndex,
                                                        SHORT* pnSubIndex, SHORT* pnType) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int16_t, 5> v{};
    RaiseCode(sequencer.GetCaptureModeParameterObject(nChannel, &v[0], &v[1], &v[2], &v[3], &v[4]));
    SHORT* outputs[] = {pnBus, pnNode, pnIndex, pnSubIndex, pnType};
    for (std::size_t i = 0; i < v.size(); ++i) Store(outputs[i], v[i]);
}

// The selector is a template argument, so each source gets a member with the plain channel
// signature while one body serves them all.
template <SHORT Selector>
SHORT CVornControllerCtrl::GetSentinelSourceOf(SHORT nSentinelChannel) {
    int16_t value = 0;
    RaiseCode(RequireSequencer().GetSentinelSource(nSentinelChannel, Selector, &value));
    return value;
}

template <SHORT Selector>
void CVornControllerCtrl::SetSentinelSourceOf(SHORT nSentinelChannel, SHORT value) {
    RaiseCode(RequireSequencer().SetSentinelSource(nSentinelChannel, Selector, value));
}

template <SHORT Selector>
SHORT CVornControllerCtrl::GetSentinelSourceParameterOf(SHORT nSentinelChannel) {
    int16_t value = 0;
    RaiseCode(RequireSequencer().GetSentinelSourceParameter(nSentinelChannel, Selector, &value));
    return value;
}

template <SHORT Selector>
void CVornControllerCtrl::SetSentinelSourceParameterOf(SHORT nSentinelChannel, SHORT value) {
    RaiseCode(RequireSequencer().SetSentinelSourceParameter(nSentinelChannel, Selector, value));
}

// The template bodies stand in this source file, so other files can link only to the selectors
// instantiated here. A further selector needs its own line for each of the four members, placed
// after their definitions.
template SHORT CVornControllerCtrl::GetSentinelSourceOf<1>(SHORT);
template SHORT CVornControllerCtrl::GetSentinelSourceOf<2>(SHORT);
template void CVornControllerCtrl::SetSentinelSourceOf<1>(SHORT, SHORT);
template void CVornControllerCtrl::SetSentinelSourceOf<2>(SHORT, SHORT);
template SHORT CVornControllerCtrl::GetSentinelSourceParameterOf<1>(SHORT);
template SHORT CVornControllerCtrl::GetSentinelSourceParameterOf<2>(SHORT);
template void CVornControllerCtrl::SetSentinelSourceParameterOf<1>(SHORT, SHORT);
template void CVornControllerCtrl::SetSentinelSourceParameterOf<2>(SHORT, SHORT);

VARIANT CVornControllerCtrl::GetExtendedEventData() {
    // Asked before the call, so a server without this method yields the not-available error and
    // not whatever HRESULT the call would return.
    if (!ServerSupportsMethod("getExtendedEventData")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    Iv5VornServer2& server = RequireServer();
    com::Variant data;
    CheckServerHResult(server.getExtendedEventData(&data));
    return data.Detach();
}

}  // namespace vm::vorn
