#pragma once
// The program virtual machine: it loads a compiled program image (ImageFormat.h) from the
// controller's file store into program memory, lays out its run-time areas, and runs its tasks
// cooperatively on one thread (vm_main). Other threads reach it only through vm_control,
// vm_status and vm_tick, which the host installs as its hooks (VmHost).
//
// Program memory is a model: every address is a word index into the memory block, and every
// access of the loader, the scheduler and the instructions is checked against it, so an image or
// a program can never reach past the block.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/vm/VMContext.h"
#include "common/vm/VmHost.h"

namespace vm::vvm {

// Error codes of the loader, the scheduler and the host commands.
inline constexpr uint16_t kErrNoHeap = 9;
inline constexpr uint16_t kErrChecksum = 52;
inline constexpr uint16_t kErrFileTooBig = 54;
inline constexpr uint16_t kErrNotAvailable = 66;
inline constexpr uint16_t kErrProgramRunning = 125;
inline constexpr uint16_t kErrCommandInvalid = 126;
inline constexpr uint16_t kErrPlatform = 133;
inline constexpr uint16_t kErrImageFormat = 134;
inline constexpr uint16_t kErrTooManyTasks = 167;
inline constexpr uint16_t kErrFileRead = 186;
inline constexpr uint16_t kErrMoveBufferFull = 59;
inline constexpr uint16_t kErrHostBusy = 99;
inline constexpr uint16_t kErrChannelBusy = 201;
inline constexpr uint16_t kErrTelegramTooLong = 223;
inline constexpr uint16_t kErrStaticNotFound = 144;
inline constexpr uint16_t kErrStaticHandle = 145;
inline constexpr uint16_t kErrStaticChunk = 146;
inline constexpr uint16_t kErrStaticOverrun = 147;
inline constexpr uint16_t kErrStaticUnderrun = 148;
// Run-time errors.
inline constexpr uint16_t kErrDivisionByZero = 3100;
inline constexpr uint16_t kErrInvalidArgument = 3101;
inline constexpr uint16_t kErrStackOverflow = 3102;
inline constexpr uint16_t kErrIndexRange = 3103;
inline constexpr uint16_t kErrIntegerRange = 3104;
inline constexpr uint16_t kErrBankRange = 3105;
inline constexpr uint16_t kErrBusRange = 3106;
inline constexpr uint16_t kErrAxisRange = 3107;
inline constexpr uint16_t kErrStackUnderflow = 3108;
inline constexpr uint16_t kErrStringOverflow = 3109;
inline constexpr uint16_t kErrRegistersDisabled = 3110;

// Keywords the machine calls.
inline constexpr uint16_t kKeywordAbort = 1;
inline constexpr uint16_t kKeywordCancelAll = 72;
inline constexpr uint16_t kKeywordNumberOfExtended = 338;
inline constexpr uint16_t kKeywordNumberOf = 357;
inline constexpr uint16_t kKeywordPlatform = 369;
inline constexpr uint16_t kKeywordTerminalEnable = 504;
inline constexpr uint16_t kKeywordTerminalExists = 840;
inline constexpr uint16_t kKeywordFileOpen = 860;
inline constexpr uint16_t kKeywordFileClose = 861;
inline constexpr uint16_t kKeywordFileData = 862;
inline constexpr uint16_t kKeywordErrorClear = 924;
inline constexpr uint16_t kKeywordRedirect = 807;
inline constexpr uint16_t kKeywordPutCharacter = 385;
inline constexpr uint16_t kKeywordClearScreen = 91;
inline constexpr uint16_t kKeywordLocate = 301;
inline constexpr uint16_t kKeywordClearLine = 758;
inline constexpr uint16_t kKeywordInKey = 216;
inline constexpr uint16_t kKeywordReadKey = 388;

// The string work buffer and the PRINT buffer (bytes, with the terminating zero).
inline constexpr size_t kWorkBufferBytes = 128;
inline constexpr size_t kPrintBufferBytes = 256;
// Keyword requests of the machine outstanding at once.
inline constexpr uint32_t kRequestCredits = 2;
// Words of one keyword request packet: 12 header bytes plus the arguments, at most 1024 bytes.
inline constexpr uint32_t kMaxRequestArgs = (1024 - 12) / 4;

// Host commands (vm_control) and status items (vm_status).
inline constexpr int32_t kCommandRun = 0;
inline constexpr int32_t kCommandBreakAbort = 1;
inline constexpr int32_t kCommandBreakCancel = 2;
inline constexpr int32_t kCommandMakeCurrent = 3;
inline constexpr int32_t kCommandRunTask = 4;
inline constexpr int32_t kCommandStopTask = 5;
inline constexpr int32_t kCommandSuspendTask = 6;
inline constexpr int32_t kCommandResumeTask = 7;
inline constexpr int32_t kCommandLoad = 8;
inline constexpr int32_t kCommandStart = 21;
inline constexpr int32_t kCommandReload = 22;
inline constexpr int32_t kCommandTerminate = 23;
inline constexpr int32_t kStatusSchedulerActive = 5;
inline constexpr int32_t kStatusTaskCount = 11;
inline constexpr int32_t kStatusThreadEnded = 28;

// The program file the thread loads at start and after each reload.
inline constexpr const char* kDefaultProgram = "default.mex";
inline constexpr uint32_t kCommandRingWords = 32;
inline constexpr uint32_t kHostCommandBit = 1u << 9;
inline constexpr uint32_t kLoadChunkBytes = 1004;

// The parameters of the thread body (vm_main).
struct MachineParameters {
    uint32_t status14 = 0;      // reported as status item 14
    uint16_t maxTasks = 0xFFFF;
    bool loadingAllowed = true;
    bool autoStart = false;     // start a freshly loaded image whose header has the Auto flag
    uint32_t status16 = 1;      // reported as status item 16
    // A host's machine (the control module's command prompt) instead of the controller's own:
    // keyword calls in the host's request forms, answered at once (VmHost::TransmitCall); terminal
    // and key-read statuses stop the program; a lone task yields after every instruction; errors
    // read "Error %d: text" and are never given to the program's error event.
    bool hostBindings = false;
};

// Where the loader found the sections: word indexes of their count words, and their counts.
struct ImageSections {
    uint32_t imageWords = 0;
    uint32_t codeBase = 0;
    uint32_t codeCount = 0;
    uint32_t lineMap = 0, lineCount = 0;
    uint32_t events = 0, eventCount = 0;
    uint32_t priorities = 0, priorityCount = 0;
    uint32_t tasks = 0, taskCount = 0;
    uint32_t modules = 0, moduleCount = 0;
    uint32_t dataTables = 0, dataCount = 0;
    uint32_t constants = 0, constantCount = 0;
    uint32_t watch = 0, watchCount = 0;
    uint32_t end = 0;  // the word after the watch symbols
};

// The run-time areas behind the image (word indexes; sizes from the controller's counts).
struct MemoryLayout {
    uint32_t inputPending = 0;
    uint32_t flagPending = 0;
    uint32_t type2Enable = 0;
    uint32_t type8Enable = 0;
    uint32_t inputEnable = 0;
    uint32_t flagEnable = 0;
    uint32_t inputsPerBank = 0;
    uint32_t taskRecords = 0;
    uint32_t eventRecords = 0;
    uint32_t globalData = 0;
    uint32_t globalWords = 0;
    uint32_t stacks = 0;
    uint32_t taskStackWords = 0;
    uint32_t eventStackWords = 0;
    uint32_t breakpointCapacity = 0;
    uint32_t breakpointCount = 0;
};

// The controller's figures the machine reads at thread start (NumberOf items).
struct ControllerCounts {
    uint32_t inputBanks = 0;    // item 15
    uint32_t axisMapWidth = 0;  // item 12
    uint32_t busBitmap = 0;     // item 25
    uint32_t inputsPerBank = 0; // item 38 (0: NumberOfExtended per bank)
    uint32_t flagBits = 0;      // item 41
    std::vector<uint32_t> bankInputs;
    uint32_t flagWords() const { return (flagBits + 31) / 32; }
};

// A reply to one of the machine's keyword requests, kept for the context that sent it.
struct KeywordReply {
    uint16_t status = 0;
    std::vector<uint32_t> words;
};

// Text to integer as programs convert it: optional sign; "0x" selects base 16, another leading 0
// base 2, digits and "#" any base; "_" skipped; the first digit outside the base ends it.
int32_t TextToInteger(std::string_view text);

class VirtualMachine {
public:
    explicit VirtualMachine(VmHost& host);
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    // ---- The thread ----
    // The thread body: installs the hooks, waits for command 21, loads "default.mex", runs the
    // idle loop and the scheduler, and returns after command 23.
    void vm_main(std::span<uint32_t> memory, const MachineParameters& parameters);
    // Step 1 of vm_main alone (memory and parameters bound, state cleared), for hosts and tests
    // that drive the machine without its thread.
    void Attach(std::span<uint32_t> memory, const MachineParameters& parameters);
    // Reads the controller's counts (a read that fails gives 0).
    void ReadControllerCounts();
    // The clock: adds `ms` to vmMillis and answers the new value.
    uint32_t vm_tick(uint32_t ms);

