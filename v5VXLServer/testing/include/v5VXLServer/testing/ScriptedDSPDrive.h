#pragma once
// A DSP drive at the far end of a serial line for tests: it answers the drive-parameter protocol
// in stuffed frames (queries, reads and writes of runs and lists of parameters) from its own
// parameter table, and the next replies can be scripted: another status word (busy, error), a
// reply of the status word alone, or silence.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

namespace vm::vxl::testing {

class ScriptedDSPDrive {
public:
    using Bytes = std::vector<uint8_t>;
    struct Answer {
        uint16_t status = 0;      // a write with a nonzero status is not applied
        bool statusOnly = false;  // the reply ends after the status word
        bool silent = false;      // no reply at all
    };

    explicit ScriptedDSPDrive(int masterFd);

    void SetParameter(uint16_t address, int16_t value);
    int16_t Parameter(uint16_t address) const;
    // The answer to query `code` (6 platform, 7 build, 8 ICM channel); none: the query is not
    // known and answers status bit 0.
    void SetQuery(uint8_t code, std::optional<int16_t> answer);
    // The next requests are answered so, one each.
    void Script(std::vector<Answer> answers);
    // The request payloads as they came.
    std::vector<Bytes> Requests() const { return m_line.StuffedPayloads(); }
    CScriptedZbp2Controller& Line() { return m_line; }

private:
    std::optional<Bytes> respond(const Bytes& request);

    mutable std::mutex m_lock;
    std::map<uint16_t, int16_t> m_parameters;
    std::map<uint8_t, int16_t> m_queries;
    std::deque<Answer> m_script;
    // Last: its reader thread, which calls respond, ends before the members above go.
    CScriptedZbp2Controller m_line;
};

}  // namespace vm::vxl::testing
