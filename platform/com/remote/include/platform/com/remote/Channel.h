// One connection carrying frames: a 32-bit little-endian payload length, then the payload.
// A reader thread hands each payload to the owner; a frame whose length is 0 or above the
// limit closes the connection (and only it), as does the owner when it cannot parse a payload.
//
// One peer cannot hurt the others through it:
//  - Sending never blocks: a frame the socket does not take at once waits in the connection's
//    outgoing queue, which a writer thread of its own drains. A queue past its full mark stops
//    the reading of the connection (no new requests come in while the peer takes no answers);
//    a full queue that makes no progress for the stall time (process clock) closes the
//    connection, as does a queue that would grow past the full mark plus one frame.
//  - A frame's buffer grows as its bytes arrive, never to the length the header announces before
//    they do; the bytes of frames still arriving can be bounded for a whole process (a budget
//    shared by a server's connections, where the connection holding the most gives way first),
//    and with a budget a frame whose bytes stop coming for the stall time closes its connection.
//  - The owner can bound the requests of one connection in flight: the reader stops until one
//    is answered.
// Sending is safe from any thread; frames never interleave.
//
// A client thread that waits for an answer can read the connection itself (ReadOnCallingThread)
// while no other thread reads it: the answer then costs no thread switch on its way back. While
// no caller reads, the reader thread waits for the connection's next bytes in a watch that a
// caller takes the connection out of as it starts to read, so the answers callers read wake no
// other thread however seldom they call. Callers that keep coming back to back leave it out of
// the watch, and the reader thread, looking for their pause from time to time, puts it back once
// they paused (a frame that comes meanwhile with no caller to read it waits up to that look, as
// it does without the watch). The reader thread reads what comes while no caller reads, and
// at once the frames that came with a caller's answers or that other threads wait for. Frames
// are always read by exactly one thread, in order.
//
// A server's connection (one with a receive budget) that has had nothing to read for a while holds
// no thread: it waits in a watch shared by the process, and a new reader thread takes it when its
// next bytes or its end come.
//
// The owner of a server connection can run a request on the thread that read it
// (RunWhileOthersRead): the request then costs no thread switch either, and frames that come
// while it runs longer than a few milliseconds (a few dozen while short requests keep coming) are
// read by another thread of the channel, so a long request holds up no later one.
#pragma once

#include "platform/com/remote/UnixSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace vm::sys {
class WakeSignal;
}

namespace vm::ipc {

inline constexpr std::uint32_t kDefaultMaxFrame = 64u * 1024 * 1024;

enum class CloseReason {
  PeerClosed,  // the other end closed or the connection broke
  Malformed,   // a frame of length 0 or over the limit, or a payload the owner refused
  Local,       // closed by this side
  Stalled,     // the other end took nothing of a full outgoing queue for the stall time, or it
               // would have grown past its bound, or a frame's bytes found no room in the budget
};

// The bytes of frames still being received, bounded for all the connections that share it.
// Connections take from it as holders. When it runs short, the holder whose frame moves slowest
// is told to let go, whichever peer process it belongs to, when it moves slower than the asking
// one: a frame's pace is the bytes that came per second of the time its connection waited for
// them (the peer's time, not the server's), over about the last second of that time. Peers that
// fill the budget with frames they never finish, in one process or in many, cost their own
// connections, not a transfer that keeps coming.
class ReceiveBudget {
 public:
  // One connection's part: what it holds, how its frame moves, and how it is closed when it has
  // to give way. The pace is kept under the budget's lock (Waiting, Waited, Moved).
  struct Holder {
    std::function<void()> close;
    std::size_t held = 0;
    bool closing = false;  // told to close, its bytes not yet given back
    pid_t peer = 0;        // the peer process (for the owner's records)
    std::uint64_t paceBytes = 0;     // bytes of the frame that came within the pace's window
    std::uint64_t paceWaitedMs = 0;  // the peer's time of that window
    std::uint64_t waitingSince = 0;  // process clock when its wait for bytes began; 0: not waiting
  };

  explicit ReceiveBudget(std::size_t limit) : m_limit(limit) {}
  ReceiveBudget(const ReceiveBudget&) = delete;
  ReceiveBudget& operator=(const ReceiveBudget&) = delete;

  // Takes `bytes` (for `holder` when given), waiting up to `timeoutMs` (process clock) for
  // others to give some back; false when they do not. While no holder is closing, a short
  // budget first closes the largest holder that holds more than `holder` would.
  bool Take(std::size_t bytes, std::uint32_t timeoutMs, Holder* holder = nullptr);
  // Gives back `bytes`; a holder that holds nothing any more leaves the budget (its pace with it).
  void Give(std::size_t bytes, Holder* holder = nullptr);
  std::size_t Used() const;
  std::size_t Limit() const { return m_limit; }

