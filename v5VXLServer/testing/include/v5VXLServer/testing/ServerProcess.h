#pragma once
// The server program as the end-to-end tests run it: registered and started as its own process
// (as a first client would start it), and one ICM transaction through a server object's dispatch
// interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "VornControls/protocol/K7Frame.h"
#include "platform/com/Dispatch.h"
#include "platform/sys/Process.h"

namespace vm::vxl::testing {

// Request words as the bytes of a request (each word low byte first), and a word of a reply.
std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words);
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index);

// transmitICMCommand of the object: the reply bytes (at most replyBytes), or the call's failure.
HRESULT Transact(IDispatch* server, uint16_t keyword, const std::vector<uint8_t>& request, uint16_t replyBytes,
                 std::vector<uint8_t>* reply, bool write = false);

// transmitICMModbus of the object with the record; the record comes back as the server wrote it.
HRESULT TransactK7Frame(IDispatch* server, vorn::K7Frame& frame);

class ServerProcess {
public:
    // Registers the program and starts it; Started() tells whether its socket came up.
    explicit ServerProcess(const std::string& program);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return m_bStarted; }
    // Ends the process and unregisters the program; true when the unregistration succeeded.
    bool Stop();

private:
    std::string m_program;
    std::optional<sys::Process> m_process;
    bool m_bStarted = false;
    bool m_bStopped = false;
};

}  // namespace vm::vxl::testing
