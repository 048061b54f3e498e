/*
 * Simulates a USB motion controller or drive behind a device of the driver framework. Add()
 * creates the device and hooks up its queue; from then on reads and event requests are parked,
 * while writes and control codes fill the reply, terminal and event queues. serve() pairs the two
 * sides, so the handlers call it after they park a request or fill a queue. ICM writes are
 * answered from m_answers or by the drive model, altered by the scripted steps; terminal writes
 * run a boot-loader dialogue. m_lock guards this shared state, and m_onRemove is called without
 * it.
 */
#include "SimulatedUsbController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/host/ByteOrder.h"
#include "common/host/ModbusCRC.h"
#include "usbdriver/UsbDriverInterface.h"

namespace usbdriver::standin {

using vm::host::GetHalfLE;
using vm::host::GetWordLE;
using vm::host::PutHalfLE;
using vm::host::PutWordLE;
using vm::kernel::NTSTATUS;
using vm::kernel::RequestPtr;

namespace {

constexpr uint8_t kNoReplyFlag = 0x02;
constexpr uint8_t kWriteFlag = 0x01;
constexpr uint16_t kTerminalEventCode = 272;
constexpr const char* kVersionText = "ZKTUSB stand-in 1.00";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives the lower-case form that requests are compared with: "\PIPE04" becomes "\pipe04". The map
// is built on the first call and keyed by text; a name other than the four pipes makes at() throw.
const std::string& PipeName(const char* pipe) {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> m;
        for (const char* p : {kPipeIcmOut, kPipeIcmIn, kPipeTermOut, kPipeTermIn}) m[p] = Lower(p);
        return m;
    }();
    return names.at(pipe);
}

std::vector<uint8_t> InputOf(const RequestPtr& request) {
    std::span<uint8_t> in;
    if (request->RetrieveInputBuffer(1, &in) != vm::kernel::STATUS_SUCCESS) return {};
    return std::vector<uint8_t>(in.begin(), in.end());
}

// Completes a parked request with bytes; false when a cancel took it first.
bool Deliver(const RequestPtr& request, const std::vector<uint8_t>& bytes) {
    // Once a cancel has won, its callback completes the request, so it must not be completed here.
    // On false the callers keep the bytes queued for the next request.
    if (request->UnmarkCancelable() == vm::kernel::STATUS_CANCELLED) return false;
    std::span<uint8_t> out;
    size_t n = 0;
    if (request->RetrieveOutputBuffer(1, &out) == vm::kernel::STATUS_SUCCESS) {
        // What does not fit the reader's buffer is cut off. A 1100-byte reply read with 1024 bytes
        // gives its first 1024, which Step::Oversized relies on.
        n = std::min(out.size(), bytes.size());
        std::copy_n(bytes.begin(), n, out.begin());
    }
    request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, n);
    return true;
}

}  // namespace

vm::kernel::DeviceDescription DescribeDevice(const DeviceConfig& config) {
    char bus[96];
    std::snprintf(bus, sizeof bus, "usb#vid_%04x&pid_%04x#6&2f0c&0&%u", config.vendorId, config.productId,
                  config.number);
    char id[96];
    std::snprintf(id, sizeof id, "USB\\Vid_%04x&Pid_%04x&Rev_%04x", config.vendorId, config.productId,
                  config.revision);
    char general[96];
    std::snprintf(general, sizeof general, "USB\\Vid_%04x&Pid_%04x", config.vendorId, config.productId);
    vm::kernel::DeviceDescription description;
    description.busPath = bus;
    description.friendlyName = config.productId == 2 ? "K7 Drive (USB)" : "Motion Controller (USB)";
    if (config.number > 1) description.friendlyName += " #" + std::to_string(config.number);
    description.hardwareIds = {id, general};
    return description;
}

SimulatedUsbController::SimulatedUsbController(DeviceConfig config, std::function<void()> onRemove)
    : m_config(config), m_onRemove(std::move(onRemove)) {
    // Sign-extended on the way to 32 bits: node -1 is answered as 0xFFFFFFFF. Each entry is a
    // status and the words a read returns.
    m_answers[353] = {0, {static_cast<uint32_t>(static_cast<int32_t>(config.node))}};
    m_answers[369] = {0, {static_cast<uint32_t>(config.platform)}};
    m_answers[0] = {0, {static_cast<uint32_t>(config.build)}};
}

