#include <bit>
#include <condition_variable>
#include <functional>

#include "DriverFixture.h"
#include "platform/testing/Eventually.h"

namespace tavrixpci::testing {
namespace {

using vm::kernel::STATUS_SUCCESS;

// An ICM request as the hosts build it: function code, flags, 0xFF, then the request words.
std::vector<uint8_t> IcmInput(uint16_t keyword, uint8_t flags, const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(4 + words.size() * 4);
  bytes[0] = static_cast<uint8_t>(keyword);
  bytes[1] = static_cast<uint8_t>(keyword >> 8);
  bytes[2] = flags;
  bytes[3] = 0xFF;
  for (size_t i = 0; i < words.size(); ++i) PutWord(bytes, i + 1, words[i]);
  return bytes;
}

std::vector<uint32_t> Sequence(size_t count, uint32_t first = 1) {
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = first + static_cast<uint32_t>(i);
  return words;
}

// The card as the driver sees it, with the host's writes and reads of its dual-port memory passed
// through a test's hooks before they reach the card.
class HostAccessTap final : public vm::kernel::PciFunction {
 public:
  using Hook = std::function<void(uint32_t location, uint32_t value)>;
  using ReadHook = std::function<void(uint32_t location)>;
  explicit HostAccessTap(sim::SimulatedCard& card) : card_(card), memory_(*this) {}
  void SetHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
  }
  void SetReadHook(ReadHook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    readHook_ = std::move(hook);
  }
  size_t ReadConfig(uint32_t offset, std::span<uint8_t> out) override { return card_.ReadConfig(offset, out); }
  std::vector<vm::kernel::ResourceDescriptor> Resources() override {
    std::vector<vm::kernel::ResourceDescriptor> resources = card_.Resources();
    for (auto& resource : resources) {
      if (resource.type != vm::kernel::ResourceType::Memory) continue;
      memory_.inner = resource.range;
      resource.range = &memory_;
    }
    return resources;
  }
  void ConnectInterrupt(std::function<void()> raise) override { card_.ConnectInterrupt(std::move(raise)); }
  void DisconnectInterrupt() override { card_.DisconnectInterrupt(); }

 private:
  struct Memory final : vm::kernel::BusRange {
    explicit Memory(HostAccessTap& tap) : tap(tap) {}
    uint32_t Length() const override { return inner->Length(); }
    uint32_t Read32(uint32_t byteOffset) override {
      ReadHook hook;
      {
        std::lock_guard<std::mutex> hold(tap.lock_);
        hook = tap.readHook_;
      }
      if (hook) hook(byteOffset / 4);
      return inner->Read32(byteOffset);
    }
    void Write32(uint32_t byteOffset, uint32_t value) override {
      Hook hook;
      {
        std::lock_guard<std::mutex> hold(tap.lock_);
        hook = tap.hook_;
      }
      if (hook) hook(byteOffset / 4, value);
      inner->Write32(byteOffset, value);
    }
    // Without a hook the card takes a sequence as it takes it from the driver; with one, word by
    // word through the hook.
    void WriteEach(std::span<const vm::kernel::WordWrite> writes) override {
      bool hooked = false;
      {
        std::lock_guard<std::mutex> hold(tap.lock_);
        hooked = static_cast<bool>(tap.hook_);
      }
      if (hooked) {
        BusRange::WriteEach(writes);
      } else {
        inner->WriteEach(writes);
      }
    }
    uint32_t DeviceWrites() override { return inner->DeviceWrites(); }
    void WaitForDeviceWrite(uint32_t byteOffset, uint32_t seen, uint32_t timeoutUs) override {
      inner->WaitForDeviceWrite(byteOffset, seen, timeoutUs);
    }
    HostAccessTap& tap;
    vm::kernel::BusRange* inner = nullptr;
  };
  sim::SimulatedCard& card_;
  Memory memory_;
  std::mutex lock_;
  Hook hook_;
  ReadHook readHook_;
};

template <uint32_t Build>
class CardWithBuild : public DriverFixture {
 protected:
  CardWithBuild() : DriverFixture(sim::CardConfig{0, 2, 1, Build}) {}
  vm::kernel::PciFunction& Attached() override {
    tap_ = std::make_unique<HostAccessTap>(*card_);
    return *tap_;
  }
  // The first transaction probes the card's form, which sleeps once.
  RequestPtr Icm(const std::vector<uint8_t>& input, size_t output = 1024) {
    if (dx_->IcmKind == 0) return CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, input, output);
    return Call(IOCTL_TAVRIXPCI_ICM_TRANSACTION, input, output);
  }

  // The card's answers while the host's request of keyword 42 is held: 42 waits until `Release`,
  // then answers 111; 43 answers 222 and any other keyword 333. The keywords come in `keywords`, in
  // their order.
  struct HeldAnswer {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::vector<uint16_t> keywords;

