// The PCI card links on the cards' older driver: its ICM transaction with the card's ICM log, its
// event registrations, and the FPGA load through the dual-port memory for a driver that cannot
// take an image in one request.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/HostErrors.h"
#include "common/host/ICMLogFile.h"
#include "pcidriver/ControlCodes.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/links/TavrixPCI.h"

namespace vm::vxl {

namespace older_detail {

// Appends v with its low byte first on any host, so 0x1234 goes out as 34 12 00 00.
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kReplyHeaderBytes = 4;  // the status before the reply
constexpr int16_t kFPGALoadCommand = 17;
constexpr int16_t kCommandLocation = 4094;
constexpr int16_t kFirstBlockLocation = 3;
constexpr uint32_t kBlockWords = 4078;  // locations 3 to 4080
constexpr int16_t kBlockSumLocation = 4082;
constexpr int64_t kPollLimitMs = 500;
constexpr size_t kDprLocations = 4096;

}  // namespace older_detail

using namespace older_detail;

int16_t Cv5TavrixPCI::olderRequest(uint32_t code, std::initializer_list<uint32_t> words, uint32_t outputLength,
                                   std::vector<uint8_t>* payload) {
    std::vector<uint8_t> afterCard;
    for (uint32_t word : words) PutLe32(afterCard, word);
    return olderRequest(code, afterCard, outputLength, payload);
}

// Sends the card number followed by afterCard and splits the answer into its leading status and
// the bytes after it. A failure of the call itself is returned before payload is touched, while a
// nonzero status from the driver still fills it.
int16_t Cv5TavrixPCI::olderRequest(uint32_t code, const std::vector<uint8_t>& afterCard, uint32_t outputLength,
                                   std::vector<uint8_t>* payload) {
    if (!device()) return host::kErrPortNotOpen;
    std::vector<uint8_t> in;
    PutLe32(in, static_cast<uint32_t>(static_cast<int32_t>(m_nCardNumber)));
    in.insert(in.end(), afterCard.begin(), afterCard.end());
    std::vector<uint8_t> out(std::max<uint32_t>(outputLength, kReplyHeaderBytes), 0);
    uint32_t returned = 0;
    if (const int16_t failed = request(code, in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                       static_cast<uint32_t>(out.size()), &returned))
        return failed;
    // The buffer starts as zeros, so without this check a reply too short to hold a status would
    // read as status 0, which is success.
    if (returned < kReplyHeaderBytes) return host::kErrDriverCallFailed;
    if (payload) payload->assign(out.begin() + kReplyHeaderBytes, out.begin() + std::min<size_t>(returned, out.size()));
    return static_cast<int16_t>(Le32(out.data()) & 0xFFFF);
}

int16_t Cv5TavrixPCI::transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) {
    // A null request also goes to the base class, so transactOlder can take a reference.
    if (!usesOlderDriver() || !request) return Cv5Controller::transmitICMCommand(request, broadcast);
    return transactOlder(*request);
}