// The handlers capture this, so the controller must outlive the device it adds.
NTSTATUS SimulatedUsbController::Add(vm::kernel::DeviceInit& init) {
    vm::kernel::Device* device = nullptr;
    NTSTATUS status = vm::kernel::Device::Create(init, {}, &device);
    if (!vm::kernel::NT_SUCCESS(status)) return status;
    device->SetFileCreate([](vm::kernel::Device&, const std::string& name) {
        for (const char* pipe : {kPipeIcmOut, kPipeIcmIn, kPipeTermOut, kPipeTermIn}) {
            if (name == PipeName(pipe)) return vm::kernel::STATUS_SUCCESS;
        }
        return vm::kernel::STATUS_OBJECT_NAME_NOT_FOUND;
    });
    vm::kernel::QueueConfig queue;
    queue.ioWrite = [this](vm::kernel::Queue&, const RequestPtr& request, size_t) { onWrite(request); };
    queue.ioRead = [this](vm::kernel::Queue&, const RequestPtr& request, size_t length) { onRead(request, length); };
    queue.ioDeviceControl = [this](vm::kernel::Queue&, const RequestPtr& request, size_t, size_t, uint32_t code) {
        onControl(request, code);
    };
    queue.ioStop = [this](vm::kernel::Queue&, const RequestPtr& request, uint32_t) { onStop(request); };
    device->CreateDefaultQueue(std::move(queue), nullptr);
    return device->CreateDeviceInterface(kInterfaceClass);
}

// Puts a request on a waiting list and lets it be cancelled meanwhile. The caller holds m_lock: a
// cancel that comes before push_back waits for the lock and then finds the request in the list.
// The callback keeps a reference to the list, which must therefore be a member.
void SimulatedUsbController::park(std::vector<RequestPtr>& list, const RequestPtr& request) {
    std::weak_ptr<vm::kernel::Request> weak = request;
    const NTSTATUS status = request->MarkCancelable([this, &list](const RequestPtr& r) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            std::erase(list, r);
        }
        // Completed after the lock is released; taking it off the list first keeps serve() from
        // picking it up.
        r->Complete(vm::kernel::STATUS_CANCELLED);
    });
    if (status == vm::kernel::STATUS_CANCELLED) {
        request->Complete(vm::kernel::STATUS_CANCELLED);
        return;
    }
    list.push_back(request);
}

// Hands queued replies, characters and events to the requests waiting for them.
void SimulatedUsbController::serve() {
    // Needs m_lock held. Replies are packets: each goes to one read, oldest to oldest. If that
    // read was cancelled, the reply stays for the next one.
    while (!m_icmReads.empty() && !m_icmReplies.empty()) {
        RequestPtr r = m_icmReads.front();
        m_icmReads.erase(m_icmReads.begin());
        if (Deliver(r, m_icmReplies.front())) m_icmReplies.pop_front();
    }
    while (!m_terminalReads.empty()) {
        // Taken only while a read waits and nothing else is queued, so the ready character never
        // shares a read with the answers before it.
        if (m_terminal.empty() && m_readyPending && m_boot.ready != 0) {
            // The boot loader reports ready once its earlier answers have been read (a ready
            // character 0: it never does).
            m_readyPending = false;
            m_terminal.push_back(m_boot.ready);
        }
        if (m_terminal.empty()) break;
        RequestPtr r = m_terminalReads.front();
        m_terminalReads.erase(m_terminalReads.begin());
        std::span<uint8_t> out;
        const size_t room = r->RetrieveOutputBuffer(1, &out) == vm::kernel::STATUS_SUCCESS ? out.size() : 0;
        // Terminal data is a stream: a read takes what fits and the rest waits. With 'S' and a
        // 17-character identity queued, a 1-byte read takes the 'S' and leaves 17 for the next.
        const size_t n = std::min(room, m_terminal.size());
        std::vector<uint8_t> bytes(m_terminal.begin(), m_terminal.begin() + static_cast<std::ptrdiff_t>(n));
        if (Deliver(r, bytes)) m_terminal.erase(m_terminal.begin(), m_terminal.begin() + static_cast<std::ptrdiff_t>(n));
    }
    while (!m_eventRequests.empty() && !m_events.empty()) {
        RequestPtr r = m_eventRequests.front();
        m_eventRequests.erase(m_eventRequests.begin());
        if (Deliver(r, m_events.front())) m_events.pop_front();
    }
}