    void Release() {
      {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
      }
      changed.notify_all();
    }
  };

  // Sends keyword 42, whose answer the card holds as `held` says, and lets the host's time-out
  // pass while the card still works on it.
  void HoldPastTheTimeOut(HeldAnswer& held) {
    card_->SetKeywordHandler([&held](const sim::IcmRequest& request) {
      std::unique_lock<std::mutex> hold(held.lock);
      held.keywords.push_back(request.keyword);
      if (request.keyword != 42) return sim::IcmReply{0, {request.keyword == 43 ? 222u : 333u}};
      held.entered = true;
      held.changed.notify_all();
      held.changed.wait(hold, [&held] { return held.released; });
      return sim::IcmReply{0, {111}};
    });
    RequestPtr request = Send(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(42, 0, {7}), 1024);
    {
      std::unique_lock<std::mutex> hold(held.lock);
      ASSERT_TRUE(held.changed.wait_for(hold, std::chrono::seconds(60), [&held] { return held.entered; }));
    }
    ASSERT_TRUE(vm::testing::Eventually([&] {
      clock_.Advance(100);
      return request->IsCompleted();
    }));
    EXPECT_EQ(OutStatus(request), 1094);
  }

  // A request whose answer the card's handler holds past the host's time-out, the host's next
  // request, and the held answer let go just before that request's command reaches the card: the
  // card's late answer must not be taken as the next request's (nor its request's words, written
  // over by the late answer, be answered as a request of their own). With `ringMeanwhile` the card
  // is also rung for something else (text for the host's terminal) after it dropped the late
  // answer and before the next command lands: the dropped request's command, still in the mailbox,
  // is not taken again over the next request's words.
  void LateAnswerIsDropped(uint32_t command, bool ringMeanwhile = false) {
    Icm(IcmInput(5, 0, {1}));  // probe
    HeldAnswer held;
    ASSERT_NO_FATAL_FAILURE(HoldPastTheTimeOut(held));

    // The hook is copied for each write: what it has done is kept out here.
    bool sent = false;
    tap_->SetHook([&](uint32_t location, uint32_t value) {
      if (sent || location != dpr::kCommand || value != command) return;
      sent = true;
      held.Release();
      // The card's step with the late answer is over before the command lands.
      EXPECT_TRUE(vm::testing::Eventually([&] {
        std::lock_guard<std::mutex> hold(held.lock);
        return held.keywords.size() == 1 && card_->Idle();
      }));
      if (!ringMeanwhile) return;
      const std::vector<uint32_t> written = ExchangeWords();
      const uint32_t toHost = card_->PeekWord(dpr::kCardToHostWrite);
      card_->SendToHost("ok");
      // Rung: the card is not idle again before it has served the ring.
      EXPECT_TRUE(vm::testing::Eventually([&] { return card_->Idle(); }));
      EXPECT_EQ(card_->PeekWord(dpr::kCardToHostWrite), (toHost + 2) % dpr::kFifoSlots);
      EXPECT_EQ(ExchangeWords(), written);
      std::lock_guard<std::mutex> hold(held.lock);
      EXPECT_EQ(held.keywords.size(), 1u);
    });
    // Timed: a host left waiting for an answer that never comes ends at its time-out.
    RequestPtr next = CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(43, 0, {8}), 1024);
    tap_->SetHook(nullptr);
    EXPECT_EQ(OutStatus(next), 0);
    EXPECT_EQ(OutWord(next, 1), 0u);
    EXPECT_EQ(OutWord(next, 2), 222u);
    EXPECT_EQ(next->Information(), 12u);
    std::lock_guard<std::mutex> hold(held.lock);
    EXPECT_EQ(held.keywords, (std::vector<uint16_t>{42, 43}));
  }

  // The words of the transaction's exchange, in either form, and the command mailbox.
  std::vector<uint32_t> ExchangeWords() const {
    std::vector<uint32_t> words;
    for (uint32_t w = dpr::kIcmStatus; w < dpr::kIcmOldData + dpr::kIcmOldChunk; ++w) words.push_back(card_->PeekWord(w));
    for (uint32_t i = 0; i < 8; ++i) words.push_back(card_->PeekWord(dpr::kIcmV5Area + i));
    words.push_back(card_->PeekWord(dpr::kIcmReplyFlag));
    words.push_back(card_->PeekWord(dpr::kCommand));
    return words;
  }

  // The driver held up for 100 ms (a loaded machine) just before its first read of the card's clock
  // in a transaction: the card, whose clock runs on, is not taken for stopped.
  void HeldUpBeforeTheFirstClockReadIsNotACardStopped() {
    Icm(IcmInput(5, 0, {1}));  // probe
    // The hook is copied for each read: what it has done is kept out here.
    bool held = false;
    tap_->SetReadHook([&](uint32_t location) {
      if (held || location != dpr::kClock) return;
      held = true;
      clock_.Advance(100);
    });
    // The card answers at once: time moves only for a thread that sleeps on the clock.
    RequestPtr r = Send(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(42, 0, {7}), 1024);
    ASSERT_TRUE(vm::testing::Eventually([&] {
      if (clock_.Waiters() > 0) clock_.Advance(1);
      return r->IsCompleted();
    }));
    tap_->SetReadHook(nullptr);
    EXPECT_EQ(OutStatus(r), 0);
    EXPECT_EQ(OutWord(r, 2), 7u);
  }

  std::unique_ptr<HostAccessTap> tap_;
};

