/*
 * Shows the progress window in a separate program, joined by a socket. Calls that change the
 * window are encoded as single lines and sent on the caller's thread, while a reader thread takes
 * lines back and runs the cancel callback for "cancel". When the connection ends, the reader marks
 * the window as ended. The destructor shuts the socket down and joins the reader before the
 * members go.
 */
#include "VornControls/tools/ProgressWindowProcess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "VornControls/tools/ProgressWindowProtocol.h"

namespace vm::vorn {

std::unique_ptr<CProgressWindowProcess> CProgressWindowProcess::Start(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& args,
                                                                      std::function<void()> onCancel) {
    sys::UniqueFd channel;
    auto process = sys::Process::StartConnected(program, args, &channel);
    if (!process) return nullptr;
    return std::unique_ptr<CProgressWindowProcess>(
        new CProgressWindowProcess(std::move(*process), std::move(channel), std::move(onCancel)));
}

CProgressWindowProcess::CProgressWindowProcess(sys::Process process, sys::UniqueFd channel,
                                               std::function<void()> onCancel)
    : m_process(std::move(process)), m_channel(std::move(channel)), m_onCancel(std::move(onCancel)) {
    // Started in the body, when the channel and callback are already in their members. The
    // callback runs on this reader thread, not on the one that made the window, and must be fit
    // for that.
    m_reader.Start("progress window", [this] { ReadReplies(); });
}

CProgressWindowProcess::~CProgressWindowProcess() {
    // Both directions: the program sees the end of its input, and the reader stops waiting for it.
    ::shutdown(m_channel.Get(), SHUT_RDWR);
    // The join must follow the shutdown: until then the reader can sit in read without end, and
    // the destructor would wait with it.
    m_reader.Join();
}

void CProgressWindowProcess::SetTitle(const std::string& title) { Send(EncodeProgressCommand("title", title)); }
void CProgressWindowProcess::SetText(const std::string& text) { Send(EncodeProgressCommand("text", text)); }
void CProgressWindowProcess::SetPos(int percent) { Send(EncodeProgressCommand("pos", std::to_string(percent))); }
void CProgressWindowProcess::EnableCancel(bool enable) {
    Send(EncodeProgressCommand("cancel-enabled", enable ? "1" : "0"));
}
void CProgressWindowProcess::Show() { Send(EncodeProgressCommand("show")); }

bool CProgressWindowProcess::Ended() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ended;
}

void CProgressWindowProcess::Send(const std::string& line) {
    // A program that has gone makes the write fail quietly: progress is only shown, never needed.
    std::size_t sent = 0;
    while (sent < line.size()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by
        // default ends the whole process. send may also take only part of the line, hence the loop
        // from the count already sent.
        const ssize_t put = ::send(m_channel.Get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

void CProgressWindowProcess::ReadReplies() {
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(m_channel.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // One read may bring part of a line or several lines. With "can" and then "cel" plus a
        // newline, the first part waits in pending and the callback runs once, after the second.
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            ProgressCommand reply;
            if (DecodeProgressCommand(std::string_view(pending).substr(0, end), reply) && reply.command == "cancel" &&
                m_onCancel)
                m_onCancel();
            pending.erase(0, end + 1);
        }
        // A program that writes lines without end is not read into memory without bound.
        if (pending.size() > 4096) pending.clear();
    }
    // Other threads read the flag through Ended, so it is set under the same lock.
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
}

}  // namespace vm::vorn
