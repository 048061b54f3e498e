// The members that hand one call to one operation of the current link, and those that answer from
// the server itself (error texts, callback identifiers, cancel).
#include <string>
#include <vector>

#include "ServerObjectDetail.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vxl {

namespace link_members_detail {

constexpr int16_t kErrParameter1 = 1138;  // "Error with parameter 1"
constexpr int16_t kErrParameter2 = 1139;  // "Error with parameter 2"

// Any nonzero VARIANT_BOOL counts as true, so VARIANT_TRUE (-1) and a client's plain 1 both reach
// the link as 1.
BOOL32 Flag(VARIANT_BOOL b) { return b != 0 ? 1 : 0; }
// VARIANT_TRUE is -1, with every bit set, so a link's 1 must be converted: a client that compares
// with VARIANT_TRUE or negates bitwise would misread a bare 1.
VARIANT_BOOL AsVariantBool(BOOL32 b) { return b != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

// The type must match exactly: for VT_I2 that is 0x2002, so a by-reference array (0x6002) or one
// of another element type is refused, not converted. The null and dimension checks let the callers
// read the bounds and data afterwards.
bool IsArrayOf(const VARIANT& v, VARTYPE element) {
    return v.vt == (VT_ARRAY | element) && v.parray != nullptr && SafeArrayGetDim(v.parray) >= 1;
}

// The element count of an array's first dimension. A multi-dimensional array stores its first
// dimension fastest, so these elements are the first ones in its data.
uint32_t FirstDimensionCount(SAFEARRAY* array) {
    LONG lower = 0;
    LONG upper = -1;
    // SAFEARRAY dimensions are numbered from 1. Bounds that cannot be read count as no elements,
    // so the callers go on with an empty array and do not fail here.
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return 0;
    // Both bounds are inclusive, hence the + 1: bounds 1 to 5 give 5 elements, and the empty range
    // 0 to -1 gives 0.
    return upper < lower ? 0u : static_cast<uint32_t>(upper - lower + 1);
}

// A one-dimensional copy (lower bound 0) of the first count elements of an array.
template <class T>
com::Variant VectorOf(VARTYPE element, const SAFEARRAY* source, uint32_t count) {
    // T and element must describe the same width, as the copy below runs in units of T; the
    // callers pair int16_t with VT_I2. A failed allocation leaves parray null, which each caller
    // tests before it goes to the link.
    com::Variant out = com::Variant::Array(SafeArrayCreateVector(element, 0, count));
    if (out.parray && count) {
        const T* from = static_cast<const T*>(source->pvData);
        T* to = static_cast<T*>(out.parray->pvData);
        // The source must hold at least count elements. For a 3 by 4 array count is 3, and the
        // loop takes the three elements whose second index is the lowest.
        for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
    }
    return out;
}

BSTR NewBstr(const std::string& text) { return com::AllocBstr(text); }

}  // namespace link_members_detail

using namespace link_members_detail;

// The forwarding members share one shape: the lambda names one link operation, and forward applies
// it to the current link and gives the HRESULT the client sees. Arguments are captured by
// reference, so the lambda must not outlive the call.
HRESULT Cv5VornServer::updateHardware(SHORT nHardware, SHORT nChannel, LONG nValue) {
    return forward(true, [&](CServerAbstract& link) { return link.updateHardware(nHardware, nChannel, nValue); });
}

// The text comes from host::GetErrorText and not from the link, so no link is needed to ask for
// it. A BSTR already in *psError is overwritten and not freed, as usual for an output argument.
HRESULT Cv5VornServer::getErrorString(BSTR* psError, SHORT nErrorCode) {
    if (!psError) return E_POINTER;
    host::CTakeMutex hold(&m_ServerMutex, true);
    char text[host::kErrorTextBytes] = {};
    host::GetErrorText(text, nErrorCode);
    *psError = NewBstr(text);
    return S_OK;
}

HRESULT Cv5VornServer::getNodeNumber(SHORT* pnNodeNumber) {
    // The link writes to a local, and the client's variable is set only on success, so a failed
    // call leaves it as it was. With a null pointer the operation still runs and its HRESULT still
    // tells the outcome. The other scalar getters do the same.
    int16_t node = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getNodeNumber(&node); });
    if (SUCCEEDED(hr) && pnNodeNumber) *pnNodeNumber = node;
    return hr;
}