using Version5Card = CardWithBuild<5500>;
using OlderCard = CardWithBuild<5402>;

TEST_F(Version5Card, TransactionRepliesAfterTheStatusWord) {
  RequestPtr r = Icm(IcmInput(42, 0, {7, 8, 9}));
  EXPECT_EQ(dx_->IcmKind, 3);
  EXPECT_EQ(r->Status(), STATUS_SUCCESS);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(r->Information(), 4u + 16u);
  EXPECT_EQ(OutWord(r, 1), 0u);  // the card's status header
  EXPECT_EQ(OutWord(r, 2), 7u);
  EXPECT_EQ(OutWord(r, 4), 9u);
  EXPECT_EQ(card_->LastKeyword(), 42);

  // The build keyword answers the card's build after the header.
  RequestPtr build = Icm(IcmInput(0, 0, {}));
  EXPECT_EQ(OutStatus(build), 0);
  EXPECT_EQ(build->Information(), 4u + 8u);
  EXPECT_EQ(OutWord(build, 1), 0u);
  EXPECT_EQ(OutWord(build, 2), 5500u);

  // A keyword the card refuses (it keeps no non-volatile variables): its status travels in the
  // reply header.
  RequestPtr refused = Icm(IcmInput(358, 0, {3}));
  EXPECT_EQ(OutStatus(refused), 0);
  EXPECT_EQ(OutWord(refused, 1) >> 16, 66u);
}

TEST_F(Version5Card, CommsWritesRaiseTheCommsEventOnlyWhileEnabled) {
  constexpr uint8_t kWrite = 1;
  struct Case {
    uint32_t enable;
    uint16_t keyword;
    uint8_t flags;
    uint32_t element;
    uint32_t data;  // 0: no event
  };
  const Case cases[] = {
      {0, 683, kWrite, 3, 0},   // not enabled
      {1, 683, kWrite, 3, 4},   // float element 3
      {1, 881, kWrite, 1, 1},   // integer element 1
      {1, 881, kWrite, 5, 16},  // the last element that raises it
      {1, 683, kWrite, 6, 0},   // elements above 5 raise nothing
      {1, 683, 0, 3, 0},        // a read raises nothing
      {0, 881, kWrite, 2, 0},   // disabled again
  };
  for (const Case& c : cases) {
    ASSERT_EQ(OutStatus(Icm(IcmInput(172, kWrite, {c.enable}))), 0);
    card_->PokeWord(dpr::kEventData0, 0xDEAD);
    const uint32_t before = dx_->InterruptContext.WriteIndex;
    ASSERT_EQ(OutStatus(Icm(IcmInput(c.keyword, c.flags, {c.element, 0x3F800000}))), 0) << c.keyword;
    // The event is in the ring before the reply is, so nothing can arrive later.
    const uint32_t after = dx_->InterruptContext.WriteIndex;
    if (c.data == 0) {
      EXPECT_EQ(after, before) << c.keyword << " " << c.element;
      EXPECT_EQ(card_->PeekWord(dpr::kEventData0), 0xDEADu);
    } else {
      ASSERT_EQ(after, before + 1) << c.keyword << " " << c.element;
      EXPECT_EQ(dx_->InterruptContext.EventRing[before], 277u);
      EXPECT_EQ(card_->PeekWord(dpr::kEventData0), c.data);
    }
  }
}

