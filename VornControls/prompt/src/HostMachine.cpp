#include "VornControls/prompt/HostMachine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "VornControls/protocol/ByteArrayVariant.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/HostErrors.h"
#include "common/vm/ImageFormat.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace {

constexpr std::array<const char*, 11> kRuntimeTexts = {
    "Division by zero",  "Invalid argument",  "Stack overflow",    "Index out of range",
    "Integer out of range", "Bank out of range", "Bus out of range", "Axis out of range",
    "Stack underflow",   "String overflow",   "Error registers not enabled"};

constexpr DISPID kDispidTransmitICMCommand = 357;
constexpr DISPID kDispidDoPrint = 194;
constexpr DISPID kDispidInKey = 745;
constexpr DISPID kDispidReadKey = 981;
constexpr DISPID kDispidDoCls = 140;
constexpr DISPID kDispidDoLocate = 178;

constexpr uint16_t kNoKey = 38;          // "Terminal buffer empty"
constexpr uint16_t kNotOnTerminal = 127;
constexpr uint16_t kNoSuchTerminal = 145;
constexpr uint16_t kBadArgument = 3;
constexpr int32_t kFileHandle = 1;
// A controller error raised through the dispatch exception code: 0x80040200 + its code.
constexpr uint32_t kControllerErrorBase = 512;
constexpr uint32_t kProgramName[] = {0x676F7270, 0};  // "prog"
constexpr uint64_t kYieldEveryCpuUs = 1000;
// A running lone task looks at the clocks about this often (processor time): each look is a
// system call or two, and a look per burst of the scheduler's took a third of a loop's time.
constexpr uint64_t kLookEveryCpuUs = 100;
constexpr uint32_t kMostBurstsPerLook = 256;

bool IsControllerError(HRESULT hr) { return FAILED(hr) && (static_cast<uint32_t>(hr) & 0xFFFF) >= kControllerErrorBase; }

uint16_t ControllerCode(HRESULT hr) {
    return static_cast<uint16_t>((static_cast<uint32_t>(hr) & 0xFFFF) - kControllerErrorBase);
}

}  // namespace

std::string_view HostRuntimeErrorText(uint16_t code) {
    if (code < vvm::kErrDivisionByZero || code > vvm::kErrRegistersDisabled) return {};
    return kRuntimeTexts[code - vvm::kErrDivisionByZero];
}

std::string HostMachineErrorText(uint16_t code) {
    const std::string_view runtime = HostRuntimeErrorText(code);
    if (!runtime.empty()) return std::string(runtime);
    return host::ErrorText(static_cast<int16_t>(code));
}

CHostMachine& CHostMachine::Instance() {
    static CHostMachine machine;
    return machine;
}

CHostMachine::CHostMachine() = default;
CHostMachine::~CHostMachine() = default;

bool CHostMachine::TryClaim(const void* owner) {
    std::lock_guard<std::mutex> hold(m_claimLock);
    if (m_owner != nullptr && m_owner != owner) return false;
    m_owner = owner;
    m_stopRequested.store(false);
    return true;
}

void CHostMachine::Release(const void* owner) {
    std::lock_guard<std::mutex> hold(m_claimLock);
    if (m_owner == owner) m_owner = nullptr;
}

void CHostMachine::StopRun() {
    // Task 0 stopped ends the whole program, quietly; the scheduler takes it at its next check.
    m_stopRequested.store(true);
    const int32_t task = 0;
    m_machine.vm_control(vvm::kCommandStopTask, 1, &task);
}