    // ---- Loading ----
    uint16_t vm_load(int32_t nameLength, std::span<const uint32_t> nameWords, bool initStatics);
    uint16_t vm_load_program();
    void vm_prepare_events();
    uint16_t vm_layout_memory(uint32_t freeWord);
    uint16_t vm_init_statics();
    // Writes one variable of data-table `entry` at `dest`, not beyond `areaEnd`; *used = its words.
    uint16_t vm_init_variable(uint32_t dest, uint32_t entry, bool initialise, uint32_t areaEnd, uint32_t* used);
    uint16_t vm_init_contexts();

    // ---- Running ----
    uint16_t vm_start_program();
    void vm_schedule();
    void vm_run_task(uint16_t n);
    void vm_stop_task(uint16_t n);
    void vm_suspend_task(uint16_t n);
    void vm_resume_task(uint16_t n);
    void vm_reset_tasks();
    void vm_stop_program(bool fatal);
    int32_t vm_current_line(size_t context);
    void vm_reset_events();
    void vm_fatal_error(uint16_t code, int32_t extra = -1);
    // A recoverable error: to the program's error event when it handles one, else fatal.
    void vm_raise_error(uint16_t code, int32_t extra = -1);
    // The reply hook: the reply to request `requestId` (any thread). False when no context waits
    // for it (the reply is then dropped).
    bool vm_keyword_reply(uint32_t requestId, uint16_t status, std::span<const uint32_t> words);
    // Host status items that the last error left (code, line, extra).
    int32_t ErrorCode() const { return m_errorCode; }
    int32_t ErrorLine() const { return m_errorLine; }
    int32_t ErrorExtra() const { return m_errorExtra; }