// A program that set the controller's axes moving leaves, when its last handle on the card closes,
// the controller's stop of those of its axes that still move (keyword 450: a count, then the axes),
// and its abort (keyword 1) only where the controller refuses that stop. A write the controller
// refused, a read, a write that moves nothing, leave nothing; nor does the close of a handle whose
// program still holds another, nor the close of a reader's handle. An axis another program set
// moving since goes with it while it moves.
TEST_F(Version5Card, AProgramThatSetTheAxesMovingLeavesTheStopOfThoseStillMovingWhenItGoes) {
  constexpr uint8_t kWrite = 1;
  constexpr int kMover = 41;  // the processes of the two programs
  constexpr int kReader = 42;
  const uint32_t kOne = std::bit_cast<uint32_t>(1.0f);
  const uint32_t kIdleRead = 0xFF000000u | 244;  // a batch's sub-command
  struct Case {
    const char* text;
    uint16_t keyword;
    uint8_t flags;
    std::vector<uint32_t> words;
    int16_t answer;     // the controller's answer to that request
    uint32_t idle;      // its answer to Idle of every axis
    int16_t stopAnswer;  // and to the stop
    std::vector<std::vector<uint32_t>> left;  // keyword, then words, of what the close sent
  };
  const Case cases[] = {
      {"a move loaded, still moving", 351, kWrite, {0, kOne}, 0, 0, 0, {{244, 0}, {450, 1, 0}}},
      {"a vector move: both axes read in one batch",
       505,
       kWrite,
       {2, 0, 1, kOne, kOne},
       0,
       0,
       0,
       {{1003, 2, 0, kIdleRead, 0, kIdleRead, 1}, {450, 2, 0, 1}}},
      {"the loaded moves started", 218, kWrite, {1, 2}, 0, 0, 0, {{244, 2}, {450, 1, 2}}},
      {"a jog", 261, kWrite, {1, kOne}, 0, 0, 0, {{244, 1}, {450, 1, 1}}},
      {"homing", 227, kWrite, {0, 3}, 0, 0, 0, {{244, 0}, {450, 1, 0}}},
      {"a move that has ended", 351, kWrite, {0, kOne}, 0, 1, 0, {{244, 0}}},
      {"the stop refused", 351, kWrite, {0, kOne}, 0, 0, 66, {{244, 0}, {450, 1, 0}, {1}}},
      {"a move refused", 351, kWrite, {0, kOne}, 40, 0, 0, {}},
      {"a jog refused", 261, kWrite, {3, 0}, 11, 0, 0, {}},
      {"a read of a move keyword", 261, 0, {0}, 0, 0, 0, {}},
      {"Pos written: nothing moves", 373, kWrite, {0, kOne}, 0, 0, 0, {}},
  };
  std::mutex lock;
  const Case* current = nullptr;
  std::vector<sim::IcmRequest> taken;
  card_->SetKeywordHandler([&](const sim::IcmRequest& request) {
    std::lock_guard<std::mutex> hold(lock);
    taken.push_back(request);
    if (current == nullptr) return sim::IcmReply{0, {0}};
    if (request.keyword == 244) return sim::IcmReply{0, {current->idle}};
    if (request.keyword == 1003) {
      // A batch of Idle reads: the number run, then a status word and the answer each.
      sim::IcmReply reply{0, {request.words.empty() ? 0 : request.words[0]}};
      for (size_t at = 2; at + 1 < request.words.size(); at += 2) reply.words.insert(reply.words.end(), {0xFF00, current->idle});
      return reply;
    }
    if (request.keyword == 450) return sim::IcmReply{current->stopAnswer, {}};
    if (request.keyword == current->keyword) return sim::IcmReply{current->answer, {}};
    return sim::IcmReply{0, {0}};
  });
  Icm(IcmInput(5, 0, {1}));  // probe
  auto takeLeft = [&] {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::vector<uint32_t>> out;
    for (const sim::IcmRequest& r : taken) {
      out.push_back({r.keyword});
      out.back().insert(out.back().end(), r.words.begin(), r.words.end());
    }
    taken.clear();
    return out;
  };
  auto send = [&](const void* handle, int process, const std::vector<uint8_t>& input) {
    RequestPtr request = Request::MakeDeviceControl(IOCTL_TAVRIXPCI_ICM_TRANSACTION, input, 1024);
    request->SetHandle(handle);
    request->SetProcess(process);
    device_->Dispatch(request);
    ASSERT_TRUE(request->WaitForCompletion(20000));
    ASSERT_EQ(OutStatus(request), 0);
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> hold(lock);
      current = &c;
    }
    // The moving program sends through one of its two handles; a reader through its own.
    int first = 0, second = 0, reader = 0;
    send(&first, kMover, IcmInput(c.keyword, c.flags, c.words));
    send(&reader, kReader, IcmInput(373, 0, {0}));
    takeLeft();
    device_->CleanupFile({&reader, kReader, true});
    device_->CleanupFile({&first, kMover, false});
    EXPECT_TRUE(takeLeft().empty()) << c.text;
    device_->CleanupFile({&second, kMover, true});
    EXPECT_EQ(takeLeft(), c.left) << c.text;
    device_->CleanupFile({&second, kMover, true});
    EXPECT_TRUE(takeLeft().empty()) << c.text << ": left once";
  }
  // Two programs set axis 0 moving, one after the other: the second's move first reads whether the
  // axis is at rest. Still moving (the first case's Idle), both hold it: the first one's going stops
  // it, the second's motion with it, which the driver then tells. At rest (the case of a move that
  // has ended), the second holds it alone: the first one's going leaves nothing.
  using Sent = std::vector<std::vector<uint32_t>>;
  for (const Case* c : {&cases[0], &cases[5]}) {
    SCOPED_TRACE(c->text);
    {
      std::lock_guard<std::mutex> hold(lock);
      current = c;
    }
    const bool moving = c->idle == 0;
    int a = 0, b = 0;
    send(&a, 51, IcmInput(351, kWrite, {0, kOne}));
    takeLeft();
    send(&b, 52, IcmInput(351, kWrite, {0, kOne}));
    EXPECT_EQ(takeLeft(), (Sent{{244, 0}, {351, 0, kOne}}));
    device_->CleanupFile({&a, 51, true});
    const Sent stopped = moving ? Sent{{244, 0}, {450, 1, 0}} : Sent{};
    EXPECT_EQ(takeLeft(), stopped);
    RequestPtr told = Call(IOCTL_TAVRIXPCI_GONE_HOST_STOP, Words({0}), 8, false);
    EXPECT_EQ(OutStatus(told), 0);
    EXPECT_EQ(OutWord(told, 1), moving ? 1u : 0u);
    device_->CleanupFile({&b, 52, true});
    const Sent read = moving ? Sent{} : Sent{{244, 0}};
    EXPECT_EQ(takeLeft(), read) << "what the stop took is nobody's";
  }
}

