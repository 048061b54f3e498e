/*
 * Carries out the K7 drive's whole-device jobs: raw requests, symbol table and firmware files,
 * node number, version and error texts. Most calls check their arguments and then go to
 * m_appLayer, which talks through the router owned by the base class. Raw requests take another
 * path: the client's byte arrays are locked, decoded and given to TranslateRawICM together with
 * this sequencer. Results travel as int16_t codes with 0 for success, and the text readers touch
 * their output only then. Drive error texts are kept in m_mapDriveErrorText after the first read.
 */
#include "VornControls/protocol/ICMK7Sequencer.h"

#include "K7Properties.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/OleException.h"
#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/RawICMTranslator.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/tools/ProgressScope.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace k7_detail {

constexpr int16_t kErrUndecodable = 224;       // "Unrecognised value read from the drive"
constexpr int16_t kErrUSBInterfaceOnly = 1217;  // "Operation only supported on USB interface"
constexpr int kBootloaderStartPercent = 5;
constexpr uint16_t kNodeParameter = 1704;

// The drive type named by the first letter of an application firmware text ("SHH-1.23.45"), or
// null for any other text.
const char* ApplicationFirmwareType(const std::string& text) {
    auto digit = [&](std::size_t i) { return text.size() > i && text[i] >= '0' && text[i] <= '9'; };
    // The length test must come first, since the later tests index up to text[7]. In "SHH-1.23.45"
    // the digits checked are the 1 at index 4 and the 23 at 6 and 7; what follows index 7 is not
    // examined.
    if (text.size() < 8 || text.compare(1, 3, "HH-") != 0 || text[5] != '.' || !digit(4) || !digit(6) || !digit(7))
        return nullptr;
    switch (text[0]) {
        case 'I': return "Inverter";
        case 'S': return "Servo";
        case 'X': return "Engineering";
        case 'Z': return "Vector";
        default: return nullptr;
    }
}

// A byte array of a raw request, held open for the length of the translation.
class LockedByteArray {
public:
    explicit LockedByteArray(SAFEARRAY* array) : m_array(array) {
        // A failed lock leaves m_data null, so IsLocked reports it and the destructor does not
        // release a lock that was never taken.
        if (FAILED(SafeArrayAccessData(m_array, &m_data))) m_data = nullptr;
    }
    ~LockedByteArray() { Unlock(); }
    LockedByteArray(const LockedByteArray&) = delete;
    LockedByteArray& operator=(const LockedByteArray&) = delete;

    bool IsLocked() const { return m_data != nullptr; }
    uint8_t* Data() const { return static_cast<uint8_t*>(m_data); }
    std::size_t Size() const { return com::SafeArrayTotalCount(m_array); }
    // Clearing m_data lets this be called early and again from the destructor without releasing
    // the lock twice.
    void Unlock() {
        if (m_data) SafeArrayUnaccessData(m_array);
        m_data = nullptr;
    }

private:
    // Not owned: this class holds a lock on the array, and the array must outlive it.
    SAFEARRAY* m_array;
    void* m_data = nullptr;
};

// The type must match exactly: an array of VT_UI1 or one passed with VT_BYREF is refused.
bool IsSignedByteArray(const VARIANT* v) { return v && v->vt == (VT_ARRAY | VT_I1) && v->parray; }

}  // namespace k7_detail

// The base takes the router first, so m_appLayer must get its pointer from m_pRouter; the router
// parameter is already empty by then.
CICMK7Sequencer::CICMK7Sequencer(int32_t linkKind, std::unique_ptr<CICMRouter> router)
    : CICMSequencer(std::move(router)), m_appLayer(m_pRouter.get()), m_nLinkKind(linkKind) {}

CICMK7Sequencer::~CICMK7Sequencer() = default;