  // The holder's connection waits for its peer's next bytes from `sinceMs` (process clock) on.
  void Waiting(Holder* holder, std::uint64_t sinceMs);
  // Its wait ended after `waitedMs`.
  void Waited(Holder* holder, std::uint64_t waitedMs);
  // `bytes` of its frame came.
  void Moved(Holder* holder, std::size_t bytes);
  // Bytes a second of the holder's frame at `nowMs`, its wait so far counted.
  static double Pace(const Holder& holder, std::uint64_t nowMs);

 private:
  // The holder to close for `wanted` more bytes, or null (one is closing already, or none moves
  // slower than the asking one, nor as slowly holding more than it would).
  Holder* ToClose(const Holder* asking, std::size_t wanted) const;

  const std::size_t m_limit;
  mutable std::mutex m_lock;
  std::size_t m_used = 0;
  std::vector<sys::WakeSignal*> m_waiters;
  std::vector<Holder*> m_holders;  // those that hold something
};

// The defaults suit a client: no full mark (it is not read less for what it sends), no bound on
// requests in flight, no shared budget. A server's listening side sets them (ChannelServer).
struct ChannelLimits {
  std::uint32_t maxFrame = kDefaultMaxFrame;
  // Outgoing bytes past which the connection counts as full and is no longer read; 0: never full
  // (and then neither the stall time nor a bound on the queue applies).
  std::size_t fullQueueBytes = 0;
  // How long a full queue may make no progress before the connection closes (process clock).
  std::uint32_t stallMs = 10000;
  // Requests the owner may have in flight (AcquireRequestSlot); 0: no bound.
  std::uint32_t maxInFlight = 0;
  // Shared with the other connections of the process; null: only this connection's frame limit
  // (and no time limit on a frame's bytes). With a budget a frame is given up when its bytes stop
  // coming for the stall time, and when the peer's time of the whole frame passes the stall time
  // and its length at kMinFrameBytesPerSecond. The peer's time is the time the connection waited
  // for bytes with none there: a peer whose bytes wait for the server (a server slow under load,
  // or waiting for room in the budget) loses none of its time for it.
  std::shared_ptr<ReceiveBudget> budget;
  // The peer process (0: unknown).
  pid_t peer = 0;
};

inline constexpr std::size_t kMinFrameBytesPerSecond = 4u << 20;

class Channel : public std::enable_shared_from_this<Channel> {
 public:
  struct Handlers {
    // Called one frame at a time, in order, on a thread of the channel or on a thread reading in
    // ReadOnCallingThread.
    std::function<void(std::vector<std::uint8_t>&& payload)> onFrame;
    // Called once, on a thread of the channel, when the connection ends for any reason (after
    // any calling thread has stopped reading).
    std::function<void(CloseReason reason)> onClosed;
  };

  static std::shared_ptr<Channel> Make(UniqueFd fd, ChannelLimits limits = {});
  static std::shared_ptr<Channel> Make(UniqueFd fd, std::uint32_t maxFrame);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // Starts the reader thread. Each thread of the channel holds it alive until it ends.
  void Start(Handlers handlers);
  // Queues one frame and returns at once; false when the payload is empty or over the limit, or
  // the connection is closed (or closes now because its queue would grow past its bound).
  bool Send(std::span<const std::uint8_t> payload);
  // Queues several frames, in order, as one write: a peer that reads them finds them all at once
  // rather than waking for each. Nothing is sent when one of them could not be (empty or over the
  // limit): false then, as when the connection is closed.
  bool SendFrames(std::span<const std::vector<std::uint8_t>> payloads);
  // Ends the connection: the reader stops and reports reason (unless it ended already). Frames
  // still queued are dropped.
  void Close(CloseReason reason = CloseReason::Local);
  bool IsOpen() const { return !m_closed.load(); }
  // True while the connection waits in the process's idle watch with no thread of its own.
  bool IsParked() const;
  // Waits for the channel's threads to end (on one of them: for the others, the writer aside).
  void Join();

  // Reads frames on the calling thread and hands them to onFrame until `done` is true, when no
  // other thread reads now and the channel has none of a server's limits. Gives up when
  // `timeoutMs` (real time; 0xFFFFFFFF none) passes without `done`, or the connection ends. False
  // when it read nothing (another thread reads: the caller waits for the frame to be handed out
  // there). `othersWait` is asked when it stops: true hands the reading to the reader thread at
  // once (other threads wait for frames), false leaves it waiting for the next bytes.
  bool ReadOnCallingThread(const std::function<bool()>& done, std::uint32_t timeoutMs,
                           const std::function<bool()>& othersWait);
  // Sends a request and reads its answer as ReadOnCallingThread does, the reading taken before the
  // request goes out: an answer that comes at once wakes no other thread either. False when the
  // frame was not sent (nothing was then read).
  bool SendAndReadOnCallingThread(std::span<const std::uint8_t> payload, const std::function<bool()>& done,
                                  std::uint32_t timeoutMs, const std::function<bool()>& othersWait);
  // The same for several requests sent together (SendFrames), their answers read until `done`.
  bool SendAndReadOnCallingThread(std::span<const std::vector<std::uint8_t>> payloads,
                                  const std::function<bool()>& done, std::uint32_t timeoutMs,
                                  const std::function<bool()>& othersWait);