TEST_F(Version5Card, RequestSizeLimits) {
  // 1020 bytes: 254 request words after the header, answered whole.
  RequestPtr largest = Icm(IcmInput(5, 0, Sequence(254)));
  EXPECT_EQ(OutStatus(largest), 0);
  EXPECT_EQ(largest->Information(), 1024u);
  EXPECT_EQ(OutWord(largest, 255), 254u);
  RequestPtr tooBig = Icm(IcmInput(5, 0, Sequence(255)));
  EXPECT_EQ(OutStatus(tooBig), 63);
  EXPECT_EQ(tooBig->Information(), 4u);
}

TEST_F(Version5Card, ReplyLongerThanTheOutputIsRefused) {
  Icm(IcmInput(5, 0, {1}));  // probe
  RequestPtr r = Call(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(5, 0, Sequence(20)), 64);
  EXPECT_EQ(OutStatus(r), 1093);
  EXPECT_EQ(r->Information(), 4u);
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(OutWord(r, i), 0u) << i;

  card_->SetOversizedReply(true);
  RequestPtr oversized = Icm(IcmInput(5, 0, {1}));
  EXPECT_EQ(OutStatus(oversized), 1093);
  EXPECT_EQ(oversized->Information(), 4u);
  card_->SetOversizedReply(false);
  // The device stays usable.
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, {1}))), 0);
}

TEST_F(Version5Card, StoppedFirmwareIsFoundByItsClock) {
  Icm(IcmInput(5, 0, {1}));  // probe
  card_->StopFirmware(true);
  RequestPtr r = Request::MakeDeviceControl(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(5, 0, {1}), 1024);
  std::atomic<uint64_t> doneAt{0};
  r->SetCompletionRoutine([&doneAt](Request&) { doneAt = vm::sys::NowMs(); });
  const uint64_t start = vm::sys::NowMs();
  device_->Dispatch(r);
  Pump(r);
  EXPECT_EQ(OutStatus(r), 1068);
  EXPECT_GT(doneAt - start, 50u);
  EXPECT_LT(doneAt - start, 120u);  // long before the 500 ms time-out
  EXPECT_NE(Log().find("Tavrix time stopped"), std::string::npos);
  card_->StopFirmware(false);
}

TEST_F(Version5Card, SlowReplies) {
  Icm(IcmInput(5, 0, {1}));
  card_->SetReplyDelayMs(100);
  RequestPtr slow = CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(5, 0, {1}), 1024);
  EXPECT_EQ(OutStatus(slow), 0);
  card_->SetReplyDelayMs(2000);
  RequestPtr tooSlow = CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(5, 0, {1}), 1024);
  EXPECT_EQ(OutStatus(tooSlow), 1094);
  EXPECT_EQ(tooSlow->Information(), 4u);
  card_->SetReplyDelayMs(0);
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, {3}))), 0);
}

// Late replies of one keyword, as a card starved of processor time gives them: only the keyword's
// transactions from the first named on, as many as named, come later than the driver waits; the
// others and the other keywords are answered in time.
TEST_F(Version5Card, LateRepliesOfOneKeyword) {
  ASSERT_TRUE(card_->SetLateReplies(5, 2, 1, 700));
  const std::pair<uint16_t, uint32_t> expected[] = {{5, 0}, {6, 0}, {5, 1094}, {6, 0}, {5, 0}};
  for (const auto& [keyword, status] : expected) {
    RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(keyword, 0, {1}), 1024);
    EXPECT_EQ(OutStatus(r), status) << "keyword " << keyword;
  }
}