// Checks the request, encodes it, sends it and copies the reply back, with a log entry on either
// side of the call. The request is logged only once it is encoded, so each logged request is
// followed by a reply or an error entry.
int16_t Cv5TavrixPCI::transactOlder(ICMFrontStruct& request) {
    // This request carries no redirect headers, no controller target and no no-reply flag.
    if (m_redirects.hasRedirects()) return kErrNotOnPlatform;
    if (!device()) return host::kErrPortNotOpen;
    if ((request.nReplyBytes != 0 && !request.pReply) || (request.nRequestBytes != 0 && !request.pRequest))
        return kErrInternal;
    const auto* words = static_cast<const uint8_t*>(request.pRequest);
    std::vector<uint8_t> record;
    if (!olderdriver::EncodeKeywordRequest(request.nKeywordId, vorn::IsWriteRequest(request),
                                           std::span<const uint8_t>(words, words ? request.nRequestBytes : 0),
                                           request.nReplyBytes, record))
        return kErrInternal;
    if (m_pICMLog) m_pICMLog->WriteRequest(request.nKeywordId, vorn::IsWriteRequest(request), words, request.nRequestBytes);
    std::vector<uint8_t> reply;
    // Rounds the reply size up to whole 32-bit words: 5 bytes ask for 8, and 8 stay 8. The copy
    // below is cut back to nReplyBytes, so the padding never reaches the caller's buffer.
    const uint32_t capacity = (static_cast<uint32_t>(request.nReplyBytes) + 3u) & ~3u;
    const int16_t answer =
        olderRequest(olderdriver::IOCTL_TAVRIXPCI_SHARED_CALL_ICM, record, kReplyHeaderBytes + capacity, &reply);
    if (answer == 0 && request.nReplyBytes != 0) {
        // The driver writes the reply area; what it does not write stays as the caller had it.
        std::memcpy(request.pReply, reply.data(), std::min<size_t>(reply.size(), request.nReplyBytes));
    }
    if (m_pICMLog) {
        if (answer == 0)
            m_pICMLog->WriteReply(request.nKeywordId, static_cast<const uint8_t*>(request.pReply), request.nReplyBytes);
        else
            m_pICMLog->WriteError(request.nKeywordId, answer);
    }
    return answer;
}

// One registration of an event kind with the older driver: a token the driver knows it by, and a
// thread that keeps one wait pending and wakes the kind at each completion.
struct Cv5TavrixPCI::OlderEventWait {
    uint32_t token = 0;
    std::atomic<bool> stop{false};
    // Must be joined before this object goes: the thread uses it through a plain pointer, and
    // destroying a joinable std::thread ends the process.
    std::thread thread;
};

namespace older_detail {

// Skips 0 when the counter wraps. openOlderEvent sends the token as the second word, where 0 marks
// a withdrawal, so a token of 0 would turn a registration into one.
uint32_t NextToken() {
    static std::atomic<uint32_t> next{1};
    uint32_t token = 0;
    while (token == 0) token = next.fetch_add(1);
    return token;
}

}  // namespace older_detail

// Registers the new wait and starts its thread before the previous one of the same kind is
// withdrawn, so the change leaves no gap between the two registrations.
int16_t Cv5TavrixPCI::openOlderEvent(int16_t kind) {
    if (!device()) return host::kErrPortNotOpen;
    auto wait = std::make_unique<OlderEventWait>();
    wait->token = NextToken();
    const int16_t rc = olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_WAIT_EVENT,
                                    {static_cast<uint32_t>(kind), wait->token});
    if (rc != 0) return rc;
    OlderEventWait* w = wait.get();
    const std::shared_ptr<kernel::DeviceFile> handle = device();
    std::vector<uint8_t> in;
    PutLe32(in, static_cast<uint32_t>(static_cast<int32_t>(m_nCardNumber)));
    PutLe32(in, static_cast<uint32_t>(kind));
    PutLe32(in, w->token);
    // The next wait goes out before the kind is woken, so no event falls between two waits.
    w->thread = std::thread([this, w, handle, in, kind] {
        auto io = handle->Start(olderdriver::IOCTL_TAVRIXPCI_NT_EVENT_WAIT, in, kReplyHeaderBytes);
        while (!w->stop) {
            io->Wait();
            const auto out = io->Output();
            // The thread ends on a stop, a failed call, a short answer or a nonzero status. Its
            // entry stays in m_olderWaits until the kind is closed or opened again, since the
            // thread still has to be joined.
            if (w->stop || !kernel::NT_SUCCESS(io->Status()) || out.size() < kReplyHeaderBytes || Le32(out.data()) != 0)
                break;
            io = handle->Start(olderdriver::IOCTL_TAVRIXPCI_NT_EVENT_WAIT, in, kReplyHeaderBytes);
            signalEvent(kind);
        }
    });
    std::unique_ptr<OlderEventWait> old;
    {
        std::lock_guard<std::mutex> hold(m_olderWaitLock);
        old = std::move(m_olderWaits[kind]);
        m_olderWaits[kind] = std::move(wait);
    }
    if (old) {
        // stop comes first: the withdrawal ends the pending wait, and the thread must then find
        // stop set or it could start another.
        old->stop = true;
        olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_WAIT_EVENT, {static_cast<uint32_t>(kind), 0, old->token});
        old->thread.join();
    }
    return 0;
}