HRESULT Cv5VornServer::getSerialChar(SHORT* pnChar) {
    int16_t character = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getSerialChar(&character); });
    if (SUCCEEDED(hr) && pnChar) *pnChar = character;
    return hr;
}

HRESULT Cv5VornServer::setSerialChar(SHORT nChar) {
    return forward(true, [&](CServerAbstract& link) { return link.setSerialChar(nChar); });
}

HRESULT Cv5VornServer::setNodeNumber(SHORT nNodeNumber) {
    return forward(true, [&](CServerAbstract& link) { return link.setNodeNumber(nNodeNumber); });
}

HRESULT Cv5VornServer::doDeviceClose() {
    return forward(true, [&](CServerAbstract& link) { return link.doDeviceClose(); });
}

HRESULT Cv5VornServer::doSerialClearReceiveBuffer() {
    return forward(true, [&](CServerAbstract& link) { return link.doSerialClearReceiveBuffer(); });
}

HRESULT Cv5VornServer::doSerialClearTransmitBuffer() {
    return forward(true, [&](CServerAbstract& link) { return link.doSerialClearTransmitBuffer(); });
}

HRESULT Cv5VornServer::getDeviceOpen(VARIANT_BOOL* pbOpen) {
    // BOOL32 is 32 bits wide and VARIANT_BOOL only 16, so the link must write to this local: given
    // the client's pointer it would write past the variable.
    BOOL32 open = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getDeviceOpen(&open); });
    if (SUCCEEDED(hr) && pbOpen) *pbOpen = AsVariantBool(open);
    return hr;
}

HRESULT Cv5VornServer::doDeviceOpen() {
    return forward(true, [&](CServerAbstract& link) { return link.doDeviceOpen(); });
}

// There is no output argument: the HRESULT alone carries the answer.
HRESULT Cv5VornServer::getControllerPresent() {
    return forward(true, [&](CServerAbstract& link) { return link.getControllerPresent(); });
}

HRESULT Cv5VornServer::getDPRFloat(SHORT nAddress, FLOAT* pfValue) {
    float value = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getDPRFloat(nAddress, &value); });
    if (SUCCEEDED(hr) && pfValue) *pfValue = value;
    return hr;
}

HRESULT Cv5VornServer::getDPRLong(SHORT nAddress, LONG* plValue) {
    // LONG and int32_t are distinct types on Windows although both have 32 bits, so the link gets
    // a local of its own type and not the client's pointer.
    int32_t value = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getDPRLong(nAddress, &value); });
    if (SUCCEEDED(hr) && plValue) *plValue = value;
    return hr;
}

HRESULT Cv5VornServer::getDPRWord(SHORT nAddress, SHORT* pnValue) {
    int16_t value = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getDPRWord(nAddress, &value); });
    if (SUCCEEDED(hr) && pnValue) *pnValue = value;
    return hr;
}

HRESULT Cv5VornServer::setDPRFloat(SHORT nAddress, FLOAT fValue) {
    return forward(true, [&](CServerAbstract& link) { return link.setDPRFloat(nAddress, fValue); });
}

HRESULT Cv5VornServer::setDPRLong(SHORT nAddress, LONG lValue) {
    return forward(true, [&](CServerAbstract& link) { return link.setDPRLong(nAddress, lValue); });
}

HRESULT Cv5VornServer::setDPRWord(SHORT nAddress, SHORT nValue) {
    return forward(true, [&](CServerAbstract& link) { return link.setDPRWord(nAddress, nValue); });
}

HRESULT Cv5VornServer::getSerialHandshakeMode(SHORT* pnMode) {
    int16_t mode = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getSerialHandshakeMode(&mode); });
    if (SUCCEEDED(hr) && pnMode) *pnMode = mode;
    return hr;
}

