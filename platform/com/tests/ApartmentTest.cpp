/*
 * Exercises running work on the thread that owns an apartment. Another thread hands over a call,
 * through a marshalled dispatch proxy or through Run, and blocks until the owner pumps or closes.
 * Since the owner sleeps in PumpUntil, whoever changes its condition from another thread must call
 * Wake afterwards. Results travel back in plain locals that are read after join.
 */
#include "platform/com/Apartment.h"
#include "platform/com/Com.h"
#include "platform/com/DispatchTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vm::com;

namespace {

class Recorder final : public ComObject<Recorder, DispatchImpl<Recorder>> {
 public:
  static const DispatchTable& GetDispatchTable() {
    static const DispatchTable table({
        {"Where", 1, DispKind::Method, {}, VT_I4, Bind<&Recorder::Where>()},
    });
    return table;
  }
  // Returns the call count, so the first call gives 1, and leaves the thread id behind as evidence
  // of where it ran. The vector has no lock, because calls are expected on the owner thread alone.
  LONG Where() {
    threads.push_back(std::this_thread::get_id());
    return static_cast<LONG>(threads.size());
  }
  std::vector<std::thread::id> threads;
};

TEST(ApartmentTest, CallsFromAWorkerRunOnTheOwnerThread) {
  ApartmentScope scope;
  auto recorder = MakeObject<Recorder>();
  ComPtr<IDispatch> proxy;
  ASSERT_EQ(MarshalDispatch(recorder.Get(), scope.Get(), proxy.ReleaseAndGetAddressOf()), S_OK);
  std::atomic<bool> finished{false};
  HRESULT workerResult = E_FAIL;
  LONG count = 0;
  std::thread worker([&] {
    Variant result;
    workerResult = CallMethod(proxy.Get(), 1, {}, &result);
    count = result.lVal;
    proxy.Reset();  // the last release runs on the owner too
    finished = true;
    // Set the flag before waking, or the owner could test its condition too early and sleep on.
    scope.Get()->Wake();
  });
  scope.Get()->PumpUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(workerResult, S_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(recorder->threads.size(), 1u);
  EXPECT_EQ(recorder->threads[0], std::this_thread::get_id());
}

TEST(ApartmentTest, ClosingFailsWaitingAndLaterCallsInsteadOfHanging) {
  auto owner = Apartment::Open();
  std::atomic<bool> queued{false};
  // The hook tells the test that work has been posted, so Close meets a call already waiting.
  owner->SetWakeHook([&] { queued = true; });
  HRESULT waiting = S_OK, later = S_OK;
  std::thread worker([&] {
    waiting = owner->Run([] { return S_OK; });
    later = owner->Run([] { return S_OK; });
  });
  while (!queued) std::this_thread::yield();
  owner->Close();  // the owner is going away without pumping
  worker.join();
  EXPECT_EQ(waiting, RPC_E_DISCONNECTED);
  EXPECT_EQ(later, RPC_E_DISCONNECTED);
  EXPECT_EQ(Apartment::Current(), nullptr);

  auto recorder = MakeObject<Recorder>();
  ComPtr<IDispatch> proxy;
  EXPECT_EQ(MarshalDispatch(recorder.Get(), owner, proxy.ReleaseAndGetAddressOf()), RPC_E_DISCONNECTED);
}

TEST(ApartmentTest, TwoOwnersCallingEachOtherDoNotDeadlock) {
  ApartmentScope mine;
  std::shared_ptr<Apartment> theirs;
  std::atomic<bool> ready{false}, done{false};
  std::thread other([&] {
    ApartmentScope scope;
    theirs = scope.Get();
    ready = true;
    // Calls back into the first owner, which is itself waiting in a call to us.
    scope.Get()->PumpUntil([&] { return done.load(); });
  });
  while (!ready) std::this_thread::yield();
  int hops = 0;
  // The outer work runs on the other thread and calls back here while this thread is still blocked
  // in Run, so hops reaches 2 only if a waiting owner keeps serving calls.
  const HRESULT hr = theirs->Run([&] {
    ++hops;
    return mine.Get()->Run([&] {
      ++hops;
      return S_OK;
    });
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(hops, 2);
  done = true;
  theirs->Wake();
  other.join();
}

TEST(ApartmentTest, WorkThatThrowsIsAServerFault) {
  ApartmentScope scope;
  EXPECT_EQ(scope.Get()->Run([]() -> HRESULT { throw 1; }), RPC_E_SERVERFAULT);
  EXPECT_TRUE(scope.Get()->IsOwnerThread());
}

}  // namespace
