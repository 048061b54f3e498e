// The controller object: construction and destruction in the firmware's order, its threads and the
// twelve virtual operations.
#include "Simvanta/Simvanta.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Simvanta/InitSteps.h"
#include "Simvanta/ModuleHooks.h"
#include "ProgramMachine.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"

using namespace vm::simvanta;
using vm::sys::Priority;

namespace {

// The process-wide link to the controller. construct() stores the new object here before the
// firmware steps run, and the destructor removes it at the very end, so code that reaches the
// controller through Controller() works during both start-up and shutdown.
std::atomic<CSimvanta*> g_controller{nullptr};

// Every poll of the constructor and destructor ends after this long on the process clock (a
// thread that never starts or ends is reported and passed over).
constexpr uint32_t kPollLimitMs = 5000;
constexpr uint16_t kKeywordControlRate = 816;
constexpr uint16_t kKeywordConfig = 97;
constexpr uint16_t kKeywordSystemState = 856;
constexpr uint8_t kFlagsRead = 0x80;
constexpr uint8_t kFlagsWrite = 0x81;

// A registry value read as text with atol, or the default.
long RegistryCount(const std::optional<vm::profile::RegKey>& key, const std::string& name, long fallback) {
    if (!key) return fallback;
    // A missing key and a missing value both give the default, but text that is present and not a
    // number does not: atol turns "abc" into 0, so a count written that way means none rather than
    // the default.
    const std::optional<std::string> text = key->GetString(name);
    return text ? std::atol(text->c_str()) : fallback;
}

std::shared_ptr<TickDriver> DefaultTick() {
    const auto key = vm::profile::RegKey::Open(vm::profile::Hive::CurrentUser, kSimvantaRegistryKey);
    // Exactly 1 selects the turbo tick; a missing value, 0 or 2 gives the real one.
    if (RegistryCount(key, kTestTurboTickValue, 0) == 1) return std::make_shared<TurboTick>();
    return std::make_shared<RealTick>();
}

}  // namespace

namespace vm::simvanta {

// Dereferences the pointer without a test, so a controller must exist when this is called;
// HasController() answers that question first.
CSimvanta& Controller() { return *g_controller.load(); }
bool HasController() { return g_controller.load() != nullptr; }

}  // namespace vm::simvanta

CSimvanta::CSimvanta() : CSimvanta(SimvantaOptions{}) {}

// The command server picks its table from m_options, not from the parameter, which has been moved
// from by then. Members are initialised in declaration order, so m_options must stay declared
// ahead of m_commandServer.
CSimvanta::CSimvanta(SimvantaOptions options)
    : m_options(std::move(options)),
      m_commandServer(m_options.table ? *m_options.table : FirmwareKeywordTable()) {
    construct();
}