    // ---- Program events (the raise and clear hooks run on the raising module's thread) ----
    void vm_event_raise(int type, int32_t a, int32_t b);
    void vm_event_clear(int type, int32_t a, int32_t b);
    void vm_service_events(uint32_t limit);
    void vm_dispatch_event(int type);
    void vm_run_handler(int type, uint32_t entry);
    uint32_t PendingMask() const { return m_pending.load() & ~kHostCommandBit; }
    uint32_t ActiveMask() const { return m_active.load() & ~kHostCommandBit; }

    // ---- Host commands and status (any thread) ----
    uint16_t vm_control(int32_t code, int32_t count, const int32_t* values);
    void vm_process_commands();
    uint16_t vm_status(int32_t item, int32_t* word);
    uint16_t vm_status_ex(int32_t item, int32_t count, const int32_t* values, int32_t* word);

    // ---- The debugger ----
    void vm_debug_dispatch(uint32_t word);
    // The breakpoint kind of a hit at `line` (0 the run-to target), -1 when none hits.
    int vm_check_breakpoint(int32_t line);
    void vm_pause();
    uint16_t vm_add_breakpoint(uint32_t word);
    // The first line at or after `line` that has code; 0 when none.
    int32_t FirstLineWithCode(int32_t line) const;
    int DebugState() const { return m_debugState.load(); }

    // ---- Watch of static variables (the host's watch hooks) ----
    uint16_t vm_watch_find(std::string_view name, int32_t* handle);
    uint16_t vm_watch_info(int32_t handle, uint32_t info[5]);
    uint16_t vm_watch_names(int32_t handle, std::vector<uint32_t>* words);
    uint16_t vm_watch_module(int32_t module, std::vector<uint32_t>* words);
    uint16_t vm_watch_read(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total, std::vector<uint32_t>* words);
    uint16_t vm_watch_write(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total,
                            std::span<const uint32_t> words);

