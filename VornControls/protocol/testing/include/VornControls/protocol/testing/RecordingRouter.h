#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/K7Frame.h"

namespace vm::vorn::testing {

// A router for tests: records every request it is given and answers from a script of replies
// (code 0 and a zero reply once the script is used up).
class RecordingRouter : public CICMRouter {
public:
    struct Request {
        ICMFrontStruct header;          // as given (pointers are the caller's)
        std::vector<uint8_t> wire;      // the 16 header bytes
        std::vector<uint8_t> request;   // the nRequestBytes request bytes
        uint8_t broadcast = 0;

        // Request word i, little-endian.
        uint32_t Word(std::size_t i) const;
        std::size_t WordCount() const { return request.size() / 4; }
    };

    struct Reply {
        int16_t code = 0;
        std::vector<uint8_t> bytes;  // copied into the reply buffer on code 0 (rest zero)
    };

    // Queues a reply; WordsReply builds the bytes of little-endian words.
    void QueueReply(int16_t code, std::vector<uint8_t> bytes = {});
    void QueueWordsReply(int16_t code, const std::vector<uint32_t>& words);

    int isServerLink = 0;
    int16_t usbCount = 0;
    int16_t frameCode = 0;
    std::vector<Request> requests;
    std::vector<K7Frame> frames;
    std::vector<std::pair<int16_t, int16_t>> dcfSections;
    std::map<int16_t, uint32_t> dpr;

    int IsServerLink() override { return isServerLink; }
    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    // Notes the size of each group in `together`; each request is recorded and answered as
    // Transact records and answers it, in order.
    void TransactTogether(std::span<ICMFrontStruct* const> headers, std::span<int16_t> results) override;
    std::vector<std::size_t> together;
    bool sendsTogether = true;
    bool SendsTogether() const override { return sendsTogether; }
    int16_t TransactFrame(K7Frame* frame) override;
    int16_t SetDCFSection(int16_t bus, int16_t node) override;
    int16_t GetUSBDeviceCount(int32_t productId, int16_t* count) override;
    int16_t GetDPRFloat(int16_t address, float* value) override;
    int16_t SetDPRFloat(int16_t address, float value) override;
    int16_t GetDPRLong(int16_t address, int32_t* value) override;
    int16_t SetDPRLong(int16_t address, int32_t value) override;

private:
    std::deque<Reply> m_replies;
};

}  // namespace vm::vorn::testing
