#pragma once
// The simulated controller: the controller's firmware run as a library. Constructing a CSimvanta
// initialises every firmware module, reads the simulated I/O configuration from the per-user
// registry, and starts the eight threads (profiler, API queue, four command-server channels,
// housekeeper, program virtual machine); destroying it stops them. A process holds at most one at
// a time: the firmware modules reach it through one process-wide pointer (Controller()).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "Simvanta/CommandServer.h"
#include "Simvanta/PacketSlot.h"
#include "Simvanta/ProgramHooks.h"
#include "Simvanta/TickDriver.h"
#include "platform/sys/Event.h"
#include "platform/sys/Sync.h"
#include "platform/sys/Thread.h"

namespace vm::simvanta {

class ProgramMachine;

// The per-user key the controller reads its simulated I/O from.
inline constexpr const char* kSimvantaRegistryKey = "Software\\Zelvane\\Simvanta";
// For tests only: this value of that key, set to "1" before a controller is constructed with the
// default constructor, makes it tick back to back (TurboTick) instead of every 8 ms, so that the
// end-to-end tests of a server process need not wait for the clock. Production never sets it.
inline constexpr const char* kTestTurboTickValue = "TestOnlyTurboTick";

inline constexpr int kExternalEventKinds = 22;
inline constexpr uint32_t kProgramMemoryWords = 0x40000;
inline constexpr uint32_t kBuild = 5600;
inline constexpr uint32_t kPlatform = 12;
inline constexpr uint16_t kErrTerminalEmpty = 38;
inline constexpr uint16_t kErrTerminalFull = 39;

// The simulated I/O as the registry configured it (counts and per-item figures).
struct SimulatedIoConfig {
    std::vector<int> inputsPerBank;
    std::vector<int> outputsPerBank;
    std::vector<int> analogInputBits;
    std::vector<int> analogOutputBits;
    int encoders = 0;  // each 24 bits wide
    int pulseDirectionOutputs = 0;
};

struct SimvantaOptions {
    // Null: RealTick, or TurboTick when the test-only setting asks for it.
    std::shared_ptr<TickDriver> tick;
    // Null: the firmware's table.
    const KeywordTable* table = nullptr;
    // The host transaction's wait for a reply (process clock).
    uint32_t hostWaitMs = 1000;
    // The seed of the analog inputs' noise; none: a seed from the system's random source.
    std::optional<uint32_t> noiseSeed;
};

}  // namespace vm::simvanta

class CSimvanta : private vm::simvanta::TickSource {
public:
    CSimvanta();
    explicit CSimvanta(vm::simvanta::SimvantaOptions options);
    virtual ~CSimvanta();
    // The controller owns threads and fixed pools; nothing copies it.
    CSimvanta(const CSimvanta&) = delete;
    CSimvanta& operator=(const CSimvanta&) = delete;

    virtual void ProfilerEvent();
    virtual void APIQueueEvent();
    virtual void ExternalTxQueueEvent();
    virtual void TakeVMLServerMutex();
    virtual void ReleaseVMLServerMutex();
    virtual void TakeAtomicMutex();
    virtual void ReleaseAtomicMutex();
    virtual void TakeAPIClientMutex();
    virtual void ReleaseAPIClientMutex();
    virtual void TakeProfilerMutex();
    virtual void ReleaseProfilerMutex();

    // ---- The host side (the server's simulated link) ----
    // One host transaction: the ICM request bytes in, the reply bytes (from the ICM command word
    // on) out. Answers the reply's status; 0 with the reply length untouched when no reply came
    // within the wait; 223 for a request longer than one packet holds (nothing is queued).
    uint16_t transportLayerTransaction(const uint8_t* request, uint16_t requestLength, uint8_t* reply,
                                       uint16_t* replyLength, bool noReply, bool broadcast);
    // The same transaction only when it can start at once: no other host transaction, a free
    // request slot and a command server with nothing queued or running (the keyword then runs on
    // the caller's thread). Answers false, with nothing sent, when it would have to wait; true
    // with *status as transportLayerTransaction answers it.
    bool HostTransactionNow(const uint8_t* request, uint16_t requestLength, uint8_t* reply, uint16_t* replyLength,
                            uint16_t* status);
    // Kind 0 digital input bank 0, 1 analog input 0-1, 2 encoder 0-2; anything else is ignored.
    void updateHardware(int16_t kind, int16_t index, int32_t value);
    // The abort keyword's action, for the hardware around the controller (a host watchdog): every
    // axis stops, its moves are dropped and it reads the abort's error. Takes no lock a tick holds
    // and waits for nothing, so a tick driver may call it before a tick.
    void AbortMotion();
    int16_t GetSerialChar(int16_t* character);
    int16_t SetSerialChar(int16_t character);
    // Shared ownership: a link that closes the kind while the controller signals it never leaves
    // the controller with a freed event.
    void SetEventHandle(int kind, std::shared_ptr<vm::sys::Event> handle);
    // Kinds outside 0 to 21 do nothing.
    void CreateExternalEvent(int16_t kind, int32_t data0, int32_t data1);
    void GetEventData(int32_t* data0, int32_t* data1);

