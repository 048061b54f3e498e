// Motion members that take arrays or single axes from the container, check them and hand plain
// arrays to one sequencer operation.
#include <cmath>
#include <span>

#include "VornControls/control/VariantArrayData.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {

namespace motion_detail {

// The axis errors and warnings of the asynchronous error record.
constexpr int kAsyncAxes = 12;
// 2 + 2 * 12 = 26 words: word 0 is the present mask, word 1 the misc value, words 2 to 13 the axis
// errors and words 14 to 25 the axis warnings. GetAsyncError and SetAsyncError both rely on this
// layout.
constexpr int kAsyncRecordWords = 2 + 2 * kAsyncAxes;

void Raise(int16_t code) {
    if (code != host::kErrSuccess) ThrowDispatchError(code);
}

// Views the complete array, including the leading count element of a count-first one. An array
// that was not given becomes an empty span. The span does not own the data, so the array object
// must outlive it.
template <class T>
std::span<const T> Whole(const CVariantArrayData<T>& a) {
    if (!a.m_pData) return {};
    return std::span<const T>(a.m_pData, static_cast<std::size_t>(a.m_nCount));
}

// A required array in the count-first form: E_INVALIDARG without one.
template <class T>
void AccessRequiredCounted(CVariantArrayData<T>& a, const VARIANT& v) {
    a.AccessCounted(v);
    if (!a.m_pData) throw com::COleException(E_INVALIDARG);
}

// A further table array: when given, exactly as many elements as the counted array says.
void AccessMatching(CVariantArrayData<float>& a, const VARIANT& v, long count) { a.Access(v, count); }

// Axis and value arrays of a move: with an explicit count every array holds that many; with -1
// both are in the count-first form. Calls op(count, axes, values).
template <class Values, class Op>
int16_t AxisArrays(SHORT nNumberOfAxes, const VARIANT& vAxes, const VARIANT* vValues, Op op) {
    // With -1, axes {2, 0, 1} and values {2, 10, 20} reach op as count 2, axes {0, 1} and values
    // {10, 20}. With an explicit 2 the caller passes {0, 1} and {10, 20} directly. These two
    // objects own the access to the data, so op must run inside this function and must not keep
    // the pointers.
    CVariantArrayData<int16_t> axes;
    CVariantArrayData<Values> values;
    if (nNumberOfAxes == -1) {
        AccessRequiredCounted(axes, vAxes);
        if (vValues) AccessRequiredCounted(values, *vValues);
        const long count = axes.CountFirst();
        // Both arrays count their elements; they must count the same.
        if (vValues && values.CountFirst() != count) ThrowDispatchError(CVariantArrayData<int16_t>::kErrWrongArraySize);
        // The + 1 steps over the count element, so op sees the same plain arrays in both forms.
        return op(static_cast<int16_t>(count), axes.m_pData + 1, vValues ? values.m_pData + 1 : nullptr);
    }
    axes.Access(vAxes, nNumberOfAxes);
    if (!axes.m_pData) throw com::COleException(E_INVALIDARG);
    if (vValues) {
        values.Access(*vValues, nNumberOfAxes);
        if (!values.m_pData) throw com::COleException(E_INVALIDARG);
    }
    return op(nNumberOfAxes, axes.m_pData, vValues ? values.m_pData : nullptr);
}

// The segments of a segment table: required, count-first, and at least one.
void AccessSegments(CVariantArrayData<float>& a, const VARIANT& v) {
    a.Access(v, -1);
    if (!a.m_pData || a.m_nCount < 1) ThrowDispatchError(CVariantArrayData<float>::kErrPositionArrayNotOptional);
    if (static_cast<long>(a.m_pData[0]) + 1 != a.m_nCount) ThrowDispatchError(CVariantArrayData<float>::kErrFirstElementCount);
    if (a.CountFirst() == 0) ThrowDispatchError(CVariantArrayData<float>::kErrPositionArrayNotOptional);
}

// A new one-dimensional VT_I4 array of the values.
void StoreLongs(VARIANT* out, const int32_t* values, int count) {
    // The old content is released first, so the caller's VARIANT must have been initialised. If
    // the array cannot be made, the VARIANT is left empty.
    VariantClear(out);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(count));
    if (!psa) throw com::COleException(E_OUTOFMEMORY);
    for (LONG i = 0; i < count; ++i) SafeArrayPutElement(psa, &i, &values[i]);
    out->vt = VT_ARRAY | VT_I4;
    // From here the caller's VARIANT owns the array and frees it when cleared.
    out->parray = psa;
}

}  // namespace motion_detail

using motion_detail::Raise;

