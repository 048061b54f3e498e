/*
 * Carries Modbus exchanges to a USB device through two driver pipes, one for requests and one for
 * replies. transact sends a packet of id, length, data and CRC, then reads until a reply carries
 * the same id, and copies its data into the frame. Transfers are asynchronous with time limits:
 * one that overruns is cancelled, but still counts if it finished before the cancel landed. The
 * methods that use the handles hold m_pDeviceLock; the send and receive steps rely on transact
 * holding it for them. openDevice does not reopen a released link.
 */
#include "v5VXLServer/links/DataLinkLayerModbusUSB.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"
#include "common/host/ZelvaneMutex.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/Status.h"
#include "platform/sys/Clock.h"
#include "usbdriver/UsbDriverInterface.h"
#include "v5VXLServer/links/DevNotify.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {

namespace modbus_usb_detail {

// Bounds the wait for a cancelled transfer to end, so one that does not complete cannot block its
// caller for good.
constexpr uint32_t kCancelWaitMs = 5000;

// The platform error codes a failed transfer reports, and their texts.
struct ErrorText {
    uint32_t code;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {2, "The system cannot find the file specified."},
    {5, "Access is denied."},
    {31, "A device attached to the system is not functioning."},
    {87, "The parameter is incorrect."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {1167, "The device is not connected."},
    {1460, "This operation returned because the timeout period expired."},
};

// Each result has a text in kErrorTexts, because a status without a case of its own becomes 31.
// The table's 121 is not produced here.
uint32_t ErrorOfStatus(kernel::NTSTATUS status) {
    switch (status) {
        case kernel::STATUS_OBJECT_NAME_NOT_FOUND: return 2;
        case kernel::STATUS_ACCESS_DENIED: return 5;
        case kernel::STATUS_INVALID_PARAMETER: return 87;
        case kernel::STATUS_BUFFER_TOO_SMALL: return 122;
        case kernel::STATUS_CANCELLED: return 995;
        case kernel::STATUS_DEVICE_NOT_CONNECTED: return 1167;
        case kernel::STATUS_IO_TIMEOUT: return 1460;
        default: return 31;
    }
}

std::string Elapsed(const char* text, uint64_t ms) { return text + std::to_string(ms) + " ms"; }

// After a cancel was sent: true when the transfer finished successfully before it landed.
bool FinishedDespiteCancel(kernel::PendingIo& io) {
    // The status is looked at only if completion arrives within the wait; a transfer still pending
    // after that counts as not finished.
    return io.Completion().Wait(kCancelWaitMs) && kernel::NT_SUCCESS(io.Status());
}

std::string Hex2(uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

}  // namespace modbus_usb_detail

using namespace modbus_usb_detail;

std::string LastErrorText(uint32_t error) {
    for (const auto& e : kErrorTexts) {
        if (e.code == error) return e.text;
    }
    // Reached for a code outside the table: 6, for example, gives the text ending in 0x00000006.
    char text[64];
    std::snprintf(text, sizeof text, "FormatMessage failed, GetLastError returned 0x%08X", error);
    return text;
}

// Seeds from the tick count, with the low bit set so that the seed is not zero; ticks 100 and 101
// therefore give the same id. A varying start makes it less likely that a reply left over from an
// earlier link matches an id this one is about to use.
uint8_t CDataLinkLayerModbusUSB::RandomPacketId() {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(sys::TickCount()) | 1u);
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(generator));
}

// The lock has to exist before openPipes, which takes it. Its name comes from the device key of
// the link name, and without a key it is created unnamed. A failure of openPipes is not reported
// here: the pipes stay null and transact then answers kErrDeviceNotOpen.
CDataLinkLayerModbusUSB::CDataLinkLayerModbusUSB(const std::string& linkName, PacketIdSource source)
    : m_strLinkName(linkName) {
    const std::string key = USBDeviceKey(linkName);
    m_pDeviceLock = key.empty() ? std::make_unique<host::CZelvaneMutex>()
                                : std::make_unique<host::CZelvaneMutex>(key.c_str());
    m_nPacketId = source ? source() : RandomPacketId();
    openPipes();
}

CDataLinkLayerModbusUSB::~CDataLinkLayerModbusUSB() {
    // The hold ends with this body, before m_pDeviceLock is destroyed along with the other
    // members.
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    if (m_hNotification != 0) CDevNotify::Instance().Unregister(m_hNotification);
    m_hNotification = 0;
    releaseLocked();
}

