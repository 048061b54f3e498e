// Members that turn the sequencer's counted buffers into SAFEARRAYs and back, pass file names to
// the drive's file operations, hand a file to the server, and test the path to the controller.
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "MemberResults.h"
#include "VornControls/control/VariantArrayData.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace array_valued_detail {

constexpr int32_t kErrorListWords = 255;
// This and the other capacities size a local buffer and are also passed to the sequencer, so both
// stay in step when one is changed.
constexpr int16_t kLatchCapacity = 16;
constexpr int32_t kNodeTypeWords = 16;
constexpr int16_t kBufferCharCapacity = 256;
constexpr int16_t kBusMessageCapacity = 8;
constexpr int16_t kSyncGroup = 26;
constexpr int16_t kSyncParameter = 0;
constexpr int kFirstSyncValue = 3000;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDateOfUnixEpoch = 25569.0;  // 1 January 1970 as an automation date

// One counter for every control of the process: each test of the path writes a new number.
std::atomic<int> g_syncCounter{kFirstSyncValue};

// The array held in the VARIANT (directly, or by reference when allowed); null when it holds none.
SAFEARRAY* HeldArray(const VARIANT& v, bool byReference) {
    // A null result covers both a VARIANT without an array and a reference that is not allowed or
    // is null; LockedArray tells these apart with its own checks first.
    if (!(v.vt & VT_ARRAY)) return nullptr;
    if (v.vt & VT_BYREF) return byReference && v.pparray ? *v.pparray : nullptr;
    return v.parray;
}

// The data of a one-dimensional array of the element type, locked while the object lives.
class LockedArray {
public:
    // Leaves the object empty when there is no array, and raises when there is one of the wrong
    // kind. Callers decide what empty means: SetLatchSetupMultiple sends zero values,
    // SetBufferChars refuses it.
    LockedArray(const VARIANT& v, VARTYPE element, bool byReference) {
        if (!(v.vt & VT_ARRAY)) return;
        // The element type must match exactly: a VT_UI2 array is refused where VT_I2 is expected,
        // although the elements have the same size.
        if ((v.vt & ~(VT_ARRAY | VT_BYREF)) != element) throw com::COleException(E_INVALIDARG);
        if ((v.vt & VT_BYREF) && !byReference) throw com::COleException(E_INVALIDARG);
        SAFEARRAY* psa = HeldArray(v, byReference);
        if (!psa) return;
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper)))
            throw com::COleException(E_INVALIDARG);
        void* data = nullptr;
        const HRESULT hr = SafeArrayAccessData(psa, &data);
        if (FAILED(hr)) throw com::COleException(hr);
        // The members are set only after the lock has succeeded, so the destructor unlocks only
        // what was locked here.
        m_psa = psa;
        m_data = data;
        // Both bounds are inclusive and the lower one need not be 0: an array from 1 to 4 has 4
        // elements, and one with upper bound lower - 1 has none.
        m_count = upper - lower + 1;
    }
    ~LockedArray() {
        if (m_psa) SafeArrayUnaccessData(m_psa);
    }
    // A copy would unlock the same array a second time, so copying is ruled out.
    LockedArray(const LockedArray&) = delete;
    LockedArray& operator=(const LockedArray&) = delete;

    template <class T>
    const T* Data() const {
        return static_cast<const T*>(m_data);
    }
    // The element count as the operations take it; 1066 for more than they can carry.
    int16_t Count() const {
        // The operations take a 16-bit count. Without this check 40000 elements would turn into a
        // negative count in the cast.
        if (m_count > INT16_MAX) ThrowDispatchError(host::kErrArraySizeOrPointer);
        return static_cast<int16_t>(m_count);
    }
    bool Empty() const { return m_data == nullptr; }

private:
    SAFEARRAY* m_psa = nullptr;
    void* m_data = nullptr;
    long m_count = 0;
};

template <class T>
VARIANT ArrayOf(VARTYPE vt, const T* values, int count) {
    com::Variant result;
    StoreArray(&result, vt, values, count);
    return result.Detach();
}

// The drive's clock gives seconds of local time; they become the automation date of that time.
DATE DateOfSeconds(int32_t seconds) { return kDateOfUnixEpoch + static_cast<double>(seconds) / kSecondsPerDay; }

}  // namespace array_valued_detail

using namespace array_valued_detail;

