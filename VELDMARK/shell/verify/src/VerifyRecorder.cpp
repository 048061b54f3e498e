/*
 * Turns tool moves, arcs and tool changes into binary records, and plays such records back into a
 * verify player. Recording merges the given axes into the last known position, may draw at once,
 * then appends one encoded record through Write. PlayNext goes the other way: it reads at a
 * position the caller keeps, decodes one record and calls the matching player method. The file
 * recorder stores the bytes on disk and needs a successful Reset before it accepts any. The TS
 * recorder puts a memory buffer in front, with locks taken in the order buffer, then file.
 */
#include "VELDMARK/shell/verify/VerifyRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "VELDMARK/shell/verify/VerifyPlayer.h"
#include "VELDMARK/shell/verify/VerifyRecord.h"
#include "common/host/ByteOrder.h"

namespace veld {

// ShowVerifySettings stores 1 here before it opens the sheet for a view, and 0 again on cancel or
// when the present player simply goes on.
std::atomic<int> HoldPlayback{0};
std::atomic<CFileRecorderTS*> g_pVerifyRecorder{nullptr};

// The event is built on the first call and then shared by all callers, so it does not depend on
// the order of static initialisation.
vm::sys::Event& VerifyPlayEvent() {
  static vm::sys::Event event(true, false);
  return event;
}

// ---- CVerifyRecorder ---------------------------------------------------------------------------

int CVerifyRecorder::ResetPlayer() { return m_pPlayer != nullptr ? m_pPlayer->Begin(m_pView) : 1; }

// The array must hold four values although the player's start position takes the first three.
void CVerifyRecorder::SetPosition(const double pos[4]) {
  for (int i = 0; i < 4; ++i) m_ptLast[i] = pos[i];
  if (m_pPlayer != nullptr) m_pPlayer->m_Settings.InitToolPos = {pos[0], pos[1], pos[2]};
}

int CVerifyRecorder::WriteRecord(const std::vector<uint8_t>& record) {
  // One write for the whole record: a reader on another thread never finds a header without its
  // body, which it would take for a truncated record and stop playing.
  return Write(record.data(), static_cast<uint16_t>(record.size()));
}

// Entries of values whose mask bit is clear are not read: mask 0x05 updates X and Z and keeps the
// last Y. The position is updated even when nothing is recorded, so later records start from the
// right place.
int CVerifyRecorder::RecordMove(int kind, const double* values, uint8_t mask) {
  mask &= 0x07;
  if (mask == 0) return 1;
  for (int axis = 0; axis < 3; ++axis) {
    if (mask & (1u << axis)) m_ptLast[axis] = values[axis];
  }
  if (m_bNoDirectDisplay == 0 && m_pPlayer != nullptr) {
    if (kind == kVerifyFeed) {
      m_pPlayer->Feed(m_ptLast, mask);
    } else {
      m_pPlayer->Rapid(m_ptLast, mask);
    }
  }
  // Not recording counts as success, as a return of 0 would look like a failed write.
  if (m_bRecording == 0) return 1;
  return WriteRecord(EncodeVerifyMove(kind, mask, m_ptLast));
}

int CVerifyRecorder::RecordFeed(const double* values, uint8_t mask) {
  return RecordMove(kVerifyFeed, values, mask);
}

int CVerifyRecorder::RecordRapid(const double* values, uint8_t mask) {
  return RecordMove(kVerifyRapid, values, mask);
}

// Unlike a move, an arc with an empty mask is still drawn and recorded, since its centre carries
// information of its own.
int CVerifyRecorder::RecordArc(const double* end, const double* centre, uint8_t mask, int plane,
                               int ccw) {
  mask &= 0x07;
  for (int axis = 0; axis < 3; ++axis) {
    if (mask & (1u << axis)) m_ptLast[axis] = end[axis];
  }
  if (m_bNoDirectDisplay == 0 && m_pPlayer != nullptr) {
    m_pPlayer->Arc(m_ptLast, centre, mask, plane, ccw);
  }
  if (m_bRecording == 0) return 1;
  return WriteRecord(EncodeVerifyArc(mask, plane, ccw, m_ptLast, centre));
}

int CVerifyRecorder::RecordTool(int16_t tool, int16_t station, uint8_t shape, double diameter,
                                double length, double radius, double angle) {
  if (m_bNoDirectDisplay == 0 && m_pPlayer != nullptr) {
    m_pPlayer->ToolChange(tool, station, shape, diameter, length, radius, angle);
  }
  if (m_bRecording == 0) return 1;
  return WriteRecord(EncodeVerifyTool(tool, station, shape, diameter, length, radius, angle));
}

// Records hold just the axes that were given, so the caller must pass the same current array from
// call to call. A return of 1 with position 0 means the end, no player or no recording; 0 means a
// record that could not be read or decoded, and position may then lie inside that record.
int CVerifyRecorder::PlayNext(unsigned* position, double current[3], CVerifyPlayer* player) {
  if (player == nullptr) player = m_pPlayer;
  if (player == nullptr || m_bRecording == 0) {
    *position = 0;
    return 1;
  }
  // Position stays where it is, so the same record is tried again on the next call.
  if (!player->Ready()) return 1;
  if (*position >= Size()) {
    *position = 0;
    return 1;
  }
  uint8_t header = 0;
  if (Read(position, &header, 1) == 0) return 0;
  const int kind = VerifyHeaderKind(header);
  const int values = VerifyHeaderValues(header);
  // Room for three lead bytes and 15 values of four bytes, 63 in all. The reads below rely on
  // VerifyHeaderValues giving at most 15.
  uint8_t body[3 + 4 * 15];
  auto fixedAt = [&](int offset) {
    return VerifyUnfixed(static_cast<int32_t>(vm::host::GetWordLE(body + offset)));
  };
  switch (kind) {
    case kVerifyFeed:
    case kVerifyRapid: {
      // A mask byte and then the values: two axes make 1 + 8 = 9 bytes.
      if (Read(position, body, static_cast<uint16_t>(1 + 4 * values)) == 0) return 0;
      const uint8_t mask = body[0] & 0x07;
      int next = 1;
      for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1u << axis))) continue;
        if (next + 4 > 1 + 4 * values) return 0;  // a mask with more axes than values
        current[axis] = fixedAt(next);
        next += 4;
      }
      return kind == kVerifyFeed ? player->Feed(current, mask) : player->Rapid(current, mask);
    }
    case kVerifyArc: {
      if (Read(position, body, static_cast<uint16_t>(3 + 4 * values)) == 0) return 0;
      const uint8_t mask = body[0] & 0x07;
      const int plane = body[1];
      const int ccw = body[2];
      // One value per masked axis plus two for the centre, so mask 0x03 needs 4. The test comes
      // before current is touched, and the loop below relies on it for its bounds.
      if (VerifyMaskCount(mask) + 2 != values) return 0;
      int next = 3;
      for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1u << axis))) continue;
        current[axis] = fixedAt(next);
        next += 4;
      }
      // Just the two axes of the arc's plane are stored; the third centre coordinate stays 0.
      double centre[3] = {0, 0, 0};
      int first = 0;
      int second = 1;
      VerifyPlaneAxes(plane, first, second);
      centre[first] = fixedAt(next);
      centre[second] = fixedAt(next + 4);
      return player->Arc(current, centre, mask, plane, ccw);
    }
    case kVerifyTool: {
      // Fixed length: two 16-bit numbers, the shape byte and four 4-byte values, 2 + 2 + 1 + 16 =
      // 21.
      if (Read(position, body, 21) == 0) return 0;
      const auto tool = static_cast<int16_t>(vm::host::GetHalfLE(body));
      const auto station = static_cast<int16_t>(vm::host::GetHalfLE(body + 2));
      return player->ToolChange(tool, station, body[4], fixedAt(5), fixedAt(9), fixedAt(13),
                                fixedAt(17));
    }
    case kVerifyText: {
      if (Read(position, body, 3) == 0) return 0;
      const uint16_t length = vm::host::GetHalfLE(body);
      const int code = body[2];
      std::vector<uint8_t> text(length);
      // An empty text skips the read and still reaches the player, with a data pointer that may be
      // null.
      if (length > 0 && Read(position, text.data(), length) == 0) return 0;
      return player->Text(code, text.data(), length);
    }
    default:
      // The length of an unknown kind is not known either, so it cannot be skipped.
      return 0;
  }
}

