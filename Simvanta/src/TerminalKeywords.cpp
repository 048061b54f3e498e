// Terminal output and cursor keywords (one output ring, drained by GetSerialChar), the bus and
// node keywords, the event-handler keywords, the external event, and the keywords of buses,
// remote nodes and terminal modes that this controller answers with fixed replies.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "Simvanta/Events.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::handlers {

namespace {

constexpr uint16_t kErrBadBus = 31;
constexpr uint16_t kErrTerminalPort = 127;
constexpr int32_t kNodeBus = 10;
constexpr int32_t kFixedNodeBus = 5;
constexpr uint32_t kFixedNode = 240;
constexpr char kEscape = '\x1B';
// Escape "[2J" clears the screen, escape "[H" homes the cursor.
constexpr char kClearScreen[] = "\x1B[2J\x1B[H";

std::atomic<uint32_t> g_busNode{0};

void Output(const std::string& text) {
    Controller().TerminalWrite(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

void InstallKind(int kind, uint32_t value) { events::HostInstall(kind, static_cast<int32_t>(value)); }

}  // namespace

void ResetTerminalKeywords() { g_busNode.store(0); }

uint16_t NotAvailableRead(const uint32_t*, uint32_t*, int16_t* argsUsed, int16_t* replyWords) {
    *argsUsed = 0;
    *replyWords = 0;
    return kErrFunctionNotAvailable;
}
uint16_t NotAvailableWrite(const uint32_t*, int16_t* argsUsed) {
    *argsUsed = 0;
    return kErrFunctionNotAvailable;
}
uint16_t NotAvailableGenericWrite(const uint32_t*) { return kErrFunctionNotAvailable; }

uint16_t ReadBusBaud(const uint32_t*, uint32_t*) { return kErrBadBus; }
uint16_t WriteBusBaud(const uint32_t*) { return kErrBadBus; }

uint16_t ReadBusBaudsSupported(const uint32_t*, uint32_t*, int16_t* argsUsed, int16_t* replyWords) {
    *argsUsed = *argsUsed > 0 ? 1 : 0;
    *replyWords = 0;
    return kErrBadBus;
}

uint16_t ReadBusNode(const uint32_t* args, uint32_t* reply) {
    const int32_t bus = static_cast<int32_t>(args[0]);
    if (bus == kFixedNodeBus) {
        reply[0] = kFixedNode;
        return 0;
    }
    if (bus != kNodeBus) return kErrBadBus;
    reply[0] = g_busNode.load();
    return 0;
}

uint16_t WriteBusNode(const uint32_t* args) {
    if (static_cast<int32_t>(args[0]) != kNodeBus) return kErrBadBus;
    g_busNode.store(args[1] & 0xFFFF);
    return 0;
}

uint16_t ReadNode(const uint32_t*, uint32_t* reply) {
    reply[0] = g_busNode.load();
    return 0;
}

uint16_t WriteNode(const uint32_t* args) {
    g_busNode.store(args[0] & 0xFFFF);
    return 0;
}

uint16_t ReadInKey(const uint32_t*, uint32_t* reply) {
    uint8_t c = 0;
    int got = 0;
    Controller().TerminalRead(&c, 1, &got);
    reply[0] = got == 1 ? c : 0;
    return 0;
}

uint16_t WritePrintCharacter(const uint32_t* args) {
    Output(std::string(1, static_cast<char>(args[1] & 0xFF)));
    return 0;
}

// (count, text): count - 1 characters of the text. Sizes in 64 bits: a count near 2^31 must not
// wrap to a text that seems to fit the request.
uint16_t WritePrintText(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 1) return 3;
    const int64_t count = static_cast<int32_t>(args[0]);
    const int64_t chars = count - 1;
    const int64_t words = chars > 0 ? (chars + 3) / 4 : 0;
    if (count < 1 || words > *argsUsed - 1) return 3;
    Output(text_unpack(args + 1, static_cast<int>(chars)));
    *argsUsed = static_cast<int16_t>(std::min<int64_t>(1 + (count + 3) / 4, *argsUsed));
    return 0;
}

uint16_t WriteClearScreen(const uint32_t*) {
    Output(kClearScreen);
    return 0;
}

// (row, unused): the cursor to column 1 of the row and the line cleared.
uint16_t WriteClearLine(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 2) return 3;
    *argsUsed = 2;
    Output(std::string(1, kEscape) + "[" + std::to_string(static_cast<int32_t>(args[0])) + ";1H" + kEscape + "[K");
    return 0;
}