// The first failing check decides the code, so a call with both a bad axis and a bad value reports
// the axis.
int16_t CICMK7Sequencer::CheckArguments(int32_t axis, bool channelListed, bool valueTaken) {
    if (int16_t code = CheckAxis(axis); code != 0) return code;
    if (int16_t code = CheckChannel(channelListed); code != 0) return code;
    return CheckValue(valueTaken);
}

// The drive holds an index and the API speaks the code found there. With a table of three entries,
// index 2 gives the last code, while 3 or -1 returns 224 and leaves *value alone.
int16_t CICMK7Sequencer::DecodeEnumerated(std::span<const int16_t> table, int32_t index, int16_t* value) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return k7_detail::kErrUndecodable;
    *value = table[static_cast<std::size_t>(index)];
    return 0;
}

int16_t CICMK7Sequencer::GetEnumerated(uint16_t parameter, std::span<const int16_t> table, int16_t* value) {
    return k7_property::ReadEnumerated(m_appLayer, parameter, table, value);
}

int16_t CICMK7Sequencer::SetEnumerated(uint16_t parameter, std::span<const int16_t> table, int32_t value) {
    return k7_property::WriteEnumerated(m_appLayer, parameter, table, value);
}

// The compiler's symbol table of a drive is built in: the control writes it afresh when asked.
int32_t CICMK7Sequencer::GetSymbolTableForController() { return TRUE; }

int16_t CICMK7Sequencer::TransmitICMCommand(VARIANT* header, VARIANT* data) {
    using k7_detail::LockedByteArray;
    // Checked before the locks because parray is read from both variants next.
    if (!k7_detail::IsSignedByteArray(header) || !k7_detail::IsSignedByteArray(data)) return host::kErrInternal;

    LockedByteArray headerBytes(header->parray);
    LockedByteArray dataBytes(data->parray);
    if (!headerBytes.IsLocked() || !dataBytes.IsLocked() || headerBytes.Size() < kICMFrontStructBytes)
        return host::kErrInternal;
    ICMFrontStruct request = DecodeICMFrontStruct(headerBytes.Data());
    // The request must lie inside the data array the client gave.
    if (request.nRequestBytes > dataBytes.Size()) return host::kErrArraySizeOrPointer;
    // The decoded header carries no pointers, so both are set here: the request is read straight
    // from the client's array, the reply goes to a separate zeroed buffer.
    request.pRequest = request.nRequestBytes > 0 ? dataBytes.Data() : nullptr;
    std::vector<uint8_t> reply(request.nReplyBytes);
    request.pReply = reply.empty() ? nullptr : reply.data();

    int16_t code = 0;
    // COM exceptions and lack of memory pass on to the caller, with the destructors releasing both
    // arrays on the way out. Other exceptions become an error code, and the reply step below still
    // runs.
    try {
        code = TranslateRawICM(*this, request);
    } catch (const com::COleException&) {
        throw;
    } catch (const com::COleDispatchException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        code = host::kErrInternalCOM;
    }
    // SafeArrayRedim refuses a locked array, so the locks must go before the resize. From here on
    // request.pRequest must not be used.
    headerBytes.Unlock();
    dataBytes.Unlock();

    // The data array comes back holding exactly the reply, zero when the request failed (the
    // translator writes the reply buffer only on success).
    SAFEARRAYBOUND bound{request.nReplyBytes, 0};
    if (FAILED(SafeArrayRedim(data->parray, &bound))) return host::kErrInternal;
    // With no reply bytes the array stays at zero elements and there is nothing to lock or copy.
    if (!reply.empty()) {
        LockedByteArray out(data->parray);
        if (!out.IsLocked()) return host::kErrInternal;
        std::memcpy(out.Data(), reply.data(), reply.size());
    }
    return code;
}