// A keyword whose answers all come late, asked for again each time as a driver does that gave up
// on the one before: each command lands while the firmware still waits out the last late answer,
// and text for the host's terminal keeps waking it meanwhile, so the firmware thread may see the
// command before the host's write of it has returned. Every one of those answers is late all the
// same (none is written while the host is still there to take it), and the lateness stays with
// its own command: the other keyword, asked next, is answered in time.
TEST_F(Version5Card, EveryCommandOfALateKeywordIsLateWhereverTheFirmwareSeesItFirst) {
  constexpr uint32_t kCommands = 1000;
  ASSERT_TRUE(card_->SetLateReplies(5, 1, 0xFFFFFFFFu, 700));
  vm::kernel::BusRange* memory = nullptr;
  for (const vm::kernel::ResourceDescriptor& resource : card_->Resources()) {
    if (resource.type == vm::kernel::ResourceType::Memory) memory = resource.range;
  }
  ASSERT_NE(memory, nullptr);
  // Rings while a command is on its way, and then lets the firmware settle into its wait.
  std::atomic<bool> ringing{false};
  std::atomic<bool> done{false};
  std::thread terminal([&] {
    while (!done.load()) {
      if (ringing.load()) {
        card_->SendToHost("");
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  });
  // The request as the driver writes it (the largest the card takes), the manual clock held: no
  // late answer's time ever runs out.
  const std::vector<uint32_t> words = Sequence(dpr::kIcmV5MaxWords - 1);
  // Polled finely: a command is taken within a millisecond, and a thousand of them are made.
  const auto soon = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
  };
  uint32_t answered = 0;
  bool taken = true;
  for (uint32_t n = 1; n <= kCommands && answered == 0 && taken; ++n) {
    ringing = true;
    memory->Write32(dpr::kIcmV5Area * 4, 5);
    for (size_t i = 0; i < words.size(); ++i) memory->Write32((dpr::kIcmV5Area + 1 + static_cast<uint32_t>(i)) * 4, words[i]);
    memory->Write32(dpr::kIcmSize * 4, dpr::kIcmV5MaxWords * 4);
    memory->Write32(dpr::kIcmReplyFlag * 4, dpr::kIcmReplyPending);
    memory->Write32(dpr::kCommand * 4, dpr::kCmdIcmV5);
    // Taken, and then waiting: for its time, or (answered) for the next ring.
    taken = soon([&] { return card_->Transactions() == n; });
    ringing = false;
    taken = taken && soon([&] { return card_->Idle(); });
    EXPECT_TRUE(taken) << "command " << n << " was not taken";
    if (card_->PeekWord(dpr::kIcmReplyFlag) != dpr::kIcmReplyPending) answered = n;
  }
  done = true;
  terminal.join();
  EXPECT_EQ(answered, 0u) << "command " << answered << " was answered in time";
  RequestPtr next = CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(6, 0, {1}), 1024);
  EXPECT_EQ(OutStatus(next), 0);
}

// A caller that runs the driver's work itself gets a built-in answer without any other thread;
// a keyword handler of the firmware's still runs on the card's own thread.
TEST_F(Version5Card, BuiltInAnswersComeOnTheCallingThreadHandlersOnTheFirmwareThread) {
  Icm(IcmInput(5, 0, {1}));  // probe
  const auto caller = std::this_thread::get_id();
  std::thread::id completedOn;
  RequestPtr here = Request::MakeDeviceControl(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(42, 0, {7, 8}), 1024);
  here->SetCompletionRoutine([&completedOn](Request&) { completedOn = std::this_thread::get_id(); });
  device_->Dispatch(here, vm::kernel::Device::DispatchMode::CallerRuns);
  ASSERT_TRUE(here->IsCompleted());
  EXPECT_EQ(completedOn, caller);
  EXPECT_EQ(OutStatus(here), 0);
  EXPECT_EQ(OutWord(here, 3), 8u);

  std::atomic<bool> onCaller{false};
  card_->SetKeywordHandler([&onCaller, caller](const sim::IcmRequest& request) {
    if (std::this_thread::get_id() == caller) onCaller = true;
    return sim::IcmReply{0, request.words};
  });
  RequestPtr handled = Request::MakeDeviceControl(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(42, 0, {9}), 1024);
  device_->Dispatch(handled, vm::kernel::Device::DispatchMode::CallerRuns);
  ASSERT_TRUE(handled->WaitForCompletion(20000));
  EXPECT_EQ(OutStatus(handled), 0);
  EXPECT_EQ(OutWord(handled, 2), 9u);
  EXPECT_FALSE(onCaller.load());
  EXPECT_EQ(card_->Transactions(), 3u);
}