// The link is required before the arrays are examined, so a missing one is reported ahead of bad
// arguments. AxisArrays brings both array forms to one shape, and whatever code the operation
// returns is raised.
void CVornControllerCtrl::VectorA(SHORT nNumberOfAxes, const VARIANT& nAxesArray, const VARIANT& fPosArray) {
    CServerICM& sequencer = RequireSequencer();
    Raise(motion_detail::AxisArrays<float>(nNumberOfAxes, nAxesArray, &fPosArray,
                                          [&](int16_t n, const int16_t* axes, const float* positions) {
                                              return sequencer.VectorA(n, axes, positions);
                                          }));
}

// Takes the same path and array forms as VectorA; only the sequencer operation differs.
void CVornControllerCtrl::VectorR(SHORT nNumberOfAxes, const VARIANT& nAxesArray, const VARIANT& fPosArray) {
    CServerICM& sequencer = RequireSequencer();
    Raise(motion_detail::AxisArrays<float>(nNumberOfAxes, nAxesArray, &fPosArray,
                                          [&](int16_t n, const int16_t* axes, const float* positions) {
                                              return sequencer.VectorR(n, axes, positions);
                                          }));
}

// No values go with the axes: the null passed here makes AxisArrays skip the value checks, and the
// unused third argument of the lambda is null. The float type is only there to satisfy the
// template.
void CVornControllerCtrl::DoGo(SHORT nNumberOfAxes, const VARIANT& nAxisArray) {
    CServerICM& sequencer = RequireSequencer();
    Raise(motion_detail::AxisArrays<float>(nNumberOfAxes, nAxisArray, nullptr,
                                          [&](int16_t n, const int16_t* axes, const float*) {
                                              return sequencer.DoGo(n, axes);
                                          }));
}

// DoGo1 to DoGo4 take their axes as plain arguments and need no array checks. The count passed
// must match the size of the local array.
void CVornControllerCtrl::DoGo1(SHORT nAxis1) {
    const int16_t axes[] = {nAxis1};
    Raise(RequireSequencer().DoGo(1, axes));
}

void CVornControllerCtrl::DoGo2(SHORT nAxis1, SHORT nAxis2) {
    const int16_t axes[] = {nAxis1, nAxis2};
    Raise(RequireSequencer().DoGo(2, axes));
}

void CVornControllerCtrl::DoGo3(SHORT nAxis1, SHORT nAxis2, SHORT nAxis3) {
    const int16_t axes[] = {nAxis1, nAxis2, nAxis3};
    Raise(RequireSequencer().DoGo(3, axes));
}

void CVornControllerCtrl::DoGo4(SHORT nAxis1, SHORT nAxis2, SHORT nAxis3, SHORT nAxis4) {
    const int16_t axes[] = {nAxis1, nAxis2, nAxis3, nAxis4};
    Raise(RequireSequencer().DoGo(4, axes));
}

// These four pass the address of their own parameter as an array of one axis, which is valid for
// the length of the call.
void CVornControllerCtrl::DoCancel(SHORT nAxis) { Raise(RequireSequencer().DoCancel(1, &nAxis)); }
void CVornControllerCtrl::DoStop(SHORT nAxis) { Raise(RequireSequencer().DoStop(1, &nAxis)); }
void CVornControllerCtrl::DoReset(SHORT nAxis) { Raise(RequireSequencer().DoReset(1, &nAxis)); }
void CVornControllerCtrl::DoDefault(SHORT nAxis) { Raise(RequireSequencer().DoDefault(1, &nAxis)); }

// The span handed on still starts with the count element: for {2, a, b} the sequencer receives
// three values. The start segment is passed through unchecked.
void CVornControllerCtrl::CamSegment(SHORT nAxis, SHORT nTable, LONG nStartSegment, const VARIANT& fSegmentArray) {
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<float> segments;
    motion_detail::AccessSegments(segments, fSegmentArray);
    Raise(sequencer.CamSegment(nAxis, nTable, nStartSegment, motion_detail::Whole(segments)));
}

void CVornControllerCtrl::SplineSegment(SHORT nAxis, SHORT nTable, LONG nStartSegment, const VARIANT& fSegmentArray) {
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<float> segments;
    motion_detail::AccessSegments(segments, fSegmentArray);
    Raise(sequencer.SplineSegment(nAxis, nTable, nStartSegment, motion_detail::Whole(segments)));
}

// The count of the first array sets the size required of the second: positions {3, a, b, c} go
// with exactly three lengths, which carry no count of their own. Lengths that are not given arrive
// as an empty span.
void CVornControllerCtrl::CamTable(SHORT nAxis, const VARIANT& fPosArray, const VARIANT& fLengthArray) {
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<float> positions, lengths;
    motion_detail::AccessRequiredCounted(positions, fPosArray);
    motion_detail::AccessMatching(lengths, fLengthArray, positions.CountFirst());
    Raise(sequencer.CamTable(nAxis, motion_detail::Whole(positions), motion_detail::Whole(lengths)));
}