// Unlike the scalar getters, the string getters set their output on failure too, to an empty
// string, so the client does not find an old pointer there.
HRESULT Cv5VornServer::getLogFilename(BSTR* psFilename) {
    std::string name;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getLogFilename(name); });
    if (psFilename) *psFilename = NewBstr(SUCCEEDED(hr) ? name : std::string());
    return hr;
}

HRESULT Cv5VornServer::setLogFilename(BSTR sFileName) {
    // This string keeps the converted text alive while the link reads it. The pointer from c_str()
    // ends with this call, so the link has to copy whatever it wants to keep.
    const std::string name(com::BstrView(sFileName));
    return forward(true, [&](CServerAbstract& link) { return link.setLogFilename(name.c_str()); });
}

HRESULT Cv5VornServer::getLogRXEnabled(VARIANT_BOOL* pbEnabled) {
    BOOL32 on = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getLogRXEnabled(&on); });
    if (SUCCEEDED(hr) && pbEnabled) *pbEnabled = AsVariantBool(on);
    return hr;
}

HRESULT Cv5VornServer::getLogTXEnabled(VARIANT_BOOL* pbEnabled) {
    BOOL32 on = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getLogTXEnabled(&on); });
    if (SUCCEEDED(hr) && pbEnabled) *pbEnabled = AsVariantBool(on);
    return hr;
}

HRESULT Cv5VornServer::setLogRXEnabled(VARIANT_BOOL bEnabled) {
    return forward(true, [&](CServerAbstract& link) { return link.setLogRXEnabled(Flag(bEnabled)); });
}

HRESULT Cv5VornServer::setLogTXEnabled(VARIANT_BOOL bEnabled) {
    return forward(true, [&](CServerAbstract& link) { return link.setLogTXEnabled(Flag(bEnabled)); });
}

HRESULT Cv5VornServer::getPortNumber(SHORT* pnPortNumber) {
    int16_t port = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getPortNumber(&port); });
    if (SUCCEEDED(hr) && pnPortNumber) *pnPortNumber = port;
    return hr;
}

HRESULT Cv5VornServer::getPortSpeed(LONG* plPortSpeed) {
    int32_t speed = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getPortSpeed(&speed); });
    if (SUCCEEDED(hr) && plPortSpeed) *plPortSpeed = speed;
    return hr;
}

HRESULT Cv5VornServer::getCardNumber(SHORT* pnCardNumber) {
    int16_t card = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getCardNumber(&card); });
    if (SUCCEEDED(hr) && pnCardNumber) *pnCardNumber = card;
    return hr;
}

HRESULT Cv5VornServer::doSerialClearError(LONG* plError) {
    int32_t errors = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.doSerialClearError(&errors); });
    if (SUCCEEDED(hr) && plError) *plError = errors;
    return hr;
}

HRESULT Cv5VornServer::getVornLineExecuting(LONG* plLineExecuting) {
    int32_t line = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getVornLineExecuting(&line); });
    if (SUCCEEDED(hr) && plLineExecuting) *plLineExecuting = line;
    return hr;
}

HRESULT Cv5VornServer::doControllerReset() {
    return forward(false, [&](CServerAbstract& link) { return link.doControllerReset(); });
}

// Atomic, so that two clients of one object calling at once never share an identifier.
HRESULT Cv5VornServer::getCallbackCookie(LONG* plCookie) {
    // The result of the increment itself is used: reading the counter a second time could pick up
    // a number another client has just drawn. A call with a null plCookie still uses up a number.
    const LONG cookie = ++m_lCallbackCounter;
    if (plCookie) *plCookie = cookie;
    return S_OK;
}

HRESULT Cv5VornServer::cancelFunction() {
    // The flag is set without the server mutex and without the link, so this does not wait for a
    // long operation that holds the mutex. The answer is S_OK whether or not there is anything to
    // cancel.
    m_bCancel = true;
    return S_OK;
}

HRESULT Cv5VornServer::getSerialBufferUsage(SHORT* pnPercentUsed) {
    int16_t usage = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getSerialBufferUsage(&usage); });
    if (SUCCEEDED(hr) && pnPercentUsed) *pnPercentUsed = usage;
    return hr;
}

