/*
 * Runs the server program as a separate process and carries transactions to it over COM.
 * ServerProcess registers the program, starts it and waits for its socket; Stop kills it and
 * removes the registration. Transact and TransactK7Frame pack request bytes into SAFEARRAYs, call
 * the server's method and copy the answer out of the same variant they passed in.
 */
#include "v5VXLServer/testing/ServerProcess.h"

#include <cstring>
#include <filesystem>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/ByteOrder.h"
#include "common/host/VornServer.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/testing/Eventually.h"

namespace vm::vxl::testing {

using com::Variant;

std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) host::PutWordLE(bytes.data() + 4 * i, words[i]);
    return bytes;
}

// The index counts words, so index 2 reads bytes 8 to 11, which must exist.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) { return host::GetWordLE(bytes.data() + 4 * index); }

HRESULT Transact(IDispatch* server, uint16_t keyword, const std::vector<uint8_t>& request, uint16_t replyBytes,
                 std::vector<uint8_t>* reply, bool write) {
    vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.bWrite = write ? 1 : 0;
    h.nRequestBytes = static_cast<uint16_t>(request.size());
    h.nReplyBytes = replyBytes;
    uint8_t bytes[vorn::kICMFrontStructBytes];
    vorn::EncodeICMFrontStruct(h, bytes);
    Variant header = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    // Passed by reference below: it carries the request in and the reply out.
    Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(request.size())));
    if (!request.empty()) std::memcpy(data.parray->pvData, request.data(), request.size());
    const HRESULT hr = com::CallMethod(server, host::transmitICMCommand,
                                       {header, Variant::ByRef(VT_VARIANT, &data), Variant(LONG{0})});
    // The call may have put something else in the variant, so its type is checked before the array
    // is read. In all other cases the caller's vector keeps its content.
    if (SUCCEEDED(hr) && reply && data.vt == (VT_ARRAY | VT_I1)) {
        const auto* p = static_cast<const uint8_t*>(data.parray->pvData);
        reply->assign(p, p + com::SafeArrayTotalCount(data.parray));
    }
    return hr;
}

HRESULT TransactK7Frame(IDispatch* server, vorn::K7Frame& frame) {
    Variant packet = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::K7Frame::kBytes));
    std::memcpy(packet.parray->pvData, frame.bytes, vorn::K7Frame::kBytes);
    const HRESULT hr = com::CallMethod(server, host::transmitICMModbus, {Variant::ByRef(VT_VARIANT, &packet)});
    // Does not depend on the result code, so a frame returned with a failure still reaches the
    // caller. Another size leaves the caller's frame unchanged.
    if (packet.vt == (VT_ARRAY | VT_I1) && com::SafeArrayTotalCount(packet.parray) == vorn::K7Frame::kBytes)
        std::memcpy(frame.bytes, packet.parray->pvData, vorn::K7Frame::kBytes);
    return hr;
}

ServerProcess::ServerProcess(const std::string& program) : m_program(program) {
    com::remote::InstallLocalActivator();
    // A program that fails to run or to register leaves the object not started.
    if (sys::RunProcess(m_program, {"/RegServer"}).value_or(-1) != 0) return;
    const std::filesystem::path socket = com::remote::SocketPathForClass(CLSID_v5VornServer);
    // A socket file left by an earlier run would end the wait below before the new server is up.
    std::filesystem::remove(socket);
    m_process = sys::Process::Start(m_program, {"-Embedding"});
    if (!m_process) return;
    m_bStarted = vm::testing::Eventually([&] { return std::filesystem::exists(socket); });
}

ServerProcess::~ServerProcess() { Stop(); }

bool ServerProcess::Stop() {
    // The destructor calls Stop again after a test has done so; that second call does nothing and
    // returns true.
    if (m_bStopped) return true;
    m_bStopped = true;
    if (m_process) {
        m_process->Kill();
        m_process->Wait();
    }
    // Runs even when the process did not start, and its outcome is the result of the first call.
    return sys::RunProcess(m_program, {"/UnregServer"}).value_or(-1) == 0;
}

}  // namespace vm::vxl::testing
