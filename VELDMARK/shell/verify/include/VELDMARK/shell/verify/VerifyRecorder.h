#pragma once
// The verify recorder: turns moves, arcs and tool changes into the records of "VERIFY.NCP" and
// plays them back into a player. The run thread writes; the playback thread reads through
// PlayNext; every view of a verified program is drawn from the recording.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/Event.h"
#include "platform/sys/Sync.h"

namespace veld {

class CVerifyPlayer;
class VerifyPlayerHost;

class CVerifyRecorder {
 public:
  explicit CVerifyRecorder(int recording) : m_bRecording(recording) {}
  virtual ~CVerifyRecorder() = default;
  CVerifyRecorder(const CVerifyRecorder&) = delete;
  CVerifyRecorder& operator=(const CVerifyRecorder&) = delete;

  // Empties the recording and starts the player's drawing afresh; 0 when it fails.
  virtual int Reset() { return ResetPlayer(); }
  virtual unsigned StartPosition() { return 0; }
  virtual unsigned Size() { return 0; }
  virtual int Write(const uint8_t* data, uint16_t length) = 0;
  // Reads length bytes at *position and moves it on; 0 when they cannot be read.
  virtual int Read(unsigned* position, uint8_t* data, uint16_t length) = 0;

  // Attaches a player (the owner deletes the previous one).
  void SetPlayer(CVerifyPlayer* player) { m_pPlayer = player; }
  CVerifyPlayer* Player() const { return m_pPlayer; }
  void SetView(VerifyPlayerHost* view) { m_pView = view; }
  // The player's Begin on the view; 1 without a player.
  int ResetPlayer();
  // The last position becomes pos; the player's start position becomes its X, Y, Z.
  void SetPosition(const double pos[4]);
  // values: X, Y, Z (and more, unused) in length units; mask bit i = axis i. 0 when a write
  // failed.
  int RecordFeed(const double* values, uint8_t mask);
  int RecordRapid(const double* values, uint8_t mask);
  // centre: the offsets of the arc's centre from its start point, per axis.
  int RecordArc(const double* end, const double* centre, uint8_t mask, int plane, int ccw);
  int RecordTool(int16_t tool, int16_t station, uint8_t shape, double diameter, double length,
                 double radius, double angle);
  // Plays the record at *position into the player (the given one, else the attached one) and
  // moves *position on; current (X, Y, Z) is the played position. At the end of the recording
  // *position becomes 0 and the result is 1. 0 for a record that cannot be read or has an
  // unknown kind; else the player's result.
  int PlayNext(unsigned* position, double current[3], CVerifyPlayer* player = nullptr);

  CVerifyPlayer* m_pPlayer = nullptr;
  VerifyPlayerHost* m_pView = nullptr;
  int m_bRecording = 0;
  int m_bNoDirectDisplay = 0;
  double m_ptReference[4] = {};
  double m_ptLast[4] = {};

 private:
  int RecordMove(int kind, const double* values, uint8_t mask);
  int WriteRecord(const std::vector<uint8_t>& record);
};

// A recorder over a file, created afresh (exclusively, 0600) by every Reset and deleted with the
// recorder.
class CFileRecorder : public CVerifyRecorder {
 public:
  CFileRecorder(std::filesystem::path path, int recording);
  ~CFileRecorder() override;

  int Reset() override;
  unsigned Size() override;
  int Write(const uint8_t* data, uint16_t length) override;
  int Read(unsigned* position, uint8_t* data, uint16_t length) override;
  bool IsOpen() const { return m_fd >= 0; }
  const std::filesystem::path& Path() const { return m_strPath; }

 protected:
  void Close();

  int m_fd = -1;
  std::filesystem::path m_strPath;
  int m_bDeleteFile = 1;
  bool m_bCreated = false;  // the file on disk is the one this recorder made
  unsigned m_nSize = 0;     // the file's length; every write appends
};

// The thread-safe recorder of the verify view: records go into a 4096-byte buffer that reaches
// the file when the reader needs them or the buffer is full. The writer never waits for the
// reader: a full buffer is flushed by the writer itself, so a held or ended playback cannot
// stop a run. Lock order: the buffer, then the file.
class CFileRecorderTS : public CFileRecorder {
 public:
  static constexpr uint16_t m_nBufferSize = 4096;

  explicit CFileRecorderTS(std::filesystem::path path, int recording = 1);

  int Reset() override;
  unsigned Size() override;
  int Write(const uint8_t* data, uint16_t length) override;
  int Read(unsigned* position, uint8_t* data, uint16_t length) override;
  // Appends the buffered bytes to the file; 0 when not all of them were written.
  int Flush();
  // Bytes waiting in the buffer.
  unsigned Buffered();

 private:
  int FlushLocked();

  vm::sys::CriticalSection m_csBuffer;
  vm::sys::CriticalSection m_csFile;
  std::vector<uint8_t> m_pBuffer;  // allocated by the first Reset
  unsigned m_pWrite = 0;           // the next free byte
};

// Shared by the recorder, its hooks and the verify view: the play event (manual-reset, wakes the
// playback thread), the hold flag (no wake-ups while the view restarts playback) and the
// recorder of the view that exists.
vm::sys::Event& VerifyPlayEvent();
extern std::atomic<int> HoldPlayback;
extern std::atomic<CFileRecorderTS*> g_pVerifyRecorder;

}  // namespace veld
