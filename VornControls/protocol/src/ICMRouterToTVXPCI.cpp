/*
 * Carries ICM keyword transactions and DPR word accesses to a PCI card through its kernel driver.
 * The constructor finds and opens the device, then asks which of two driver kinds answers; that
 * kind, kept in m_nDriverKind, selects the packet layout of each later transfer. Transact runs
 * CheckRequest first and then the KMDF or the NT path, and both paths, like the DPR calls, end in
 * Request, which obtains the handle from LiveDevice. An answer starts with a status word, and data
 * behind it counts only when that status is 0. If no device opened, m_device stays null and
 * transfers answer an error code.
 */
#include "VornControls/protocol/ICMRouterToTVXPCI.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "VornControls/protocol/ICMLogFileStore.h"
#include "VornControls/protocol/RouterErrors.h"
#include "common/host/DSPFloat.h"
#include "common/host/HostErrors.h"
#include "common/host/ICMLogFile.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/DriverRequest.h"
#include "pcidriver/ReopeningDevice.h"
#include "platform/kernel/DeviceIoControl.h"

namespace vm::vorn {

const char* const kTavrixPciInterfaceClass = tavrixpci::kInterfaceClass;

namespace pcirouter_detail {

using namespace tavrixpci;

// Writes the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01. The
// caller must provide four writable bytes; no alignment is needed.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened to uint32_t before its shift, because a byte of 0x80 or more shifted by 24
// as a signed int would run into the sign bit.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kPacketBytes = 1024;
// Four packet bytes go to the header that EncodeKMDF writes, which leaves 1020 for request data.
constexpr uint32_t kMaxRequestBytes = kPacketBytes - 4;

// Adding 3 and clearing the two low bits gives the next multiple of 4: 5 becomes 8, 8 stays 8 and
// 0 stays 0.
constexpr uint32_t RoundUpToWord(uint32_t bytes) { return (bytes + 3u) & ~3u; }

}  // namespace pcirouter_detail

using namespace pcirouter_detail;

// The card index counts from 0 over all paths that contain "&dev_", whatever number follows; paths
// without it are not counted. The path at that index must also carry the wanted generation as its
// decimal number, otherwise the result is empty. With paths numbered 1 and 2, card 1 of generation
// 2 selects the second path, while card 0 of generation 2 finds nothing.
std::string CICMRouterToTVXPCI::ChooseDevicePath(const std::vector<std::string>& paths, int16_t card,
                                                 int16_t generation) {
    int32_t count = 0;
    for (const std::string& path : paths) {
        const size_t at = path.find("&dev_");
        if (at == std::string::npos) continue;
        size_t i = at + 5;
        int64_t number = 0;
        bool digits = false;
        // The bound on number stops a long run of digits from overflowing. Leading zeros do no
        // harm, so "0002" reads as 2; digits tells a real 0 from a path with no number at all.
        while (i < path.size() && path[i] >= '0' && path[i] <= '9' && number < 100000) {
            number = number * 10 + (path[i] - '0');
            digits = true;
            ++i;
        }
        if (count == card && digits && number == generation) return path;
        ++count;
    }
    return {};
}

std::string CICMRouterToTVXPCI::OlderDriverDeviceName(int16_t card, int16_t generation) {
    if (generation != 1 && generation != 2) return {};
    return olderdriver::PciDeviceName(card, generation);
}

// An enumerated interface path comes first and the older driver's device name is the fallback. The
// device is kept only if it opens, and m_device must be set before QueryDriverKind runs because
// that goes through Request, which refuses without it. The log is attached last, so a router
// without a device attaches none.
CICMRouterToTVXPCI::CICMRouterToTVXPCI(int16_t card, int16_t generation, CICMLogFileStore* logs)
    : m_nCard(card), m_pLogs(logs ? logs : &CICMLogFileStore::Module()) {
    std::string path = ChooseDevicePath(vm::kernel::EnumerateDeviceInterfaces(tavrixpci::kInterfaceClass), card, generation);
    if (path.empty()) path = OlderDriverDeviceName(card, generation);
    if (path.empty()) return;
    auto device = std::make_unique<tavrixpci::ReopeningDevice>(path);
    if (!device->Get()) return;
    m_device = std::move(device);
    QueryDriverKind();
    m_pLogFile = m_pLogs->Attach("TVXPCI" + std::to_string(generation) + "_" + std::to_string(card) + "_Ax");
}

CICMRouterToTVXPCI::~CICMRouterToTVXPCI() {
    m_device.reset();
    m_pLogs->Release(m_pLogFile);
}

// Sets *refused to 0 when the handle may be used. After a reopening the handle is returned
// together with an error, so callers must test *refused and not the pointer.
std::shared_ptr<vm::kernel::DeviceFile> CICMRouterToTVXPCI::LiveDevice(int16_t* refused) {
    *refused = 0;
    if (!m_device) {
        *refused = vm::host::kErrPortNotOpen;
        return nullptr;
    }
    bool reopened = false;
    std::shared_ptr<vm::kernel::DeviceFile> handle = m_device->Live(&reopened);
    // The card behind a driver started again lost its settings: the caller learns it before
    // anything goes on.
    if (reopened) *refused = vm::host::kErrDeviceReopened;
    return handle;
}

// Single path for one driver call; returns 0 or an error code. *returned is cleared first, so a
// refused call reports no bytes and the length checks of the callers hold. The shared pointer
// keeps the handle alive until the timed request ends.
int16_t CICMRouterToTVXPCI::Request(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                                    uint32_t* returned) {
    if (returned) *returned = 0;
    int16_t refused = 0;
    const std::shared_ptr<vm::kernel::DeviceFile> handle = LiveDevice(&refused);
    if (refused) return refused;
    return tavrixpci::TimedRequest(*handle, code, std::span<const uint8_t>(static_cast<const uint8_t*>(in), inLength),
                                   std::span<uint8_t>(static_cast<uint8_t*>(out), outLength), returned);
}

// NT is assumed until the capability request both succeeds and answers a first word of 0. The kind
// is set before the first request, so a driver that refuses both questions is still left with a
// defined kind.
void CICMRouterToTVXPCI::QueryDriverKind() {
    m_nDriverKind = kDriverNT;
    uint8_t in[8] = {};
    PutU32(in, static_cast<uint32_t>(m_nCard));
    uint8_t out[8] = {};
    uint32_t returned = 0;
    // The older driver's version answer decides nothing; it is asked as that driver expects.
    Request(IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION, in, 8, out, 4, &returned);
    // Both questions share one buffer, so the version answer is wiped before the capability status
    // is read from it.
    std::memset(out, 0, sizeof out);
    if (Request(IOCTL_TAVRIXPCI_GET_CAPABILITY, in, 4, out, 8, &returned) == 0 && GetU32(out) == 0)
        m_nDriverKind = kDriverKMDF;
}

// Runs before any encoding. It makes sure that a non-zero byte count comes with a pointer, which
// the copies in EncodeKMDF, DecodeKMDF and TransactNT rely on. A null pointer with a count of 0 is
// accepted.
int16_t CICMRouterToTVXPCI::CheckRequest(const ICMFrontStruct* header) const {
    if (!m_device) return vm::host::kErrPortNotOpen;
    if (!header || (header->nReplyBytes != 0 && !header->pReply) ||
        (header->nRequestBytes != 0 && !header->pRequest))
        return kErrInternalError;
    // The current driver's packet holds 1024 bytes: a longer request is refused before it is sent.
    if (m_nDriverKind == kDriverKMDF && header->nRequestBytes > kMaxRequestBytes) return vm::host::kErrICMProtocol;
    return 0;
}

int16_t CICMRouterToTVXPCI::Transact(ICMFrontStruct* header, uint8_t /*bBroadcast*/) {
    if (const int16_t refused = CheckRequest(header)) return refused;
    return m_nDriverKind == kDriverKMDF ? TransactKMDF(*header) : TransactNT(*header);
}

// Lays out the keyword id low byte first, a flag byte (bit 0 write, bit 1 no response), 0xFF and
// then the request data, and returns the bytes used. Keyword 0x0123 with 10 data bytes starts 23
// 01 and gives 14. The caller must have passed CheckRequest, since the copy has no bound of its
// own; the largest request, 1020 bytes, fills the packet exactly.
uint32_t CICMRouterToTVXPCI::EncodeKMDF(const ICMFrontStruct& header, std::span<uint8_t> packet) {
    packet[0] = static_cast<uint8_t>(header.nKeywordId);
    packet[1] = static_cast<uint8_t>(header.nKeywordId >> 8);
    packet[2] = static_cast<uint8_t>((IsWriteRequest(header) ? 1 : 0) | (header.bNoResponse ? 2 : 0));
    packet[3] = 0xFF;
    if (header.nRequestBytes) std::memcpy(packet.data() + 4, header.pRequest, header.nRequestBytes);
    return header.nRequestBytes + 4u;
}

// Shared by the single and the grouped path, so both judge and log an answer alike. A non-zero
// incoming result passes through to the log and the caller without a look at the buffer.
int16_t CICMRouterToTVXPCI::DecodeKMDF(const ICMFrontStruct& header, int16_t result, std::span<const uint8_t> out,
                                       uint32_t returned) {
    // The answer is the driver's status word, then the reply's count and status, then its data:
    // an answer too short to hold them, or holding none of the reply bytes asked for, is a failed
    // call, not a success without data.
    if (result == 0 && returned < 4) result = vm::host::kErrDriverCallFailed;
    if (result == 0) {
        result = static_cast<int16_t>(GetU32(out.data()) & 0xFFFF);
        if (result == 0 && returned < 8) result = vm::host::kErrDriverCallFailed;
        // The second status sits in bytes 6 and 7, low byte first. Bytes 4 and 5, the reply's
        // count, are not used: the length comes from what the driver returned.
        if (result == 0) result = static_cast<int16_t>(out[6] | (out[7] << 8));
        if (result == 0 && returned <= 8 && header.nReplyBytes > 0) result = vm::host::kErrDriverCallFailed;
        if (result == 0 && returned > 8) {
            // Bounded by the bytes returned, by the buffer and by what the caller asked for. With
            // 20 bytes returned and 16 asked for, 12 are copied and the last 4 of the caller's
            // area stay as they were. The subtraction cannot wrap because returned is above 8
            // here.
            const uint32_t n = std::min<uint32_t>(std::min<uint32_t>(returned, static_cast<uint32_t>(out.size())) - 8,
                                                  header.nReplyBytes);
            if (n > 0) std::memcpy(header.pReply, out.data() + 8, n);
        }
    }
    if (m_pLogFile) {
        if (result == 0)
            m_pLogFile->WriteReply(header.nKeywordId, static_cast<const uint8_t*>(header.pReply), header.nReplyBytes);
        else
            m_pLogFile->WriteError(header.nKeywordId, result);
    }
    return result;
}

int16_t CICMRouterToTVXPCI::TransactKMDF(const ICMFrontStruct& header) {
    // The packets live on the stack: a status poll makes hundreds of transactions a second.
    std::array<uint8_t, kPacketBytes> in{};
    const uint32_t length = EncodeKMDF(header, in);
    if (m_pLogFile)
        m_pLogFile->WriteRequest(header.nKeywordId, IsWriteRequest(header), in.data() + 4, header.nRequestBytes);
    std::array<uint8_t, kPacketBytes> out{};
    uint32_t returned = 0;
    const int16_t result = Request(IOCTL_TAVRIXPCI_ICM_TRANSACTION, in.data(), length, out.data(), kPacketBytes, &returned);
    return DecodeKMDF(header, result, out, returned);
}

// Sends several requests as one group, which takes at least two requests, an open device and the
// KMDF driver; otherwise the base class handles them. Only the first count entries are used, count
// being the shorter of the two spans, and each result lands at its header's index.
void CICMRouterToTVXPCI::TransactTogether(std::span<ICMFrontStruct* const> headers, std::span<int16_t> results) {
    const size_t count = std::min(headers.size(), results.size());
    if (count < 2 || !m_device || m_nDriverKind != kDriverKMDF) {
        CICMRouter::TransactTogether(headers.first(count), results.first(count));
        return;
    }
    struct Packets {
        std::array<uint8_t, kPacketBytes> in{};
        std::array<uint8_t, kPacketBytes> out{};
    };
    // Sized once and not resized afterwards: the calls hold spans into these packets, and a
    // reallocation would leave them dangling.
    std::vector<Packets> packets(count);
    std::vector<vm::kernel::DeviceFile::Call> calls;
    std::vector<size_t> sent;  // the header of each call
    calls.reserve(count);
    sent.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // A request refused before it is sent answers its refusal, as on its own.
        results[i] = CheckRequest(headers[i]);
        if (results[i] != 0) continue;
        const uint32_t length = EncodeKMDF(*headers[i], packets[i].in);
        calls.push_back({IOCTL_TAVRIXPCI_ICM_TRANSACTION, std::span<const uint8_t>(packets[i].in.data(), length),
                         packets[i].out});
        // Refused requests leave gaps, so a call's position differs from its header's. If header 1
        // of three is refused, sent holds 0 and 2, and calls[1] answers header 2.
        sent.push_back(i);
    }
    int16_t refused = 0;
    const std::shared_ptr<vm::kernel::DeviceFile> handle = LiveDevice(&refused);
    if (refused) {
        // Nothing was sent: every request that would have gone answers why.
        for (const size_t i : sent) results[i] = refused;
        return;
    }
    handle->IoControlTogether(calls, tavrixpci::RequestTimeoutMs(IOCTL_TAVRIXPCI_ICM_TRANSACTION));
    // Logged as on their own: each request beside its answer, in their order.
    for (size_t k = 0; k < calls.size(); ++k) {
        const size_t i = sent[k];
        const ICMFrontStruct& header = *headers[i];
        if (m_pLogFile)
            m_pLogFile->WriteRequest(header.nKeywordId, IsWriteRequest(header), packets[i].in.data() + 4,
                                     header.nRequestBytes);
        results[i] = DecodeKMDF(header, tavrixpci::RequestResult(calls[k].status), packets[i].out, calls[k].returned);
    }
}