// Brings the controller up on the calling thread. The order matters: memory, machine and tick
// exist before the threads that use them, the I/O is configured before the tick runs, and the
// keyword calls come after the API threads are up. A thread or status query that fails to respond
// is reported and construction goes on.
void CSimvanta::construct() {
    // 1. The object.
    m_pProgramMemory = std::make_unique<uint32_t[]>(kProgramMemoryWords);
    m_machine = std::make_unique<ProgramMachine>();
    m_tick = m_options.tick ? m_options.tick : DefaultTick();
    // A seed given in the options makes the noise sequence repeatable; otherwise it differs from
    // run to run.
    m_noise.seed(m_options.noiseSeed ? *m_options.noiseSeed : std::random_device{}());

    // 2. The firmware, bound to this object first.
    g_controller.store(this);
    {
        std::lock_guard<std::mutex> hold(m_terminalLock);
        m_outputRing.clear();
        m_inputRing.clear();
    }
    // Steps run in table order and an entry without a function is skipped. The global pointer is
    // already stored, so a step may call Controller() and reach this object.
    for (const InitStep& step : FirmwareInitSteps())
        if (step.run) step.run(*this);
    {
        std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
        m_requestPool.clear();
        m_replyPool.clear();
        m_commandQueue.clear();
        m_externalQueue.clear();
        m_internalReplyQueue.clear();
    }

    // 3. The simulated I/O.
    ReadIoConfig();
    // The modules fill these entries; one left null means that kind of I/O is passed over without
    // an error.
    const IoConfigurators& io = FirmwareIoConfigurators();
    for (size_t i = 0; i < m_ioConfig.inputsPerBank.size(); ++i)
        if (io.digitalInputBank) io.digitalInputBank(static_cast<int>(i), m_ioConfig.inputsPerBank[i]);
    for (size_t i = 0; i < m_ioConfig.outputsPerBank.size(); ++i)
        if (io.digitalOutputBank) io.digitalOutputBank(static_cast<int>(i), m_ioConfig.outputsPerBank[i]);
    for (size_t i = 0; i < m_ioConfig.analogInputBits.size(); ++i)
        if (io.analogInput) io.analogInput(static_cast<int>(i), m_ioConfig.analogInputBits[i]);
    for (size_t i = 0; i < m_ioConfig.analogOutputBits.size(); ++i)
        if (io.analogOutput) io.analogOutput(static_cast<int>(i), m_ioConfig.analogOutputBits[i]);
    // The registry sets just the number of encoders; their width is fixed at 24 bits here.
    for (int i = 0; i < m_ioConfig.encoders; ++i)
        if (io.encoder) io.encoder(i, 24);
    for (int i = 0; i < m_ioConfig.pulseDirectionOutputs; ++i)
        if (io.pulseDirectionOutput) io.pulseDirectionOutput(i);

    // 4. The threads, one at a time.
    StartThread(kProfiler, "SimvantaProfile", Priority::Normal, &CSimvanta::ProfilerThread);
    StartThread(kAPIQueue, "SimvantaAPIQ", Priority::Normal, &CSimvanta::APIQueueThread);
    for (int c = 0; c < 4; ++c) {
        // Hands the channel number to StartThread, which copies it before the thread is created.
        // The null body passed below is what selects VMLServerThread for that number.
        m_channelForThread.store(static_cast<uint8_t>(c));
        const std::string name = "SimvantaServe" + std::to_string(c);
        StartThread(kChannel0 + c, name.c_str(), Priority::Normal, nullptr);
    }
    StartThread(kHouseKeeper, "SimvantaHouse", Priority::Normal, &CSimvanta::HouseKeeperThread);

    // 5, 6. Firmware clocks; the tick now simulates hardware.
    SetFirmwareClock(0, 0);
    SetFirmwareClock(1, 8000);
    SetFirmwareClock(2, 8000);
    // Sets bit 0 and leaves the other mode bits as they are.
    m_tickModeFlags.fetch_or(1);

    // 7. The virtual machine, at the lowest priority (a hint the system may refuse).
    StartThread(kVM, "SimvantaVM", Priority::Lowest, &CSimvanta::VVMThread);

    // 8. Axes 0 to 7 (their keywords answer as far as the axis module exists).
    for (uint32_t axis = 0; axis < 8; ++axis) {
        // The results of these writes are ignored, so an axis that refuses them does not stop the
        // others from being set up.
        const uint32_t rate1[] = {axis, 1, 125};
        InternalCall(kKeywordControlRate, kFlagsWrite, rate1);
        const uint32_t rate0[] = {axis, 0, 125};
        InternalCall(kKeywordControlRate, kFlagsWrite, rate0);
        const uint32_t config[] = {axis, 5};
        InternalCall(kKeywordConfig, kFlagsWrite, config);
    }

    // 9. Wait until the virtual machine answers its status query.
    const uint64_t deadline = vm::sys::NowMs() + kPollLimitMs;
    int32_t word = 0;
    // A zero return means the query was answered, and that alone ends the loop; the value put in
    // word is not looked at.
    while (m_hooks.callStatus(kVmStatusSchedulerActive, &word) != 0) {
        if (vm::sys::NowMs() >= deadline) {
            std::fprintf(stderr, "Simvanta: the virtual machine does not answer its status query\n");
            break;
        }
        m_hThreadChanged.Wait(1);
    }

    // 10. Start the system and wait (up to ten reads, 25 ms apart) until it runs. A controller
    // that does not carry the system-state keyword has nothing to wait for.
    const uint32_t start[] = {3};
    InternalCall(kKeywordSystemState, kFlagsWrite, start);
    for (int read = 0; read < 10; ++read) {
        std::vector<uint32_t> state;
        // A failed read ends the wait at once. Otherwise the test is on bit 1 of the first word:
        // state 1 keeps polling, state 2 or 3 ends it. After ten reads, about 250 ms of sleep, the
        // constructor returns whatever the state is.
        if (InternalCall(kKeywordSystemState, kFlagsRead, {}, &state) != 0) break;
        if (!state.empty() && (state[0] & 2) != 0) break;
        vm::sys::SleepMs(25);
    }
}