  // Called from onFrame on a thread of the channel: runs `work` on this thread at once. Once it
  // has run for a few milliseconds the connection is left to another thread of the channel, which
  // reads on (and takes the reading over) as soon as a frame comes; this thread goes back to
  // reading when none did. False,
  // without running `work`, when the frame was not read by a thread of the channel, or bytes of
  // later frames are already buffered here (they would wait for `work`): run it elsewhere then.
  bool RunWhileOthersRead(const std::function<void()>& work);
  // Send for the answer to a request. In `work` of RunWhileOthersRead, it goes out at once while
  // the request's reading is not yet lent (this thread then keeps the reading: no other thread
  // reads until the request has run), else once this thread has the reading back (or another
  // took it); either way the peer's next request finds this thread reading and wakes no other.
  // Frames sent with Send go out at once as before. Given on
  // the thread that hands out a request the peer sent together with further frames (they are
  // already read here), it waits for the answers to those and goes out with them in one write.
  bool SendReply(std::span<const std::uint8_t> payload);

  // Called on the reader thread before a request is carried out: waits while the connection has
  // as many requests in flight as its limit allows. False when the connection closed meanwhile
  // (the request is then dropped). Each true is matched by one ReleaseRequestSlot, from any thread.
  bool AcquireRequestSlot();
  void ReleaseRequestSlot();

  std::optional<PeerCredentials> Peer() const { return GetPeerCredentials(m_fd.Get()); }
  std::uint32_t MaxFrame() const { return m_limits.maxFrame; }
  // Bytes waiting in the outgoing queue, and requests in flight.
  std::size_t QueuedBytes() const;
  std::uint32_t InFlight() const;

  // Makes the process's watch of idle server connections (its descriptor and its thread) now: a
  // server calls it as it starts, so a later shortage of descriptors leaves its idle connections
  // watched.
  static void PrepareIdleWatch();

 private:
  Channel(UniqueFd fd, ChannelLimits limits);
  class BufferedStream;
  class IdleWatch;
  class LendWatch;
  // Lent: the thread that read last runs a request (RunWhileOthersRead); the first helper to see
  // bytes come takes the reading.
  enum class ReadingBy { Nobody, ReaderThread, Caller, Lent };
  // Every thread of the channel runs this. The one that reads (or waits for its turn while
  // callers read, or runs a request with the reading lent) is the primary: exactly one is, and
  // it tells the end. The others (helpers) wait for reading that is lent.
  void Serve(bool primary);
  // Reads the next frame (the caller holds the reading); false with the reason when the
  // connection ended or the frame was refused. `held` counts what is taken from the budget.
  bool ReadFrame(std::vector<std::uint8_t>* payload, std::size_t* held, CloseReason* reason);
  // The reader thread's turn to read: waits while a caller reads or callers came lately. False
  // once the connection is closed (and no caller reads any more).
  bool TakeReadingForThread();
  // The same on a connection its callers read, with its caller watch: waits, reading nothing,
  // until bytes come while nobody reads, or a caller stops with frames here or awaited.
  bool WatchWhileCallersRead();
  // Whether callers may read the connection (it has none of a server's limits).
  bool CallersMayRead() const;
  // A caller's read: the reading taken for the calling thread (false when another thread reads
  // or callers may not), then frames read until `done` (ReadOnCallingThread) and given up.
  bool TakeReadingForCaller();
  void ReadAsCaller(const std::function<bool()>& done, std::uint32_t timeoutMs, const std::function<bool()>& othersWait);
  // Under m_readingLock: the socket armed in the caller watch (or not), and the reader thread
  // called to read at once.
  void WatchSocket(bool on);
  void WakeWatcher();
  void GiveUpReading(bool threadNow);
  // On the reader thread of a connection its callers may read, between frames: waits for the next
  // bytes while a caller that comes may take the reading (the thread reads nothing meanwhile).
  // False when one did.
  bool WaitForBytesUnlessCallerReads();
  // A helper's wait for lent reading to take; false when the channel's threads are to end.
  bool WaitForLentReading();
  // On the reader thread of a server's connection that has nothing to read for a while: hands the
  // connection to the idle watch, which starts a new reader thread when bytes (or the end) come.
  // True when this thread is to end now.
  bool ParkWhileIdle();
  // Called by the idle watch: a new reader thread takes the connection.
  void Resume();
  // Called by the lend watch: the request `call` (RunWhileOthersRead), still running with the
  // reading, lends it to the helpers.
  void LendReading(std::uint64_t call);
  bool OpenWatch();
  // Tells the helpers to end (the connection ended).
  void StopHelpers();
  // Each thread of the channel ends through here; the last one lets go of the handlers.
  void LeaveThread();
  // False when the connection closed while the queue was full.
  bool WaitUntilNotFull();
  void WriteLoop();
  // Sends what the socket takes now; the bytes sent, or -1 when the connection broke.
  long SendNow(const std::uint8_t* header, std::size_t headerSize, std::span<const std::uint8_t> payload);
  // Sends the bytes (a header, then the payload: whole frames) at once or queues what the socket
  // does not take; false when the connection is closed.
  bool SendBytes(const std::uint8_t* header, std::size_t headerSize, std::span<const std::uint8_t> payload);