HRESULT Cv5VornServer::getDriveParameter(SHORT nAddress, SHORT* pnValue, VARIANT_BOOL bBroadcast,
                                         VARIANT_BOOL bNoResponse) {
    int16_t value = 0;
    const HRESULT hr = forward(false, [&](CServerAbstract& link) {
        return link.getDriveParameter(nAddress, &value, Flag(bBroadcast), Flag(bNoResponse));
    });
    if (SUCCEEDED(hr) && pnValue) *pnValue = value;
    return hr;
}

HRESULT Cv5VornServer::setDriveParameter(SHORT nAddress, SHORT nValue, VARIANT_BOOL bBroadcast,
                                         VARIANT_BOOL bNoResponse) {
    return forward(false, [&](CServerAbstract& link) {
        return link.setDriveParameter(nAddress, nValue, Flag(bBroadcast), Flag(bNoResponse));
    });
}

HRESULT Cv5VornServer::getDriveArrayParameter(SHORT nAddress, SHORT nLen, VARIANT* pvData, VARIANT_BOOL bBroadcast,
                                              VARIANT_BOOL bNoResponse) {
    // A negative length would size the buffer from a wrapped count.
    if (nLen < 0) return HostError(kErrParameter1);
    // The buffer has exactly nLen elements, indexes 0 to nLen - 1, and the link is given the same
    // nLen, so the two sizes agree. A length of 0 still goes to the link, with an empty array.
    com::Variant buffer = com::Variant::Array(SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(nLen)));
    if (!buffer.parray) return E_OUTOFMEMORY;
    const HRESULT hr = forward(false, [&](CServerAbstract& link) {
        return link.getDriveArrayParameter(nAddress, nLen, &buffer, Flag(bBroadcast), Flag(bNoResponse));
    });
    if (SUCCEEDED(hr) && pvData) {
        // VariantClear frees the old contents, so pvData must point to an initialised VARIANT.
        // Detach then hands the array to the client, and buffer no longer frees it. On failure
        // this block is skipped: the client's VARIANT stays untouched and buffer frees the array
        // itself.
        VariantClear(pvData);
        *pvData = buffer.Detach();
    }
    return hr;
}

HRESULT Cv5VornServer::setDriveArrayParameter(SHORT nAddress, VARIANT vData, VARIANT_BOOL bBroadcast,
                                              VARIANT_BOOL bNoResponse) {
    if (!IsArrayOf(vData, VT_I2)) return HostError(kErrParameter2);
    // The link receives a private copy with lower bound 0, whatever bounds the client chose: an
    // array with bounds 1 to 5 arrives as 0 to 4.
    const com::Variant values = VectorOf<int16_t>(VT_I2, vData.parray, FirstDimensionCount(vData.parray));
    if (!values.parray) return E_OUTOFMEMORY;
    return forward(false, [&](CServerAbstract& link) {
        return link.setDriveArrayParameter(nAddress, values, Flag(bBroadcast), Flag(bNoResponse));
    });
}

HRESULT Cv5VornServer::getDriveRandomArrayParameter(VARIANT var, VARIANT* pvData, VARIANT_BOOL bBroadcast,
                                                    VARIANT_BOOL bNoResponse) {
    if (!IsArrayOf(var, VT_I2)) return HostError(kErrParameter1);
    const uint32_t count = FirstDimensionCount(var.parray);
    const com::Variant addresses = VectorOf<int16_t>(VT_I2, var.parray, count);
    // The result has one element per address, so three addresses give a buffer of three.
    com::Variant buffer = com::Variant::Array(SafeArrayCreateVector(VT_I2, 0, count));
    if (!addresses.parray || !buffer.parray) return E_OUTOFMEMORY;
    const HRESULT hr = forward(false, [&](CServerAbstract& link) {
        return link.getDriveRandomArrayParameter(addresses, &buffer, Flag(bBroadcast), Flag(bNoResponse));
    });
    if (SUCCEEDED(hr) && pvData) {
        VariantClear(pvData);
        *pvData = buffer.Detach();
    }
    return hr;
}

