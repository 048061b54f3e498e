/*
 * Plays a drive at the far end of a serial line. The line object hands each stuffed request to
 * respond, which reads or writes a parameter table and returns the status and data to send back.
 * Scripted answers are used up one per request and can force a status, silence or a reply without
 * data. The setters and respond share one lock.
 */
#include "v5VXLServer/testing/ScriptedDSPDrive.h"

namespace vm::vxl::testing {

namespace {

// Low byte first. A field past the end of a short request reads as 0.
uint16_t Half(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
void PutHalf(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

ScriptedDSPDrive::ScriptedDSPDrive(int masterFd) : m_queries{{6, 22}, {7, 310}, {8, 1}}, m_line(masterFd) {
    m_line.SetStuffedResponder([this](const Bytes& request) { return respond(request); });
}

void ScriptedDSPDrive::SetParameter(uint16_t address, int16_t value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_parameters[address] = value;
}

int16_t ScriptedDSPDrive::Parameter(uint16_t address) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_parameters.find(address);
    return it == m_parameters.end() ? 0 : it->second;
}

// Without an answer the code is forgotten, and respond then sets bit 0 of the status for it.
void ScriptedDSPDrive::SetQuery(uint8_t code, std::optional<int16_t> answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (answer) {
        m_queries[code] = *answer;
    } else {
        m_queries.erase(code);
    }
}

// Replaces whatever was left of an earlier script.
void ScriptedDSPDrive::Script(std::vector<Answer> answers) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_script.assign(answers.begin(), answers.end());
}

std::optional<ScriptedDSPDrive::Bytes> ScriptedDSPDrive::respond(const Bytes& request) {
    std::lock_guard<std::mutex> hold(m_lock);
    Answer answer;
    // The entry is used up even if the request then proves too short to answer.
    if (!m_script.empty()) {
        answer = m_script.front();
        m_script.pop_front();
    }
    if (answer.silent || request.size() < 2) return std::nullopt;
    const uint8_t code = request[0];
    // The count byte holds one less than the number of items: 0 means 1 and 255 means 256.
    const size_t count = static_cast<size_t>(request[1]) + 1;
    Bytes data;
    uint16_t status = answer.status;
    const auto value = [this](uint16_t address) {
        const auto it = m_parameters.find(address);
        return static_cast<uint16_t>(it == m_parameters.end() ? 0 : it->second);
    };
    switch (code) {
        case 0:  // read run
            // The address is cut to 16 bits, so a run wraps from 0xFFFF to 0.
            for (size_t i = 0; i < count; ++i) PutHalf(data, value(static_cast<uint16_t>(Half(request, 2) + i)));
            break;
        case 1:  // read listed
            for (size_t i = 0; i < count; ++i) PutHalf(data, value(Half(request, 2 + 2 * i)));
            break;
        case 3:  // write run
            // A scripted error status refuses the write and leaves the table as it was.
            if (status == 0) {
                for (size_t i = 0; i < count; ++i)
                    m_parameters[static_cast<uint16_t>(Half(request, 2) + i)] = static_cast<int16_t>(Half(request, 4 + 2 * i));
            }
            break;
        case 4:  // write listed
            if (status == 0) {
                // Items are pairs of address and value: item 1 has its address at byte 6 and its
                // value at byte 8.
                for (size_t i = 0; i < count; ++i)
                    m_parameters[Half(request, 2 + 4 * i)] = static_cast<int16_t>(Half(request, 4 + 4 * i));
            }
            break;
        default:
            if (const auto q = m_queries.find(code); q != m_queries.end()) {
                PutHalf(data, static_cast<uint16_t>(q->second));
            } else {
                status |= 0x0001;
            }
            break;
    }
    Bytes reply;
    PutHalf(reply, status);
    if (!answer.statusOnly) reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

}  // namespace vm::vxl::testing