  UniqueFd m_fd;
  const ChannelLimits m_limits;
  std::atomic<bool> m_closed{false};
  std::atomic<int> m_closeReason{static_cast<int>(CloseReason::PeerClosed)};

  // The channel's locks, each taken through a scoped holder. One order holds for all: m_threadLock
  // before m_readingLock (Start and a helper's start hold the first as they take the second; no
  // thread takes m_threadLock while it holds m_readingLock). m_lock is taken with neither held and
  // takes neither.
  mutable std::mutex m_lock;  // the outgoing queue, the writer's state and the request slots
  std::condition_variable m_changed;
  std::deque<std::vector<std::uint8_t>> m_queue;  // whole frames (header and payload) still to send
  std::size_t m_queueOffset = 0;                  // bytes of the first frame already sent
  std::size_t m_queuedBytes = 0;
  std::uint64_t m_lastProgressMs = 0;  // when the queue last moved (or began), process clock
  std::uint32_t m_inFlight = 0;

  Handlers m_handlers;  // set by Start, before any frame is read

  // Who reads the connection (ReadingBy); a caller's read ends in GiveUpReading.
  mutable std::mutex m_readingLock;
  std::condition_variable m_readingChanged;
  ReadingBy m_readingBy = ReadingBy::Nobody;
  std::chrono::steady_clock::time_point m_callerSeen{};  // a caller last read or wanted to
  bool m_callerMissed = false;  // a caller wanted to read while another thread did
  bool m_threadNow = false;     // the reader thread is to read without waiting for a pause
  bool m_threadWaitsForBytes = false;  // the reader thread holds the reading but only waits for bytes
  UniqueFd m_readerWake;  // wakes it from that wait (an eventfd, made by the reader thread)
  // On a connection its callers read: the reader thread waits in m_callerWatch (epoll) for the
  // socket, armed only while nobody reads, and for m_callerWake (an eventfd); made by Start.
  UniqueFd m_callerWatch;
  UniqueFd m_callerWake;
  bool m_socketWatched = false;  // the socket is armed in m_callerWatch
  // Callers come back to back: the reader thread waits in m_callerWatch with the socket left out,
  // looking for their pause from time to time.
  bool m_threadLooks = false;
  bool m_threadLooked = false;  // it did in this run of callers
  std::chrono::steady_clock::duration m_look{};  // the pause it looks for
  double m_busyCallers = 0;  // callers lately, less those decayed in the time between them
  bool m_burst = false;      // enough came lately for the reader thread to look for their pause
  std::unique_ptr<BufferedStream> m_stream;  // used only by the thread that reads
  ReceiveBudget::Holder m_budgetHolder;       // this connection's part of the budget
  bool m_largeFrames = false;                  // a frame's buffer grew large (the reading thread's)
  // Helpers wait on m_watch (epoll) for the socket, armed only while the reading is lent, and for
  // m_stopHelpers (an eventfd).
  UniqueFd m_watch;
  UniqueFd m_stopHelpers;
  bool m_helpersStopping = false;
  std::size_t m_freeHelpers = 0;  // helpers waiting (or about to wait) for lent reading
  std::size_t m_liveThreads = 0;  // reader and helpers not yet ended (a parked reader counts)
  bool m_parked = false;          // waits in the idle watch with no thread
  std::uint64_t m_lastCall = 0;   // numbers the requests run with RunWhileOthersRead
  std::uint64_t m_lendable = 0;   // the one running with the reading not yet lent, or 0

  std::mutex m_threadLock;
  std::thread m_reader;
  std::vector<std::thread> m_helpers;  // started when reading is first lent with no helper free
  std::thread m_writer;  // started when a frame first has to wait
};

}  // namespace vm::ipc