// The reply starts with the number of entries and a words-per-entry word, then the entries. The
// caller gets the words-per-entry word and the entries; the number of entries is left out.
VARIANT CVornControllerCtrl::GetErrorList(SHORT nGroup, LONG nData) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int32_t, kErrorListWords> words{};
    RaiseCode(sequencer.GetErrorList(nGroup, nData, kErrorListWords, words.data()));
    // Both words come from the controller, so the arithmetic is done in 64 bits, where the product
    // of two 32-bit values cannot overflow before it is checked.
    const int64_t entries = words[0];
    // An entry takes one word more than words[1] says. With words[0] = 3 and words[1] = 4 the
    // result has 3 * 5 + 1 = 16 words, from words[1] to words[16].
    const int64_t perEntry = static_cast<int64_t>(words[1]) + 1;
    if (entries <= 0) return ArrayOf<int32_t>(VT_I4, nullptr, 0);
    // The entries and the words-per-entry word must lie within the reply.
    const int64_t count = entries * perEntry + 1;
    // The copy starts at words[1], which leaves 254 of the 255 words; a larger count would read
    // past the buffer.
    if (perEntry < 1 || count > kErrorListWords - 1) ThrowDispatchError(host::kErrArraySizeOrPointer);
    return ArrayOf(VT_I4, words.data() + 1, static_cast<int>(count));
}

VARIANT CVornControllerCtrl::GetActiveEventCodes(SHORT nEvent) {
    CServerICM& sequencer = RequireSequencer();
    std::vector<int16_t> codes;
    RaiseCode(sequencer.GetActiveEventCodes(nEvent, codes));
    return ArrayOf(VT_I2, codes.data(), static_cast<int>(codes.size()));
}

VARIANT CVornControllerCtrl::GetParameterValuesSubset(SHORT nSubset, SHORT nParameter) {
    CServerICM& sequencer = RequireSequencer();
    std::vector<int32_t> values;
    RaiseCode(sequencer.GetParameterValuesSubset(nSubset, nParameter, values));
    return ArrayOf(VT_I4, values.data(), static_cast<int>(values.size()));
}

VARIANT CVornControllerCtrl::GetLatchSetupMultiple(SHORT nDeviceType, SHORT nChannel) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int16_t, kLatchCapacity> values{};
    int16_t count = 0;
    RaiseCode(sequencer.GetLatchSetupMultiple(nDeviceType, nChannel, &count, kLatchCapacity, values.data()));
    // Checked before the copy, since a larger count would read past the 16 values.
    if (count > kLatchCapacity) ThrowDispatchError(host::kErrArraySizeOrPointer);
    return ArrayOf(VT_I2, values.data(), count);
}

void CVornControllerCtrl::SetLatchSetupMultiple(SHORT nDeviceType, SHORT nChannel, const VARIANT& value) {
    LockedArray array(value, VT_I2, true);
    CServerICM& sequencer = RequireSequencer();
    // A value that is not an array is sent as zero elements with a null pointer instead of being
    // refused.
    RaiseCode(sequencer.SetLatchSetupMultiple(nDeviceType, nChannel, array.Empty() ? int16_t{0} : array.Count(),
                                              array.Data<int16_t>()));
}

VARIANT CVornControllerCtrl::GetNodeTypeExtended(SHORT nBus, SHORT nNode) {
    CServerICM& sequencer = RequireSequencer();
    std::array<int32_t, kNodeTypeWords> types{};
    RaiseCode(sequencer.GetNodeTypeExtended(nBus, nNode, kNodeTypeWords, types.data()));
    return ArrayOf(VT_I4, types.data(), kNodeTypeWords);
}

void CVornControllerCtrl::SetNodeTypeExtended(SHORT nBus, SHORT nNode, const VARIANT& value) {
    // Only an array of 32-bit values held directly.
    if (value.vt != (VT_ARRAY | VT_I4)) throw com::COleException(E_INVALIDARG);
    // An array VARIANT with a null SAFEARRAY passes the type check and is sent as count 0 with a
    // null pointer.
    LockedArray array(value, VT_I4, false);
    CServerICM& sequencer = RequireSequencer();
    RaiseCode(sequencer.SetNodeTypeExtended(nBus, nNode, array.Count(), array.Data<int32_t>()));
}

VARIANT CVornControllerCtrl::GetBufferChars() {
    CServerICM& sequencer = RequireSequencer();
    std::array<uint8_t, kBufferCharCapacity> bytes{};
    int16_t count = 0;
    RaiseCode(sequencer.GetBufferChars(kBufferCharCapacity, &count, bytes.data()));
    if (count > kBufferCharCapacity) ThrowDispatchError(host::kErrArraySizeOrPointer);
    return ArrayOf(VT_UI1, bytes.data(), count);
}

