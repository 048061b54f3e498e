/*
 * Plays the COM server in tests: calls are logged in public vectors and answered with scripted
 * results. transmitICMCommand and transmitICMModbus draw on one shared queue in the order
 * QueueAnswer and QueueWords filled it, so a test queues its answers before it makes the calls.
 * The firmware methods bypass that queue: they meet in Record and return downloadResult. The
 * device list and the DPR calls have result fields of their own. Input arrays pass through
 * detail::SignedByteArray, and a call it refuses is neither logged nor given a queued answer.
 */
#include "VornControls/protocol/testing/FakeVornServer.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/K7Frame.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn::testing {

namespace detail {

// The bytes of a one-dimensional array of signed bytes held by value.
bool SignedByteArray(const VARIANT& v, std::vector<uint8_t>* bytes) {
    // The type test is exact, so a VT_UI1 array or a VT_BYREF variant is refused. On refusal
    // *bytes is left as it was.
    if (v.vt != (VT_ARRAY | VT_I1) || !v.parray || SafeArrayGetDim(v.parray) != 1) return false;
    const auto* p = static_cast<const uint8_t*>(v.parray->pvData);
    bytes->assign(p, p + v.parray->rgsabound[0].cElements);
    return true;
}

SAFEARRAY* NewSignedByteArray(ULONG count) { return SafeArrayCreateVector(VT_I1, 0, count); }

}  // namespace detail

// i counts 32-bit words, so Word(2) reads bytes 8 to 11; the request must be long enough to hold
// them.
uint32_t FakeVornServer::Transaction::Word(std::size_t i) const { return GetWordLE(request.data() + 4 * i); }

HRESULT FakeVornServer::HostError(int16_t code) { return vm::com::HostErrorToHResult(code); }

void FakeVornServer::QueueAnswer(HRESULT hr, std::vector<uint8_t> reply) {
    m_answers.push_back(Answer{hr, std::move(reply)});
}

// Packs each word into four little-endian bytes, so the words 1 and 2 queue the bytes 01 00 00 00
// 02 00 00 00.
void FakeVornServer::QueueWords(HRESULT hr, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) PutWordLE(bytes.data() + 4 * i, words[i]);
    QueueAnswer(hr, std::move(bytes));
}

HRESULT FakeVornServer::Record(const char* method, const VARIANT& image, LONG id, LONG baudRate, SHORT minBuild) {
    Download d{method, {}, id, baudRate, minBuild};
    // The server takes the image only as a one-dimensional array of signed bytes.
    if (!detail::SignedByteArray(image, &d.image)) return E_INVALIDARG;
    // Stored before the hook runs, so the callback finds this download at the end of the log.
    // downloadResult is read after the hook, which lets the callback decide the result of the very
    // call it watches.
    downloads.push_back(d);
    if (duringDownload) duringDownload(downloads.back());
    return downloadResult;
}

HRESULT FakeVornServer::updateFirmwareMemory(VARIANT v, LONG lID) { return Record("updateFirmwareMemory", v, lID); }

HRESULT FakeVornServer::updateFirmwareMemorySpeed(VARIANT v, LONG nBaudRate, LONG lID) {
    return Record("updateFirmwareMemorySpeed", v, lID, nBaudRate);
}

HRESULT FakeVornServer::updateAndProgramFirmware(VARIANT v, LONG nBaudRate, SHORT nMinBuild, LONG lID) {
    return Record("updateAndProgramFirmware", v, lID, nBaudRate, nMinBuild);
}

HRESULT FakeVornServer::updateBootloaderMemory(VARIANT vBootloader) {
    // This call has no ID parameter, so the log shows -1 for it.
    return Record("updateBootloaderMemory", vBootloader, -1);
}

HRESULT FakeVornServer::updateFPGAMemory(VARIANT vFPGA, LONG lID) { return Record("updateFPGAMemory", vFPGA, lID); }

HRESULT FakeVornServer::updateCommsFirmwareMemory(VARIANT vCommsFirmware, LONG lID) {
    return Record("updateCommsFirmwareMemory", vCommsFirmware, lID);
}

FakeVornServer::Answer FakeVornServer::NextAnswer() {
    // An empty queue is no error: the call gets a default-constructed Answer.
    if (m_answers.empty()) return Answer{};
    Answer a = std::move(m_answers.front());
    m_answers.pop_front();
    return a;
}