// Takes the controller down in reverse dependency: first the virtual machine's program, then the
// threads, and after they are joined the hooks, program memory and I/O they work with. The global
// pointer goes last.
CSimvanta::~CSimvanta() {
    // 1. Stop the virtual machine's program and wait for its thread to report the end.
    if (m_hThread[kVM].Started()) {
        // The virtual machine's thread does not watch m_hStop; it ends when its Run returns, so it
        // has to be asked separately and before the others are stopped.
        m_hooks.callCommand(kVmTerminate);
        const uint64_t deadline = vm::sys::NowMs() + kPollLimitMs;
        int32_t ended = 0;
        // The loop also ends when the status call itself fails, since there is then nobody left to
        // report the end.
        while (m_hooks.callStatus(kVmStatusThreadEnded, &ended) == 0 && ended == 0) {
            if (vm::sys::NowMs() >= deadline) {
                std::fprintf(stderr, "Simvanta: the virtual machine does not end\n");
                break;
            }
            m_hThreadChanged.Wait(1);
        }
    }
    // 2, 3. Stop every thread, waiting for each in the firmware's order.
    m_hStop.Set();
    for (int which : std::initializer_list<int>{kVM, kHouseKeeper, kProfiler, kAPIQueue, kChannel0, kChannel0 + 1, kChannel0 + 2, kChannel0 + 3})
        if (m_hThread[which].Started() && !WaitRunning(which, false))
            std::fprintf(stderr, "Simvanta: thread %s does not end\n", m_hThread[which].Name().c_str());
    for (vm::sys::Thread& thread : m_hThread)
        if (thread.Started()) thread.Join();
    // Cleared after the joins, because the threads may still call through the hooks until then.
    m_hooks.clearMachineHooks();
    // 4. Back to nothing running.
    m_hStop.Reset();
    // VVMThread runs directly on this memory, so it must not be freed before that thread has been
    // joined.
    m_pProgramMemory.reset();
    // 5. Release the configured I/O.
    ReadIoConfig();
    if (const auto release = FirmwareIoConfigurators().releaseAll) release();
    // compare_exchange needs a modifiable expected value, hence the local copy. The pointer is
    // cleared only if it still names this object; if another controller has been stored since, it
    // stays.
    CSimvanta* self = this;
    g_controller.compare_exchange_strong(self, nullptr);
}

// Builds the whole configuration in a local and moves it into place at the end. With no registry
// key the defaults give one bank of 20 inputs, one bank of 13 outputs, two analog inputs and four
// analog outputs of 12 bits, three encoders and four pulse/direction outputs.
void CSimvanta::ReadIoConfig() {
    const auto key = vm::profile::RegKey::Open(vm::profile::Hive::CurrentUser, kSimvantaRegistryKey);
    SimulatedIoConfig io;
    auto list = [&](const char* count, long countDefault, const char* itemFormat, long itemDefault) {
        std::vector<int> items;
        const long n = RegistryCount(key, count, countDefault);
        // The count is capped at 240, and zero or a negative count gives an empty list. With a
        // count of 2 and only InputsBank0 = 16 present, the digital inputs become {16, 20}.
        for (long i = 0; i < n && i < 240; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, itemFormat, static_cast<int>(i));
            items.push_back(static_cast<int>(RegistryCount(key, name, itemDefault)));
        }
        return items;
    };
    io.inputsPerBank = list("CountDigitalInputBanks", 1, "InputsBank%d", 20);
    io.outputsPerBank = list("CountDigitalOutputBanks", 1, "OutputsBank%d", 13);
    io.analogInputBits = list("CountAnalogInputs", 2, "AnalogInput%dResolution", 12);
    io.analogOutputBits = list("CountAnalogOutputs", 4, "AnalogOutput%dResolution", 12);
    io.encoders = static_cast<int>(std::max(0L, RegistryCount(key, "CountEncoders", 3)));
    io.pulseDirectionOutputs = static_cast<int>(std::max(0L, RegistryCount(key, "CountPulseDirectionOutputs", 4)));
    m_ioConfig = std::move(io);
}

