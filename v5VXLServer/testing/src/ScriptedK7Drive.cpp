/*
 * Answers Modbus requests on a descriptor from a thread of its own. The thread gathers bytes until
 * the line falls quiet, and answer then checks address and CRC, takes the next scripted step and
 * replies from the drive model, with a forged answer or not at all. The test's calls share one
 * lock with answer.
 */
#include "v5VXLServer/testing/ScriptedK7Drive.h"

#include <poll.h>
#include <unistd.h>

#include "common/host/ModbusCRC.h"

namespace vm::vxl::testing {

namespace {

constexpr uint8_t kPoll = 14;
constexpr int kIdleWaitMs = 20;
constexpr int kFrameGapMs = 5;  // the line quiet this long ends a request

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

}  // namespace

ScriptedK7Drive::ScriptedK7Drive(int fd, uint8_t address) : m_fd(fd), m_address(address) {
    // Started in the constructor body, when the other members are already initialised.
    m_thread = std::thread([this] { serve(); });
}

ScriptedK7Drive::~ScriptedK7Drive() {
    m_stop = true;
    m_thread.join();
}

void ScriptedK7Drive::Script(std::vector<Step> steps) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_script.assign(steps.begin(), steps.end());
}

// The change runs under the lock, so it must not call this object's other locking methods.
void ScriptedK7Drive::WithModel(const std::function<void(host::testing::K7DriveModel&)>& change) {
    std::lock_guard<std::mutex> hold(m_lock);
    change(m_model);
}

std::vector<std::vector<uint8_t>> ScriptedK7Drive::Requests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

void ScriptedK7Drive::serve() {
    while (!m_stop) {
        if (!Readable(m_fd, kIdleWaitMs)) continue;
        std::vector<uint8_t> adu;
        uint8_t buffer[512];
        do {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            adu.insert(adu.end(), buffer, buffer + n);
        } while (Readable(m_fd, kFrameGapMs));
        if (!adu.empty()) answer(adu);
    }
}

void ScriptedK7Drive::answer(const std::vector<uint8_t>& adu) {
    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded before the checks, so frames for another address or with a bad CRC show up too,
        // though they use no step.
        m_requests.push_back(adu);
        // The shortest frame is address, function and two CRC bytes, the low CRC byte first.
        if (adu.size() < 4 || adu[0] != m_address) return;
        if (host::CModbusCRC::Of(adu.data(), adu.size() - 2) !=
            static_cast<uint16_t>(adu[adu.size() - 2] | (adu[adu.size() - 1] << 8)))
            return;
        const std::vector<uint8_t> unit(adu.begin() + 1, adu.end() - 2);
        const bool poll = unit[0] == kPoll;
        // Remembered before the step is applied, so after a silent step or an exception a poll can
        // still fetch the model's answer to this request.
        if (!poll) m_lastRequest = unit;
        const Step step = m_script.empty() ? Step{} : m_script.front();
        if (!m_script.empty()) m_script.pop_front();
        const std::vector<uint8_t>& asked = poll ? m_lastRequest : unit;
        switch (step.kind) {
            case Kind::Model:
            case Kind::WrongFunction: {
                auto a = m_model.Handle(asked);
                if (a.kind == host::testing::K7DriveModel::Answer::Kind::Silent) return;
                reply = a.pdu;
                // The function code comes back one too high, for example 4 for a request of 3.
                if (step.kind == Kind::WrongFunction && !reply.empty()) reply[0] = static_cast<uint8_t>(reply[0] + 1);
                break;
            }
            case Kind::Exception:
                // A refused poll carries the poll's own code: 14 becomes 0x8E.
                reply = {static_cast<uint8_t>(unit[0] | 0x80), step.code};
                break;
            case Kind::Raw:
                reply = step.pdu;
                break;
            case Kind::Silent:
                return;
        }
    }
    // Address and CRC are added here for every kind of reply, so a raw step holds neither.
    std::vector<uint8_t> out{m_address};
    out.insert(out.end(), reply.begin(), reply.end());
    const uint16_t crc = host::CModbusCRC::Of(out.data(), out.size());
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    [[maybe_unused]] const ssize_t written = ::write(m_fd, out.data(), out.size());
}

}  // namespace vm::vxl::testing
