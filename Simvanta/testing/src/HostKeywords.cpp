#include "Simvanta/testing/HostKeywords.h"

#include <algorithm>

#include "Simvanta/PackedText.h"
#include "common/host/ByteOrder.h"

namespace vm::simvanta::testing {

namespace {

// The data of one write keyword (862): at most 900 bytes, as a host sends them.
constexpr size_t kWriteChunk = 900;
// The request of the open keyword (860): the name's length with its terminator, the packed name,
// the key, the mode and the size, and zero words after them up to 20 words, as a host sends it (a
// name too long for those 20 words goes whole, and the controller refuses it).
constexpr size_t kOpenWords = 20;

}  // namespace

uint32_t HostCommand(uint16_t keyword, bool write) {
    return keyword | uint32_t{write ? 1u : 0u} << 16 | 0xFFu << 24;
}

uint16_t HostKeyword(CSimvanta& controller, uint16_t keyword, bool write, const std::vector<uint32_t>& args,
                     std::vector<uint32_t>* reply) {
    std::vector<uint8_t> request(4 * (1 + args.size()));
    vm::host::PutWordLE(&request[0], HostCommand(keyword, write));
    for (size_t i = 0; i < args.size(); ++i) vm::host::PutWordLE(&request[4 * (1 + i)], args[i]);
    uint8_t answer[1024];
    uint16_t length = 0;
    const uint16_t status = controller.transportLayerTransaction(request.data(), static_cast<uint16_t>(request.size()),
                                                                 answer, &length, false, false);
    if (reply) {
        reply->clear();
        for (uint16_t at = 4; at + 4 <= length; at += 4) reply->push_back(vm::host::GetWordLE(answer + at));
    }
    return status;
}

uint16_t StoreFile(CSimvanta& controller, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> open(std::max(kOpenWords, static_cast<size_t>(4 + text_words(name))), 0);
    open[0] = static_cast<uint32_t>(name.size() + 1);
    const int words = text_pack(name, &open[1], 0);
    open[static_cast<size_t>(1 + words)] = 1;
    open[static_cast<size_t>(2 + words)] = 1;
    open[static_cast<size_t>(3 + words)] = static_cast<uint32_t>(bytes.size());
    std::vector<uint32_t> reply;
    if (const uint16_t e = HostKeyword(controller, 860, false, open, &reply)) return e;
    // The handle (a reply without one throws: the controller answered against its own rules).
    const uint32_t handle = reply.at(0);
    for (size_t at = 0; at < bytes.size(); at += kWriteChunk) {
        const size_t n = std::min(kWriteChunk, bytes.size() - at);
        std::vector<uint32_t> args{handle, static_cast<uint32_t>(n)};
        args.resize(2 + (n + 3) / 4, 0);
        for (size_t i = 0; i < n; ++i) args[2 + i / 4] |= uint32_t{bytes[at + i]} << (8 * (i % 4));
        if (const uint16_t e = HostKeyword(controller, 862, true, args)) return e;
    }
    return HostKeyword(controller, 861, true, {handle});
}

}  // namespace vm::simvanta::testing