// Starts one thread and returns when it has raised its running flag or the poll limit has passed.
// This wait is what makes construct() start the threads strictly one after another. A null body
// means a channel server.
bool CSimvanta::StartThread(int which, const char* name, Priority priority, uint32_t (CSimvanta::*body)()) {
    // Read here, on the calling thread, and captured by value; read inside the new thread, it
    // could already hold the number meant for the next channel.
    const uint8_t channel = m_channelForThread.load();
    const bool started = m_hThread[which].Start(
        name,
        [this, body, channel] {
            if (body)
                (this->*body)();
            else
                VMLServerThread(channel);
        },
        priority);
    if (!started) {
        std::fprintf(stderr, "Simvanta: thread %s cannot be created\n", name);
        return false;
    }
    if (!WaitRunning(which, true)) {
        std::fprintf(stderr, "Simvanta: thread %s does not start\n", name);
        return false;
    }
    return true;
}

// Polls the flag until it has the wanted state; false means the limit ran out. The change event is
// shared by all the threads, so a wake may concern another one and the flag is tested again each
// time.
bool CSimvanta::WaitRunning(int which, bool running) {
    const uint64_t deadline = vm::sys::NowMs() + kPollLimitMs;
    while ((m_bRunning[which].load() != 0) != running) {
        if (vm::sys::NowMs() >= deadline) return false;
        m_hThreadChanged.Wait(1);
    }
    return true;
}

// ---- Thread bodies ------------------------------------------------------------------------------

uint32_t CSimvanta::ProfilerThread() {
    m_bRunning[kProfiler].store(1);
    m_hThreadChanged.Set();
    while (m_bRunning[kProfiler].load() != 0) {
        // The stop event is listed first, so index 0 means shutdown; any other result is a request
        // for a pass.
        if (vm::sys::WaitAny({&m_hStop, &m_hProfiler}) == 0) {
            m_bRunning[kProfiler].store(0);
            break;
        }
        // Taken before the groups are stepped, so a pass vouches only for requests made before it.
        // If the count is 5 here and a sixth arrives during stepping, 5 is recorded and a waiter
        // for 6 stays for the next pass.
        const uint64_t signal = m_profilerSignals.load();
        {
            std::lock_guard<vm::sys::RecursiveMutex> hold(m_profilerMutex);
            const auto step = FirmwareTickHooks().profileStep;
            // Lowest group first; each bit is cleared once its group was stepped.
            for (uint32_t pending = m_profilerPendingMask.load(); pending != 0; pending = m_profilerPendingMask.load()) {
                // For a mask of binary 0110 this gives group 1, then, with its bit cleared, group
                // 2. The mask is loaded again after each step, so groups added meanwhile are
                // stepped in the same pass.
                const int g = std::countr_zero(pending);
                if (step) step(g);
                m_profilerPendingMask.fetch_and(~(1u << g));
            }
        }
        {
            // The same lock guards the waiter's test, so the new value cannot slip in between that
            // test and its going to sleep.
            std::lock_guard<std::mutex> hold(m_profilerPassLock);
            if (signal > m_profilerServed) m_profilerServed = signal;
        }
        m_profilerPassDone.notify_all();
    }
    m_hThreadChanged.Set();
    return 0;
}

// Blocks until a pass that covers the given signal count has finished. If the profiler thread is
// not running at the call, it returns at once. The caller must not hold the profiler mutex, which
// the pass needs to step the groups.
void CSimvanta::WaitForProfilerPass(uint64_t signal) {
    std::unique_lock<std::mutex> lock(m_profilerPassLock);
    m_profilerPassDone.wait(lock, [&] { return m_profilerServed >= signal || m_bRunning[kProfiler].load() == 0; });
}

// Turns a queue event into a pass by one of the four channel threads. A channel's event doubles as
// its busy mark: set means assigned or in a pass, so with channels 0 and 1 busy the request goes
// to 2.
uint32_t CSimvanta::APIQueueThread() {
    m_bRunning[kAPIQueue].store(1);
    m_hThreadChanged.Set();
    while (m_bRunning[kAPIQueue].load() != 0) {
        if (vm::sys::WaitAny({&m_hStop, &m_hAPIQueue}) == 0) {
            m_bRunning[kAPIQueue].store(0);
            break;
        }
        // Held over the search and the note of an owed pass, so no channel can go idle between the
        // two.
        std::lock_guard<std::mutex> hold(m_channelAssignLock);
        bool assigned = false;
        for (vm::sys::Event& channel : m_hChannel) {
            if (!channel.IsSet()) {
                channel.Set();
                assigned = true;
                break;
            }
        }
        // Every channel is in a pass, each perhaps past its look at the queue: dropping the
        // event would leave the new request queued with no pass to come.
        if (!assigned) m_channelPassOwed = true;
    }
    m_hThreadChanged.Set();
    return 0;
}

