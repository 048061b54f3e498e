#pragma once
#include <cstdint>

#include "VornControls/protocol/ICMFrontStruct.h"

namespace vm::vorn {

class CICMSequencer;

// A raw ICM request served by the sequencer's own operations: the KeywordId picks the operation
// (reads and writes apart), the request words become its arguments and its results the reply
// words. The header's request pointer holds nRequestBytes of request data and its reply pointer a
// zero-filled buffer of nReplyBytes. Answers the operation's code, or: 66 for a keyword or a
// direction without an operation, 3 for an index word outside 16 bits or a negative axis count,
// 1066 for more than 252 request bytes, 1062 for a keyword whose operations no drive offers.
// Nothing is copied into the reply on failure.
int16_t TranslateRawICM(CICMSequencer& sequencer, ICMFrontStruct& request);

}  // namespace vm::vorn