int16_t CICMRouterToTVXPCI::TransactNT(const ICMFrontStruct& header) {
    // The older driver reads a request buffer {function code, write flag, request bytes} and writes
    // the reply into the caller's reply area. Memory does not cross into the driver's process here:
    // the buffer travels by value as a keyword request record, and the reply comes back after the
    // status.
    std::vector<uint8_t> in(4);
    // The record starts with the card number; EncodeKeywordRequest is handed the same vector to
    // add the keyword request.
    PutU32(in.data(), static_cast<uint32_t>(m_nCard));
    const auto* request = static_cast<const uint8_t*>(header.pRequest);
    if (!olderdriver::EncodeKeywordRequest(header.nKeywordId, IsWriteRequest(header),
                                           std::span<const uint8_t>(request, request ? header.nRequestBytes : 0),
                                           header.nReplyBytes, in))
        return vm::host::kErrICMProtocol;

    if (m_pLogFile)
        m_pLogFile->WriteRequest(header.nKeywordId, IsWriteRequest(header), static_cast<const uint8_t*>(header.pRequest),
                                 header.nRequestBytes);
    // Room for the status word plus the reply rounded up to whole words: a reply of 5 bytes needs
    // 4 + 8 = 12.
    std::vector<uint8_t> out(4u + RoundUpToWord(header.nReplyBytes), 0);
    uint32_t returned = 0;
    int16_t result = Request(IOCTL_TAVRIXPCI_SHARED_CALL_ICM, in.data(), static_cast<uint32_t>(in.size()), out.data(),
                             static_cast<uint32_t>(out.size()), &returned);
    if (result == 0 && returned < 4) result = vm::host::kErrDriverCallFailed;
    if (result == 0) {
        result = static_cast<int16_t>(GetU32(out.data()) & 0xFFFF);
        if (result == 0 && header.nReplyBytes) {
            // returned is at least 4 by the check above, so the subtraction cannot wrap. A shorter
            // answer fills just the front of the reply area.
            const uint32_t n = std::min<uint32_t>(returned - 4, header.nReplyBytes);
            std::memcpy(header.pReply, out.data() + 4, n);
        }
    }
    if (m_pLogFile) {
        if (result == 0)
            m_pLogFile->WriteReply(header.nKeywordId, static_cast<const uint8_t*>(header.pReply), header.nReplyBytes);
        else
            m_pLogFile->WriteError(header.nKeywordId, result);
    }
    return result;
}