    // ---- Thread bodies ----
    uint32_t HouseKeeperThread();
    uint32_t ProfilerThread();
    uint32_t APIQueueThread();
    uint32_t VMLServerThread(uint8_t channel);
    uint32_t VVMThread();

    // ---- The firmware's side (platform layer of the modules) ----
    vm::simvanta::CommandServer& commandServer() { return m_commandServer; }
    vm::simvanta::ProgramHooks& programHooks() { return m_hooks; }
    vm::simvanta::ProgramMachine& programMachine() { return *m_machine; }
    vm::sys::RecursiveMutex& atomicMutex() { return m_atomicMutex; }
    vm::sys::RecursiveMutex& profilerMutex() { return m_profilerMutex; }
    const vm::simvanta::SimulatedIoConfig& ioConfig() const { return m_ioConfig; }
    std::span<uint32_t> programMemory() { return {m_pProgramMemory.get(), vm::simvanta::kProgramMemoryWords}; }
    // Runs the keyword router on a packet; false when the chosen queue is full (the packet is
    // then dropped unless keepOnFull) or the packet is of no known type. Without signalQueue a
    // request for the command server is queued without the queue's event (its caller serves it).
    bool Route(vm::simvanta::PacketSlot* packet, bool keepOnFull = false, bool signalQueue = true);
    vm::simvanta::PacketSlot* TakeRequestSlot();
    void FreeSlot(vm::simvanta::PacketSlot* slot);
    // One pass of the command server (a channel holds the command-server mutex through `lock`,
    // which the pass releases before it executes a request). Without keepTickOnTime the caller
    // tells the tick afterwards (TickDriver::KeepOnTime).
    void ServePass(std::unique_lock<vm::sys::RecursiveMutex>& lock, bool keepTickOnTime = true);

    // Internal API client: a keyword run on the controller's own command server, waiting for its
    // reply; answers its status (132 when no slot, a full queue or no reply within 2000 ms of
    // controller time) and keeps it as the last internal-API status. Callers take turns.
    uint16_t InternalCall(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                          std::vector<uint32_t>* reply = nullptr);
    // The same for a caller whose work is lost when a call fails (the program machine's load and
    // prints): a call that finds every request slot taken, or the queue full, waits for a slot to
    // be freed and is sent again, for as long as a reply is waited for (2000 ms of controller
    // time). It gives up with 132 at once when the
    // controller stops or `giveUp` answers true (checked at least every tick period).
    uint16_t InternalCallWhenSlotFree(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                                      std::vector<uint32_t>* reply, const std::function<bool()>& giveUp);
    // True when a request of a host (not the firmware's own client) waits in the command queue.
    bool HostRequestWaiting();
    bool Stopping() const { return m_hStop.IsSet(); }
    // Builds and routes without waiting (flag 0x83 sends); never waits for the client's turn.
    uint16_t InternalSend(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args);
    uint16_t LastInternalStatus() const { return m_apiLastStatus.load(); }
    // True while the firmware's own client waits for a reply (a test that ticks by hand holds
    // its ticks meanwhile: the wait's time-out counts controller time).
    bool InternalCallWaiting() const { return m_apiWaiting.load(); }
    // The program machine's idle: up to `ms` milliseconds, cut short by a reply for the machine.
    void WaitForMachineReply(uint32_t ms) { m_machineReplyArrived.Wait(ms); }

    // Terminal rings.
    void TerminalWrite(const uint8_t* chars, int n);
    uint16_t TerminalRead(uint8_t* chars, int n, int* got);
    int TerminalOutputCount();