uint16_t WriteLocate(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 2) return 3;
    *argsUsed = 2;
    Output(std::string(1, kEscape) + "[" + std::to_string(static_cast<int32_t>(args[0])) + ";" +
           std::to_string(static_cast<int32_t>(args[1])) + "H");
    return 0;
}

uint16_t WriteAxisIdleHandler(const uint32_t* a) { InstallKind(14, a[0]); return 0; }
uint16_t WriteCommsHandler(const uint32_t* a) { InstallKind(9, a[0]); return 0; }
uint16_t WriteDprHandler(const uint32_t* a) { InstallKind(11, a[0]); return 0; }
uint16_t WriteErrorHandler(const uint32_t* a) { InstallKind(1, a[0]); return 0; }
uint16_t WriteInputHandler(const uint32_t* a) { InstallKind(7, a[0]); return 0; }
uint16_t WriteMoveBufferLowHandler(const uint32_t* a) { InstallKind(13, a[0]); return 0; }
uint16_t WriteSerialReceiveHandler(const uint32_t* a) { InstallKind(0, a[0]); return 0; }
uint16_t WriteTimerHandler(const uint32_t* a) { InstallKind(6, a[0]); return 0; }
uint16_t WriteCan1Handler(const uint32_t* a) { InstallKind(2, a[0]); return 0; }
uint16_t WriteKnifeHandler(const uint32_t* a) { InstallKind(12, a[0]); return 0; }
uint16_t WriteLatchHandler(const uint32_t* a) { InstallKind(17, a[0]); return 0; }
uint16_t WriteStopHandler(const uint32_t* a) { InstallKind(20, a[0]); return 0; }

// The host's event thread has run its callback: the type may be delivered again.
uint16_t WriteEventHandlerDone(const uint32_t* args) {
    events::HostAcknowledge(static_cast<int>(args[0]));
    return 0;
}

// (1, type, data 0, data 1): signals the host's event handle of that type.
uint16_t WriteExternalEvent(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 1) return 3;
    if (args[0] != 1) {
        *argsUsed = 1;
        return 3;
    }
    if (*argsUsed < 4) return 3;
    *argsUsed = 4;
    const int32_t type = static_cast<int32_t>(args[1]);
    if (type < 0 || type >= kEventTypes) return 3;
    Controller().CreateExternalEvent(static_cast<int16_t>(type), static_cast<int32_t>(args[2]), static_cast<int32_t>(args[3]));
    return 0;
}

uint16_t ReadMotorOverloadArea(const uint32_t* args, uint32_t*) {
    // Remote drives come with the axis module: an axis without one answers 11.
    return static_cast<int32_t>(args[0]) < 0 || static_cast<int32_t>(args[0]) >= 64 ? 2 : 11;
}

uint16_t ReadOne(const uint32_t*, uint32_t* reply) {
    reply[0] = 1;
    return 0;
}
uint16_t ReadTwo(const uint32_t*, uint32_t* reply) {
    reply[0] = 2;
    return 0;
}
uint16_t ReadBusCycleRate(const uint32_t*, uint32_t* reply) {
    reply[0] = 8000;
    return 0;
}

uint16_t ReadZeroReply(const uint32_t*, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 2 || *replyWords < 1) return 3;
    *argsUsed = 2;
    reply[0] = 0;
    *replyWords = 1;
    return 0;
}

uint16_t WriteTerminalPortType(const uint32_t* args) { return args[0] == 1 ? 0 : kErrTerminalPort; }

}  // namespace vm::simvanta::handlers
