// The process-data keywords: object mapping (882), remote addresses of axes and encoders (910,
// 987), net-data elements (836), the node records' validity and mode (1078, 1146) and the
// controller word (1065). The direct handlers read their own argument words.
#include <mutex>

#include "AxisData.h"
#include "EncodersData.h"
#include "SystemData.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ProcessData.h"

namespace vm::simvanta::pdo {

namespace {

constexpr uint16_t kErrBus = 31;
constexpr int32_t kKindAxis = 0;
constexpr int32_t kKindEncoder = 6;
constexpr int32_t kProcessDataBus = 5;
constexpr int kMappingWords = 8;
constexpr int kAddressWords = 5;
constexpr int32_t kNetReplyBytes = 4;

// fn(EncoderChannel&) under the encoders' lock; 4 when the encoder does not exist.
template <typename Fn>
uint16_t OnEncoder(int32_t channel, Fn fn) {
    encoders::EncoderData& e = encoders::Encoders();
    // The lock stays held from the lookup until fn returns, so the channel cannot change under fn
    // by way of this lock. std::mutex is not recursive: fn must not call anything that takes
    // e.lock again.
    std::lock_guard<std::mutex> hold(e.lock);
    encoders::EncoderChannel* enc = encoders::EncoderOf(e, channel);
    if (enc == nullptr) return kErrChannel;
    fn(*enc);
    return 0;
}

// Runs fn on one axis record under the axis data's lock. A number outside 0 to kAxes - 1 gives
// kErrAxisRange before the lock is taken; a missing record, or one whose config is 0, gives
// kErrConfiguration. In both cases fn does not run.
template <typename Fn>
uint16_t OnAxisRecord(int32_t axis, Fn fn) {
    if (axis < 0 || axis >= axes::kAxes) return kErrAxisRange;
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    axes::AxisRecord* a = axes::AxisOf(d, axis);
    if (a == nullptr || a->config == 0) return kErrConfiguration;
    fn(*a);
    return 0;
}

// The net-data element of an object and sub-index: 189 for another object, 3 for a sub-index
// outside 1 to 250.
uint16_t NetElement(int32_t object, int32_t subIndex, int32_t* element) {
    // The two object ranges are two names for the same elements. With 250 elements an object,
    // 0x3F01 sub-index 1 and 0x3F81 sub-index 1 both give (1 * 250) + 1 - 1 = 250; the highest
    // element is 999, from sub-index 250 of 0x3F03 or 0x3F83.
    int32_t base = 0;
    if (object >= 0x3F00 && object <= 0x3F03)
        base = 0x3F00;
    else if (object >= 0x3F80 && object <= 0x3F83)
        base = 0x3F80;
    else
        return kErrUnknownObject;
    // Tested after the object, so an unknown object with a bad sub-index reports the object. On
    // either error *element is left as the caller set it.
    if (subIndex < 1 || subIndex > kNetElementsPerObject) return kErrValue;
    *element = (object - base) * kNetElementsPerObject + subIndex - 1;
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::pdo

namespace vm::simvanta::handlers {

// (node, object, sub-index, unused, flags, position, list, node key).
uint16_t WriteObjectMapping(const uint32_t* args, int16_t* argsUsed) {
    // On entry *argsUsed is the number of words present, on return the number consumed. The same
    // double use holds for the other handlers here that take it.
    if (*argsUsed < pdo::kMappingWords) return pdo::kErrValue;
    *argsUsed = pdo::kMappingWords;
    // Word 3 is the unused one and is not passed on to Map.
    auto word = [&](int i) { return static_cast<int32_t>(args[i]); };
    return pdo::Map(word(0), word(1), word(2), word(4), word(5), word(6), word(7));
}

// (kind, number): bus, node and node channel of an axis or an encoder.
uint16_t ReadRemoteAddress(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    // *replyWords comes in as the room in the reply and goes out as the words written.
    if (*argsUsed < 2 || *replyWords < 3) return pdo::kErrValue;
    *argsUsed = 2;
    const auto kind = static_cast<int32_t>(args[0]);
    const auto number = static_cast<int32_t>(args[1]);
    // Cleared before the kind is looked at, because a kind other than axis or encoder is no error
    // here: it answers three zero words.
    reply[0] = reply[1] = reply[2] = 0;
    *replyWords = 3;
    uint16_t e = 0;
    if (kind == pdo::kKindAxis) {
        e = pdo::OnAxisRecord(number, [&](axes::AxisRecord& a) {
            // Widening through int32_t keeps the sign, so a stored -1 replies as 0xFFFFFFFF.
            reply[0] = static_cast<uint32_t>(static_cast<int32_t>(a.axisBus));
            reply[1] = static_cast<uint32_t>(static_cast<int32_t>(a.axisNode));
            reply[2] = static_cast<uint32_t>(static_cast<int32_t>(a.axisNodeChannel));
        });
    } else if (kind == pdo::kKindEncoder) {
        e = pdo::OnEncoder(number, [&](encoders::EncoderChannel& enc) {
            reply[0] = static_cast<uint32_t>(static_cast<int32_t>(enc.nodeBus));
            reply[1] = static_cast<uint32_t>(static_cast<int32_t>(enc.nodeNumber));
            // The record holds the node channel plus one: a stored 3 replies as 2, and a stored 0
            // as 0xFFFFFFFF.
            reply[2] = static_cast<uint32_t>(enc.nodeSubIndex - 1);
        });
    }
    // A failed lookup sends no reply words, although the buffer has been cleared.
    if (e != 0) *replyWords = 0;
    return e;
}

// (kind, number, bus, node, node channel).
uint16_t WriteRemoteAddress(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < pdo::kAddressWords) return pdo::kErrValue;
    *argsUsed = pdo::kAddressWords;
    const auto kind = static_cast<int32_t>(args[0]);
    const auto number = static_cast<int32_t>(args[1]);
    // Bus, node and channel are narrowed to 16 bits; higher bits of the argument words are
    // dropped, so 0x10005 is stored as 5.
    const auto bus = static_cast<int16_t>(args[2]);
    const auto node = static_cast<int16_t>(args[3]);
    const auto channel = static_cast<int16_t>(args[4]);
    if (kind == pdo::kKindAxis) {
        return pdo::OnAxisRecord(number, [&](axes::AxisRecord& a) {
            a.axisBus = bus;
            a.axisNode = node;
            a.axisNodeChannel = channel;
        });
    }
    if (kind == pdo::kKindEncoder) {
        return pdo::OnEncoder(number, [&](encoders::EncoderChannel& enc) {
            // Addressing an encoder here also sets its kind to 1, while WriteRemoteEncoderAddress
            // sets 2. The later of the two writes decides.
            enc.kind = 1;
            enc.nodeBus = bus;
            enc.nodeNumber = node;
            enc.nodeSubIndex = static_cast<int16_t>(channel + 1);
        });
    }
    // Unlike the read, which answers zeros, a write with another kind is refused.
    return pdo::kErrValue;
}

// (kind 6, encoder): bus, node, 0, channel.
uint16_t ReadRemoteEncoderAddress(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 2 || *replyWords < 4) return pdo::kErrValue;
    *argsUsed = 2;
    reply[0] = reply[1] = reply[2] = reply[3] = 0;
    *replyWords = 4;
    // Another kind succeeds with four zero words.
    if (static_cast<int32_t>(args[0]) != pdo::kKindEncoder) return 0;
    const uint16_t e = pdo::OnEncoder(static_cast<int32_t>(args[1]), [&](encoders::EncoderChannel& enc) {
        reply[0] = static_cast<uint32_t>(static_cast<int32_t>(enc.nodeBus));
        reply[1] = static_cast<uint32_t>(static_cast<int32_t>(enc.nodeNumber));
        // reply[2] is not assigned and keeps the 0 from the clearing above.
        reply[3] = static_cast<uint32_t>(enc.nodeSubIndex - 1);
    });
    if (e != 0) *replyWords = 0;
    return e;
}

// (kind 6, encoder, bus, node, unused, channel): the encoder becomes a read-only remote counter.
uint16_t WriteRemoteEncoderAddress(const uint32_t* args, int16_t* argsUsed) {
    // Six words must be present, since the channel is taken from args[5]; args[4] is skipped.
    if (*argsUsed < pdo::kAddressWords + 1) return pdo::kErrValue;
    *argsUsed = pdo::kAddressWords;
    if (static_cast<int32_t>(args[0]) != pdo::kKindEncoder) return pdo::kErrValue;
    return pdo::OnEncoder(static_cast<int32_t>(args[1]), [&](encoders::EncoderChannel& enc) {
        enc.kind = 2;
        enc.nodeBus = static_cast<int16_t>(args[2]);
        enc.nodeNumber = static_cast<int16_t>(args[3]);
        // Stored plus one, as in WriteRemoteAddress, so both reads can subtract one whichever
        // keyword set the address.
        enc.nodeSubIndex = static_cast<int16_t>(static_cast<int32_t>(args[5]) + 1);
    });
}

// (object, sub-index): {4, value}.
uint16_t ReadNetDataElement(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 2 || *replyWords < 2) return pdo::kErrValue;
    *argsUsed = 2;
    int32_t element = 0;
    // NetElement has checked both words before the element is used as an index into net.
    if (const uint16_t e = pdo::NetElement(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &element)) {
        *replyWords = 0;
        return e;
    }
    reply[0] = pdo::kNetReplyBytes;
    // Each element is loaded and stored singly, with no lock here across elements. A value spread
    // over several of them can be read half updated.
    reply[1] = Sys().net[static_cast<size_t>(element)].load();
    *replyWords = 2;
    return 0;
}

// (object, sub-index, value).
uint16_t WriteNetDataElement(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 3) return pdo::kErrValue;
    *argsUsed = 3;
    int32_t element = 0;
    if (const uint16_t e = pdo::NetElement(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &element)) return e;
    Sys().net[static_cast<size_t>(element)].store(args[2]);
    return 0;
}