HRESULT Cv5VornServer::setDriveRandomArrayParameter(VARIANT var, VARIANT vData, VARIANT_BOOL bBroadcast,
                                                    VARIANT_BOOL bNoResponse) {
    if (!IsArrayOf(var, VT_I2)) return HostError(kErrParameter1);
    if (!IsArrayOf(vData, VT_I2)) return HostError(kErrParameter2);
    const uint32_t count = FirstDimensionCount(var.parray);
    // The link reads one value per address: fewer values than addresses would read past the data.
    if (FirstDimensionCount(vData.parray) < count) return HostError(kErrParameter2);
    const com::Variant addresses = VectorOf<int16_t>(VT_I2, var.parray, count);
    // Both copies are cut to the address count, so surplus values are dropped: 3 addresses with 5
    // values send the first 3.
    const com::Variant values = VectorOf<int16_t>(VT_I2, vData.parray, count);
    if (!addresses.parray || !values.parray) return E_OUTOFMEMORY;
    return forward(false, [&](CServerAbstract& link) {
        return link.setDriveRandomArrayParameter(addresses, values, Flag(bBroadcast), Flag(bNoResponse));
    });
}

HRESULT Cv5VornServer::SimulateTerminalChar(LONG nTerminal, CHAR nChar) {
    return forward(false, [&](CServerAbstract& link) {
        // CHAR may be signed: the byte 0xE9 then arrives as -23, and the cast restores 233.
        // Without it a later widening would extend the sign.
        return link.SimulateTerminalChar(nTerminal, static_cast<uint8_t>(nChar));
    });
}

HRESULT Cv5VornServer::getPlatform(LONG* pnPlatform) {
    int32_t platform = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getPlatform(&platform); });
    if (SUCCEEDED(hr) && pnPlatform) *pnPlatform = platform;
    return hr;
}

HRESULT Cv5VornServer::getCommsRead(SHORT nAddress, FLOAT* pfValue) {
    float value = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getCommsRead(nAddress, &value); });
    if (SUCCEEDED(hr) && pfValue) *pfValue = value;
    return hr;
}

HRESULT Cv5VornServer::setCommsWrite(SHORT nAddress, FLOAT fValue) {
    // A single write is a multiple write with a count of 1. The link reads through the pointer,
    // and fValue lives until forward has returned.
    return forward(true, [&](CServerAbstract& link) { return link.setCommsWrite(nAddress, &fValue, 1); });
}

HRESULT Cv5VornServer::setCommsWriteMultiple(SHORT nAddress, VARIANT vValues) {
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!IsArrayOf(vValues, VT_R4)) return HostError(kErrParameter2);
    const uint32_t count = FirstDimensionCount(vValues.parray);
    // The link takes the count as int16_t: 32767 is the largest that fits, and 32768 would become
    // -32768 in the cast below.
    if (count > 0x7FFF) return HostError(kErrParameter2);
    // Unlike the drive array members, this makes no copy: the link is given the client's own
    // floats, which must stay in place until the call returns. For a multi-dimensional array,
    // count covers the first dimension only.
    const float* values = static_cast<const float*>(vValues.parray->pvData);
    return forward(true, [&](CServerAbstract& link) {
        return link.setCommsWrite(nAddress, values, static_cast<int16_t>(count));
    });
}

HRESULT Cv5VornServer::getICMChannel(SHORT* pnChannel) {
    int16_t channel = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getICMChannel(&channel); });
    if (SUCCEEDED(hr) && pnChannel) *pnChannel = channel;
    return hr;
}

HRESULT Cv5VornServer::getCommsReadZCP2(SHORT nNode, SHORT nAddress, FLOAT* pfValue) {
    float value = 0;
    const HRESULT hr =
        forward(true, [&](CServerAbstract& link) { return link.getCommsReadZCP2(nNode, nAddress, &value); });
    if (SUCCEEDED(hr) && pfValue) *pfValue = value;
    return hr;
}

HRESULT Cv5VornServer::setCommsWriteZCP2(SHORT nNode, SHORT nAddress, FLOAT fValue) {
    return forward(true, [&](CServerAbstract& link) { return link.setCommsWriteZCP2(nNode, nAddress, &fValue, 1); });
}

