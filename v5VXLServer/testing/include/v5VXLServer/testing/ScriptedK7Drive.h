#pragma once
// A K7 drive on the far end of a serial line, speaking Modbus RTU for tests: the drive model
// answers each request addressed to it unless a scripted step says otherwise. Steps apply to the
// next requests in order, polls (function 14) included, one each; a poll answered by the model
// gets the answer to the last request that was not a poll. Every request is recorded as it came
// (address, unit and CRC).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/host/testing/K7DriveModel.h"

namespace vm::vxl::testing {

class ScriptedK7Drive {
public:
    enum class Kind {
        Model,          // the drive model's answer
        Exception,      // {function | 0x80, code}
        WrongFunction,  // the model's answer with another function code
        Raw,            // the unit `pdu` as it is (short or odd replies)
        Silent,         // no answer
    };
    struct Step {
        Kind kind = Kind::Model;
        uint8_t code = 0;
        std::vector<uint8_t> pdu;
    };
    static Step Exception(uint8_t code) { return Step{Kind::Exception, code, {}}; }

    // Serves the line behind `fd` (the far end; not closed here) as slave `address`.
    ScriptedK7Drive(int fd, uint8_t address);
    ~ScriptedK7Drive();
    ScriptedK7Drive(const ScriptedK7Drive&) = delete;
    ScriptedK7Drive& operator=(const ScriptedK7Drive&) = delete;

    void Script(std::vector<Step> steps);
    // Runs `change` on the drive model while the drive is not answering.
    void WithModel(const std::function<void(host::testing::K7DriveModel&)>& change);
    // The requests as they came on the line.
    std::vector<std::vector<uint8_t>> Requests() const;

private:
    void serve();
    void answer(const std::vector<uint8_t>& adu);

    int m_fd;
    uint8_t m_address;
    mutable std::mutex m_lock;
    host::testing::K7DriveModel m_model;
    std::deque<Step> m_script;
    std::vector<std::vector<uint8_t>> m_requests;
    std::vector<uint8_t> m_lastRequest;  // the last unit that was not a poll
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace vm::vxl::testing