void SimulatedUsbController::onWrite(const RequestPtr& request) {
    const std::vector<uint8_t> bytes = InputOf(request);
    bool remove = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (request->FileName() == PipeName(kPipeIcmOut)) {
            // The removal step is taken here and not in icmRequest(), so that request is neither
            // counted nor recorded, and m_onRemove can run after the lock is released.
            if (!m_script.empty() && m_script.front() == Step::Remove) {
                m_script.pop_front();
                remove = true;
            } else {
                icmRequest(bytes);
            }
        } else if (request->FileName() == PipeName(kPipeTermOut)) {
            terminalWrite(bytes);
        } else {
            request->Complete(vm::kernel::STATUS_INVALID_PARAMETER);
            return;
        }
        serve();
    }
    // The write succeeds with its full size whatever became of the packet, so a malformed one
    // shows as a missing reply and not as a failed write.
    request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, bytes.size());
    if (remove && m_onRemove) m_onRemove();
}

void SimulatedUsbController::onRead(const RequestPtr& request, size_t) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (request->FileName() == PipeName(kPipeIcmIn)) {
        park(m_icmReads, request);
    } else if (request->FileName() == PipeName(kPipeTermIn)) {
        park(m_terminalReads, request);
    } else {
        request->Complete(vm::kernel::STATUS_INVALID_PARAMETER);
        return;
    }
    serve();
}

void SimulatedUsbController::onStop(const RequestPtr& request) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::erase(m_icmReads, request);
        std::erase(m_terminalReads, request);
        std::erase(m_eventRequests, request);
    }
    // Completed here unless a cancel got it first; the cancel callback then does it, so the
    // request is completed once.
    if (request->UnmarkCancelable() != vm::kernel::STATUS_CANCELLED) {
        request->Complete(vm::kernel::STATUS_DEVICE_NOT_CONNECTED);
    }
}

