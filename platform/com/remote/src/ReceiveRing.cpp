#include "ReceiveRing.h"

#include <linux/io_uring.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vm::ipc {

namespace {

std::atomic<bool> g_allowed{true};
// The kernel has no rings for this process (none built in, or forbidden): no thread asks again.
std::atomic<bool> g_absent{false};

// What the completions of a thread's ring belong to.
constexpr std::uint64_t kReceiveTag = 1;
constexpr std::uint64_t kCancelTag = 2;

// A ring of a few entries: a thread has at most a receive and its cancelling in it.
constexpr unsigned kEntries = 4;

class Ring {
 public:
  Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  ~Ring() { Close(); }

  bool IsOpen() const { return m_fd >= 0; }

  // False when the kernel gives none; the errno tells whether it may later.
  bool Open() {
    io_uring_params params{};
    // A ring only its own thread uses: completions are reaped only in its own wait, which is the
    // one wake-up of the thread per frame.
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    int fd = static_cast<int>(::syscall(__NR_io_uring_setup, kEntries, &params));
    if (fd < 0 && errno == EINVAL) {
      params = io_uring_params{};
      fd = static_cast<int>(::syscall(__NR_io_uring_setup, kEntries, &params));
    }
    if (fd < 0) return false;
    m_fd = fd;
    // Waits with a time-out need the extended argument of the enter call.
    if (!(params.features & IORING_FEAT_EXT_ARG)) {
      Close();
      errno = ENOSYS;
      return false;
    }
    if (!Map(params)) {
      const int error = errno;
      Close();
      errno = error;
      return false;
    }
    return true;
  }