    // ---- What tests and the status read ----
    const VMContext& Context(size_t i) const { return m_contexts.at(i); }
    size_t TaskCount() const { return m_taskCount.load(); }
    size_t EventContextCount() const { return m_eventContexts; }
    const ImageSections& Sections() const { return m_sections; }
    const MemoryLayout& Layout() const { return m_layout; }
    const ControllerCounts& Counts() const { return m_counts; }
    uint16_t LoadStatus() const { return m_loadStatus.load(); }
    uint32_t VmMillis() const { return m_vmMillis.load(); }
    uint32_t Flags() const { return m_flags; }
    bool RunFlag() const { return m_run.load(); }
    bool IdleFlag() const { return m_idle.load(); }
    // True once the thread is told to end (command 23).
    bool Terminating() const { return m_terminate.load(); }
    uint32_t TerminalMask() const { return m_terminalMask; }
    int32_t FirstHandler(int type) const { return m_firstHandler[static_cast<size_t>(type)]; }
    uint32_t HandlerCount(int type) const { return m_handlerCount[static_cast<size_t>(type)]; }
    bool Registered(int type) const { return m_registered[static_cast<size_t>(type)]; }
    int32_t PriorityPosition(int type) const { return m_priorityPosition[static_cast<size_t>(type)]; }
    uint32_t InterruptMask(int type) const { return m_interruptMask[static_cast<size_t>(type)]; }
    uint32_t Word(uint32_t address) const { return address < m_memory.size() ? m_memory[address] : 0; }
    // The task the scheduler picks among `contexts`: the highest priority x waitRounds.
    static size_t SelectTask(std::span<VMContext> tasks, size_t previousWinner);

private:
    struct Ops;
    struct ValueOps;
    struct MemoryOps;
    struct StringOps;
    struct TerminalOps;
    struct KeywordOps;
    struct HostOps;
    friend struct Ops;
    friend struct ValueOps;
    friend struct MemoryOps;
    friend struct StringOps;
    friend struct TerminalOps;
    friend struct KeywordOps;
    friend struct HostOps;
    using Handler = void (*)(VirtualMachine&, uint32_t word);
    using OpcodeTable = std::array<Handler, 256>;
    static void InstallValueOps(OpcodeTable& t);
    static void InstallMemoryOps(OpcodeTable& t);
    static void InstallStringOps(OpcodeTable& t);
    static void InstallTerminalOps(OpcodeTable& t);
    static void InstallKeywordOps(OpcodeTable& t);
    struct QueuedCommand {
        int32_t code;
        int32_t count;
        int32_t value;
    };
    // The words of a keyword call (opcode 33) as the compiler writes them, for both the
    // controller's forms and the host's.
    struct KeywordCallWords {
        uint16_t keyword = 0;
        uint32_t kind = 0;         // the implicit argument's kind (the form)
        int32_t redirections = 0;  // signed; the host reads it as the node
        uint32_t indexWords = 0;   // the host reads both counts signed
        uint32_t valueWords = 0;
        uint32_t flags = 0;
        uint32_t extra = 0;  // the count of the task-axes form
        uint32_t third = 0;  // present with flag 0x08
        uint32_t length = 2;  // instruction words
    };
    // The call at the instruction pointer; a call that runs past the code is a fatal 3103.
    bool DecodeKeywordCall(uint32_t word, KeywordCallWords* call);
    size_t TakeCommands(QueuedCommand* out);
    void DropStopCommands();
    bool IdleWithNothingToDo() const;
    bool LoadComesFirst() const;
    bool BetweenCycles() const;
    static const Handler* VMOpcodeTable();
    // The shared table with the host's forms in place (hostBindings).
    static const Handler* HostOpcodeTable();
    // The table a run without the debugger uses.
    const Handler* RunTable() const;
    static const Handler* DebugTable();
    void DebugCommand(int32_t code, bool hasValue, int32_t value);
    uint32_t BreakpointAt(uint32_t i) const;
    void RemoveBreakpoint(int32_t line);
    void SetBreakpointCount(uint32_t count);
    // Divides the stacks again so that `breakpoints` words fit above them; 9 when they cannot.
    uint16_t DivideStacks(uint32_t breakpoints);