int16_t CICMRouterToTVXPCI::TransactFrame(K7Frame*) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMRouterToTVXPCI::SetDCFSection(int16_t, int16_t) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMRouterToTVXPCI::GetUSBDeviceCount(int32_t, int16_t*) { return vm::host::kErrNotAvailableOnPlatform; }

// The card holds floats in the DSP's own format, so the word is read as a raw long and converted
// afterwards. *value is untouched on failure.
int16_t CICMRouterToTVXPCI::GetDPRFloat(int16_t address, float* value) {
    int32_t word = 0;
    const int16_t result = GetDPRLong(address, &word);
    if (result == 0 && value) *value = vm::host::DSPFloatToIEEE(static_cast<uint32_t>(word));
    return result;
}

int16_t CICMRouterToTVXPCI::SetDPRFloat(int16_t address, float value) {
    return SetDPRLong(address, static_cast<int32_t>(vm::host::IEEEToDSPFloat(value)));
}

// Valid addresses are 0 to 4095, checked before the device so that a bad address gets the same
// error with or without one. The KMDF request begins with the address, the NT request with the
// card number and then the address. *value is written only on status 0.
int16_t CICMRouterToTVXPCI::GetDPRLong(int16_t address, int32_t* value) {
    if (address < 0 || address > 4095) return vm::host::kErrDprLocationOutOfRange;
    if (!m_device) return vm::host::kErrPortNotOpen;
    uint8_t in[12] = {};
    uint8_t out[8] = {};
    uint32_t returned = 0;
    if (m_nDriverKind == kDriverKMDF) {
        PutU32(in, static_cast<uint32_t>(address));
        if (const int16_t failed = Request(IOCTL_TAVRIXPCI_READ_DPR_WORD, in, 8, out, 8, &returned)) return failed;
        if (returned < 4) return vm::host::kErrDriverCallFailed;
        const int16_t status = static_cast<int16_t>(GetU32(out) & 0xFFFF);
        // A failure status needs just its own four bytes and is passed on as it is; a success must
        // also bring the value, hence eight.
        if (status == 0 && returned < 8) return vm::host::kErrDriverCallFailed;
        if (status == 0 && value) *value = static_cast<int32_t>(GetU32(out + 4));
        return status;
    }
    PutU32(in, static_cast<uint32_t>(m_nCard));
    PutU32(in + 4, static_cast<uint32_t>(address));
    // The older driver writes the word into the caller's variable; here it comes back after the status.
    if (const int16_t failed = Request(olderdriver::IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, in, 12, out, 8, &returned))
        return failed;
    if (returned < 4) return vm::host::kErrDriverCallFailed;
    const int16_t status = static_cast<int16_t>(GetU32(out) & 0xFFFF);
    if (status == 0 && returned < 8) return vm::host::kErrDriverCallFailed;
    if (status == 0 && value) *value = static_cast<int32_t>(GetU32(out + 4));
    return status;
}