// Serves passes for one channel. Its event stays set for the whole pass and is reset here, not by
// the wait, which keeps APIQueueThread from counting the channel as free too early.
uint32_t CSimvanta::VMLServerThread(uint8_t channel) {
    const int which = kChannel0 + channel;
    m_bRunning[which].store(1);
    m_hThreadChanged.Set();
    while (m_bRunning[which].load() != 0) {
        if (vm::sys::WaitAny({&m_hStop, &m_hChannel[channel]}) == 0) {
            m_bRunning[which].store(0);
            break;
        }
        {
            std::unique_lock<vm::sys::RecursiveMutex> lock(m_VMLServerMutex);
            ServePass(lock);
        }
        // Testing the owed flag and resetting the event must be one step for APIQueueThread.
        // Otherwise it could find this channel still busy, note an owed pass just after the test,
        // and leave it with nobody to make it.
        std::lock_guard<std::mutex> hold(m_channelAssignLock);
        if (m_channelPassOwed) {
            // Cleared under the lock, so just one channel takes up the owed pass. Several events
            // that found all channels busy share that pass.
            m_channelPassOwed = false;
            continue;  // the event stays set: this channel makes the owed pass
        }
        m_hChannel[channel].Reset();
    }
    m_hThreadChanged.Set();
    return 0;
}

uint32_t CSimvanta::HouseKeeperThread() {
    // Attached before the running flag is raised, so when StartThread returns the tick already has
    // its controller.
    m_tick->Attach(this);
    m_bRunning[kHouseKeeper].store(1);
    m_hThreadChanged.Set();
    // Stays here for the thread's whole life; the tick driver is given the stop event to know when
    // to return.
    m_tick->Run(m_hStop);
    m_tick->Detach();
    m_bRunning[kHouseKeeper].store(0);
    m_hThreadChanged.Set();
    return 0;
}

// Raises its flag, runs the machine on the program memory and lowers the flag when Run returns.
// The destructor brings that about with kVmTerminate.
uint32_t CSimvanta::VVMThread() {
    m_bRunning[kVM].store(1);
    m_hThreadChanged.Set();
    m_machine->Run(programMemory());
    m_bRunning[kVM].store(0);
    m_hThreadChanged.Set();
    return 0;
}

// ---- The twelve virtual operations --------------------------------------------------------------

void CSimvanta::ProfilerEvent() {
    // Counted before the event is set, so the pass this wakes reads a count that includes the
    // request. The other way round, a pass could finish with the older count and leave a waiter
    // behind.
    m_profilerSignals.fetch_add(1);
    m_hProfiler.Set();
}
void CSimvanta::APIQueueEvent() { m_hAPIQueue.Set(); }
void CSimvanta::ExternalTxQueueEvent() { m_hExternalTxQueue.Set(); }
// The mutex a channel thread takes before ServePass. It is recursive: the same thread may take it
// again, and must release it as many times.
void CSimvanta::TakeVMLServerMutex() { m_VMLServerMutex.lock(); }
void CSimvanta::ReleaseVMLServerMutex() { m_VMLServerMutex.unlock(); }
void CSimvanta::TakeAtomicMutex() { m_atomicMutex.lock(); }
void CSimvanta::ReleaseAtomicMutex() { m_atomicMutex.unlock(); }
void CSimvanta::TakeAPIClientMutex() { m_apiClientMutex.lock(); }
void CSimvanta::ReleaseAPIClientMutex() { m_apiClientMutex.unlock(); }
// Held by the profiler thread while it steps the groups, so taking it keeps motion data still
// between steps. It is recursive, and must be released by the thread that took it.
void CSimvanta::TakeProfilerMutex() { m_profilerMutex.lock(); }
void CSimvanta::ReleaseProfilerMutex() { m_profilerMutex.unlock(); }