int16_t Cv5TavrixPCI::closeOlderEvent(int16_t kind) {
    std::unique_ptr<OlderEventWait> wait;
    {
        // Taking the entry out under the lock gives it one owner, so two closes of the same kind
        // cannot both join the thread.
        std::lock_guard<std::mutex> hold(m_olderWaitLock);
        auto it = m_olderWaits.find(kind);
        if (it != m_olderWaits.end()) {
            wait = std::move(it->second);
            m_olderWaits.erase(it);
        }
    }
    if (!device()) return 0;
    // Withdrawing the registration ends its pending wait.
    int16_t rc = 0;
    if (wait) {
        wait->stop = true;
        rc = olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_WAIT_EVENT, {static_cast<uint32_t>(kind), 0, wait->token});
        // The driver is gone: end the wait here.
        if (rc == host::kErrDriverCallFailed) {
            if (const std::shared_ptr<kernel::DeviceFile> handle = device()) handle->CancelIo();
        }
        wait->thread.join();
    } else {
        rc = olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_WAIT_EVENT, {static_cast<uint32_t>(kind), 0});
    }
    return rc;
}

void Cv5TavrixPCI::stopOlderEvents() {
    std::vector<int16_t> kinds;
    {
        std::lock_guard<std::mutex> hold(m_olderWaitLock);
        // Only the kinds are copied here. closeOlderEvent takes the same non-recursive mutex and
        // erases from the map, so calling it inside this loop would deadlock.
        for (const auto& [kind, wait] : m_olderWaits) kinds.push_back(kind);
    }
    for (int16_t kind : kinds) closeOlderEvent(kind);
}

// Writes when words is set, otherwise reads and appends to read in location order. All requests
// are started before the first is waited for, so a block does not wait out one round trip per
// word. After a failure, read may hold the words before the failed one.
int16_t Cv5TavrixPCI::accessDPRLongs(int16_t first, size_t count, const uint32_t* words, std::vector<uint32_t>* read) {
    bool reopened;
    const std::shared_ptr<kernel::DeviceFile> handle = liveDevice(&reopened);
    if (!handle) return host::kErrPortNotOpen;
    if (reopened) return host::kErrDeviceReopened;
    // The test for a negative first comes before the sum, where it would convert to a huge
    // unsigned value. A full block passes: 3 + 4078 = 4081.
    if (first < 0 || first + count > kDprLocations) return host::kErrDprLocationOutOfRange;
    const bool older = usesOlderDriver();
    const bool write = words != nullptr;
    uint32_t code = write ? tavrixpci::IOCTL_TAVRIXPCI_WRITE_DPR_WORD : tavrixpci::IOCTL_TAVRIXPCI_READ_DPR_WORD;
    if (older) code = write ? olderdriver::IOCTL_TAVRIXPCI_NT_WRITE_DPR_WORD : olderdriver::IOCTL_TAVRIXPCI_NT_READ_DPR_WORD;
    // The older driver answers a write with its status alone.
    const uint32_t outputLength = older && write ? kReplyHeaderBytes : kReplyHeaderBytes + 4;
    std::vector<std::shared_ptr<kernel::PendingIo>> pending;
    pending.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> in;
        if (older) PutLe32(in, static_cast<uint32_t>(static_cast<int32_t>(m_nCardNumber)));
        PutLe32(in, static_cast<uint32_t>(first + i));
        PutLe32(in, write ? words[i] : 0);
        pending.push_back(handle->Start(code, in, outputLength));
    }
    int16_t rc = 0;
    for (const auto& io : pending) {
        // Every answer is taken, also after a failure, so none arrives for a request long gone.
        io->Wait();
        if (rc != 0) continue;
        const std::vector<uint8_t> out = io->Output();
        if (!kernel::NT_SUCCESS(io->Status()) || out.size() < kReplyHeaderBytes) {
            rc = host::kErrDriverCallFailed;
            continue;
        }
        rc = static_cast<int16_t>(Le32(out.data()) & 0xFFFF);
        // A successful answer without a value counts as 0, which keeps later words in their
        // places.
        if (rc == 0 && read) read->push_back(out.size() >= kReplyHeaderBytes + 4 ? Le32(out.data() + 4) : 0);
    }
    return rc;
}