// With an immediate handler beside it, a keyword that handler answers at once is answered on the
// calling thread; one it declines goes, untouched, to the firmware thread's handler, and each
// transaction counts once.
TEST_F(Version5Card, AnImmediateHandlersAnswerComesOnTheCallingThreadADeclinedRequestOnTheFirmwareThread) {
  Icm(IcmInput(5, 0, {1}));  // probe
  const auto caller = std::this_thread::get_id();
  std::atomic<int> onFirmware{0};
  std::atomic<int> declined{0};
  card_->SetKeywordHandler(
      [&onFirmware, caller](const sim::IcmRequest& request) {
        if (std::this_thread::get_id() != caller) ++onFirmware;
        return sim::IcmReply{0, {request.keyword, 2}};
      },
      [&declined, caller](const sim::IcmRequest& request, sim::IcmReply* reply) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        if (request.keyword == 43) {
          ++declined;
          return false;
        }
        *reply = sim::IcmReply{0, {request.keyword, 1}};
        return true;
      });
  struct Case {
    uint16_t keyword;
    uint32_t answeredBy;  // 1 the immediate handler, 2 the firmware's
    int onFirmware;
  };
  const Case cases[] = {{42, 1, 0}, {43, 2, 1}, {44, 1, 1}};
  uint64_t transactions = card_->Transactions();
  for (const Case& c : cases) {
    // Out of the last step (the firmware thread serves its terminal after an answer).
    ASSERT_TRUE(vm::testing::Eventually([this] { return card_->Idle(); })) << c.keyword;
    RequestPtr r = Request::MakeDeviceControl(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(c.keyword, 0, {9}), 1024);
    device_->Dispatch(r, vm::kernel::Device::DispatchMode::CallerRuns);
    ASSERT_TRUE(r->WaitForCompletion(20000)) << c.keyword;
    EXPECT_EQ(OutStatus(r), 0) << c.keyword;
    EXPECT_EQ(OutWord(r, 2), c.keyword);
    EXPECT_EQ(OutWord(r, 3), c.answeredBy) << c.keyword;
    EXPECT_EQ(onFirmware.load(), c.onFirmware) << c.keyword;
    EXPECT_EQ(card_->Transactions(), ++transactions) << c.keyword;
    EXPECT_EQ(card_->LastKeyword(), c.keyword);
  }
  EXPECT_EQ(declined.load(), 1);
}

TEST_F(Version5Card, ALateAnswerIsNeverTakenAsTheNextRequests) { LateAnswerIsDropped(dpr::kCmdIcmV5); }

TEST_F(OlderCard, ALateAnswerIsNeverTakenAsTheNextRequests) { LateAnswerIsDropped(dpr::kCmdIcmOld); }

// Two hosts on one card: the driver's request, whose answer the card holds past the driver's
// time-out, and then another host's request written as one sequence of writes, the held answer let
// go before that sequence lands or while the card takes it. The other host is answered its own
// request, never the held answer, and the driver's next transaction is answered its own.
TEST_F(Version5Card, ARequestWrittenAsOneSequenceIsAnsweredItsOwnNeverAHeldAnswer) {
  Icm(IcmInput(5, 0, {1}));  // probe
  vm::kernel::BusRange* memory = nullptr;
  for (const vm::kernel::ResourceDescriptor& resource : card_->Resources()) {
    if (resource.type == vm::kernel::ResourceType::Memory) memory = resource.range;
  }
  ASSERT_NE(memory, nullptr);
  for (const bool releasedFirst : {true, false}) {
    SCOPED_TRACE(releasedFirst ? "let go before the sequence" : "let go after the sequence");
    HeldAnswer held;
    const auto answered = [&](size_t count) {
      return vm::testing::Eventually([&] {
        std::lock_guard<std::mutex> hold(held.lock);
        return held.keywords.size() == count && card_->Idle();
      });
    };
    ASSERT_NO_FATAL_FAILURE(HoldPastTheTimeOut(held));
    if (releasedFirst) {
      held.Release();
      ASSERT_TRUE(answered(1));
    }
    const std::vector<uint8_t> input = IcmInput(43, 0, {8});
    std::vector<vm::kernel::WordWrite> writes;
    for (size_t i = 0; i < input.size() / 4; ++i)
      writes.push_back({static_cast<uint32_t>((dpr::kIcmV5Area + i) * 4), GetWord(input, i)});
    writes.push_back({dpr::kIcmSize * 4, static_cast<uint32_t>(input.size())});
    writes.push_back({dpr::kIcmReplyFlag * 4, dpr::kIcmReplyPending});
    writes.push_back({dpr::kCommand * 4, dpr::kCmdIcmV5});
    memory->WriteEach(writes);
    if (!releasedFirst) held.Release();
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(card_->PeekWord(dpr::kIcmReplyFlag), 0u);
    EXPECT_EQ(card_->PeekWord(dpr::kCommand), 0u);
    EXPECT_EQ(card_->PeekWord(dpr::kIcmSize), 8u);
    EXPECT_EQ(card_->PeekWord(dpr::kIcmV5Area + 1), 222u);
    {
      std::lock_guard<std::mutex> hold(held.lock);
      EXPECT_EQ(held.keywords, (std::vector<uint16_t>{42, 43}));
    }
    RequestPtr next = CallTimed(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(44, 0, {9}), 1024);
    EXPECT_EQ(OutStatus(next), 0);
    EXPECT_EQ(OutWord(next, 2), 333u);
    card_->SetKeywordHandler(nullptr);
  }
}