// Drops the old handles and the registration tied to the old request pipe before opening new ones.
// Both pipes are required, and if either is missing all three handles are closed. A device handle
// that fails to open is not an error here: transact works without it, while isOpen reports 0 and
// getDriverVersion fails.
int16_t CDataLinkLayerModbusUSB::openPipes() {
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    releaseLocked();
    m_hDevice = kernel::DeviceFile::Open(m_strLinkName, true);
    m_hRequestPipe = kernel::DeviceFile::Open(m_strLinkName + usbdriver::kPipeIcmOut, true);
    m_hReplyPipe = kernel::DeviceFile::Open(m_strLinkName + usbdriver::kPipeIcmIn, true);
    if (!m_hRequestPipe || !m_hReplyPipe) {
        releaseLocked();
        return kErrModbusDriverNotInstalled;
    }
    return 0;
}

void CDataLinkLayerModbusUSB::release() {
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    releaseLocked();
}

// The device handle goes too, whether or not the pipes opened: nothing is left open behind a
// closed link.
void CDataLinkLayerModbusUSB::releaseLocked() {
    // Must come before the pipes are reset: CDevNotify keeps a plain pointer to the request pipe's
    // file and uses it in Unregister. The caller holds m_pDeviceLock.
    if (m_hNotification != 0) CDevNotify::Instance().Unregister(m_hNotification);
    m_hNotification = 0;
    m_hDevice.reset();
    m_hReplyPipe.reset();
    m_hRequestPipe.reset();
}

int16_t CDataLinkLayerModbusUSB::transact(vorn::K7Frame* frame) {
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    if (!m_hRequestPipe || !m_hReplyPipe) return host::kErrDeviceNotOpen;
    if (!frame) return kErrInternal;
    const vorn::K7FrameFields fields = vorn::DecodeK7FrameFields(*frame);
    // The lengths come from the frame itself, so they are checked against its area before any
    // request bytes are copied out of it.
    if (fields.requestLength > vorn::K7Frame::kAreaBytes || fields.maxReplyLength > vorn::K7Frame::kAreaBytes)
        return kErrInternal;
    int16_t rc = sendModbusPacket(*frame);
    if (rc != 0) return rc;

    std::vector<uint8_t> data;
    int stale = 0;
    rc = receiveModbusPacket(fields.extraWaitMs, data);
    // A reply to an earlier request is read past; the next read waits anew. Bounded, so a drive
    // that keeps answering with other ids cannot hold the exchange for ever.
    while (rc == kErrModbusPacketId && stale < kModbusUSBStaleLimit) {
        ++stale;
        // checkModbusPacket fills data even when the id is wrong. Without this clear, a reread
        // that timed out would leave the earlier reply in place, to be copied into the frame as if
        // it were the answer.
        data.clear();
        rc = receiveModbusPacket(fields.extraWaitMs, data);
    }
    // Runs after a failure too: with no data the reply length is set to 0, so the frame does not
    // keep the length of an older reply.
    const size_t n = std::min<size_t>(data.size(), vorn::K7Frame::kAreaBytes);
    if (n > 0) std::memcpy(frame->bytes + vorn::K7Frame::kReply, data.data(), n);
    host::PutWordLE(frame->bytes + vorn::K7Frame::kReplyLength, static_cast<uint32_t>(n));
    // Tested before the stale rule, so a request that may go unanswered succeeds on a time-out
    // even after replies with other ids were read past.
    if (fields.noReplyOk && rc == host::kErrModbusReceiveTimeout) return 0;
    // Once a stale reply has been seen, any other failure is reported as an id mismatch: one stale
    // reply and then a time-out gives kErrModbusPacketId, not the time-out code.
    if (stale > 0 && rc != 0) return kErrModbusPacketId;
    return rc;
}

// Packet layout: id, data length, data, then the CRC with its low byte first. The CRC covers the
// id and length as well as the data. A 3-byte request gives a 7-byte packet with 3 in its length
// byte and a CRC over the first 5 bytes. The request is read from the very start of the frame.
int16_t CDataLinkLayerModbusUSB::sendModbusPacket(const vorn::K7Frame& frame) {
    const uint32_t n = host::GetWordLE(frame.bytes + vorn::K7Frame::kRequestLength);
    // Moves on before the write, so a failed write uses up an id as well; 255 is followed by 0.
    // checkModbusPacket compares replies with this value.
    m_nPacketId = static_cast<uint8_t>(m_nPacketId + 1);
    std::vector<uint8_t> packet;
    packet.reserve(n + 4);
    packet.push_back(m_nPacketId);
    packet.push_back(static_cast<uint8_t>(n));
    packet.insert(packet.end(), frame.bytes, frame.bytes + n);
    const uint16_t crc = host::CModbusCRC::Of(packet.data(), packet.size());
    packet.push_back(static_cast<uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<uint8_t>(crc >> 8));
    return writePacket(packet);
}