// Follows the range and device checks of GetDPRLong. The value goes right behind the address in
// both layouts, which puts it at byte 4 for KMDF and at byte 8 for NT, where the card number comes
// first.
int16_t CICMRouterToTVXPCI::SetDPRLong(int16_t address, int32_t value) {
    if (address < 0 || address > 4095) return vm::host::kErrDprLocationOutOfRange;
    if (!m_device) return vm::host::kErrPortNotOpen;
    uint8_t in[12] = {};
    uint8_t out[8] = {};
    uint32_t returned = 0;
    int16_t failed;
    if (m_nDriverKind == kDriverKMDF) {
        PutU32(in, static_cast<uint32_t>(address));
        PutU32(in + 4, static_cast<uint32_t>(value));
        failed = Request(IOCTL_TAVRIXPCI_WRITE_DPR_WORD, in, 8, out, 8, &returned);
    } else {
        PutU32(in, static_cast<uint32_t>(m_nCard));
        PutU32(in + 4, static_cast<uint32_t>(address));
        PutU32(in + 8, static_cast<uint32_t>(value));
        failed = Request(olderdriver::IOCTL_TAVRIXPCI_NT_WRITE_DPR_WORD, in, 12, out, 4, &returned);
    }
    if (failed) return failed;
    if (returned < 4) return vm::host::kErrDriverCallFailed;
    // A write brings no data back, so four bytes are enough and the low half of the status word is
    // the result.
    return static_cast<int16_t>(GetU32(out) & 0xFFFF);
}

}  // namespace vm::vorn