    // Program memory access; a bad address stops the program with 3103.
    // Check, Push and Pop run for nearly every instruction: they are inline, their faults not.
    bool Check(uint32_t address) {
        if (address < m_memory.size()) [[likely]]
            return true;
        return Fault(kErrIndexRange);
    }
    bool Push(uint32_t value) {
        if (m_sp + 1 >= m_fp) [[unlikely]]
            return Fault(kErrStackOverflow);
        m_memory[++m_sp] = value;
        return true;
    }
    bool Pop(uint32_t* value) {
        if (m_sp < m_contexts[m_current].stackBase || m_sp >= m_fp) [[unlikely]]
            return Fault(kErrStackUnderflow);
        *value = m_memory[m_sp--];
        return true;
    }
    // vm_fatal_error(code), answering false.
    [[gnu::cold, gnu::noinline]] bool Fault(uint16_t code);
    bool JumpTo(uint32_t codeIndex);
    // The top item in place (a fatal 3108 when the stack is empty).
    uint32_t* Top();
    // Words [address, address + words) inside program memory, else a fatal 3103.
    bool CheckRange(uint32_t address, uint64_t words);
    // Float to integer, truncating or rounding; out of range raises 3104 and saturates.
    int32_t ToInteger(float value, bool round);
    // A string value on the stack: its length and the address of its first character word.
    bool PeekString(uint32_t* length, uint32_t* first);
    bool PopString(std::string* text);
    bool PushString(std::string_view text);
    // A string variable at `address`: its text; or a store of `text` (3109 when too long).
    bool ReadStringVariable(uint32_t address, std::string* text);
    bool StoreStringVariable(uint32_t address, std::string_view text);
    // The temporary string variable that opcode 194 made on the stack, taken off once an
    // instruction has used its address; any other address is left alone.
    void ReleaseTemporary(uint32_t address);
    // The text of a string value copied into the work buffer (3109 when it leaves no room for
    // the terminator; the text is then clipped).
    bool PopWorkText(std::string* text);
    bool Print(uint32_t terminals, std::string_view text);
    // An opcode without a handler (or an item without one): the message, then a fatal stop.
    void Illegal(uint32_t word);
    // Pops an array address and its indexes: the element's address (elementWords 0: the element
    // size of a string array).
    bool PopElement(uint32_t elementWords, uint32_t* address);
    // One instruction at the instruction pointer (inline: the scheduler's loops run it).
    void Execute() {
        const uint32_t code = m_ip - m_sections.codeBase;
        if (m_ip < m_sections.codeBase || code >= m_sections.codeCount) [[unlikely]] {
            Fault(kErrIndexRange);
            return;
        }
        m_stillWaiting = false;
        m_executingIp.store(m_ip, std::memory_order_relaxed);
        const uint32_t word = m_memory[m_ip];
        m_dispatch[word >> 24](*this, word);
        if (!m_stillWaiting) m_progress = true;
    }
    // Runs at most `budget` instructions of the current task while they are plain ones (loads,
    // fetches, integer operators, stores, jumps, the integer NEXT) that no handler's check would stop, no
    // event or command is pending and the run goes on; answers how many ran. The instruction it
    // stops at is for Execute.
    uint32_t RunPlain(uint32_t budget);
    void ServiceEvents();
    // Executes until the handler's stack returns to `base`; false when the run or the nesting
    // ended meanwhile.
    bool RunHandlerBody(int type, uint32_t base);
    void SaveRegisters();
    void LoadRegisters(size_t context);
    VMContext& Current() { return m_contexts[m_current]; }
    void ResetTask(size_t n);
    void RunStart();
    uint16_t LoadVariable(uint32_t dest, uint32_t entry, bool initialise, uint32_t areaEnd, int depth, uint32_t* used);
    uint32_t DataWord(uint32_t at, bool* ok) const;
    uint16_t LoadImage(int32_t nameLength, std::span<const uint32_t> nameWords, bool initStatics);
    uint16_t ReadFile(int32_t handle, uint32_t wordAt, int32_t bytes);
    void CloseFile(int32_t handle);
    uint16_t Queue(int32_t code, int32_t count, const int32_t* values);
    bool Active() const { return m_schedulerActive.load() || !m_idle.load(); }
    void RunCommand(int32_t code, int32_t count, int32_t value);
    int32_t LineAt(uint32_t ip, int32_t cached) const;

    VmHost& m_host;
    std::span<uint32_t> m_memory;
    MachineParameters m_parameters;
    ControllerCounts m_counts;
    bool m_countsRead = false;
    const Handler* m_dispatch = nullptr;
    // RunTable() since Attach: runs of plain instructions need it in place (no debugger).
    const Handler* m_runTable = nullptr;

    // The image.
    ImageSections m_sections;
    MemoryLayout m_layout;
    std::atomic<uint32_t> m_sourceCrc{0};
    uint32_t m_flags = 0;
    uint32_t m_startup = 0;
    std::atomic<size_t> m_taskCount{0};  // read by the status of other threads
    size_t m_eventContexts = 0;
    uint64_t m_initSteps = 0;

    // Event bookkeeping.
    std::array<int32_t, kEventTypeCount> m_firstHandler{};
    std::array<uint32_t, kEventTypeCount> m_handlerCount{};
    std::array<bool, kEventTypeCount> m_registered{};
    std::array<int32_t, kEventTypeCount> m_priorityPosition{};
    std::array<uint32_t, kEventTypeCount> m_interruptMask{};
    bool m_eventsAttached = false;