    // Firmware clocks 0, 1 (servo period, µs) and 2; another number reads 0.
    uint32_t FirmwareClock(int which) const;
    void SetFirmwareClock(int which, uint32_t value);
    // The controller clock that every firmware time-out counts; only the tick advances it.
    uint32_t ControllerTimeMs() const { return m_controllerTimeMs.load(); }
    uint32_t ControllerSeconds() const { return m_controllerSeconds.load(); }
    uint16_t ControllerMsInSecond() const { return m_controllerMsInSecond.load(); }
    // SystemSeconds written: the seconds and the milliseconds within the second.
    void SetControllerSeconds(uint32_t seconds, uint16_t ms) {
        m_controllerSeconds.store(seconds);
        m_controllerMsInSecond.store(ms);
    }
    // For a keyword that waits for the tick's answer: the tick whose deadline has passed runs on
    // this thread when the housekeeper has not had its turn (TickDriver::RunDue). Nothing while
    // this thread holds a lock of the controller's that a tick takes.
    void RunDueTick();
    uint16_t TickModeFlags() const { return m_tickModeFlags.load(); }
    void SetTickModeFlags(uint16_t flags) { m_tickModeFlags.store(flags); }
    // Set by an accepted start; cleared by a stop, so that the tick does not start again.
    bool StartFlag() const { return m_startFlag.load(); }
    // The accepted start taken, from `flags` as the caller read the tick mode: the system runs and
    // the program machine loads. The next tick takes it; a program run that comes before that
    // tick takes it first, so that the run is kept for the program this start loads rather than
    // refused with the last load's status. True for the one caller that took it.
    bool TakeSystemStart(uint16_t flags);
    // For a program run: the accepted start taken (TakeSystemStart), and a start another thread
    // is taking at this moment has reached the program machine before this returns.
    void TakeSystemStartBeforeRun();
    void SetStartFlag(bool on) { m_startFlag.store(on); }
    // Move groups configured (bit g for group g) and active (copied at a start).
    uint32_t ConfiguredGroups() const { return m_configuredGroups.load(); }
    void SetConfiguredGroups(uint32_t mask) { m_configuredGroups.store(mask); }
    uint32_t ActiveGroups() const { return m_activeGroups.load(); }
    uint32_t ProfilerPendingMask() const { return m_profilerPendingMask.load(); }
    int32_t SimulatedInput(int kind, int index) const;
    // Analog input 0 or 1 as the tick reads it: the host's value plus noise of -7 to +8 counts
    // ((r AND 15) - 7). Only the tick calls it.
    int32_t NoisyAnalogInput(int index);
    // The sinks of the tick's outputs (kind 0 output bank 0's word, kind 1 analog outputs 0-3):
    // stored, read by nothing in the controller.
    void SetSimulatedOutput(int kind, int index, int32_t value);
    int32_t SimulatedOutput(int kind, int index) const;

    // Whether a thread of the controller runs, by its number in the thread enum below: the
    // housekeeper, the profiler, the API queue, channels 0-3, the program machine.
    bool ThreadRunning(int which) const { return m_bRunning[which].load() != 0; }

private:
    void construct();
    void RunTick() override;
    // The part of the tick that runs while the hardware is simulated.
    void SimulateTick();
    uint64_t ProfilerSignals() const override { return m_profilerSignals.load(); }
    void WaitForProfilerPass(uint64_t signal) override;
    bool FirmwareCallWaiting() const override { return m_apiWaiting.load() || m_requestSlotWaiters.load() != 0; }
    uint32_t QuietTicks() override;

    bool StartThread(int which, const char* name, vm::sys::Priority priority, uint32_t (CSimvanta::*body)());
    bool WaitRunning(int which, bool running);
    void ReadIoConfig();
    void ExecuteRequest(std::unique_lock<vm::sys::RecursiveMutex>& lock, vm::simvanta::PacketSlot* request,
                        bool keepTickOnTime);
    // The host transaction; with onlyNow it gives up (false, nothing sent) where it would wait.
    bool HostTransaction(const uint8_t* request, uint16_t requestLength, uint8_t* reply, uint16_t* replyLength,
                         bool onlyNow, uint16_t* status);
    void DispatchInternalReplies();
    void OnApiReply(vm::simvanta::PacketSlot* reply);
    vm::simvanta::PacketSlot* BuildInternal(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                                            uint16_t* status);
    // One internal call; *notSent tells a call refused before it was sent (no free request slot,
    // or a full queue) from one that was sent.
    uint16_t InternalCallOnce(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                              std::vector<uint32_t>* reply, bool* notSent);
    // Until a request slot was freed after the count `freed` (true), or the controller stops,
    // `giveUp` answers true or 2000 ms of controller time pass since `start` (false).
    bool AwaitRequestSlot(uint64_t freed, uint32_t start, const std::function<bool()>& giveUp);
    bool TurnIntoTerminalReply(vm::simvanta::PacketSlot* packet);

    enum { kHouseKeeper, kProfiler, kAPIQueue, kChannel0, kVM = kChannel0 + 4, kThreads };

    vm::simvanta::SimvantaOptions m_options;
    std::shared_ptr<vm::simvanta::TickDriver> m_tick;

    std::array<std::atomic<int32_t>, kThreads> m_bRunning{};
    std::array<vm::sys::Thread, kThreads> m_hThread;
    std::atomic<uint8_t> m_channelForThread{0};

