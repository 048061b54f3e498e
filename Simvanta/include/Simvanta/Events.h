#pragma once
// The controller's 22 event types: enabled or disabled, handled by a program or by the host, the
// host's pending events with their data, their delivery one type per tick, the rings of the event
// sources and the timer event.
#include <cstdint>

namespace vm::simvanta {

inline constexpr int kEventTypes = 22;
inline constexpr int kEventSources = 12;
inline constexpr int kEventRingEntries = 32;

// Event types the modules raise.
inline constexpr int kEventError = 1;
inline constexpr int kEventSourceEntries = 2;
inline constexpr int kEventTimer = 6;
inline constexpr int kEventInputs = 7;
inline constexpr int kEventCommsFromHost = 8;
inline constexpr int kEventCommsFromProgram = 9;
inline constexpr int kEventRaisedByHost = 10;
inline constexpr int kEventRaisedByProgram = 11;
inline constexpr int kEventAxisIdle = 14;
inline constexpr int kEventLatch = 17;
inline constexpr int kEventStopInput = 20;

// The keyword by which the controller signals the host's event handle, and clears a notice.
inline constexpr uint16_t kKeywordExternalEvent = 889;

// A type's bit in the program's masks (0 for a type without one), and in the host's masks.
uint32_t ProgramEventBit(int type);
uint32_t HostEventBit(int type);

// What the program virtual machine installs when it registers its handlers.
struct ProgramEventTable {
    bool installed[kEventTypes] = {};
    void (*raise)(int type, int32_t data0, int32_t data1) = nullptr;
    void (*clear)(int type, int32_t data0, int32_t data1) = nullptr;
    uint32_t (*pendingMask)() = nullptr;
    uint32_t (*activeMask)() = nullptr;
};

// A snapshot of one type's host state.
struct HostEventState {
    bool installed = false;
    int32_t value = 0;
    bool pending = false;
    bool inProgress = false;
    uint32_t word = 0;         // types 2, 6, 9, 18 and the others' ORed data; 11 the value
    uint32_t banks[24] = {};   // type 7
    uint32_t set[3] = {};      // types 12, 13, 14, 17, 20
};

namespace events {

// The constructor's steps: the tables (all enabled, nothing installed, no hooks), then the host
// state, the rings and the timer.
void Initialise();

// Null clears every installed flag.
void RegisterProgram(const ProgramEventTable* table);

void Raise(int type, int32_t data0, int32_t data1);
void Clear(int type, int32_t data0, int32_t data1);
void HostPend(int type, int32_t data0, int32_t data1);
void HostClear(int type, int32_t data0, int32_t data1);
void HostInstall(int type, int32_t value);
void HostAcknowledge(int type);
HostEventState HostState(int type);
bool AnyHostPending();

bool Disabled(int type);
uint32_t DisabledMask();
void SetDisabledMask(uint32_t mask);
uint32_t PendingMask();  // the program's pending mask OR the host's pending types
uint32_t ActiveMask();   // the program's active mask OR the host's types in progress
uint32_t ProgramPendingMask();
uint32_t HostPendingMask();

// Event sources 0 to 11: sources without a ring answer -1 to a push.
int SourcePush(int source, int32_t kind, int32_t data);
int SourceCount(int source);
int32_t SourcePeek(int source);
int32_t SourcePop(int source);
bool SourceHasRing(int source);

// The timer event: period in ms (0 off); a write restarts the period from now.
uint32_t TimerPeriod();
void SetTimerPeriod(uint32_t periodMs, uint32_t nowMs);
// Milliseconds from `nowMs` (controller time) until the timer event is raised; UINT32_MAX while
// the timer is off.
uint32_t TimerDueIn(uint32_t nowMs);
// True while no event waits for its delivery and no source ring holds an entry.
bool NothingPending();

// The tick's steps: the timer event, the event sources, and the delivery of one host event.
void TimerStep(uint32_t nowMs);
void SourcesStep();
void DeliverOne();

}  // namespace events

}  // namespace vm::simvanta
