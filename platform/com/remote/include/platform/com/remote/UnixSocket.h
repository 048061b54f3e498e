// Unix-domain stream sockets: an owned descriptor, connecting and listening by path, and the
// credentials of the process at the other end, checked against who may connect.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vm::ipc {

// Owns one file descriptor; closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release() { return std::exchange(m_fd, -1); }
  void Reset(int fd = -1);

 private:
  int m_fd = -1;
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The credentials the kernel recorded for the other end of a connected socket.
std::optional<PeerCredentials> GetPeerCredentials(int fd);

// Who may connect: processes of one user. The sockets live in that user's private runtime folder
// (0700) and are made 0600, so no one else could reach them anyway; the check is the second lock.
struct PeerPolicy {
  uid_t uid;

  // The calling process's user.
  static PeerPolicy SameUser();
  bool Allows(const PeerCredentials& peer) const;
};

// Longest path a socket address holds.
std::size_t MaxSocketPathLength();

// Connects to the socket at path; an invalid descriptor (errno-style reason in *error) when
// nothing listens there.
UniqueFd ConnectUnixSocket(const std::filesystem::path& path, std::string* error = nullptr);

// Binds and listens at path (a stale socket file left by a dead server is replaced; the
// caller makes sure no live server owns it). The socket file is made readable and writable by
// its owner only.
UniqueFd ListenUnixSocket(const std::filesystem::path& path, std::string* error = nullptr);

// Writes every byte, retrying after interruptions and short writes; false when the peer is gone.
bool WriteAll(int fd, const void* data, std::size_t size);
// Reads exactly size bytes; false at end of stream or on an error.
bool ReadAll(int fd, void* data, std::size_t size);

}  // namespace vm::ipc