void SimulatedUsbController::onControl(const RequestPtr& request, uint32_t code) {
    // Resets are taken on a pipe's handle too; everything else only on the device itself.
    if (!request->FileName().empty() && code != kIoctlResetPipe && code != kIoctlResetDevice) {
        request->Complete(vm::kernel::STATUS_INVALID_PARAMETER);
        return;
    }
    const std::vector<uint8_t> in = InputOf(request);
    std::span<uint8_t> out;
    // Several cases let go of the lock before they complete the request themselves. Those that
    // break share the completion at the end, which reports success without output.
    std::unique_lock<std::mutex> hold(m_lock);
    switch (code) {
        case kIoctlResetPipe:
            ++m_pipeResets;
            break;
        case kIoctlResetDevice:
            ++m_deviceResets;
            break;
        case kIoctlGetEvent:
            if (request->OutputLength() < kEventRecordBytes) break;
            // The request now waits in the list, so the case returns without completing it. An
            // event raised earlier is handed over at once by serve().
            park(m_eventRequests, request);
            serve();
            return;
        case kIoctlDriverVersion: {
            if (request->RetrieveOutputBuffer(kVersionBytes, &out) != vm::kernel::STATUS_SUCCESS) {
                hold.unlock();
                request->Complete(vm::kernel::STATUS_BUFFER_TOO_SMALL);
                return;
            }
            const size_t n = std::min(out.size() - 1, std::strlen(kVersionText));
            std::memcpy(out.data(), kVersionText, n);
            out[n] = 0;
            hold.unlock();
            request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, n + 1);
            return;
        }
        case kIoctlScript: {
            const uint32_t count = in.size() >= 4 ? GetWordLE(in.data()) : 0;
            if (count == 0) m_script.clear();
            // The count holds only as far as the input reaches: a count of 3 in 12 bytes queues
            // two steps. New steps go behind those still queued.
            for (uint32_t i = 0; i < count && 4 + 4 * (i + 1) <= in.size(); ++i) {
                m_script.push_back(static_cast<Step>(GetWordLE(in.data() + 4 + 4 * i)));
            }
            break;
        }
        case kIoctlRaiseEvent: {
            // Two bytes of code, two data words and the count make 14; the extended words start
            // there.
            if (in.size() < 14) break;
            std::vector<uint32_t> extended;
            const uint32_t n = std::min<uint32_t>(GetWordLE(in.data() + 10), kEventMaxExtendedWords);
            for (uint32_t i = 0; i < n && 14 + 4 * (i + 1) <= in.size(); ++i) extended.push_back(GetWordLE(in.data() + 14 + 4 * i));
            raiseEvent(GetHalfLE(in.data()), GetWordLE(in.data() + 2), GetWordLE(in.data() + 6), extended);
            serve();
            break;
        }
        case kIoctlTerminalInput:
            // The characters and their event are queued under one lock, so a host that reads on
            // the event finds them.
            pushTerminal(in);
            raiseEvent(kTerminalEventCode, static_cast<uint32_t>(in.size()), 0, {});
            serve();
            break;
        case kIoctlRemove:
            hold.unlock();
            request->Complete(vm::kernel::STATUS_SUCCESS);
            if (m_onRemove) m_onRemove();
            return;
        case kIoctlCounters: {
            if (request->RetrieveOutputBuffer(32, &out) != vm::kernel::STATUS_SUCCESS) break;
            const uint32_t values[8] = {m_requests,      m_pipeResets,   m_deviceResets, m_imageBytes,
                                        m_terminalBytes, m_lastSequence, m_bootCommands, 0};
            for (int i = 0; i < 8; ++i) PutWordLE(out.data() + 4 * i, values[i]);
            hold.unlock();
            request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, 32);
            return;
        }
        case kIoctlAnswer: {
            if (in.size() < 8) break;
            std::vector<uint32_t> words;
            const uint32_t n = GetWordLE(in.data() + 4);
            for (uint32_t i = 0; i < n && 8 + 4 * (i + 1) <= in.size(); ++i) words.push_back(GetWordLE(in.data() + 8 + 4 * i));
            m_answers[GetHalfLE(in.data())] = {GetHalfLE(in.data() + 2), words};
            break;
        }
        case kIoctlBootLoader: {
            // 1 + 1 + 4 x 2 + 1 + 4 + 1 = 16 bytes, packed: the complaint block sits unaligned at
            // byte 11.
            if (in.size() < 16) break;
            m_boot.handshakeAnswer = in[0];
            m_boot.identityKind = in[1];
            for (int i = 0; i < 4; ++i) m_boot.groups[i] = GetHalfLE(in.data() + 2 + 2 * i);
            m_boot.ready = in[10];
            m_boot.complaintBlock = GetWordLE(in.data() + 11);
            m_boot.complaint = in[15];
            break;
        }
        case kIoctlLastRequest: {
            // Copied under the lock, so that a write arriving meanwhile cannot change it during
            // the copy to the caller.
            const std::vector<uint8_t> last = m_lastRequest;
            hold.unlock();
            if (request->RetrieveOutputBuffer(1, &out) != vm::kernel::STATUS_SUCCESS) {
                request->Complete(vm::kernel::STATUS_BUFFER_TOO_SMALL);
                return;
            }
            const size_t n = std::min(out.size(), last.size());
            std::copy_n(last.begin(), n, out.begin());
            request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, n);
            return;
        }
        default:
            hold.unlock();
            request->Complete(vm::kernel::STATUS_INVALID_PARAMETER);
            return;
    }
    hold.unlock();
    request->Complete(vm::kernel::STATUS_SUCCESS);
}