  RingReceipt Receive(int fd, void* out, std::size_t size, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The clock is read once here, and again only for a wait that has to go on: the first wait is
    // the whole time-out.
    const Clock::time_point deadline =
        timeoutMs >= 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point{};
    bool waited = false;
    io_uring_sqe receive{};
    receive.opcode = IORING_OP_RECV;
    receive.fd = fd;
    receive.addr = reinterpret_cast<std::uintptr_t>(out);
    receive.len = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0x7FFFFFFF));
    receive.user_data = kReceiveTag;
    Push(receive);
    for (;;) {
      io_uring_cqe done{};
      while (Pop(&done)) {
        if (done.user_data != kReceiveTag) continue;
        if (done.res == -EINTR || done.res == -EAGAIN) {
          Push(receive);
          break;
        }
        return Receipt(done.res);
      }
      unsigned flags = IORING_ENTER_GETEVENTS;
      io_uring_getevents_arg wait{};
      __kernel_timespec left{};
      if (timeoutMs >= 0) {
        const long long remaining =
            waited ? std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count()
                   : static_cast<long long>(timeoutMs) * 1000000;
        if (remaining <= 0 && Submitted()) return Cancel();
        left.tv_sec = std::max<long long>(remaining, 0) / 1000000000;
        left.tv_nsec = std::max<long long>(remaining, 0) % 1000000000;
        wait.sigmask_sz = _NSIG / 8;
        wait.ts = reinterpret_cast<std::uintptr_t>(&left);
        flags |= IORING_ENTER_EXT_ARG;
      }
      const unsigned toSubmit = Submitted() ? 0 : 1;
      waited = true;
      const long entered = ::syscall(__NR_io_uring_enter, m_fd, toSubmit, 1, flags,
                                     timeoutMs >= 0 ? static_cast<void*>(&wait) : nullptr,
                                     timeoutMs >= 0 ? sizeof wait : 0);
      if (entered < 0 && errno != EINTR && errno != ETIME && errno != EAGAIN && errno != EBUSY) {
        // The ring failed: the receive may be in it or not. A ring in an unknown state is given up
        // once nothing of this call can still write into `out`.
        if (Submitted()) return Cancel();
        Close();
        return RingReceipt{};
      }
      if (!Submitted() && entered < 0 && errno != EINTR) {
        Close();
        return RingReceipt{};
      }
    }
  }

 private:
  bool Map(const io_uring_params& params) {
    m_sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    m_cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    const bool single = params.features & IORING_FEAT_SINGLE_MMAP;
    if (single) m_sqSize = m_cqSize = std::max(m_sqSize, m_cqSize);
    void* sq = ::mmap(nullptr, m_sqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQ_RING);
    if (sq == MAP_FAILED) return false;
    m_sq = static_cast<std::uint8_t*>(sq);
    if (single) {
      m_cq = m_sq;
    } else {
      void* cq = ::mmap(nullptr, m_cqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_CQ_RING);
      if (cq == MAP_FAILED) return false;
      m_cq = static_cast<std::uint8_t*>(cq);
    }
    m_sqesSize = params.sq_entries * sizeof(io_uring_sqe);
    void* sqes = ::mmap(nullptr, m_sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) return false;
    m_sqes = static_cast<io_uring_sqe*>(sqes);
    m_sqHead = reinterpret_cast<unsigned*>(m_sq + params.sq_off.head);
    m_sqTail = reinterpret_cast<unsigned*>(m_sq + params.sq_off.tail);
    m_sqMask = *reinterpret_cast<unsigned*>(m_sq + params.sq_off.ring_mask);
    m_sqArray = reinterpret_cast<unsigned*>(m_sq + params.sq_off.array);
    m_cqHead = reinterpret_cast<unsigned*>(m_cq + params.cq_off.head);
    m_cqTail = reinterpret_cast<unsigned*>(m_cq + params.cq_off.tail);
    m_cqMask = *reinterpret_cast<unsigned*>(m_cq + params.cq_off.ring_mask);
    m_cqes = reinterpret_cast<io_uring_cqe*>(m_cq + params.cq_off.cqes);
    m_tail = *m_sqTail;
    return true;
  }

  void Close() {
    if (m_sqes) ::munmap(m_sqes, m_sqesSize);
    if (m_cq && m_cq != m_sq) ::munmap(m_cq, m_cqSize);
    if (m_sq) ::munmap(m_sq, m_sqSize);
    m_sqes = nullptr;
    m_cq = m_sq = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  void Push(const io_uring_sqe& entry) {
    const unsigned slot = m_tail & m_sqMask;
    m_sqes[slot] = entry;
    m_sqArray[slot] = slot;
    ++m_tail;
    std::atomic_ref<unsigned>(*m_sqTail).store(m_tail, std::memory_order_release);
  }

  // Whether the kernel has taken every entry pushed.
  bool Submitted() const { return std::atomic_ref<unsigned>(*m_sqHead).load(std::memory_order_acquire) == m_tail; }

  bool Pop(io_uring_cqe* out) {
    const unsigned head = std::atomic_ref<unsigned>(*m_cqHead).load(std::memory_order_relaxed);
    if (head == std::atomic_ref<unsigned>(*m_cqTail).load(std::memory_order_acquire)) return false;
    *out = m_cqes[head & m_cqMask];
    std::atomic_ref<unsigned>(*m_cqHead).store(head + 1, std::memory_order_release);
    return true;
  }

  static RingReceipt Receipt(int result) {
    if (result > 0) return {RingOutcome::Received, static_cast<std::size_t>(result), 0};
    return {RingOutcome::Ended, 0, -result};
  }

  // The time ran out on a receive in the ring: it is cancelled, and its completion (the bytes that
  // came meanwhile, or its cancelling) and the cancel's own are both reaped before the buffer is
  // given back to the caller.
  RingReceipt Cancel() {
    io_uring_sqe cancel{};
    cancel.opcode = IORING_OP_ASYNC_CANCEL;
    cancel.addr = kReceiveTag;
    cancel.user_data = kCancelTag;
    Push(cancel);
    std::optional<int> received;
    bool cancelDone = false;
    while (!received || !cancelDone) {
      io_uring_cqe done{};
      if (Pop(&done)) {
        if (done.user_data == kReceiveTag) received = done.res;
        if (done.user_data == kCancelTag) cancelDone = true;
        continue;
      }
      ::syscall(__NR_io_uring_enter, m_fd, Submitted() ? 0 : 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0);
    }
    if (*received == -ECANCELED || *received == -EINTR || *received == -EAGAIN) return {RingOutcome::TimedOut, 0, 0};
    return Receipt(*received);
  }

  int m_fd = -1;
  std::uint8_t* m_sq = nullptr;
  std::uint8_t* m_cq = nullptr;
  std::size_t m_sqSize = 0;
  std::size_t m_cqSize = 0;
  io_uring_sqe* m_sqes = nullptr;
  std::size_t m_sqesSize = 0;
  unsigned* m_sqHead = nullptr;
  unsigned* m_sqTail = nullptr;
  unsigned m_sqMask = 0;
  unsigned* m_sqArray = nullptr;
  unsigned* m_cqHead = nullptr;
  unsigned* m_cqTail = nullptr;
  unsigned m_cqMask = 0;
  io_uring_cqe* m_cqes = nullptr;
  unsigned m_tail = 0;  // the submission queue's tail as this thread wrote it
};

thread_local Ring t_ring;

// The calling thread's ring, made on first use; null when there is none to be had.
Ring* ThreadRing() {
  if (!g_allowed.load(std::memory_order_relaxed) || g_absent.load(std::memory_order_relaxed)) return nullptr;
  if (t_ring.IsOpen()) return &t_ring;
  if (t_ring.Open()) return &t_ring;
  // Short of descriptors or memory now: the next call tries again.
  if (errno != EMFILE && errno != ENFILE && errno != ENOMEM) g_absent.store(true);
  return nullptr;
}

}  // namespace

RingReceipt ReceiveWithin(int fd, void* out, std::size_t size, int timeoutMs) {
  Ring* ring = ThreadRing();
  if (!ring) return RingReceipt{};
  return ring->Receive(fd, out, size, timeoutMs);
}

bool ReceiveRingInUse() { return ThreadRing() != nullptr; }

void AllowReceiveRing(bool allowed) { g_allowed.store(allowed); }

}  // namespace vm::ipc
