#pragma once
#include <cstdint>

struct VARIANT;

namespace vm::vorn {
struct ICMFrontStruct;
}

namespace vm::vxl {

using vorn::ICMFrontStruct;
using BOOL32 = int32_t;

class CServerAbstract;
class Cv5VornServer;  // the server object that owns a link

// Host error codes the link model answers itself.
constexpr int16_t kErrInternal = 1034;               // "Internal error : please contact supplier"
constexpr int16_t kErrNotOnPlatform = 1062;          // "The function is not available on this platform"
constexpr int16_t kErrArraySize = 1066;              // "The array size or pointer is incorrect"
constexpr int16_t kErrStringTooLong = 1065;          // "The data string was too long"
constexpr int16_t kErrDataFieldLength = 1101;        // "Invalid data field length for transaction"
constexpr int16_t kErrHandlerInstalled = 1136;       // "Event handler has already been installed by this application"
constexpr int16_t kErrFunctionNotAvailable = 66;     // the controller's "Function not available"

// One redirect: the request goes on from the controller to this node of this bus.
struct RedirectRecord {
    int32_t bus = 0;
    int32_t node = 0;
};

// A server callback for controller events: the link, then the event's data words as the event
// kind passes them (unused words are 0).
using EventCallback = void (*)(CServerAbstract* link, int32_t word0, int32_t word1);

// The progress report of a download: (context, stage, value); nonzero asks the link to stop.
using ProgressCallback = uint8_t (*)(void* context, int16_t stage, float value);

// The event kinds of a link: the server's enumeration of its install members.
constexpr int kEventKinds = 22;

}  // namespace vm::vxl