HRESULT Cv5VornServer::setCommsWriteMultipleZCP2(SHORT nNode, SHORT nAddress, VARIANT vValues) {
    // The mutex covers the argument checks as well as the forwarded call, so even a refused array
    // waits for the operation that holds it.
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!IsArrayOf(vValues, VT_R4)) return HostError(kErrParameter2);
    const uint32_t count = FirstDimensionCount(vValues.parray);
    if (count > 0x7FFF) return HostError(kErrParameter2);
    const float* values = static_cast<const float*>(vValues.parray->pvData);
    return forward(true, [&](CServerAbstract& link) {
        return link.setCommsWriteZCP2(nNode, nAddress, values, static_cast<int16_t>(count));
    });
}

HRESULT Cv5VornServer::installUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification) {
    // Links other than the USB link leave the handle alone: they answer 0.
    int32_t notification = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) {
        link.installUSBDeviceChangedHandler(hWnd, &notification);
        // The lambda answers 0 itself, so nothing the link's call returns can turn into an error
        // here. The client has to look at the handle: 0 means the link stored none.
        return int16_t{0};
    });
    if (SUCCEEDED(hr) && phNotification) *phNotification = notification;
    return hr;
}

HRESULT Cv5VornServer::getUSBDriverVersion(BSTR* pbstrVersion) {
    std::string version;
    const HRESULT hr = forward(false, [&](CServerAbstract& link) { return link.getUSBDriverVersion(version); });
    if (pbstrVersion) *pbstrVersion = NewBstr(SUCCEEDED(hr) ? version : std::string());
    return hr;
}

HRESULT Cv5VornServer::doPushRedirect(LONG nBus, LONG nNode) {
    // The record lives in this stack frame, so the link may use the pointer only during the call
    // and has to copy what it needs until doPopRedirect.
    const RedirectRecord redirect{nBus, nNode};
    return forward(false, [&](CServerAbstract& link) { return link.doPushRedirect(&redirect); });
}

HRESULT Cv5VornServer::doPopRedirect() {
    return forward(false, [&](CServerAbstract& link) { return link.doPopRedirect(); });
}

HRESULT Cv5VornServer::get_EEPROMData(SHORT nAddress, SHORT* pnData) {
    int16_t value = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getEEPROMData(nAddress, &value); });
    if (SUCCEEDED(hr) && pnData) *pnData = value;
    return hr;
}

HRESULT Cv5VornServer::put_EEPROMData(SHORT nAddress, SHORT value) {
    return forward(true, [&](CServerAbstract& link) { return link.setEEPROMData(nAddress, value); });
}

HRESULT Cv5VornServer::get_PLXData(SHORT nAddress, LONG* pnData) {
    int32_t value = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getPLXData(nAddress, &value); });
    if (SUCCEEDED(hr) && pnData) *pnData = value;
    return hr;
}

HRESULT Cv5VornServer::put_PLXData(SHORT nAddress, LONG value) {
    return forward(true, [&](CServerAbstract& link) { return link.setPLXData(nAddress, value); });
}

HRESULT Cv5VornServer::setControllerTarget(SHORT nTarget) {
    return forward(true, [&](CServerAbstract& link) { return link.setControllerTarget(nTarget); });
}

HRESULT Cv5VornServer::getExtendedEventData(VARIANT* pvData) {
    if (!pvData) return E_POINTER;
    host::CTakeMutex hold(&m_ServerMutex, true);
    // The VARIANT is emptied before the link runs, so a link that fails without writing leaves
    // VT_EMPTY and not stale data. It must be initialised on entry, because VariantClear frees
    // what it holds.
    VariantClear(pvData);
    return forward(true, [&](CServerAbstract& link) { return link.getExtendedEventData(pvData); });
}

HRESULT Cv5VornServer::getUSBLinkName(BSTR* pvData) {
    std::string name;
    const HRESULT hr = forward(false, [&](CServerAbstract& link) { return link.getUSBLinkName(name); });
    // The pointer in *pvData is replaced without being freed, so the client must not pass in a
    // BSTR it still owns.
    if (pvData) *pvData = NewBstr(SUCCEEDED(hr) ? name : std::string());
    return hr;
}

}  // namespace vm::vxl
