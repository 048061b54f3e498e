/*
 * Two lookups for controller events: one gives the code and the form of data that belong to an
 * event kind, the other turns an incoming event code into a kind. Neither fails on odd input: an
 * unlisted kind gets an entry with no code, and an unlisted code becomes kEventUnknown.
 */
#include "v5VXLServer/links/EventKinds.h"

namespace vm::vxl {

namespace eventkinds_detail {

// Indexed by kind, so a row's position is its meaning: adding or removing a row in the middle
// shifts all that follow. A code of -1 means there is none to send. The size must agree with the
// bound in EventKindDescription.
const EventKindInfo kKinds[22] = {
    {178, EventData::None},       // 0 serial receive
    {174, EventData::None},       // 1 error
    {686, EventData::Word0},      // 2 CAN1 (170 on older controllers)
    {171, EventData::None},       // 3 CAN2
    {179, EventData::None},       // 4 stop switch
    {175, EventData::Words01},    // 5 fast inputs
    {180, EventData::Word0},      // 6 timer
    {176, EventData::Words01},    // 7 inputs
    {-1, EventData::NotCalled},   // 8
    {172, EventData::Word0},      // 9 comms
    {-1, EventData::NotCalled},   // 10
    {173, EventData::Word0},      // 11 dual-port RAM
    {845, EventData::Word0},      // 12 knife
    {177, EventData::Word0},      // 13 move buffer low
    {169, EventData::Word0},      // 14 axis idle
    {-1, EventData::ResetByte},   // 15 reset: nothing is sent to enable it
    {-1, EventData::NotCalled},   // 16 unknown
    {971, EventData::Word0},      // 17 latch
    {976, EventData::Word0},      // 18 bus message
    {991, EventData::None},       // 19 terminal receive
    {1012, EventData::Word0},     // 20 stop
    {-1, EventData::NotCalled},   // 21
};

}  // namespace eventkinds_detail

const EventKindInfo& EventKindDescription(int32_t kind) {
    // Static because a reference to it is returned; kinds such as -1 and 22 get this entry.
    static const EventKindInfo none{-1, EventData::NotCalled};
    if (kind < 0 || kind >= 22) return none;
    return eventkinds_detail::kKinds[kind];
}

int32_t eventKindFromCode(int32_t code) {
    // Only the low 16 bits count, read as signed: 0x10101 becomes 257 and so kEventFastIn.
    const int32_t c = static_cast<int16_t>(code);
    // The whole block from 0x200 to 0x2FF is one kind, whatever the low byte holds.
    if (c >= 512 && c <= 767) return kEventDPR;
    if (c == 240 || (c >= 251 && c <= 255)) return kEventReset;
    switch (c) {
        case 257: return kEventFastIn;
        case 258: return kEventTimer;
        case 259: return kEventStopSwitch;
        case 260: return kEventError;
        case 261: return kEventKnife;
        case 263: return kEventCAN1;
        case 264: return kEventMoveBufferLow;
        case 265: return kEventInput;
        case 272: return kEventSerialReceive;
        case 273: return kEventAxisIdle;
        case 276: return kEventCAN2;
        case 277: return kEventComms;
        case 278: return kEventBusMessage;
        case 279: return kEventLatch;
        case 280: return kEventTerminalReceive;
        case 281: return kEventStop;
        default: return kEventUnknown;
    }
}

}  // namespace vm::vxl