void CHostMachine::RunProgram(const std::string& path, IDispatch* controller, CHostPromptWindow& window) {
    m_window = &window;
    m_controller = controller;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        window.WriteText("Error " + std::to_string(kErrProgramFile) + ": " + HostMachineErrorText(kErrProgramFile) + "\r\n");
        m_window = nullptr;
        m_controller = nullptr;
        return;
    }
    m_image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const size_t length = m_image.size();
    // A file of part words is no program image at all: reported as any loader failure is.
    const bool partWord = length % 4 != 0;
    uint16_t status = partWord || length < 4 * (vvm::kImagePlatformFormat + 1) ? vvm::kErrImageFormat : 0;
    if (status == 0) {
        // The image, then room for the tasks' stacks and data: length + 1024 words.
        m_memory.assign(length + 1024, 0);
        vvm::MachineParameters parameters;
        parameters.hostBindings = true;
        m_machine.Attach(m_memory, parameters);
        m_machine.ReadControllerCounts();
        m_lastTick = static_cast<uint32_t>(sys::GetClock().NowMs());
        status = m_machine.vm_control(vvm::kCommandLoad, 5, reinterpret_cast<const int32_t*>(kProgramName));
        if (status == 0) status = m_machine.vm_control(vvm::kCommandRun, 0, nullptr);
        // A stop that came before the machine could take commands ends the run before it starts.
        m_yieldedAtCpuUs = m_lookedAtCpuUs = sys::ThreadCpuUs();
        m_burstsPerLook = 1;
        m_burstsSinceLook = 0;
        if (status == 0 && !m_stopRequested.load()) m_machine.vm_schedule();
    }
    if (status == vvm::kErrImageFormat && !partWord) {
        window.WriteText("Compiler target format does not match host VVM\r\n");
    } else if (status != 0) {
        window.WriteText("Error " + std::to_string(status) + ": " + HostMachineErrorText(status) + "\r\n");
    }
    m_controller = nullptr;
    m_window = nullptr;
    m_image.clear();
    m_memory.clear();
}

// ---- The machine's own keywords: its program file and the figures of a host ----

uint16_t CHostMachine::CallKeyword(uint16_t keyword, bool, std::span<const uint32_t> args,
                                   std::vector<uint32_t>* reply) {
    std::vector<uint32_t> out;
    uint16_t status = 0;
    switch (keyword) {
        case vvm::kKeywordFileOpen:
            m_imageAt = 0;
            out.push_back(kFileHandle);
            break;
        case vvm::kKeywordFileData: {
            if (args.size() < 2) {
                status = kBadArgument;
                break;
            }
            const size_t n = std::min<size_t>(args[1], m_image.size() - m_imageAt);
            out.assign(1 + (n + 3) / 4, 0);
            out[0] = static_cast<uint32_t>(n);
            for (size_t i = 0; i < n; ++i) out[1 + i / 4] |= uint32_t{m_image[m_imageAt + i]} << (8 * (i % 4));
            m_imageAt += n;
            break;
        }
        case vvm::kKeywordPlatform: {
            // The host runs what the prompt compiled for it: the image's own platform passes.
            const size_t at = 4 * vvm::kImagePlatformFormat;
            uint32_t word = 0;
            for (size_t i = 0; i < 4 && at + i < m_image.size(); ++i) word |= uint32_t{m_image[at + i]} << (8 * i);
            out.push_back(word >> 16);
            break;
        }
        case vvm::kKeywordNumberOf:
            // One axis (axis mask 1), no input banks, flags or buses.
            out.push_back(!args.empty() && args[0] == 12 ? 1 : 0);
            break;
        case vvm::kKeywordNumberOfExtended:
            out.push_back(0);
            break;
        case vvm::kKeywordTerminalExists:
            status = kNoSuchTerminal;
            break;
        case vvm::kKeywordFileClose:
        case vvm::kKeywordTerminalEnable:
        case vvm::kKeywordErrorClear:
        case vvm::kKeywordAbort:
        case vvm::kKeywordCancelAll:
            break;
        default:
            status = vvm::kErrNotAvailable;
            break;
    }
    if (reply) *reply = std::move(out);
    return status;
}

// ---- The program's controller calls ----

uint16_t CHostMachine::TransmitCall(uint16_t keyword, uint8_t writeFlag, std::span<const uint32_t> request,
                                   size_t replyWords, std::vector<uint32_t>* reply) {
    const uint16_t status = Transmit(keyword, writeFlag, request, replyWords, reply);
    Tick();
    return status;
}

