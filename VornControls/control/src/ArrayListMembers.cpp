// Members that take arrays of values in a VARIANT or return lists as VARIANT arrays. An array
// argument holds one dimension of the member's element type; with the count -1 its first element
// holds the number of the elements after it. A list comes back as a one-dimensional array of the
// elements the controller reported, a buffer of TAB-ended texts as an array of BSTRs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "MemberResults.h"
#include "VornControls/control/VariantArrayData.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/ServerICM.h"
#include "platform/com/Bstr.h"

namespace vm::vorn {

namespace array_list_detail {

// Asked for first; GetBusBaudsSupported falls back to kOlderBaudCapacity when the controller
// refuses this size.
constexpr int16_t kBaudCapacity = 9;
constexpr int16_t kOlderBaudCapacity = 8;
constexpr int16_t kListCapacity = 32;
constexpr int16_t kTabListBytes = 1000;
constexpr int kConnectInfoWords = 4;
constexpr int16_t kTelegramCapacity = 32;

// The array argument of a member: its element type, then (count not -1) the element count
// equal to the count, else the count-first form. Raised before the link is looked at.
template <class T>
void TakeArray(CVariantArrayData<T>& array, const VARIANT& v, long count) {
    // Only int32_t, float and int16_t are told apart here: any other T would be checked as VT_I2,
    // so a new element type needs its own case.
    constexpr VARTYPE element = std::is_same_v<T, int32_t> ? VT_I4 : std::is_same_v<T, float> ? VT_R4 : VT_I2;
    // Dropping VT_BYREF lets an array held by reference through. A VARIANT that refers to another
    // VARIANT still fails, since VT_VARIANT is left.
    const VARTYPE held = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    if (held != (VT_ARRAY | element)) throw com::COleException(E_INVALIDARG);
    // In the count-first form the caller passes, for example, {3, a, b, c} for three elements. Any
    // other count must match the array.
    if (count == -1)
        array.AccessCounted(v);
    else
        array.Access(v, count);
    // An array argument without data is refused here, so callers can use m_pData without testing
    // it.
    if (!array.m_pData) throw com::COleException(E_INVALIDARG);
}

// A list read into a buffer of the capacity; the count the controller reported is bounded by it.
template <class Read>
VARIANT ListResult(int16_t capacity, Read read) {
    // The buffer is allocated at full capacity before the read, because the controller tells its
    // count only together with the values.
    std::vector<int32_t> values(static_cast<std::size_t>(capacity));
    int16_t count = 0;
    RaiseCode(read(capacity, &count, values.data()));
    // The count comes from the controller. With a capacity of 9 a count of 10 would make
    // StoreArray read past the vector, so it raises instead.
    if (count > capacity) ThrowDispatchError(host::kErrArraySizeOrPointer);
    com::Variant result;
    StoreArray(&result, VT_I4, values.data(), count);
    return result.Detach();
}

// A buffer of TAB-ended texts: an array of the texts before each TAB; empty without a NUL in the
// buffer or without any TAB.
VARIANT TabListToVariant(const char* buffer, std::size_t size) {
    com::Variant result;
    const std::size_t length = strnlen(buffer, size);
    // strnlen gives the full size only when no NUL was found; such a buffer is not split and an
    // empty VARIANT goes back.
    if (length == size) return result.Detach();
    std::vector<std::string> texts;
    std::string current;
    for (std::size_t i = 0; i < length; ++i) {
        // A text is stored only when its TAB arrives: "a\tb\tc" gives "a" and "b" and drops "c",
        // while "a\t\t" gives "a" and an empty text.
        if (buffer[i] == '\t') {
            texts.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before it collects
            // the next text.
            current.clear();
        } else {
            current.push_back(buffer[i]);
        }
    }
    if (texts.empty()) return result.Detach();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (!psa) throw com::COleException(E_OUTOFMEMORY);
    // From here result holds the array, and Detach hands it on to the caller.
    result.vt = VT_ARRAY | VT_BSTR;
    result.parray = psa;
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    // The BSTRs are written straight into the array's storage. The array owns them from then on
    // and frees them when it is destroyed, so they must not be freed here.
    for (std::size_t i = 0; i < texts.size(); ++i) static_cast<BSTR*>(data)[i] = com::AllocBstr(texts[i]);
    SafeArrayUnaccessData(psa);
    return result.Detach();
}

// Views the elements as 32-bit words without converting them: 1.0f becomes the word 0x3F800000,
// not 1. The span points into the array object's data and must not outlive it.
template <class T>
std::span<const int32_t> AsWords(const CVariantArrayData<T>& array) {
    static_assert(sizeof(T) == 4);
    return {reinterpret_cast<const int32_t*>(array.m_pData), static_cast<std::size_t>(array.m_nCount)};
}

}  // namespace array_list_detail

using namespace array_list_detail;

// Answers TRUE or raises: a refusal by the sequencer comes to the caller as an error code through
// RaiseCode, never as FALSE.
BOOL CVornControllerCtrl::GetOkToLoadMove(SHORT nNumberOfAxes, const VARIANT& nAxisArray) {
    CVariantArrayData<int16_t> axes;
    TakeArray(axes, nAxisArray, nNumberOfAxes);
    CServerICM& sequencer = RequireSequencer();
    RaiseCode(sequencer.GetOkToLoadMove(std::span<const int16_t>(axes.m_pData, static_cast<std::size_t>(axes.m_nCount))));
    return TRUE;
}

VARIANT CVornControllerCtrl::GetCommsMultiple(SHORT nIndex, SHORT nCount) {
    CServerICM& sequencer = RequireSequencer();
    // A negative count would turn into a huge size_t, so the buffer size is held at 0 or above.
    // The sequencer still gets the count as the caller gave it.
    std::vector<int32_t> values(static_cast<std::size_t>(std::max<SHORT>(nCount, 0)));
    RaiseCode(sequencer.GetCommsMultiple(nIndex, values.data(), nCount));
    com::Variant result;
    // The words were read as int32_t but go out as VT_R4, the reverse of what AsWords does for
    // SetCommsMultiple.
    StoreArray(&result, VT_R4, values.data(), nCount, true);
    return result.Detach();
}

void CVornControllerCtrl::SetCommsMultiple(SHORT nIndex, SHORT nCount, const VARIANT& newValue) {
    CVariantArrayData<float> values;
    // The array is checked before RequireSequencer, so a bad argument raises its own error
    // whatever the state of the link.
    TakeArray(values, newValue, nCount);
    CServerICM& sequencer = RequireSequencer();
    // The floats travel as their bit patterns; converting them to integers would lose the
    // fractions.
    RaiseCode(sequencer.SetCommsMultiple(nIndex, AsWords(values).data(), nCount));
}

// Same steps as GetCommsMultiple, with the node passed along to the sequencer.
VARIANT CVornControllerCtrl::GetCommsMultipleRemote(SHORT nNode, SHORT nIndex, SHORT nCount) {
    CServerICM& sequencer = RequireSequencer();
    std::vector<int32_t> values(static_cast<std::size_t>(std::max<SHORT>(nCount, 0)));
    RaiseCode(sequencer.GetCommsMultipleRemote(nNode, nIndex, values.data(), nCount));
    com::Variant result;
    StoreArray(&result, VT_R4, values.data(), nCount, true);
    return result.Detach();
}

void CVornControllerCtrl::SetCommsMultipleRemote(SHORT nNode, SHORT nIndex, SHORT nCount, const VARIANT& newValue) {
    CVariantArrayData<float> values;
    TakeArray(values, newValue, nCount);
    CServerICM& sequencer = RequireSequencer();
    // The words point into values, which stays in scope until the sequencer call has returned.
    RaiseCode(sequencer.SetCommsMultipleRemote(nNode, nIndex, AsWords(values).data(), nCount));
}

void CVornControllerCtrl::SetBusReceiveTelegram(SHORT nBus, SHORT nCountWords, const VARIANT& vData) {
    CVariantArrayData<int32_t> data;
    TakeArray(data, vData, nCountWords);
    CServerICM& sequencer = RequireSequencer();
    RaiseCode(sequencer.SetBusReceiveTelegram(nBus, nCountWords, data.m_pData));
}

void CVornControllerCtrl::SetMultipleInterpolatedMoves(const VARIANT& pfData) {
    CVariantArrayData<float> data;
    // There is no count parameter, so the array must be in the count-first form: its first element
    // gives the number of floats after it, and only those are sent.
    TakeArray(data, pfData, -1);
    CServerICM& sequencer = RequireSequencer();
    RaiseCode(sequencer.SetMultipleInterpolatedMoves(std::span<const float>(data.m_pData, static_cast<std::size_t>(data.m_nCount))));
}

VARIANT CVornControllerCtrl::GetBusBaudsSupported(SHORT nBus) {
    CServerICM& sequencer = RequireSequencer();
    // ListResult supplies the buffer and checks the count; the lambda only makes the request, so
    // it can ask twice with the same buffer.
    return ListResult(kBaudCapacity, [&](int16_t capacity, int16_t* count, int32_t* values) {
        // Only the receive-size error leads to a second request. Success or any other code is
        // returned at once, so real failures are not hidden by the retry.
        const int16_t code = sequencer.GetBusBaudsSupported(nBus, capacity, count, values);
        // An older controller answers only the capacity it knows.
        if (code != host::kErrICMRxSize) return code;
        // The smaller capacity still fits the buffer of 9, and ListResult's bound on the count
        // holds for this answer too.
        return sequencer.GetBusBaudsSupported(nBus, kOlderBaudCapacity, count, values);
    });
}

VARIANT CVornControllerCtrl::GetSerialBaudsSupported(SHORT nChannel) {
    CServerICM& sequencer = RequireSequencer();
    return ListResult(kListCapacity, [&](int16_t capacity, int16_t* count, int32_t* values) {
        return sequencer.GetSerialBaudsSupported(nChannel, capacity, count, values);
    });
}

VARIANT CVornControllerCtrl::GetBootloaderBaudsSupported() {
    CServerICM& sequencer = RequireSequencer();
    return ListResult(kListCapacity, [&](int16_t capacity, int16_t* count, int32_t* values) {
        return sequencer.GetBootloaderBaudsSupported(capacity, count, values);
    });
}

VARIANT CVornControllerCtrl::GetBusTelegramDiagnostics(SHORT nBusID) {
    CServerICM& sequencer = RequireSequencer();
    return ListResult(kListCapacity, [&](int16_t capacity, int16_t* count, int32_t* values) {
        return sequencer.GetBusTelegramDiagnostics(nBusID, capacity, count, values);
    });
}

VARIANT CVornControllerCtrl::GetBusTelegramDiagnosticStrings(SHORT nBusID) {
    CServerICM& sequencer = RequireSequencer();
    // The zeroed buffer has the same size as the capacity passed on, and TabListToVariant depends
    // on finding a NUL within it.
    std::array<char, kTabListBytes> buffer{};
    RaiseCode(sequencer.GetBusTelegramDiagnosticStrings(nBusID, buffer.data(), kTabListBytes));
    return TabListToVariant(buffer.data(), buffer.size());
}

VARIANT CVornControllerCtrl::GetErrorBitmapStrings(SHORT nType) {
    CServerICM& sequencer = RequireSequencer();
    std::array<char, kTabListBytes> buffer{};
    RaiseCode(sequencer.GetErrorBitmapStrings(nType, buffer.data(), kTabListBytes));
    return TabListToVariant(buffer.data(), buffer.size());
}

VARIANT CVornControllerCtrl::GetConnectInfo(SHORT nBus, SHORT nFromNode) {
    CServerICM& sequencer = RequireSequencer();
    // This call reports no count, so the result has all four words, with zero in those the
    // sequencer does not fill.
    std::array<int32_t, kConnectInfoWords> values{};
    RaiseCode(sequencer.GetConnectInfo(nBus, nFromNode, values.data()));
    com::Variant result;
    StoreArray(&result, VT_I4, values.data(), kConnectInfoWords);
    return result.Detach();
}

VARIANT CVornControllerCtrl::GetParameterNumberSubset(SHORT nSubset) {
    CServerICM& sequencer = RequireSequencer();
    // The vector is passed by reference and its size after the call gives the length of the
    // result, so no capacity check is needed.
    std::vector<int16_t> numbers;
    RaiseCode(sequencer.GetParameterNumberSubset(nSubset, numbers));
    com::Variant result;
    StoreArray(&result, VT_I2, numbers.data(), static_cast<int>(numbers.size()));
    return result.Detach();
}

void CVornControllerCtrl::GetBusProcessDataTelegram(SHORT nBus, BOOL bIn, LONG* pnControlWord, VARIANT* pvRawData,
                                                    VARIANT* pvFloatData) {
    CServerICM& sequencer = RequireSequencer();
    int32_t control = 0;
    int16_t count = 0;
    std::array<int32_t, kTelegramCapacity> raw{};
    std::array<float, kTelegramCapacity> values{};
    // Everything is read into locals first, so a failed call or a bad count leaves the caller's
    // three outputs as they were.
    RaiseCode(sequencer.GetBusProcessDataTelegram(nBus, bIn, &control, kTelegramCapacity, &count, raw.data(), values.data()));
    // One count covers both arrays, so a single check guards both reads below.
    if (count < 0 || count > kTelegramCapacity) ThrowDispatchError(host::kErrArraySizeOrPointer);
    if (pnControlWord) *pnControlWord = control;
    StoreArray(pvRawData, VT_I4, raw.data(), count);
    StoreArray(pvFloatData, VT_R4, values.data(), count, true);
}

void CVornControllerCtrl::DoVornCommand(SHORT nCommand) {
    // A command without parameters goes out as zero words and a null pointer.
    RaiseCode(RequireSequencer().DoVornCommand(nCommand, 0, nullptr));
}

// The type of the parameter picks the form of the command: an array of 32-bit values is sent as
// words, a BSTR as text, and anything else is converted to a single word.
void CVornControllerCtrl::DoVornCommandEx(SHORT nCommand, const VARIANT& vParam) {
    const VARIANT* value = &vParam;
    // Script callers often pass a variable as a reference to a VARIANT. One level is followed, so
    // the tests below see the value itself.
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
    if (value->vt & VT_ARRAY) {
        if ((value->vt & VT_TYPEMASK) != VT_I4) throw com::COleException(E_INVALIDARG);
        CVariantArrayData<int32_t> data;
        // Uses Access rather than the AccessCounted of TakeArray, so the first element is data and
        // not a count.
        data.Access(*value, -1);
        CServerICM& sequencer = RequireSequencer();
        RaiseCode(sequencer.DoVornCommand(nCommand, static_cast<int16_t>(data.m_nCount), data.m_pData));
        return;
    }
    if ((value->vt & VT_TYPEMASK) == VT_BSTR) {
        // A null BSTR is a valid empty string in COM, so it is sent as "" instead of a null
        // pointer.
        const BSTR text = (value->vt & VT_BYREF) ? (value->pbstrVal ? *value->pbstrVal : nullptr) : value->bstrVal;
        CServerICM& sequencer = RequireSequencer();
        RaiseCode(sequencer.DoVornCommandEx(nCommand, text ? text : ""));
        return;
    }
    com::Variant number;
    // Lets numbers of other types through, rounded to a whole number: a double of 3.7 is sent as
    // 4. What cannot be converted, such as an object without a numeric value, raises the
    // conversion's own HRESULT.
    const HRESULT hr = VariantChangeType(&number, value, 0, VT_I4);
    if (FAILED(hr)) throw com::COleException(hr);
    CServerICM& sequencer = RequireSequencer();
    const int32_t word = number.lVal;
    RaiseCode(sequencer.DoVornCommand(nCommand, 1, &word));
}

// Stricter than DoVornCommandEx: only 32-bit integers or an array of them are taken, directly or
// by reference. Texts and doubles raise E_INVALIDARG, with no conversion tried.
LONG CVornControllerCtrl::GetVornExtendedStatus(SHORT nCommand, const VARIANT& vData) {
    const VARIANT* value = &vData;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
    std::vector<int32_t> words;
    if (value->vt & VT_ARRAY) {
        if ((value->vt & VT_TYPEMASK) != VT_I4) throw com::COleException(E_INVALIDARG);
        CVariantArrayData<int32_t> data;
        data.Access(*value, -1);
        // The words are copied, so they stay valid after data goes out of scope at the end of this
        // block. An array without data leaves zero words to send.
        if (data.m_pData) words.assign(data.m_pData, data.m_pData + data.m_nCount);
    } else if (value->vt == VT_I4) {
        words.push_back(value->lVal);
    } else if (value->vt == (VT_BYREF | VT_I4) && value->plVal) {
        words.push_back(*value->plVal);
    } else {
        throw com::COleException(E_INVALIDARG);
    }
    CServerICM& sequencer = RequireSequencer();
    int32_t result = 0;
    RaiseCode(sequencer.GetVornExtendedStatus(nCommand, static_cast<int16_t>(words.size()), words.data(), &result));
    return result;
}

void CVornControllerCtrl::GetTriggerPoints(VARIANT* pvTriggered, VARIANT* pvXPos, VARIANT* pvYPos) {
    RaiseCode(RequireSequencer().GetTriggerPoints(pvTriggered, pvXPos, pvYPos));
}

void CVornControllerCtrl::DoMoveFiducial(SHORT nXAxis, SHORT nYAxis, SHORT nCountMoves, const VARIANT& vPosData,
                                         const VARIANT& vWindowData, SHORT nOutputChannel, SHORT nOutputBit0,
                                         SHORT nOutputBit1, SHORT nMinTime, FLOAT fFiducialSpeed, SHORT nMode,
                                         SHORT nPulseTime, SHORT nDwellTime) {
    // Both data arrays exactly: an array held by reference is refused too.
    if (vPosData.vt != (VT_ARRAY | VT_R4) || vWindowData.vt != (VT_ARRAY | VT_R4)) throw com::COleException(E_INVALIDARG);
    CServerICM& sequencer = RequireSequencer();
    // The sequencer takes non-const pointers, so it gets copies of the VARIANT structures. They
    // share the caller's arrays and do not own them; clearing them would free the caller's data.
    VARIANT positions = vPosData;
    VARIANT windows = vWindowData;
    RaiseCode(sequencer.DoMoveFiducial(nXAxis, nYAxis, nCountMoves, &positions, &windows, nOutputChannel, nOutputBit0,
                                       nOutputBit1, nMinTime, fFiducialSpeed, nMode, nPulseTime, nDwellTime));
}

}  // namespace vm::vorn
