#include "pcidriver/simvanta/SimvantaKeywords.h"

#include "Simvanta/Simvanta.h"
#include "common/host/ByteOrder.h"

namespace tavrixpci::sim {

namespace {

// The extra byte hosts send in the command word; the controller echoes it.
constexpr uint32_t kExtraByte = 0xFFu << 24;
constexpr size_t kPacketBytes = 1024;
constexpr uint8_t kNoReplyFlags = 0x0A;

// The card's request as the controller's ICM packet: false for one longer than a packet holds.
// The controller is asked for a reply to a no-reply request too (see SimvantaKeywordHandler).
bool RequestPacket(const IcmRequest& request, uint8_t (&packet)[kPacketBytes], size_t* length) {
    if (4 * (1 + request.words.size()) > kPacketBytes - 8) return false;
    const uint8_t flags = static_cast<uint8_t>(request.flags & ~kNoReplyFlags);
    *length = 0;
    vm::host::PutWordLE(packet, request.keyword | uint32_t{flags} << 16 | kExtraByte);
    *length += 4;
    for (uint32_t word : request.words) {
        vm::host::PutWordLE(packet + *length, word);
        *length += 4;
    }
    return true;
}

// The controller's reply as the card's answer; a no-reply request's is dropped, its status lost as
// the controller loses it.
IcmReply CardReply(const IcmRequest& request, uint16_t status, const uint8_t* reply, uint16_t replyLength) {
    IcmReply answer;
    if ((request.flags & kNoReplyFlags) != 0) return answer;
    answer.status = static_cast<int16_t>(status);
    for (uint16_t at = 4; at + 4 <= replyLength; at += 4) answer.words.push_back(vm::host::GetWordLE(reply + at));
    return answer;
}

// The card's request area is smaller than a packet; a longer one is refused as a host is.
IcmReply TooLong() {
    IcmReply answer;
    answer.status = 223;
    return answer;
}

}  // namespace

KeywordHandler SimvantaKeywordHandler(CSimvanta& controller) {
    return [&controller](const IcmRequest& request) {
        // A card answers every request through the dual-port handshake, a no-reply request too, and
        // the driver waits for that answer only so long. The controller is asked for its reply
        // here, so that its host transaction ends as soon as the keyword has run instead of
        // waiting out its full time for a reply that would never come (holding the card past the
        // driver's handshake, whose next request would then take this one's answer).
        uint8_t packet[kPacketBytes];
        size_t length = 0;
        if (!RequestPacket(request, packet, &length)) return TooLong();
        uint8_t reply[kPacketBytes];
        uint16_t replyLength = 0;
        const uint16_t status = controller.transportLayerTransaction(packet, static_cast<uint16_t>(length), reply,
                                                                     &replyLength, false, false);
        return CardReply(request, status, reply, replyLength);
    };
}

ImmediateKeywordHandler SimvantaImmediateKeywordHandler(CSimvanta& controller) {
    return [&controller](const IcmRequest& request, IcmReply* answer) {
        uint8_t packet[kPacketBytes];
        size_t length = 0;
        if (!RequestPacket(request, packet, &length)) {
            *answer = TooLong();
            return true;
        }
        uint8_t reply[kPacketBytes];
        uint16_t replyLength = 0;
        uint16_t status = 0;
        if (!controller.HostTransactionNow(packet, static_cast<uint16_t>(length), reply, &replyLength, &status))
            return false;
        *answer = CardReply(request, status, reply, replyLength);
        return true;
    };
}

uint32_t SimvantaBuild(CSimvanta& controller) {
    IcmRequest read;
    read.keyword = 0;
    const IcmReply reply = SimvantaKeywordHandler(controller)(read);
    return reply.status == 0 && !reply.words.empty() ? reply.words[0] : 0;
}

}  // namespace tavrixpci::sim