void CVornControllerCtrl::SetBufferChars(const VARIANT& value) {
    if (!(value.vt & VT_ARRAY)) throw com::COleException(E_INVALIDARG);
    LockedArray array(value, VT_UI1, true);
    // The check above covers only the type; this one refuses a VARIANT marked as an array whose
    // pointer is null.
    if (array.Empty()) throw com::COleException(E_INVALIDARG);
    CServerICM& sequencer = RequireSequencer();
    RaiseCode(sequencer.SetBufferChars(array.Count(), array.Data<uint8_t>()));
}

void CVornControllerCtrl::GetBusMessageInfo(SHORT nBus, LONG* pnTime, SHORT* pnIdentifier, VARIANT* pvData) {
    CServerICM& sequencer = RequireSequencer();
    int32_t time = 0;
    int16_t identifier = 0, count = 0;
    std::array<uint8_t, kBusMessageCapacity> data{};
    // The values are read into locals, and the outputs are set only after the code and the count
    // have been checked, so an error leaves the caller's variables unchanged.
    RaiseCode(sequencer.GetBusMessageInfo(nBus, &time, &identifier, &count, kBusMessageCapacity, data.data()));
    if (count > kBusMessageCapacity) ThrowDispatchError(host::kErrArraySizeOrPointer);
    if (pnTime) *pnTime = time;
    if (pnIdentifier) *pnIdentifier = identifier;
    // The caller's old value is released rather than leaked.
    StoreArray(pvData, VT_I1, data.data(), count);
}

void CVornControllerCtrl::GetErrorLogEntryRTC(SHORT nIndex, SHORT* pnAxis, SHORT* pnType, LONG* plCode, DATE* pDate) {
    CServerICM& sequencer = RequireSequencer();
    int16_t axis = 0, type = 0;
    int32_t code = 0, seconds = 0;
    RaiseCode(sequencer.GetErrorLogEntryRTC(nIndex, &axis, &type, &code, &seconds));
    // Each output is optional: a null pointer is skipped.
    if (pnAxis) *pnAxis = axis;
    if (pnType) *pnType = type;
    if (plCode) *plCode = code;
    if (pDate) *pDate = DateOfSeconds(seconds);
}

void CVornControllerCtrl::DoK7ParameterTableCloneSave(const char* sFilename) {
    // The name is copied before the link is looked at, and the copy lives until the call has
    // returned.
    const std::string file(sFilename);
    RaiseCode(RequireSequencer().DoK7ParameterTableCloneSave(file.c_str()));
}

void CVornControllerCtrl::DoK7ParameterTableCloneRestore(const char* sFilename) {
    const std::string file(sFilename);
    RaiseCode(RequireSequencer().DoK7ParameterTableCloneRestore(file.c_str()));
}

void CVornControllerCtrl::DoEEPROMUpload(SHORT nDeviceID, const char* sFilename) {
    const std::string file(sFilename);
    RaiseCode(RequireSequencer().DoEEPROMUpload(nDeviceID, file));
}

void CVornControllerCtrl::DoUpdatePLXEEPROM(const char* lpszFile) {
    com::Variant image;
    // Assigning through the VARIANT base takes over the returned structure as it is, without a
    // second copy of the file's bytes. The file is read before the server is asked for.
    static_cast<VARIANT&>(image) = ReadFileAsByteArray(lpszFile);
    CheckServerHResult(RequireServer().updatePLXEEPROM(image));
}

// Writes a fresh number to a diagnostic parameter and reads it back. TRUE means that the same
// number returned; FALSE means that both transfers worked but gave another value. A failed
// transfer raises instead.
BOOL CVornControllerCtrl::GetCommsSync() {
    // The increment comes first, so the first test writes 3001. A new number for each test keeps a
    // value left by an earlier one from passing as the echo.
    const int value = ++g_syncCounter;
    CServerICM& sequencer = RequireSequencer();
    RaiseCode(sequencer.SetDiagnosticParameter(kSyncGroup, kSyncParameter, static_cast<float>(value)));
    float echoed = 0;
    RaiseCode(RequireSequencer().GetDiagnosticParameter(kSyncGroup, kSyncParameter, &echoed));
    // The parameter is a float, which holds whole numbers exactly up to 16777216, so an
    // undisturbed echo compares equal after truncation.
    return static_cast<int>(std::trunc(echoed)) == value ? TRUE : FALSE;
}

}  // namespace vm::vorn