// ---- CFileRecorder -----------------------------------------------------------------------------

CFileRecorder::CFileRecorder(std::filesystem::path path, int recording)
    : CVerifyRecorder(recording), m_strPath(std::move(path)) {}

CFileRecorder::~CFileRecorder() {
  Close();
  if (m_bDeleteFile != 0 && m_bCreated) {
    // The error_code overload does not throw when the removal fails, as a destructor must not.
    std::error_code ignored;
    std::filesystem::remove(m_strPath, ignored);
  }
}

void CFileRecorder::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nSize = 0;
  m_bDeleteFile = 1;
}

int CFileRecorder::Reset() {
  CVerifyRecorder::Reset();
  Close();
  if (m_bRecording == 0) return 1;
  // The recording is made anew: our own previous file goes, and the new one is created
  // exclusively so that nothing planted in its place is written through.
  if (m_bCreated) {
    ::unlink(m_strPath.c_str());
    // Cleared before the open: if that fails, a file someone else has at this path must not count
    // as ours.
    m_bCreated = false;
  }
  m_fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) return 0;
  m_bCreated = true;
  return 1;
}

unsigned CFileRecorder::Size() { return m_fd >= 0 ? m_nSize : 0; }

// Appends at m_nSize with pwrite, and Read uses pread, so neither depends on a shared file offset.
int CFileRecorder::Write(const uint8_t* data, uint16_t length) {
  if (m_fd < 0) return 0;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(m_fd, data + done, length - done, static_cast<off_t>(m_nSize + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What did reach the file stays counted, so the recording's length is the file's.
      m_nSize += static_cast<unsigned>(done);
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  m_nSize += length;
  return 1;
}

// Position moves on only once all the bytes are in; after a failure data may be partly filled.
int CFileRecorder::Read(unsigned* position, uint8_t* data, uint16_t length) {
  // The file's own length: Size() of a buffered recorder would take its buffer lock here.
  if (m_fd < 0 || *position >= m_nSize) return 0;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_fd, data + done, length - done, static_cast<off_t>(*position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // a truncated record
    done += static_cast<std::size_t>(n);
  }
  *position += length;
  return 1;
}

// ---- CFileRecorderTS ---------------------------------------------------------------------------

CFileRecorderTS::CFileRecorderTS(std::filesystem::path path, int recording)
    : CFileRecorder(std::move(path), recording) {
  m_bNoDirectDisplay = 1;
}

// Takes the buffer lock before the file lock, as the other methods that need both do; the opposite
// order could deadlock. Bytes still buffered belong to the old recording and are dropped.
int CFileRecorderTS::Reset() {
  std::lock_guard<vm::sys::CriticalSection> buffer(m_csBuffer);
  if (m_pBuffer.empty()) m_pBuffer.resize(m_nBufferSize);
  m_pWrite = 0;
  std::lock_guard<vm::sys::CriticalSection> file(m_csFile);
  return CFileRecorder::Reset();
}

// Both locks are held so that a flush cannot move bytes between the two counts. With 300 bytes in
// the file and 40 buffered the size is 340.
unsigned CFileRecorderTS::Size() {
  std::lock_guard<vm::sys::CriticalSection> buffer(m_csBuffer);
  std::lock_guard<vm::sys::CriticalSection> file(m_csFile);
  return CFileRecorder::Size() + m_pWrite;
}

unsigned CFileRecorderTS::Buffered() {
  std::lock_guard<vm::sys::CriticalSection> buffer(m_csBuffer);
  return m_pWrite;
}

int CFileRecorderTS::Write(const uint8_t* data, uint16_t length) {
  std::lock_guard<vm::sys::CriticalSection> buffer(m_csBuffer);
  {
    std::lock_guard<vm::sys::CriticalSection> file(m_csFile);
    if (!IsOpen()) return 0;
  }
  if (length > m_pBuffer.size()) return 0;
  // A record is not split across the buffer's end: with 990 of 1000 bytes used, a 24-byte record
  // first flushes the 990.
  if (m_pWrite + length > m_pBuffer.size() && FlushLocked() == 0) return 0;
  std::memcpy(m_pBuffer.data() + m_pWrite, data, length);
  m_pWrite += length;
  return 1;
}

// The caller must hold m_csBuffer; the file lock is taken here.
int CFileRecorderTS::FlushLocked() {
  std::lock_guard<vm::sys::CriticalSection> file(m_csFile);
  if (!IsOpen()) {
    m_pWrite = 0;
    return 1;
  }
  const unsigned pending = m_pWrite;
  // Cleared before the write, so bytes that partly reached the file before an error are not
  // written a second time.
  m_pWrite = 0;
  if (pending == 0) return 1;
  // The cast needs a buffer of at most 65535 bytes.
  return CFileRecorder::Write(m_pBuffer.data(), static_cast<uint16_t>(pending));
}

int CFileRecorderTS::Flush() {
  std::lock_guard<vm::sys::CriticalSection> buffer(m_csBuffer);
  return FlushLocked();
}

int CFileRecorderTS::Read(unsigned* position, uint8_t* data, uint16_t length) {
  bool shortFile = false;
  {
    std::lock_guard<vm::sys::CriticalSection> file(m_csFile);
    shortFile = CFileRecorder::Size() < *position + length;
  }
  // The file lock is released first because Flush takes the buffer lock. With 100 bytes in the
  // file, a read of 8 at 96 needs 104 and so flushes; if that still is not enough, the read below
  // returns 0.
  if (shortFile) Flush();
  std::lock_guard<vm::sys::CriticalSection> file(m_csFile);
  return CFileRecorder::Read(position, data, length);
}

}  // namespace veld