    vm::sys::Event m_hStop{true, false};
    vm::sys::Event m_hProfiler{false, false};
    vm::sys::Event m_hAPIQueue{false, false};
    vm::sys::Event m_hExternalTxQueue{false, false};
    // A set channel event means the channel is taken for a pass; both are changed under
    // m_channelAssignLock, with m_channelPassOwed for a queue event that found every channel
    // taken: the first channel to end its pass makes another instead of going to sleep.
    std::array<vm::sys::Event, 4> m_hChannel{{{true, false}, {true, false}, {true, false}, {true, false}}};
    std::mutex m_channelAssignLock;
    bool m_channelPassOwed = false;
    // Signalled whenever a thread sets or clears its running flag (the polls wait on it).
    vm::sys::Event m_hThreadChanged{false, false};

    vm::sys::RecursiveMutex m_VMLServerMutex;
    vm::sys::RecursiveMutex m_atomicMutex;
    vm::sys::RecursiveMutex m_apiClientMutex;
    vm::sys::RecursiveMutex m_profilerMutex;

    std::unique_ptr<uint32_t[]> m_pProgramMemory;
    std::atomic<int32_t> m_nDigitalInputs{0};
    std::array<std::atomic<int32_t>, 2> m_nAnalogInputs{};
    std::array<std::atomic<int32_t>, 3> m_nEncoders{};
    std::minstd_rand m_noise;
    std::atomic<int32_t> m_nOutputBank0{0};
    std::array<std::atomic<int32_t>, 4> m_nAnalogOutputs{};

    vm::sys::CriticalSection m_csHostTransaction;
    uint32_t m_nHostTag = 0;
    // Host transactions begun and not yet answered: the tick runs on its time meanwhile.
    std::atomic<int> m_hostTransactions{0};

    std::mutex m_eventLock;
    std::array<std::shared_ptr<vm::sys::Event>, vm::simvanta::kExternalEventKinds> m_hExternalEvent;
    int32_t m_nEventData[2] = {0, 0};

    // Packets (under the atomic-section mutex).
    vm::simvanta::PacketPool m_requestPool;
    vm::simvanta::PacketPool m_replyPool;
    vm::simvanta::PacketQueue m_commandQueue;
    vm::simvanta::PacketQueue m_externalQueue;
    vm::simvanta::PacketQueue m_internalReplyQueue;
    vm::simvanta::CommandServer m_commandServer;

    // Internal API client.
    std::atomic<bool> m_apiWaiting{false};
    std::atomic<vm::simvanta::PacketSlot*> m_apiReply{nullptr};
    std::atomic<uint32_t> m_apiTag{0};
    std::atomic<uint16_t> m_apiLastStatus{0};
    vm::sys::Event m_apiReplyArrived{false, false};
    vm::sys::Event m_machineReplyArrived{false, false};
    // Request slots freed so far, and the calls waiting for one (signalled while there are any).
    std::atomic<uint64_t> m_requestSlotsFreed{0};
    std::atomic<int> m_requestSlotWaiters{0};
    vm::sys::Event m_requestSlotFreed{false, false};

    std::mutex m_terminalLock;
    vm::simvanta::TerminalRing m_outputRing;
    vm::simvanta::TerminalRing m_inputRing;

    std::array<std::atomic<uint32_t>, 3> m_firmwareClock{};

    // Tick state.
    std::atomic<uint32_t> m_controllerTimeMs{0};
    std::atomic<uint32_t> m_controllerSeconds{0};
    std::atomic<uint16_t> m_controllerMsInSecond{0};
    std::atomic<uint16_t> m_tickModeFlags{0};
    std::atomic<bool> m_startFlag{false};
    // Callers inside TakeSystemStart, from before they take the start until the program machine
    // has it.
    std::atomic<int> m_systemStartsTaking{0};
    std::atomic<uint32_t> m_configuredGroups{0};
    std::atomic<uint32_t> m_activeGroups{0};

    // Profiler wake-ups: counted, and the count of the last one served.
    std::atomic<uint32_t> m_profilerPendingMask{0};
    std::atomic<uint64_t> m_profilerSignals{0};
    std::mutex m_profilerPassLock;
    std::condition_variable m_profilerPassDone;
    uint64_t m_profilerServed = 0;

    vm::simvanta::ProgramHooks m_hooks;
    std::unique_ptr<vm::simvanta::ProgramMachine> m_machine;

    vm::simvanta::SimulatedIoConfig m_ioConfig;
};

namespace vm::simvanta {

// The controller the firmware modules work on (bound first by the constructor).
CSimvanta& Controller();
bool HasController();

}  // namespace vm::simvanta
