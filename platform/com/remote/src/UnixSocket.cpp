/*
 * Makes connected and listening Unix stream sockets from file system paths, asks the kernel who a
 * peer is, and moves whole buffers through a socket. ConnectUnixSocket and ListenUnixSocket both
 * build their address with FillAddress and report failure as an empty UniqueFd, with the reason in
 * error when the caller passed one. WriteAll and ReadAll loop until the last byte has moved or the
 * socket fails.
 */
#include "platform/com/remote/UnixSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vm::ipc {

namespace {

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address, std::string* error) {
  const std::string text = path.string();
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The terminating zero needs a byte too: with Linux's 108-byte sun_path, 107 characters fit and
  // 108 do not. An empty path would start with a zero byte, which Linux takes for an abstract name
  // instead of a file.
  if (text.empty() || text.size() >= sizeof(address->sun_path)) {
    if (error) *error = "socket path too long: " + text;
    return false;
  }
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// fd must not be the descriptor already held, since that one is closed first.
void UniqueFd::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

std::optional<PeerCredentials> GetPeerCredentials(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred)) return std::nullopt;
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

PeerPolicy PeerPolicy::SameUser() { return PeerPolicy{::getuid()}; }

// Group and process id do not count, and root is no exception: a policy for uid 1000 refuses uid
// 0.
bool PeerPolicy::Allows(const PeerCredentials& peer) const { return peer.uid == uid; }

std::size_t MaxSocketPathLength() { return sizeof(sockaddr_un::sun_path) - 1; }

UniqueFd ConnectUnixSocket(const std::filesystem::path& path, std::string* error) {
  sockaddr_un address;
  if (!FillAddress(path, &address, error)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    if (error) *error = std::strerror(errno);
    return UniqueFd();
  }
  int r;
  while ((r = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address))) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    if (error) *error = std::strerror(errno);
    return UniqueFd();
  }
  return fd;
}

UniqueFd ListenUnixSocket(const std::filesystem::path& path, std::string* error) {
  sockaddr_un address;
  if (!FillAddress(path, &address, error)) return UniqueFd();
  // The socket listens under a name of its own and then takes its path, so a client that finds
  // the path connects at once: one refused between bind and listen would start a second server.
  // (A path too long for the extra name is bound directly.)
  sockaddr_un staging;
  // For /run/x.sock and process 4711 this is /run/x.sock.4711.new. No error is asked for, because
  // a name that does not fit only means binding directly.
  const bool staged = FillAddress(path.string() + "." + std::to_string(::getpid()) + ".new", &staging, nullptr);
  const sockaddr_un& bindAt = staged ? staging : address;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    if (error) *error = std::strerror(errno);
    return UniqueFd();
  }
  ::unlink(bindAt.sun_path);  // a stale file of a server that is gone
  // Turns 0777 into 0600, so the socket file is the owner's alone from the moment bind creates it.
  // The mask is the whole process's and is put back right after.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&bindAt), sizeof(bindAt));
  const int bindErrno = errno;
  ::umask(previous);
  if (bound != 0) {
    if (error) *error = std::string("bind: ") + std::strerror(bindErrno);
    return UniqueFd();
  }
  ::chmod(bindAt.sun_path, 0600);
  if (::listen(fd.Get(), 64) != 0) {
    if (error) *error = std::string("listen: ") + std::strerror(errno);
    ::unlink(bindAt.sun_path);
    return UniqueFd();
  }
  // Takes the place of a stale file of a server that is gone.
  if (staged && ::rename(staging.sun_path, address.sun_path) != 0) {
    if (error) *error = std::string("rename: ") + std::strerror(errno);
    ::unlink(staging.sun_path);
    return UniqueFd();
  }
  return fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE, which by default ends the
    // process. send may take only part: 10 of 30 bytes leaves 20 for the next round.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The peer closed before size bytes came; data may already be partly overwritten.
    if (n == 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vm::ipc