    // Contexts and registers.
    std::vector<VMContext> m_contexts;
    size_t m_current = 0;
    size_t m_lastWinner = 0;
    uint32_t m_ip = 0;
    uint32_t m_sp = 0;
    uint32_t m_fp = 0;
    bool m_switching = false;
    // The instruction being executed, for the status of other threads.
    std::atomic<uint32_t> m_executingIp{0};
    uint32_t m_loneTaskRun = 0;   // instructions of a host's lone task since LoneTaskRan
    bool m_progress = false;      // an instruction of this turn did more than wait
    bool m_stillWaiting = false;  // the last instruction was a wait that goes on
    uint32_t m_terminalMask = 0;
    int32_t m_defaultBus = 0;

    // Flags.
    std::atomic<bool> m_idle{true};
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_schedulerActive{false};
    std::atomic<bool> m_start{false};
    std::atomic<bool> m_reload{false};
    std::atomic<bool> m_terminate{false};
    std::atomic<bool> m_threadEnded{false};
    // The machine's own load, from the start it takes until it has ended.
    std::atomic<bool> m_loading{false};
    // Under the control lock: vm_main runs, and its thread is between cycles, waiting for a start.
    bool m_threadRuns = false;
    bool m_awaitingStart = false;
    std::atomic<uint16_t> m_loadStatus;
    std::atomic<uint32_t> m_vmMillis{0};
    std::atomic<uint32_t> m_pending{0};
    std::atomic<uint32_t> m_active{0};
    bool m_startupRunning = false;
    bool m_nestedRun = false;
    bool m_breakMessage = false;
    uint32_t m_eventEnable = 0xFFFFFFFFu;
    uint32_t m_eventMaskDepth = 0;
    uint32_t m_handlerDepth = 0;
    std::atomic<uint16_t> m_repliesWaiting{0};
    bool m_completingOthers = false;  // a keyword call completes the other contexts' calls
    // Keyword calls: the request counter, the free credits, and the replies delivered per context.
    uint32_t m_nextRequestId = 0;
    std::atomic<uint32_t> m_credits{kRequestCredits};
    std::mutex m_replyLock;
    std::vector<KeywordReply> m_replies;
    // Random numbers (taus88) from fixed seeds, kept for the life of the machine.
    uint32_t m_random[3] = {0x4A1FCF79u, 0xB86271CCu, 0x6C986D11u};
    double m_degrees = 0.017453292519943295;
    double m_radians = 57.29577951308232;
    bool m_dispatchDisabled = false;
    uint32_t m_echoMask = 0xFFFFFFFFu;
    int m_characterCase = 0;
    // Sub-events raised by the firmware (types 2 and 8) and the bank, flag and bitmap words
    // behind the image, written by the raise and clear hooks under the event lock.
    std::mutex m_eventLock;
    uint32_t m_type2Pending = 0;
    uint32_t m_type8Pending = 0;
    // The debugger.
    std::atomic<int> m_debugState{0};
    int32_t m_pauseLine = 0;
    uint32_t m_pauseIp = 0;
    int32_t m_pausedContext = -1;
    int32_t m_runTarget = 0;
    int32_t m_stepOutDepth = 0;
    int m_breakKind = 0;
    // The breakpoint table: words line | kind << 24 down from the last word of program memory,
    // oldest first; the count is read by the status of other threads.
    std::atomic<uint32_t> m_breakpointCount{0};
    uint32_t m_inputOwner = 0;  // context + 1 that owns the terminal input, 0 none
    std::string m_inputText;
    bool m_inputPrompted = false;
    int32_t m_type10Value = -1;
    int32_t m_errorCode = 0;
    int32_t m_errorLine = -1;
    int32_t m_errorExtra = -1;

    // Host command ring: producers on any thread take the lock; the machine drains it.
    std::mutex m_controlLock;
    std::array<uint32_t, kCommandRingWords> m_ring{};
    uint32_t m_ringWrite = 0;
    uint32_t m_ringRead = 0;
    // Woken by commands 21 to 23 (the thread's wait for its start, under the control lock), by a
    // queued command and by a run's start (the idle thread's wait), and by the end of the
    // thread's load (a run's wait for it). The waits have no time-out, so they take no clock: a
    // clock a test swaps meanwhile cannot strand them.
    std::condition_variable m_wake;
};

}  // namespace vm::vvm