TEST_F(Version5Card, ARingBeforeTheNextCommandNeverRunsTheDroppedRequestsCommandAgain) {
  LateAnswerIsDropped(dpr::kCmdIcmV5, true);
}

TEST_F(OlderCard, ARingBeforeTheNextCommandNeverRunsTheDroppedRequestsCommandAgain) {
  LateAnswerIsDropped(dpr::kCmdIcmOld, true);
}

TEST_F(Version5Card, ADriverHeldUpBeforeReadingTheClockFindsTheCardRunning) {
  HeldUpBeforeTheFirstClockReadIsNotACardStopped();
}

TEST_F(OlderCard, ADriverHeldUpBeforeReadingTheClockFindsTheCardRunning) {
  HeldUpBeforeTheFirstClockReadIsNotACardStopped();
}

TEST_F(OlderCard, BuildUpTo5402UsesTheOlderFormInChunks) {
  RequestPtr r = Icm(IcmInput(300, 0, Sequence(40)));
  EXPECT_EQ(dx_->IcmKind, 2);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(OutWord(r, 1), 0u);
  EXPECT_EQ(r->Information(), 8u + 4u * 40u);
  EXPECT_EQ(OutWord(r, 2), 1u);
  EXPECT_EQ(OutWord(r, 41), 40u);
  EXPECT_EQ(card_->LastKeyword(), 300);
  EXPECT_EQ(card_->PeekWord(dpr::kFirmwareBuild), 5402u);
}

TEST_F(OlderCard, CardStatusAndLimits) {
  RequestPtr failed = Icm(IcmInput(358, 0, {3}));
  EXPECT_EQ(OutStatus(failed), 66);
  EXPECT_EQ(OutWord(failed, 1), 66u);
  EXPECT_EQ(failed->Information(), 8u);
  RequestPtr build = Icm(IcmInput(0, 0, {}));
  EXPECT_EQ(OutStatus(build), 0);
  EXPECT_EQ(build->Information(), 8u + 4u);
  EXPECT_EQ(OutWord(build, 2), 5402u);

  // 1020 bytes need 256 words in this form.
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, Sequence(254)))), 63);
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, Sequence(255)))), 63);
  RequestPtr largest = Icm(IcmInput(5, 0, Sequence(253)));
  EXPECT_EQ(OutStatus(largest), 0);
  EXPECT_EQ(largest->Information(), 8u + 4u * 253u);

  // Replies never run past the output: 8 status bytes + 253 words do not fit 1016 bytes.
  RequestPtr small = Call(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(5, 0, Sequence(253)), 1016);
  EXPECT_EQ(OutStatus(small), 1093);
  card_->SetOversizedReply(true);
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, {1}))), 1093);
  card_->SetOversizedReply(false);
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, {1, 2}))), 0);
}

using Build5403 = CardWithBuild<5403>;
TEST_F(Build5403, UsesTheVersion5Form) {
  EXPECT_EQ(OutStatus(Icm(IcmInput(5, 0, {1}))), 0);
  EXPECT_EQ(dx_->IcmKind, 3);
  EXPECT_NE(Log().find("\n Support v5ICM: 3\n"), std::string::npos);
}

class ForcedOldCard : public DriverFixture {
  void BeforeStart() override { SetServiceValue("ForceOldICM", 1); }
};

TEST_F(ForcedOldCard, NeverReadsTheBuild) {
  RequestPtr r = Call(IOCTL_TAVRIXPCI_ICM_TRANSACTION, IcmInput(5, 0, {1, 2}), 1024);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(dx_->IcmKind, 2);
  EXPECT_EQ(r->Information(), 8u + 8u);
  EXPECT_EQ(card_->HostReads(dpr::kFirmwareBuild), 0u);
}

}  // namespace
}  // namespace tavrixpci::testing