// Word 0 must be the process-data bus, word 1 is the node. No word count is passed in, so the
// caller must supply both words.
uint16_t ReadRemotePDOValid(const uint32_t* args, uint32_t* reply) {
    if (static_cast<int32_t>(args[0]) != pdo::kProcessDataBus) return pdo::kErrBus;
    reply[0] = static_cast<uint32_t>(pdo::NodeValid(static_cast<int32_t>(args[1])));
    return 0;
}

// Word 0 is not examined here, unlike in ReadRemotePDOValid; the node is again word 1.
uint16_t ReadRemotePDOMode(const uint32_t* args, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(pdo::NodeMode(static_cast<int32_t>(args[1])));
    return 0;
}
// Node in word 1, mode in word 2. The result of SetNodeMode is handed back as the keyword's own
// error code.
uint16_t WriteRemotePDOMode(const uint32_t* args) {
    return pdo::SetNodeMode(static_cast<int32_t>(args[1]), static_cast<int32_t>(args[2]));
}

// Read and write both work on index 0; the read ignores its arguments, the write takes the value
// from word 0.
uint16_t ReadControllerWord(const uint32_t*, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(pdo::ControllerWord(0));
    return 0;
}
uint16_t WriteControllerWord(const uint32_t* args) {
    pdo::SetControllerWord(0, static_cast<int32_t>(args[0]));
    return 0;
}

}  // namespace vm::simvanta::handlers
