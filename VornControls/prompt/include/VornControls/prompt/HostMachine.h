#pragma once
// The control module's program machine: the shared program virtual machine run on a prompt's
// worker thread, with host bindings in place of controller firmware. Its controller calls are ICM
// transactions through the attached controller control's TransmitICMCommand, its terminal 65536
// is the prompt window, and its clock is the process clock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/vm/VirtualMachine.h"
#include "platform/com/Dispatch.h"

namespace vm::vorn {

// The terminal mask bit of the prompt window.
inline constexpr uint32_t kPromptTerminal = 65536;
// Statuses of the host bindings.
inline constexpr uint16_t kErrNoController = 1152;   // "Must call setVornControllerID"
inline constexpr uint16_t kErrHostCodeUnrecognised = 1067;
inline constexpr uint16_t kErrProgramFile = 1063;

// The texts of the host's run-time errors 3100 to 3110; empty for any other code.
std::string_view HostRuntimeErrorText(uint16_t code);
// The text written for a run-time error: the run-time text, else the host error text.
std::string HostMachineErrorText(uint16_t code);

// What the machine needs of the prompt whose worker runs it. Every call comes from the worker;
// an implementation carries it to the window's thread and answers false once the window is gone.
class CHostPromptWindow {
public:
    virtual ~CHostPromptWindow() = default;
    // One character of terminal output by the window-output rules (line feed, carriage return,
    // backspace, anything else overwriting at the caret).
    virtual bool OutputCharacter(char c) = 0;
    // A message of the prompt itself, written at the caret.
    virtual bool WriteText(std::string_view text) = 0;
    virtual bool ClearWindow() = 0;
    virtual void Beep() = 0;
    // The key typed during the run, cleared by the read; 0 when none.
    virtual int TakePendingKey() = 0;
};

class CHostMachine final : public vvm::VmHost {
public:
    // The one machine of the process.
    static CHostMachine& Instance();

    CHostMachine();
    ~CHostMachine() override;

    // The machine serves one run at a time in the process: a prompt claims it for its run and
    // releases it when the run is over. False while another prompt holds it.
    bool TryClaim(const void* owner);
    void Release(const void* owner);

    // Runs the compiled program at `path` to its end on the calling thread, its controller calls
    // going to `controller` (null: none attached) and its window output to `window`. Load
    // failures are written to the window.
    void RunProgram(const std::string& path, IDispatch* controller, CHostPromptWindow& window);
    // Ends the current run at the machine's next check of its run flag, without a message (any
    // thread).
    void StopRun();

    const vvm::VirtualMachine& Machine() const { return m_machine; }

    // ---- VmHost ----
    uint16_t CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                         std::vector<uint32_t>* reply) override;
    uint16_t TransmitCall(uint16_t keyword, uint8_t writeFlag, std::span<const uint32_t> request, size_t replyWords,
                          std::vector<uint32_t>* reply) override;
    void TimeSliceEnded() override { Tick(); }
    uint16_t PrintText(uint32_t terminals, std::string_view text) override;
    uint16_t TerminalCall(uint32_t terminals, uint16_t keyword, bool write, std::span<const uint32_t> args,
                          std::vector<uint32_t>* reply) override;
    uint32_t TaskTerminals(uint32_t) override { return kPromptTerminal; }
    void Idle() override;
    void LoneTaskRan() override;
    void InstallHooks(vvm::VirtualMachine*) override {}
    void AttachEvents(const std::array<bool, vvm::kEventTypeCount>&) override {}
    void DetachEvents() override {}
    void LogError(uint16_t, int, int32_t, int32_t) override {}
    std::string ErrorText(uint16_t code) override { return HostMachineErrorText(code); }

private:
    // One ICM transaction through TransmitICMCommand: its status; the reply words in *reply.
    uint16_t Transmit(uint16_t keyword, uint8_t writeFlag, std::span<const uint32_t> request, size_t replyWords,
                      std::vector<uint32_t>* reply);
    // A failed call of a controller binding: the controller's code, or the COM failure written to
    // the window, the machine stopped and 1067.
    uint16_t ControllerFailure(HRESULT hr, bool transaction);
    uint16_t KeyRead(uint32_t terminals, bool secondForm, std::vector<uint32_t>* reply);
    void Tick();
    // A binding that waited for another thread (the window's, the controller's) brings the
    // clock up to date as it returns, so that a timed wait does not count the time before it.
    struct ClockCatchUp {
        CHostMachine& machine;
        ~ClockCatchUp() { machine.Tick(); }
    };

    vvm::VirtualMachine m_machine{*this};
    std::vector<uint32_t> m_memory;
    std::vector<uint8_t> m_image;
    size_t m_imageAt = 0;
    IDispatch* m_controller = nullptr;
    CHostPromptWindow* m_window = nullptr;
    uint32_t m_lastTick = 0;
    uint64_t m_yieldedAtCpuUs = 0;  // the worker's processor time at its last yield
    uint64_t m_lookedAtCpuUs = 0;   // and at the lone task's last look at the clocks
    uint32_t m_burstsPerLook = 1;   // the lone task's bursts between two looks
    uint32_t m_burstsSinceLook = 0;
    std::mutex m_claimLock;
    const void* m_owner = nullptr;
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace vm::vorn
