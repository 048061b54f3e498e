/*
 * Plays the controller during tests: it answers keyword calls from the public fields and a small
 * built-in set, and records what the machine did. The records and the open files are guarded by
 * one lock, so a test thread can look at them while the machine runs. An opened file keeps a read
 * position under its handle, which later reads advance until the handle is closed.
 */
#include "common/vm/testing/ScriptedVmHost.h"

#include <algorithm>

namespace vm::vvm::testing {

namespace {

constexpr uint16_t kNoFile = 171;
constexpr uint16_t kBadArgument = 3;
constexpr uint16_t kNotAvailable = 66;

std::string Unpack(std::span<const uint32_t> words, size_t length) {
    std::string text;
    for (size_t i = 0; i < length && i / 4 < words.size(); ++i) {
        const char c = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

}  // namespace

uint16_t ScriptedVmHost::CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                                     std::vector<uint32_t>* reply) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Recorded before an answer is chosen, so refused calls appear in the record too.
    m_calls.push_back({keyword, write, std::vector<uint32_t>(args.begin(), args.end())});
    std::vector<uint32_t> out;
    auto answer = [&](uint16_t status) {
        // The reply is replaced on failures as well, which drops old words from a reused vector; a
        // null reply is allowed.
        if (reply) *reply = out;
        return status;
    };
    // A status set in `fails` wins over a function in `answers`, and both win over the built-in
    // cases.
    if (const auto f = fails.find(keyword); f != fails.end()) return answer(f->second);
    // The function runs with the lock held, so it must not call the record getters or it would
    // deadlock.
    if (const auto a = answers.find(keyword); a != answers.end()) return answer(a->second(write, args, &out));
    switch (keyword) {
        case 216:
            if (keys.empty()) return answer(38);
            out.push_back(static_cast<uint8_t>(keys.front()));
            keys.erase(0, 1);
            return answer(0);
        case 369:
            out.push_back(platform);
            return answer(0);
        case 357: {
            const auto n = args.empty() ? numberOf.end() : numberOf.find(args[0]);
            if (n == numberOf.end()) return answer(kBadArgument);
            out.push_back(n->second);
            return answer(0);
        }
        case 840:
            // Each requested channel bit must exist: with `terminals` at 1, a mask of 3 gives 145,
            // while a mask of 0 passes.
            return answer(!args.empty() && (args[0] & terminals) == args[0] ? 0 : 145);
        case 504:
            return answer(kNotAvailable);
        case 860: {
            if (args.empty()) return answer(kBadArgument);
            const size_t length = args[0];
            const std::string name = Unpack(args.subspan(1), length);
            if (files.find(name) == files.end()) return answer(kNoFile);
            // Handles are not reused, not even after ClearRecords, so a closed one stays invalid.
            const int32_t handle = m_nextHandle++;
            m_open[handle] = {name, 0};
            out.push_back(static_cast<uint32_t>(handle));
            return answer(0);
        }
        case 861:
            if (args.empty() || m_open.erase(static_cast<int32_t>(args[0])) == 0) return answer(kBadArgument);
            return answer(0);
        case 862: {
            if (args.size() < 2) return answer(kBadArgument);
            const auto open = m_open.find(static_cast<int32_t>(args[0]));
            if (open == m_open.end()) return answer(kBadArgument);
            const std::vector<uint8_t>& bytes = files[open->second.name];
            // A read is cut to the bytes asked for, to largestRead and to what is left. From a
            // 10-byte file with 4 already read, asking for 8 gives a count of 6 and two data
            // words; at the end the count is 0 with status 0.
            const size_t n = std::min<size_t>({args[1], largestRead, bytes.size() - open->second.at});
            out.push_back(static_cast<uint32_t>(n));
            out.resize(1 + (n + 3) / 4, 0);
            for (size_t i = 0; i < n; ++i) out[1 + i / 4] |= uint32_t{bytes[open->second.at + i]} << (8 * (i % 4));
            open->second.at += n;
            return answer(0);
        }
        default:
            return answer(keyword == 1 || keyword == 72 || keyword == 924 || keyword == 338 ? 0 : kNotAvailable);
    }
}

uint16_t ScriptedVmHost::PrintText(uint32_t, std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_printed.append(text);
    return 0;
}

void ScriptedVmHost::Idle() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_idles;
    }
    // Called after the lock is released, so the callback can read the records.
    if (onIdle) onIdle();
}

void ScriptedVmHost::InstallHooks(VirtualMachine* machine) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hooks = machine;
}

void ScriptedVmHost::AttachEvents(const std::array<bool, kEventTypeCount>& handled) {
    std::string text = "attach";
    for (int t = 0; t < kEventTypeCount; ++t)
        if (handled[static_cast<size_t>(t)]) text += " " + std::to_string(t);
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(text);
}

void ScriptedVmHost::DetachEvents() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back("detach");
}

void ScriptedVmHost::LogError(uint16_t code, int kind, int32_t axis, int32_t line) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_logged.push_back({code, kind, axis, line});
}

std::string ScriptedVmHost::ErrorText(uint16_t code) { return code == 3103 ? "Index out of range" : ""; }

std::vector<ScriptedVmHost::Call> ScriptedVmHost::Calls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

std::vector<uint16_t> ScriptedVmHost::Keywords() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<uint16_t> keywords;
    for (const Call& c : m_calls) keywords.push_back(c.keyword);
    return keywords;
}

std::string ScriptedVmHost::Printed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_printed;
}

std::vector<ScriptedVmHost::Logged> ScriptedVmHost::Logs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_logged;
}

std::vector<std::string> ScriptedVmHost::EventLog() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
}

int ScriptedVmHost::Idles() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_idles;
}

VirtualMachine* ScriptedVmHost::Hooks() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hooks;
}

// Keeps the hooks, the open files and the next handle, so a program can go on reading its files
// afterwards.
void ScriptedVmHost::ClearRecords() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
    m_printed.clear();
    m_logged.clear();
    m_events.clear();
    m_idles = 0;
}

}  // namespace vm::vvm::testing