uint16_t CHostMachine::Transmit(uint16_t keyword, uint8_t writeFlag, std::span<const uint32_t> request,
                                size_t replyWords, std::vector<uint32_t>* reply) {
    if (m_controller == nullptr) return kErrNoController;
    std::vector<uint8_t> bytes(request.size() * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(request[i / 4] >> (8 * (i % 4)));
    ICMFrontStruct front;
    front.nKeywordId = keyword;
    front.bWrite = writeFlag;
    front.nRequestBytes = static_cast<uint16_t>(bytes.size());
    front.nReplyBytes = static_cast<uint16_t>(replyWords * 4);
    uint8_t wire[kICMFrontStructBytes];
    EncodeICMFrontStruct(front, wire);
    com::Variant header;
    detail::MakeByteArray(header, wire, kICMFrontStructBytes);
    // An empty request still travels as one byte.
    if (bytes.empty()) bytes.push_back(0);
    com::Variant inOut;
    detail::MakeByteArray(inOut, bytes.data(), static_cast<ULONG>(bytes.size()));
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &inOut;
    const VARIANT args[] = {header, byRef};
    const HRESULT hr = com::CallMethod(m_controller, kDispidTransmitICMCommand, com::CallArgs(args, 2));
    if (FAILED(hr)) return ControllerFailure(hr, true);
    if (replyWords == 0) return 0;
    ULONG count = 0;
    const uint8_t* data = detail::ByteArrayData(inOut, &count);
    // A reply that carries less than one word is no answer to a read.
    if (data == nullptr || count < 4) return static_cast<uint16_t>(host::kErrICMProtocol);
    const size_t words = std::min<size_t>(count / 4, replyWords);
    reply->assign(words, 0);
    for (size_t i = 0; i < words * 4; ++i) (*reply)[i / 4] |= uint32_t{data[i]} << (8 * (i % 4));
    return 0;
}

uint16_t CHostMachine::ControllerFailure(HRESULT hr, bool transaction) {
    if (IsControllerError(hr)) return ControllerCode(hr);
    char text[160];
    if (transaction) {
        std::snprintf(text, sizeof text, "COM Error 0x%08x: %s\r\n", static_cast<unsigned>(hr),
                      com::ErrorMessage(hr).c_str());
    } else {
        std::snprintf(text, sizeof text, "%s\r\n", com::ErrorMessage(hr).c_str());
    }
    if (m_window) m_window->WriteText(text);
    m_machine.vm_stop_program(true);
    return kErrHostCodeUnrecognised;
}

// ---- Terminals ----

uint16_t CHostMachine::PrintText(uint32_t terminals, std::string_view text) {
    const ClockCatchUp catchUp{*this};
    if (terminals == kPromptTerminal) {
        if (m_window == nullptr) return 0;
        for (const char c : text) {
            if (c == '\a') {
                m_window->Beep();
            } else if (!m_window->OutputCharacter(c)) {
                // The window is gone: nobody reads the rest of this run.
                m_machine.vm_stop_program(false);
                return 0;
            }
        }
        return 0;
    }
    if (terminals == 0) return 0;
    if (m_controller == nullptr) return 0;
    const com::Variant args[] = {com::Variant(static_cast<LONG>(terminals)), com::Variant(text)};
    const HRESULT hr = com::CallMethod(m_controller, kDispidDoPrint, args);
    // A failed call is the controller's failure, handled as every call's is.
    if (FAILED(hr) && !IsControllerError(hr)) ControllerFailure(hr, false);
    return 0;
}

uint16_t CHostMachine::TerminalCall(uint32_t terminals, uint16_t keyword, bool, std::span<const uint32_t> args,
                                    std::vector<uint32_t>* reply) {
    const ClockCatchUp catchUp{*this};
    switch (keyword) {
        case vvm::kKeywordInKey:
            return KeyRead(terminals, false, reply);
        case vvm::kKeywordReadKey:
            return KeyRead(terminals, true, reply);
        case vvm::kKeywordClearScreen: {
            if (terminals == kPromptTerminal) return m_window && m_window->ClearWindow() ? 0 : vvm::kErrNotAvailable;
            if (m_controller == nullptr) return kErrNoController;
            const com::Variant call[] = {com::Variant(static_cast<LONG>(terminals))};
            const HRESULT hr = com::CallMethod(m_controller, kDispidDoCls, call);
            return FAILED(hr) ? ControllerFailure(hr, false) : 0;
        }
        case vvm::kKeywordLocate: {
            if (terminals == kPromptTerminal) return static_cast<uint16_t>(host::kErrNotAvailableOnPlatform);
            if (m_controller == nullptr) return kErrNoController;
            const LONG row = args.size() > 0 ? static_cast<LONG>(args[0]) : 0;
            const LONG column = args.size() > 1 ? static_cast<LONG>(args[1]) : 0;
            const com::Variant call[] = {com::Variant(static_cast<LONG>(terminals)),
                                         com::Variant(static_cast<SHORT>(column)), com::Variant(static_cast<SHORT>(row))};
            const HRESULT hr = com::CallMethod(m_controller, kDispidDoLocate, call);
            return FAILED(hr) ? ControllerFailure(hr, false) : 0;
        }
        default:
            // Terminal settings are not available on the host.
            if (terminals != kPromptTerminal && m_controller == nullptr) return kErrNoController;
            return static_cast<uint16_t>(host::kErrNotAvailableOnPlatform);
    }
}

uint16_t CHostMachine::KeyRead(uint32_t terminals, bool secondForm, std::vector<uint32_t>* reply) {
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if ((terminals & mask) == 0) continue;
        uint16_t status = 0;
        int key = 0;
        if (mask == kPromptTerminal) {
            if (secondForm) {
                status = kNotOnTerminal;
            } else {
                key = m_window ? m_window->TakePendingKey() : 0;
                status = key != 0 ? 0 : kNoKey;
            }
        } else if (m_controller == nullptr) {
            status = kErrNoController;
        } else {
            com::Variant result;
            const com::Variant index[] = {com::Variant(static_cast<LONG>(mask))};
            const HRESULT hr =
                com::GetProperty(m_controller, secondForm ? kDispidReadKey : kDispidInKey, &result, index);
            if (FAILED(hr)) {
                status = ControllerFailure(hr, false);
            } else {
                com::Variant asShort;
                key = SUCCEEDED(VariantChangeType(&asShort, &result, 0, VT_I2)) ? asShort.iVal : 0;
            }
        }
        if (status == 0) {
            if (reply) *reply = {static_cast<uint32_t>(key)};
            return 0;
        }
        if (status == kNotOnTerminal || (!secondForm && status == kNoKey)) continue;
        return status;
    }
    return secondForm ? kNotOnTerminal : kNoKey;
}