// Announces the word count, gives the load command, then passes the image block by block through
// the same locations. Location 2 is the handshake: it is set to 1 when a block is in place and
// polled until it reads 0 again.
int16_t Cv5TavrixPCI::loadFPGAWordsThroughDPR(const std::vector<uint32_t>& words) {
    // Polls a location until it reads 0, watching location 0 for the loader's failure.
    auto waitClear = [this](int16_t location, bool watchStatus, int32_t* status) -> int16_t {
        const int64_t start = millisecondsNow();
        for (;;) {
            if (watchStatus) {
                int32_t result = 0;
                if (const int16_t rc = getDPRLong(0, &result)) return rc;
                // A loader failure comes back through *status with a return of 0, so the caller
                // has to look at both. It is read before the polled location, so a loader that
                // stopped without clearing that location is not reported as a timeout.
                if (result != 0) {
                    *status = result;
                    return 0;
                }
            }
            int32_t value = 0;
            if (const int16_t rc = getDPRLong(location, &value)) return rc;
            if (value == 0) return 0;
            if (millisecondsNow() - start > kPollLimitMs) return host::kErrTimeout;
            sys::SleepMs(1);
        }
    };
    int16_t rc = 0;
    // The command goes last, so the count and the cleared flags are in place when the card sees
    // it.
    if ((rc = setDPRLong(1, static_cast<int32_t>(words.size()))) != 0 || (rc = setDPRLong(2, 0)) != 0 ||
        (rc = setDPRLong(0, 0)) != 0 || (rc = setDPRLong(kCommandLocation, kFPGALoadCommand)) != 0)
        return rc;
    for (size_t done = 0; done < words.size();) {
        // 5000 words go as 4078 and then 922.
        const size_t n = std::min<size_t>(words.size() - done, kBlockWords);
        uint16_t written = 0, readBack = 0;
        if ((rc = accessDPRLongs(kFirstBlockLocation, n, words.data() + done, nullptr)) != 0) return rc;
        // The sums keep only the low 16 bits: 0xFFFF plus 2 gives 1.
        for (size_t i = 0; i < n; ++i) written = static_cast<uint16_t>(written + words[done + i]);
        std::vector<uint32_t> block;
        if ((rc = accessDPRLongs(kFirstBlockLocation, n, nullptr, &block)) != 0) return rc;
        for (uint32_t word : block) readBack = static_cast<uint16_t>(readBack + word);
        if ((rc = setDPRLong(2, 1)) != 0) return rc;
        int32_t failure = 0;
        if ((rc = waitClear(2, true, &failure)) != 0) return rc;
        if (failure != 0) return static_cast<int16_t>(failure);
        int32_t cardSum = 0;
        if ((rc = getDPRLong(kBlockSumLocation, &cardSum)) != 0) return rc;
        // Three sums have to agree: what was sent, what reads back and what the card reports, the
        // last one read only after location 2 has cleared.
        if (written != readBack || written != static_cast<uint16_t>(cardSum)) return host::kErrCorruption;
        done += n;
    }
    int32_t unused = 0;
    if ((rc = waitClear(kCommandLocation, false, &unused)) != 0) return rc;
    int32_t result = 0;
    if ((rc = getDPRLong(0, &result)) != 0) return rc;
    return static_cast<int16_t>(result);
}

}  // namespace vm::vxl
