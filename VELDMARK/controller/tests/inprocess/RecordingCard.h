#pragma once
// A card whose Transact records each request and answers from a script: the reply words it puts
// into every reply buffer (repeated as needed) and the result (`answer`, or what `onTransact`
// gives). `onSend` runs inside each Transact. It reaches no DPR.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"

namespace veld::testing {

class RecordingCard final : public CIsaCardConstants {
 public:
  struct Sent {
    uint16_t code;
    std::vector<uint32_t> words;
    uint16_t replyBytes;
    int32_t flag;
    uint16_t segmentCount;
    std::array<int16_t, 3> segmentLengths;
  };

  RecordingCard() : CIsaCardConstants(kKindStd, 0, 0) {}

  int16_t Transact(const TVXRequest& r, int32_t flag) override {
    if (!IsWellFormed(r)) return vm::host::kErrInternal;
    Sent s{ToUnderlying(r.function), {}, r.replyBytes, flag, r.segmentCount, r.segmentLengths};
    s.words.assign(r.request.begin(), r.request.begin() + r.requestBytes / 4);
    sent.push_back(std::move(s));
    if (onSend) onSend();
    for (size_t i = 0; i < r.replyBytes / 4u; ++i) r.reply[i] = replyWords.empty() ? 0 : replyWords[i % replyWords.size()];
    return onTransact ? onTransact() : answer;
  }
  int16_t ReadDPRRaw(int32_t, int16_t*, bool) override { return vm::host::kErrNotAvailableOnPlatform; }
  int16_t WriteDPRRaw(int32_t, int16_t, bool) override { return vm::host::kErrNotAvailableOnPlatform; }

  std::vector<Sent> sent;
  std::vector<uint32_t> replyWords;
  int16_t answer = 0;
  std::function<int16_t()> onTransact;
  std::function<void()> onSend;
};

}  // namespace veld::testing
