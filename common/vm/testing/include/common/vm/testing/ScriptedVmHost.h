#pragma once
// A controller for the machine in tests: files it serves through the file keywords, the figures
// it answers (NumberOf items, platform, terminal channels), statuses it is told to give, and a
// record of every keyword, text, log entry, idle pass and event attachment.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/vm/VmHost.h"

namespace vm::vvm::testing {

class ScriptedVmHost : public VmHost {
public:
    struct Call {
        uint16_t keyword;
        bool write;
        std::vector<uint32_t> args;
    };
    struct Logged {
        uint16_t code;
        int kind;
        int32_t axis;
        int32_t line;
    };

    // What the controller holds and answers (set before the machine runs).
    std::map<std::string, std::vector<uint8_t>> files;
    uint32_t platform = 12;
    std::map<uint32_t, uint32_t> numberOf{{12, 64}, {15, 24}, {25, 17}, {28, 0}, {38, 32}, {41, 32}};
    uint32_t terminals = 1;              // the channels that exist
    uint32_t largestRead = 1004;         // a file read answers at most this many bytes
    std::map<uint16_t, uint16_t> fails;  // keyword -> status it answers
    // Keywords the test answers itself: (write, args, reply) -> status.
    std::map<uint16_t, std::function<uint16_t(bool, std::span<const uint32_t>, std::vector<uint32_t>*)>> answers;
    // Keys the terminal gives, one for each key read (216); none left answers 38.
    std::string keys;
    // Called on each idle pass (outside the host's lock).
    std::function<void()> onIdle;

    uint16_t CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                         std::vector<uint32_t>* reply) override;
    uint16_t PrintText(uint32_t terminals, std::string_view text) override;
    void Idle() override;
    void InstallHooks(VirtualMachine* machine) override;
    void AttachEvents(const std::array<bool, kEventTypeCount>& handled) override;
    void DetachEvents() override;
    void LogError(uint16_t code, int kind, int32_t axis, int32_t line) override;
    std::string ErrorText(uint16_t code) override;

    // Records (copies, safe while the machine runs on another thread).
    std::vector<Call> Calls() const;
    std::vector<uint16_t> Keywords() const;
    std::string Printed() const;
    std::vector<Logged> Logs() const;
    std::vector<std::string> EventLog() const;
    int Idles() const;
    VirtualMachine* Hooks() const;
    void ClearRecords();

private:
    struct Open {
        std::string name;
        size_t at = 0;
    };
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::string m_printed;
    std::vector<Logged> m_logged;
    std::vector<std::string> m_events;
    int m_idles = 0;
    VirtualMachine* m_hooks = nullptr;
    std::map<int32_t, Open> m_open;
    int32_t m_nextHandle = 3;
};

}  // namespace vm::vvm::testing