int16_t CDataLinkLayerModbusUSB::writePacket(const std::vector<uint8_t>& packet) {
    // The dump is written when trace goes out of scope, so the notes added below end up in the
    // same block as the bytes, whichever return is taken.
    CPacketDump trace(log(), 1, "TX", packet.data(), static_cast<int32_t>(packet.size()));
    const uint64_t start = sys::NowMs();
    auto io = m_hRequestPipe->StartWrite(packet);
    if (!io->Completion().Wait(kModbusUSBWriteWaitMs)) {
        // Measured before the cancel, so the time spent waiting for the cancel to land, up to 5000
        // ms, is not in the reported figure.
        const uint64_t waited = sys::NowMs() - start;
        const bool cancelSent = m_hRequestPipe->CancelIo();
        // A write that finished while the cancel was on its way went out: it is not a time-out.
        if (!FinishedDespiteCancel(*io)) {
            trace.addError(Elapsed("Tx Timeout out after (approx) ", waited));
            if (!cancelSent) trace.addError("WritePipe's CancelIo failed");
            return host::kErrHostTxTimeout;
        }
    }
    // A write that beat the cancel also passes through here and goes on to the success path.
    if (!kernel::NT_SUCCESS(io->Status())) {
        const uint32_t error = ErrorOfStatus(io->Status());
        trace.addError("writePipe : GetLastError " + std::to_string(error) + " - " + LastErrorText(error));
        return kErrModbusNotWritten;
    }
    trace.addText(Elapsed("Tx completed after (approx) ", sys::NowMs() - start));
    // A partial write is a failure: the driver must report exactly the packet's size.
    return io->Information() == packet.size() ? 0 : kErrModbusNotWritten;
}

// Notes are collected in lines instead of a dump, because a dump needs the bytes, which are not
// known until the read ends; receiveModbusPacket writes both out. On a time-out or a driver
// failure, bytes is left untouched.
int16_t CDataLinkLayerModbusUSB::readPacket(uint32_t timeoutMs, std::vector<uint8_t>& bytes, TraceLines& lines) {
    const uint64_t start = sys::NowMs();
    auto io = m_hReplyPipe->StartRead(kModbusUSBReadBytes);
    // The caller's time is added to a fixed allowance, so a timeoutMs of 0 still waits for
    // kModbusUSBReadExtraMs.
    if (!io->Completion().Wait(timeoutMs + kModbusUSBReadExtraMs)) {
        const uint64_t waited = sys::NowMs() - start;
        m_hReplyPipe->CancelIo();
        // A read that finished while the cancel was on its way carries a reply that is nowhere else.
        if (!FinishedDespiteCancel(*io)) {
            lines.push_back({true, Elapsed("Rx Timeout out after (approx) ", waited)});
            return host::kErrModbusReceiveTimeout;
        }
    }
    if (!kernel::NT_SUCCESS(io->Status())) return host::kErrDriverCallFailed;
    bytes = io->Output();
    lines.push_back({false, Elapsed("Rx response after (approx) ", sys::NowMs() - start)});
    if (bytes.empty()) {
        lines.push_back({true, "Packet Empty"});
        return kErrModbusEmpty;
    }
    return 0;
}

int16_t CDataLinkLayerModbusUSB::receiveModbusPacket(uint32_t timeoutMs, std::vector<uint8_t>& data) {
    std::vector<uint8_t> b;
    TraceLines lines;
    const int16_t rc = checkModbusPacket(readPacket(timeoutMs, b, lines), b, data, lines);
    // Built after the check, once the bytes and all notes are there. After a time-out b is empty,
    // but the block is still written with its error line.
    CPacketDump trace(log(), 0, "RX", b.data(), static_cast<int32_t>(b.size()));
    for (const auto& [error, text] : lines) {
        if (error) {
            trace.addError(text);
        } else {
            trace.addText(text);
        }
    }
    return rc;
}