// ---- Time ----

void CHostMachine::Tick() {
    const uint32_t now = static_cast<uint32_t>(sys::GetClock().NowMs());
    const uint32_t elapsed = now - m_lastTick;
    if (elapsed != 0) {
        m_lastTick = now;
        m_machine.vm_tick(elapsed);
    }
}

void CHostMachine::Idle() {
    Tick();
    // A zero sleep: the processor goes to whoever waits for it.
    std::this_thread::yield();
    m_yieldedAtCpuUs = sys::ThreadCpuUs();
}

void CHostMachine::LoneTaskRan() {
    // The clocks are looked at every m_burstsPerLook bursts, as many as take about
    // kLookEveryCpuUs: the program's clock stays that close to the process clock, and bursts of
    // slow instructions are looked at after each one.
    if (++m_burstsSinceLook < m_burstsPerLook) return;
    m_burstsSinceLook = 0;
    Tick();
    const uint64_t now = sys::ThreadCpuUs();
    const uint64_t spent = now - m_lookedAtCpuUs;
    m_lookedAtCpuUs = now;
    if (spent < kLookEveryCpuUs / 2 && m_burstsPerLook < kMostBurstsPerLook) {
        m_burstsPerLook *= 2;
    } else if (spent > 2 * kLookEveryCpuUs && m_burstsPerLook > 1) {
        m_burstsPerLook /= 2;
    }
    // A program that never waits yields once per millisecond of processor time, so that the
    // prompt's window and the other threads keep theirs, without a system call per instruction.
    if (now - m_yieldedAtCpuUs < kYieldEveryCpuUs) return;
    std::this_thread::yield();
    m_yieldedAtCpuUs = m_lookedAtCpuUs = sys::ThreadCpuUs();
}

}  // namespace vm::vorn