// The forward table is required and count-first; the reverse table follows the rule of the lengths
// in CamTable.
void CVornControllerCtrl::PrecisionTable(SHORT nAxis, const VARIANT& fForwardArray, const VARIANT& fReverseArray) {
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<float> forward, reverse;
    motion_detail::AccessRequiredCounted(forward, fForwardArray);
    motion_detail::AccessMatching(reverse, fReverseArray, forward.CountFirst());
    Raise(sequencer.PrecisionTable(nAxis, motion_detail::Whole(forward), motion_detail::Whole(reverse)));
}

// Velocities and lengths are each checked against the count of the positions, independently of one
// another, so one may be given without the other.
void CVornControllerCtrl::SplineTable(SHORT nAxis, const VARIANT& fPosArray, const VARIANT& fVelArray,
                                      const VARIANT& fLengthArray) {
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<float> positions, velocities, lengths;
    motion_detail::AccessRequiredCounted(positions, fPosArray);
    motion_detail::AccessMatching(velocities, fVelArray, positions.CountFirst());
    motion_detail::AccessMatching(lengths, fLengthArray, positions.CountFirst());
    Raise(sequencer.SplineTable(nAxis, motion_detail::Whole(positions), motion_detail::Whole(velocities),
                                motion_detail::Whole(lengths)));
}

// Takes one count-first array and passes it on with its count element; the other arguments are not
// checked here.
void CVornControllerCtrl::CamBoxData(SHORT nCamBox, SHORT nOutput, SHORT nSource, SHORT nChannel, SHORT nTime,
                                     const VARIANT& newValue) {
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<float> values;
    motion_detail::AccessRequiredCounted(values, newValue);
    Raise(sequencer.CamBoxData(nCamBox, nOutput, nSource, nChannel, nTime, motion_detail::Whole(values)));
}

void CVornControllerCtrl::GetAsyncError(LONG* plPresent, LONG* plMisc, VARIANT* plAxisErrorArray,
                                        VARIANT* plAxisWarningArray) {
    using motion_detail::kAsyncAxes;
    CServerICM& sequencer = RequireSequencer();
    int32_t record[motion_detail::kAsyncRecordWords] = {};
    const int16_t code = sequencer.GetAsyncError(record);
    // Raised before any output is written, so a failure leaves the caller's values and arrays
    // untouched. Each output below is optional by itself.
    Raise(code);
    if (plPresent) *plPresent = record[0];
    if (plMisc) *plMisc = record[1];
    if (plAxisErrorArray) motion_detail::StoreLongs(plAxisErrorArray, record + 2, kAsyncAxes);
    // The warnings start at word 2 + 12 = 14, right after the twelve errors.
    if (plAxisWarningArray) motion_detail::StoreLongs(plAxisWarningArray, record + 2 + kAsyncAxes, kAsyncAxes);
}

// Both arrays are required and hold plain values, one for each of the 12 axes, without a leading
// count; a count-first array of 13 elements is refused. The whole record is replaced, so a caller
// changing one axis must supply the others too.
void CVornControllerCtrl::SetAsyncError(LONG lPresent, LONG lMisc, const VARIANT& lAxisErrorArray,
                                        const VARIANT& lAxisWarningArray) {
    using motion_detail::kAsyncAxes;
    CServerICM& sequencer = RequireSequencer();
    CVariantArrayData<int32_t> errors, warnings;
    // With -1 no size is demanded here; the test below does that, so a wrong size gives
    // E_INVALIDARG.
    errors.Access(lAxisErrorArray, -1);
    warnings.Access(lAxisWarningArray, -1);
    if (!errors.m_pData || !warnings.m_pData || errors.m_nCount != kAsyncAxes || warnings.m_nCount != kAsyncAxes)
        throw com::COleException(E_INVALIDARG);
    // Words 0 and 1 are set here and the rest start at zero; the two copies then fill words 2 to
    // 13 and 14 to 25.
    int32_t record[motion_detail::kAsyncRecordWords] = {lPresent, lMisc};
    std::copy(errors.m_pData, errors.m_pData + kAsyncAxes, record + 2);
    std::copy(warnings.m_pData, warnings.m_pData + kAsyncAxes, record + 2 + kAsyncAxes);
    Raise(sequencer.SetAsyncError(record));
}

// Goes to the host communication server rather than the sequencer. The VARIANT is handed over as
// received, with no check of its type or size, and a failed HRESULT is raised.
void CVornControllerCtrl::SetCommsWriteMultiple(SHORT nAddress, const VARIANT& fValues) {
    Iv5VornServer2& server = RequireServer();
    CheckServerHResult(server.setCommsWriteMultiple(nAddress, fValues));
}

}  // namespace vm::vorn