// Builds a reply: a 4-byte header with the payload's length, then the flags, 0xFF, the status and,
// for a read, the answer's words. Reading keyword 353 with flags 0 and node 1 gives the payload 00
// FF 00 00 01 00 00 00, so a length of 8 in a 12-byte packet. A keyword without a stored answer
// gets status 0 and no words.
std::vector<uint8_t> SimulatedUsbController::replyPacket(const std::vector<uint8_t>& icm, uint8_t sequence,
                                                         uint8_t protocol) {
    const uint16_t keyword = icm.size() >= 2 ? GetHalfLE(icm.data()) : 0;
    const uint8_t flags = icm.size() >= 3 ? icm[2] : 0;
    std::vector<uint8_t> payload{flags, 0xFF, 0, 0};
    if (auto a = m_answers.find(keyword); a != m_answers.end()) {
        PutHalfLE(payload.data() + 2, a->second.first);
        if ((flags & kWriteFlag) == 0) {
            for (uint32_t word : a->second.second) {
                payload.resize(payload.size() + 4);
                PutWordLE(payload.data() + payload.size() - 4, word);
            }
        }
    }
    std::vector<uint8_t> packet(kPacketHeaderBytes);
    PutHalfLE(packet.data(), static_cast<uint16_t>(payload.size()));
    packet[2] = sequence;
    packet[3] = protocol;
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

void SimulatedUsbController::icmRequest(const std::vector<uint8_t>& packet) {
    // Counted and recorded before any check, so packets too short to answer show up as well.
    ++m_requests;
    m_lastRequest = packet;
    if (packet.size() < kPacketHeaderBytes) return;
    const uint16_t n = GetHalfLE(packet.data());
    const uint8_t sequence = packet[2];
    const uint8_t protocol = packet[3];
    m_lastSequence = sequence;
    // A drive's packet has another layout, so the whole of it goes on. Its step is used up even if
    // the drive then stays silent.
    if (m_config.productId == 2) {
        const Step step = m_script.empty() ? Step::Answer : m_script.front();
        if (!m_script.empty()) m_script.pop_front();
        modbusRequest(packet, step);
        return;
    }
    std::vector<uint8_t> icm(packet.begin() + kPacketHeaderBytes,
                             packet.begin() + std::min<size_t>(packet.size(), kPacketHeaderBytes + n));
    // A write stores its words: later reads of the keyword answer them.
    if (icm.size() >= 4 && (icm[2] & kWriteFlag) != 0) {
        std::vector<uint32_t> words;
        for (size_t at = 4; at + 4 <= icm.size(); at += 4) words.push_back(GetWordLE(icm.data() + at));
        const uint16_t keyword = GetHalfLE(icm.data());
        // Writes leave 353 and 369 as the constructor or kIoctlAnswer set them. The store comes
        // before the step is looked at, so a write left unanswered still takes effect.
        if (keyword != 353 && keyword != 369) m_answers[keyword] = {0, words};
    }
    const Step step = m_script.empty() ? Step::Answer : m_script.front();
    if (!m_script.empty()) m_script.pop_front();
    // Checked after the step was taken, so a request without a reply uses one up too.
    if (icm.size() >= 3 && (icm[2] & kNoReplyFlag) != 0) return;
    // A stale reply answers an earlier request: it carries the sequence number before this one
    // (255 before 1), never this request's nor the next one's, so that stale replies a test leaves
    // behind are read past by the next transaction instead of answering it.
    const uint8_t other = static_cast<uint8_t>(sequence == 0 ? 0 : (sequence == 1 ? 255 : sequence - 1));
    std::vector<uint8_t> reply = replyPacket(icm, sequence, protocol);
    switch (step) {
        case Step::Answer:
            m_icmReplies.push_back(reply);
            break;
        case Step::StaleFirst:
            m_icmReplies.push_back(replyPacket(icm, other, protocol));
            m_icmReplies.push_back(reply);
            break;
        case Step::StaleOnly:
            for (int i = 0; i < 60; ++i) m_icmReplies.push_back(replyPacket(icm, other, protocol));
            break;
        case Step::Silent:
        // Does not come up here, as onWrite() takes this step before.
        case Step::Remove:
            break;
        case Step::Short:
            PutHalfLE(reply.data(), static_cast<uint16_t>(GetHalfLE(reply.data()) + 8));
            m_icmReplies.push_back(reply);
            break;
        case Step::Oversized:
            reply.resize(1100, 0xEE);
            // The length field stays true to the packet, 1096, so only the size of the read cuts
            // it.
            PutHalfLE(reply.data(), static_cast<uint16_t>(reply.size() - kPacketHeaderBytes));
            m_icmReplies.push_back(reply);
            break;
        case Step::SequenceZero:
            reply[2] = 0;
            m_icmReplies.push_back(reply);
            break;
        case Step::StaleThenSilent:
            m_icmReplies.push_back(replyPacket(icm, other, protocol));
            break;
        // These two steps alter the drive's packets only; here they answer normally.
        case Step::SpoiltCheck:
        case Step::Empty:
            m_icmReplies.push_back(reply);
            break;
    }
}

namespace {

// The packet is the id, the length of the PDU, the PDU and a CRC over all of these, low byte
// first: a 5-byte PDU makes 9 bytes.
std::vector<uint8_t> ModbusPacket(uint8_t id, const std::vector<uint8_t>& pdu) {
    std::vector<uint8_t> packet{id, static_cast<uint8_t>(pdu.size())};
    packet.insert(packet.end(), pdu.begin(), pdu.end());
    const uint16_t crc = vm::host::CModbusCRC::Of(packet.data(), packet.size());
    packet.push_back(static_cast<uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<uint8_t>(crc >> 8));
    return packet;
}

}  // namespace

// The K7 drive: the request's unit goes to the drive model; a packet whose length or CRC is wrong
// gets no answer, as the drive drops it.
void SimulatedUsbController::modbusRequest(const std::vector<uint8_t>& packet, Step step) {
    if (packet.size() < 4 || packet[1] != packet.size() - 4) return;
    if (vm::host::CModbusCRC::Of(packet.data(), packet.size() - 2) != GetHalfLE(packet.data() + packet.size() - 2)) return;
    const uint8_t id = packet[0];
    const auto answer = m_drive.Handle(std::span<const uint8_t>(packet.data() + 2, packet[1]));
    if (answer.kind == vm::host::testing::K7DriveModel::Answer::Kind::Silent) return;
    std::vector<uint8_t> reply = ModbusPacket(id, answer.pdu);
    // A normal answer echoes the request's id; a stale one carries the id before it, 255 before 0.
    const uint8_t earlier = static_cast<uint8_t>(id - 1);
    switch (step) {
        case Step::Answer:
        case Step::SequenceZero:
        case Step::Oversized:
            m_icmReplies.push_back(reply);
            break;
        case Step::StaleFirst:
            m_icmReplies.push_back(ModbusPacket(earlier, answer.pdu));
            m_icmReplies.push_back(reply);
            break;
        case Step::StaleOnly:
            for (int i = 0; i < 60; ++i) m_icmReplies.push_back(ModbusPacket(earlier, answer.pdu));
            break;
        case Step::StaleThenSilent:
            m_icmReplies.push_back(ModbusPacket(earlier, answer.pdu));
            break;
        case Step::Silent:
        case Step::Remove:
            break;
        case Step::Short:
            // Neither the PDU nor the CRC is changed, so the length no longer fits the bytes that
            // follow.
            reply[1] = static_cast<uint8_t>(reply[1] - 1);
            m_icmReplies.push_back(reply);
            break;
        case Step::SpoiltCheck:
            reply.back() ^= 0x5A;
            m_icmReplies.push_back(reply);
            break;
        case Step::Empty:
            // An empty packet completes a read with success and 0 bytes.
            m_icmReplies.push_back({});
            break;
    }
}

void SimulatedUsbController::pushTerminal(const std::vector<uint8_t>& bytes) {
    m_terminal.insert(m_terminal.end(), bytes.begin(), bytes.end());
}

// Runs the boot-loader dialogue: a handshake leads to Identity or Loading, and a confirmed
// identity to Loading. Needs m_lock held and leaves serve() to the caller.
void SimulatedUsbController::terminalWrite(const std::vector<uint8_t>& bytes) {
    const bool handshake = bytes.size() == 3 && bytes[1] == 'B' && bytes[2] == 'L' &&
                           std::string("CAGE").find(static_cast<char>(bytes[0])) != std::string::npos;
    // Looked for in every state, so a host can start over in the middle of a load.
    if (handshake) {
        ++m_bootCommands;
        m_terminal.clear();
        m_readyPending = false;
        m_blocks = 0;
        m_terminal.push_back(m_boot.handshakeAnswer);
        if (m_boot.handshakeAnswer != 'S') {
            m_bootState = BootState::Idle;
            return;
        }
        if (m_boot.identityKind == 'P' || m_boot.identityKind == 'Q') {
            char identity[18];
            // One letter and four groups of four hex digits make 17 characters, and 18 with the
            // NUL, which is not sent: 'P' with 1, 2, 3 and 26 gives P000100020003001A.
            std::snprintf(identity, sizeof identity, "%c%04X%04X%04X%04X", m_boot.identityKind, m_boot.groups[0],
                          m_boot.groups[1], m_boot.groups[2], m_boot.groups[3]);
            pushTerminal(std::vector<uint8_t>(identity, identity + 17));
            m_bootState = BootState::Identity;
        } else {
            // Any other kind is sent as it stands, and loading starts without waiting for a
            // confirmation.
            m_terminal.push_back(m_boot.identityKind);
            m_readyPending = true;
            m_bootState = BootState::Loading;
        }
        return;
    }
    if (m_bootState == BootState::Identity) {
        // Frames of another form are ignored and the wait goes on; the right form with another
        // letter than 'P' ends the dialogue.
        if (bytes.size() == 4 && bytes[0] == 0x10 && bytes[1] == 0x01 && bytes[3] == 0x03) {
            if (bytes[2] == 'P') {
                m_terminal.push_back('P');
                m_readyPending = true;
                m_bootState = BootState::Loading;
            } else {
                m_bootState = BootState::Idle;
            }
        }
        return;
    }
    // Only another handshake leaves this state.
    if (m_bootState == BootState::Loading) {
        m_imageBytes += static_cast<uint32_t>(bytes.size());
        // Each write counts as one block whatever its size. With complaintBlock 3 the third write
        // after the handshake brings the complaint, once.
        ++m_blocks;
        if (m_boot.complaintBlock != 0 && m_blocks == m_boot.complaintBlock) m_terminal.push_back(m_boot.complaint);
        return;
    }
    m_terminalBytes += static_cast<uint32_t>(bytes.size());
}

void SimulatedUsbController::raiseEvent(uint16_t code, uint32_t data0, uint32_t data1,
                                        const std::vector<uint32_t>& extended) {
    // Without extended words the record is 16 bytes, and its reader gets just those.
    std::vector<uint8_t> record(extended.empty() ? kEventShortRecordBytes : kEventRecordBytes, 0);
    PutHalfLE(record.data() + kEventCodeOffset, code);
    PutWordLE(record.data() + kEventData0Offset, data0);
    PutWordLE(record.data() + kEventData1Offset, data1);
    if (!extended.empty()) {
        // Words fill the slots from byte 20; the slot at byte 36 holds the count.
        uint32_t slot = 0;
        for (uint32_t word : extended) {
            // Slot 4 would be byte 20 + 16 = 36, where the count goes, so a fifth word moves to
            // byte 40. Eight words leave room for seven, in slots 0-3 and 5-7, while the count
            // still says 8.
            if (slot == 4) ++slot;
            if (slot >= kEventMaxExtendedWords) break;
            PutWordLE(record.data() + kEventExtendedOffset + 4 * slot, word);
            ++slot;
        }
        PutWordLE(record.data() + kEventExtendedCountOffset, static_cast<uint32_t>(extended.size()));
    }
    m_events.push_back(std::move(record));
}

}  // namespace usbdriver::standin