int16_t CICMK7Sequencer::DoSymbolTableUpload(const char* path, CProgressScope*) {
    // Binary mode keeps the C library from translating line ends a second time.
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file) return kErrBadFile;
    // Written as a text file is on the controller's PC: every line feed becomes CR LF, and the
    // table's terminating NUL goes with it.
    std::vector<char> bytes;
    const std::string_view table = K7SymbolTable();
    bytes.reserve(table.size() * 2);
    for (char c : table) {
        // "a", line feed, "b" is written as the bytes 61 0D 0A 62 00.
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    bytes.push_back('\0');
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the close counts too, because buffered
    // bytes may fail to reach the disk only then.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : host::kErrFileReadWrite;
}

int16_t CICMK7Sequencer::StartBootloader(int, CProgressScope* progress) {
    if (m_nLinkKind == kSerialLink) return k7_detail::kErrUSBInterfaceOnly;
    // The start cannot be cancelled half way.
    if (progress) progress->Update(k7_detail::kBootloaderStartPercent, "Starting bootloader");
    return m_appLayer.PrepareBootloader(true);
}

int16_t CICMK7Sequencer::DownloadFirmware(const char* fileName, int mode, CProgressScope* progress) {
    if (!fileName) return kErrBadFile;
    // Mode 0 selects the unchecked kind; every other mode value is treated as drive firmware.
    const int kind = mode == 0 ? kK7FirmwareUnchecked : kK7DriveFirmware;
    return m_appLayer.ProgramFirmwareFile(fileName, kind, true, progress, 0, 0, std::string(), 0);
}

int16_t CICMK7Sequencer::GetDriveErrorString(std::string& text, int16_t nErrorCode) {
    // The map is keyed by the signed code while the drive is asked with the unsigned one: -1 is
    // stored under -1 and requested as 65535.
    const int32_t key = nErrorCode;
    if (const auto it = m_mapDriveErrorText.find(key); it != m_mapDriveErrorText.end()) {
        text = it->second;
        return 0;
    }
    std::string read;
    const int16_t code = m_appLayer.GetDriveErrorText(static_cast<uint16_t>(nErrorCode), read);
    // A failed read is not stored, so the next call asks the drive again.
    if (code != 0) return code;
    text = m_mapDriveErrorText.emplace(key, std::move(read)).first->second;
    return 0;
}

int16_t CICMK7Sequencer::GetNode(int16_t* value) {
    int32_t node = 0;
    const int16_t code = m_appLayer.ReadParameter(k7_detail::kNodeParameter, &node);
    // The low 16 bits are kept, and a failed read leaves *value alone.
    if (code == 0) *value = static_cast<int16_t>(node & 0xFFFF);
    return code;
}

int16_t CICMK7Sequencer::SetNode(int16_t value) { return m_appLayer.WriteParameter(k7_detail::kNodeParameter, value); }

int16_t CICMK7Sequencer::GetFirmwareVersion(std::string& text) {
    std::string read;
    const int16_t code = m_appLayer.ReadFirmwareVersionText(read);
    if (code != 0) return code;
    if (const char* type = k7_detail::ApplicationFirmwareType(read)) {
        // "SHH-1.23.45" loses its first four characters and its dots, giving "K7 Servo Build
        // 12345". A text that ApplicationFirmwareType does not know is returned as read.
        std::string build = read.substr(4);
        std::erase(build, '.');
        read = std::string("K7 ") + type + " Build " + build;
    }
    text = std::move(read);
    return 0;
}

int16_t CICMK7Sequencer::CheckLanguagePackFile(const char* fileName, CProgressScope* progress,
                                               uint32_t* checksumStart, char* variant) {
    if (!fileName) return kErrBadFile;
    return m_appLayer.CheckLanguagePack(fileName, progress, checksumStart, variant);
}

int16_t CICMK7Sequencer::DownloadLanguagePack(const char* fileName, CProgressScope* progress, uint32_t checksumStart,
                                              char variant) {
    if (!fileName) return kErrBadFile;
    return m_appLayer.ProgramLanguagePack(fileName, progress, checksumStart, variant);
}

}  // namespace vm::vorn