// Tests length, then CRC, then id, and passes a failed read's code straight through. A 7-byte
// packet must have 3 in byte 1, a CRC over bytes 0 to 4, and that CRC in bytes 5 and 6.
int16_t CDataLinkLayerModbusUSB::checkModbusPacket(int16_t rc, const std::vector<uint8_t>& b,
                                                   std::vector<uint8_t>& data, TraceLines& lines) const {
    if (rc != 0) return rc;
    const size_t m = b.size();
    if (m <= 1) {
        lines.push_back({true, "Rx Packet too short"});
        return host::kErrInvalidProtocol;
    }
    const size_t n = b[1];
    // Four bytes are id, length and CRC, so 4 is the smallest packet and carries no data. The
    // message subtracts in signed arithmetic: a 3-byte packet is shown with a data length of -1,
    // not a huge wrapped number.
    if (m < 4 || n != m - 4) {
        lines.push_back({true, "RX Error - Data length field(byte 1=" + std::to_string(n) +
                                   ") does not match packet data length (" + std::to_string(static_cast<long>(m) - 4) +
                                   ")"});
        return host::kErrInvalidProtocol;
    }
    host::CModbusCRC crc;
    crc.update(b.data(), n + 2);
    if (crc.getLow() != b[n + 2] || crc.getHigh() != b[n + 3]) {
        lines.push_back({true, "CRC error - calculated 0x" + Hex2(crc.getLow()) + ",0x" + Hex2(crc.getHigh()) +
                                   ",received 0x" + Hex2(b[n + 2]) + ",0x" + Hex2(b[n + 3])});
        return host::kErrInvalidProtocol;
    }
    data.assign(b.begin() + 2, b.begin() + 2 + static_cast<std::ptrdiff_t>(n));
    // The id comes last, so only an intact reply to another request leads to a reread; a packet
    // with a bad length or CRC ends the exchange in transact.
    if (b[0] != m_nPacketId) {
        lines.push_back({true, "Packet ID field (byte 0=" + std::to_string(b[0]) + ") does not match sent packet ID (" +
                                   std::to_string(m_nPacketId) + ") - Will attempt to reread"});
        return kErrModbusPacketId;
    }
    return 0;
}

int16_t CDataLinkLayerModbusUSB::getChannel(int16_t* channel) {
    if (channel) *channel = kModbusChannelUSB;
    return 0;
}

int16_t CDataLinkLayerModbusUSB::closeDevice() {
    release();
    return 0;
}

int16_t CDataLinkLayerModbusUSB::openDevice() { return kErrNotOnPlatform; }

int16_t CDataLinkLayerModbusUSB::isOpen(BOOL32* open) {
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    // openPipes clears the device handle when a pipe is missing, so a non-null handle means that
    // both pipes opened too.
    if (open) *open = m_hDevice ? 1 : 0;
    return 0;
}

// A result of 0 does not by itself mean that version was set: it is also returned, with version
// unchanged, when the driver answers STATUS_OBJECT_NAME_NOT_FOUND or when a timed-out request
// could not be cancelled.
int16_t CDataLinkLayerModbusUSB::getDriverVersion(std::string& version) {
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    if (!m_hDevice) return host::kErrDriverCallFailed;
    auto io = m_hDevice->Start(usbdriver::kIoctlDriverVersion, {}, usbdriver::kVersionBytes);
    if (!io->Completion().Wait(kModbusUSBVersionWaitMs)) {
        const bool cancelled = m_hDevice->CancelIo();
        // Gives the cancelled request time to end before io is dropped; its outcome does not
        // change the result.
        io->Completion().Wait(kCancelWaitMs);
        return cancelled ? host::kErrHostRxTimeout : 0;
    }
    if (io->Status() == kernel::STATUS_OBJECT_NAME_NOT_FOUND) return 0;
    if (!kernel::NT_SUCCESS(io->Status())) return host::kErrDriverCallFailed;
    std::vector<uint8_t> text = io->Output();
    if (text.size() > usbdriver::kVersionBytes) text.resize(usbdriver::kVersionBytes);
    // Puts a terminator in the last byte whatever the driver sent, so three bytes ABC without one
    // yield AB. The text ends at the first zero byte.
    if (!text.empty()) text.back() = 0;
    version.assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
    return 0;
}

int16_t CDataLinkLayerModbusUSB::getPortSpeed(int32_t*) { return kErrNotOnPlatform; }

// Replaces any earlier registration, so a link has one at most. The handle value is the low 32
// bits of the pipe object's address and serves only as an identifier in the message header.
// Without an open request pipe the registration fails and the number handed back is 0.
void CDataLinkLayerModbusUSB::registerDeviceNotification(int32_t window, int32_t* notification) {
    host::CTakeMutex hold(m_pDeviceLock.get(), true);
    if (m_hNotification != 0) CDevNotify::Instance().Unregister(m_hNotification);
    const auto handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_hRequestPipe.get()));
    m_hNotification = CDevNotify::Instance().RegisterForHandle(window, m_hRequestPipe.get(), handle);
    if (notification) *notification = m_hNotification;
}

// Accepted and ignored, since sendModbusPacket adds no slave address to the packet.
int16_t CDataLinkLayerModbusUSB::setSlaveAddress(int16_t) { return 0; }

}  // namespace vm::vxl
