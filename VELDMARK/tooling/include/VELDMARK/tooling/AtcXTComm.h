#pragma once
// The byte link to the serial XT tool-changer unit. A command goes out as its opcode, its data
// bytes and their XOR checksum, and is taken when the unit acknowledges (0xAA), the host confirms
// (0xAA) and the unit acknowledges again; a query goes out as its opcode twice and comes back as
// the opcode, the reply bytes and the XOR of both. A failed attempt is followed by a
// re-synchronisation ("PPPPPZ", answered with 'Z'); three attempts are made. In host mode the
// unit echoes every byte it receives and the host checks each echo; in terminal mode bytes pass
// raw. Every wait is bounded and runs on the process clock, and the owner's offline flag ends
// every wait at once.
//
// CAtcXTCommRobust talks to the unit on a serial port; CAtcXTCommSim answers in software for the
// simulated changer. The changer (CAtcXT) owns its one link.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sys/Sync.h"

namespace vm::sys {
class SerialPort;
}

namespace veld {

class CAtcXT;

// Link and changer result codes (the changer's error table reads them).
inline constexpr int kXtOk = 0;
inline constexpr int kXtOpenFailed = 1;     // the port failed to open or to be set up
inline constexpr int kXtLinkLost = 2;       // not open, offline, or a re-synchronisation failed
inline constexpr int kXtBadFirmware = 3;    // the unit's major firmware version differs
inline constexpr int kXtNotAccepted = 4;    // not accepted in three attempts
inline constexpr int kXtOffline = 5;        // the unit reports itself not powered

// Wire bytes with a fixed meaning.
inline constexpr std::uint8_t kXtAck = 0xAA;  // also the host's confirmation of an ACK
inline constexpr std::uint8_t kXtNak = 0x55;
inline constexpr std::uint8_t kXtResyncFill = 0x50;  // 'P', sent five times
inline constexpr std::uint8_t kXtResyncEnd = 0x5A;   // 'Z', and the unit's answer
inline constexpr std::uint8_t kXtOpHostMode = 0xF0;
inline constexpr std::uint8_t kXtOpTerminalMode = 0xF1;

inline constexpr int kXtAttempts = 3;
// Discarding what is pending stops after this many bytes (the size of the receive queue), so
// that a unit that never stops sending cannot hold a caller.
inline constexpr int kXtFlushLimit = 1024;

struct XTCommand {
  std::uint8_t opcode = 0;
  std::uint8_t data[4] = {};
  std::int32_t count = 0;  // data bytes after the opcode on the wire, 0 to 4
};

struct XTQuery {
  std::uint8_t opcode = 0;
  std::uint8_t* reply = nullptr;  // the caller's buffer of at least `count` bytes
  std::int32_t count = 0;         // reply bytes expected
};

class CAtcXTComm {
 public:
  CAtcXTComm() = default;
  CAtcXTComm(const CAtcXTComm&) = delete;
  CAtcXTComm& operator=(const CAtcXTComm&) = delete;
  virtual ~CAtcXTComm();

  // 0, or kXtOpenFailed.
  virtual int Open(CAtcXT* owner) = 0;
  // Always 1.
  virtual int Close() = 0;
  virtual int SendCommand(const XTCommand& command) = 0;
  virtual int SendQuery(XTQuery& query) = 0;
  // 1 when the unit re-synchronised.
  virtual int Resync() = 0;
  // 1 with a byte; 0 when none came within the single-byte wait.
  virtual int ReadByte(std::uint8_t* byte) = 0;
  // 1 when the byte went out (and, in host mode, came back as its echo).
  virtual int WriteByte(std::uint8_t byte) = 0;
  // Switches the unit to host mode (the binary protocol) or to terminal mode (its text console).
  // Not forced, a switch to the mode in force sends nothing and answers 0.
  virtual int EnterHostMode(int force);
  virtual int EnterTerminalMode(int force);

  bool IsHostMode() const { return m_bHostMode.load() != 0; }
  CAtcXT* Owner() const { return m_pOwner; }

  // Held by every operation that puts bytes on the line, so that a command, a query or a
  // re-synchronisation is never interleaved with another thread's traffic. Recursive: the mode
  // switches and the changer's initialisation hold it around commands that take it again. The
  // controller manager's I/O section is never taken while it is held.
  vm::sys::RecursiveMutex m_lock;
  std::atomic<std::int32_t> m_bHostMode{0};
  CAtcXT* m_pOwner = nullptr;

 protected:
  // True while the owner reports the unit not powered.
  bool OwnerOffline() const;
  // The owner's answer to a failed re-synchronisation.
  int LinkLost(const char* operation, int code);
};

class CAtcXTCommRobust : public CAtcXTComm {
 public:
  CAtcXTCommRobust();
  ~CAtcXTCommRobust() override;

  // Opens the port of the machine setting XTSettings/ATCPort (default 2, kept within 1 to 255)
  // at 19200 baud, 8N1, binary, with a single-byte read that waits up to 50 ms. The device is
  // the one XTSettings/ATCPortDevice names, else the port number's serial device.
  int Open(CAtcXT* owner) override;
  int Close() override;
  int SendCommand(const XTCommand& command) override;
  int SendQuery(XTQuery& query) override;
  int Resync() override;
  int ReadByte(std::uint8_t* byte) override;
  int WriteByte(std::uint8_t byte) override;

  std::int32_t m_bOpen = 0;
  std::int32_t m_nReplyTimeout = 1000;   // ms: acknowledgement, echoed query opcode
  std::int32_t m_nResyncTimeout = 1000;  // ms: the answer to a re-synchronisation
  std::int32_t m_nDataTimeout = 1000;    // ms: the whole reply of a query
  std::unique_ptr<vm::sys::SerialPort> m_hPort;

 private:
  bool Usable() const;
  // Reads until `wanted` comes (true); a NAK, the owner turning offline or the deadline (process
  // clock) end the wait (false). Other bytes are passed over.
  bool AwaitByte(std::uint8_t wanted, std::uint64_t deadline);
  // One byte before the deadline; false when the owner turned offline or the time ran out.
  bool NextByte(std::uint8_t* byte, std::uint64_t deadline);
  bool CommandAttempt(const XTCommand& command);
  bool QueryAttempt(XTQuery& query);
};

class CAtcXTCommSim : public CAtcXTComm {
 public:
  int Open(CAtcXT* owner) override;
  int Close() override { return 1; }
  int SendCommand(const XTCommand&) override { return kXtOk; }
  // Opcode 1: the owner's expected firmware; opcode 2: the fixed status of the simulated unit
  // (platter up, changer in, fork down, drawbar clamped, ready).
  int SendQuery(XTQuery& query) override;
  int Resync() override { return 1; }
  int ReadByte(std::uint8_t*) override { return 0; }
  int WriteByte(std::uint8_t) override { return 0; }
};

}  // namespace veld
