#include "pcidriver/simvanta/SimvantaKeywords.h"

#include "Simvanta/Simvanta.h"
#include "common/host/ByteOrder.h"

namespace tavrixpci::sim {

namespace {

// The extra byte hosts send in the command word; the controller echoes it.
constexpr uint32_t kExtraByte = 0xFFu << 24;
constexpr size_t kPacketBytes = 1024;
constexpr uint8_t kNoReplyFlags = 0x0A;

}  // namespace

KeywordHandler SimvantaKeywordHandler(CSimvanta& controller) {
    return [&controller](const IcmRequest& request) {
        IcmReply answer;
        // The card's request area is smaller than a packet; a longer one is refused as a host is.
        if (4 * (1 + request.words.size()) > kPacketBytes - 8) {
            answer.status = 223;
            return answer;
        }
        // A card answers every request through the dual-port handshake, a no-reply request too, and
        // the driver waits for that answer only so long. The controller is asked for its reply
        // here, so that its host transaction ends as soon as the keyword has run instead of
        // waiting out its full time for a reply that would never come (holding the card past the
        // driver's handshake, whose next request would then take this one's answer); the reply of
        // a no-reply request is dropped, its status lost as the controller loses it.
        const bool noReply = (request.flags & kNoReplyFlags) != 0;
        const uint8_t flags = static_cast<uint8_t>(request.flags & ~kNoReplyFlags);
        uint8_t packet[kPacketBytes];
        size_t length = 0;
        vm::host::PutWordLE(packet, request.keyword | uint32_t{flags} << 16 | kExtraByte);
        length += 4;
        for (uint32_t word : request.words) {
            vm::host::PutWordLE(packet + length, word);
            length += 4;
        }
        uint8_t reply[kPacketBytes];
        uint16_t replyLength = 0;
        const uint16_t status = controller.transportLayerTransaction(packet, static_cast<uint16_t>(length), reply,
                                                                     &replyLength, false, false);
        if (noReply) return answer;
        answer.status = static_cast<int16_t>(status);
        for (uint16_t at = 4; at + 4 <= replyLength; at += 4) answer.words.push_back(vm::host::GetWordLE(reply + at));
        return answer;
    };
}

uint32_t SimvantaBuild(CSimvanta& controller) {
    IcmRequest read;
    read.keyword = 0;
    const IcmReply reply = SimvantaKeywordHandler(controller)(read);
    return reply.status == 0 && !reply.words.empty() ? reply.words[0] : 0;
}

}  // namespace tavrixpci::sim