// *pvOut works both ways: it brings the request bytes in and leaves holding a new reply array.
HRESULT FakeVornServer::transmitICMCommand(VARIANT vFrontStruct, VARIANT* pvOut, LONG bBroadcast) {
    Transaction t;
    // A refused call returns before NextAnswer, so the queued answer stays for the next valid
    // call.
    if (!pvOut || !detail::SignedByteArray(vFrontStruct, &t.header) || !detail::SignedByteArray(*pvOut, &t.request) ||
        t.header.size() != kICMFrontStructBytes) {
        return E_INVALIDARG;
    }
    t.broadcast = bBroadcast;
    // Decoded before the push, because the move empties t.header.
    const ICMFrontStruct header = DecodeICMFrontStruct(t.header.data());
    transactions.push_back(std::move(t));

    // As the server does: the data array takes the reply capacity, also on failure, and holds the
    // reply only on success (the rest zero).
    const Answer a = NextAnswer();
    SAFEARRAY* reply = detail::NewSignedByteArray(header.nReplyBytes);
    if (!reply) return E_OUTOFMEMORY;
    // The reply array has the size the header asks for, whatever was queued: 12 queued bytes with
    // nReplyBytes 8 are cut to 8.
    const std::size_t n = std::min<std::size_t>(a.reply.size(), header.nReplyBytes);
    if (a.hr == S_OK && n > 0) std::memcpy(reply->pvData, a.reply.data(), n);
    // Frees the request array, whose bytes were copied at the top. The caller then owns the reply
    // array through *pvOut.
    VariantClear(pvOut);
    pvOut->vt = VT_ARRAY | VT_I1;
    pvOut->parray = reply;
    return a.hr;
}

// Answers in place: the reply goes into the caller's own array, while the logged copy keeps the
// frame as it was sent.
HRESULT FakeVornServer::transmitICMModbus(VARIANT* pvPacket) {
    std::vector<uint8_t> frame;
    if (!pvPacket || !detail::SignedByteArray(*pvPacket, &frame)) return E_INVALIDARG;
    // The writes below use fixed offsets, so a frame of another size is turned away before it is
    // logged or uses up an answer.
    if (frame.size() != K7Frame::kBytes) return HostError(1027);
    frames.push_back(frame);
    const Answer a = NextAnswer();
    auto* bytes = static_cast<uint8_t*>(pvPacket->parray->pvData);
    // At most 254 bytes fit the layout used here: they fill offsets 255 to 508, short of the
    // length word at 528. Reply and length are written even when a.hr is a failure.
    const std::size_t n = std::min<std::size_t>(a.reply.size(), 254);
    if (n > 0) std::memcpy(bytes + 255, a.reply.data(), n);
    PutWordLE(bytes + 528, static_cast<uint32_t>(n));
    return a.hr;
}

HRESULT FakeVornServer::getUSBDeviceListForProduct(LONG nProductID, VARIANT* pvList) {
    lastProductId = nProductID;
    // Cleared before the result is checked, so a failing call, like a missing or empty list,
    // leaves VT_EMPTY behind.
    VariantClear(pvList);
    if (usbListResult != S_OK) return usbListResult;
    // Takes precedence over usbList and answers S_OK with a plain integer, which exercises a
    // caller's check of the variant type.
    if (usbListNotStrings) {
        pvList->vt = VT_I4;
        pvList->lVal = 3;
    } else if (usbList && !usbList->empty()) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(usbList->size()));
        auto* items = static_cast<BSTR*>(array->pvData);
        // The array owns these strings, so clearing the variant frees them too.
        for (std::size_t i = 0; i < usbList->size(); ++i) items[i] = vm::com::AllocBstr((*usbList)[i]);
        pvList->vt = VT_ARRAY | VT_BSTR;
        pvList->parray = array;
    }
    return S_OK;
}

// Cells hold raw 32-bit patterns shared with the Long calls: 1.0f stored by setDPRFloat reads back
// through getDPRLong as 0x3F800000. On failure *pfValue is left alone.
HRESULT FakeVornServer::getDPRFloat(SHORT nAddress, FLOAT* pfValue) {
    if (dprResult != S_OK) return dprResult;
    *pfValue = FloatFromBits(dpr[nAddress]);
    return S_OK;
}

HRESULT FakeVornServer::setDPRFloat(SHORT nAddress, FLOAT fValue) {
    if (dprResult != S_OK) return dprResult;
    dpr[nAddress] = FloatBits(fValue);
    return S_OK;
}

HRESULT FakeVornServer::getDPRLong(SHORT nAddress, LONG* plValue) {
    if (dprResult != S_OK) {
        *plValue = -99;  // a failing server may scribble on its out parameter
        return dprResult;
    }
    *plValue = static_cast<LONG>(dpr[nAddress]);
    return S_OK;
}

HRESULT FakeVornServer::setDPRLong(SHORT nAddress, LONG lValue) {
    if (dprResult != S_OK) return dprResult;
    dpr[nAddress] = static_cast<uint32_t>(lValue);
    return S_OK;
}

}  // namespace vm::vorn::testing
