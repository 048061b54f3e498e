/*
 * Exercises a kernel request through its buffers, its completion and its cancellation. Each test
 * builds requests with MakeDeviceControl and checks what the calls return and what the request
 * records afterwards. The rule they share is single ownership: a request is completed once, either
 * by the code that unmarked it or by its cancel routine. The last test checks that rule with two
 * threads racing for the same request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/DebugPrint.h"
#include "platform/kernel/Request.h"

namespace vm::kernel {
namespace {

TEST(RequestTest, BuffersInformationAndOneCompletion) {
  const uint8_t input[] = {1, 2, 3};
  RequestPtr r = Request::MakeDeviceControl(0x9C41A6D0, input, 8);
  std::span<uint8_t> in;
  std::span<uint8_t> out;
  EXPECT_EQ(r->RetrieveInputBuffer(3, &in), STATUS_SUCCESS);
  EXPECT_EQ(in.size(), 3u);
  // Three bytes were supplied, so asking for at least four fails, and the span filled by the
  // earlier call is emptied.
  EXPECT_EQ(r->RetrieveInputBuffer(4, &in), STATUS_BUFFER_TOO_SMALL);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(r->RetrieveOutputBuffer(8, &out), STATUS_SUCCESS);
  out[0] = 9;

  int completions = 0;
  r->SetCompletionRoutine([&completions](Request&) { ++completions; });
  std::string printed;
  SetDebugSink([&printed](std::string_view text) { printed.append(text); });
  EXPECT_TRUE(r->CompleteWithInformation(STATUS_SUCCESS, 4));
  // The second completion is refused and counted: status and information keep the first call's
  // values, and the completion routine does not run again.
  EXPECT_FALSE(r->CompleteWithInformation(STATUS_CANCELLED, 8));
  // The sink holds a reference to the local string, so it is removed before that string goes away.
  SetDebugSink(nullptr);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(r->Status(), STATUS_SUCCESS);
  EXPECT_EQ(r->Information(), 4u);
  EXPECT_EQ(r->RefusedCompletions(), 1);
  EXPECT_EQ(r->Output()[0], 9);
  EXPECT_NE(printed.find("completed twice"), std::string::npos);

  // A buffer of length zero is refused even when the caller asks for a minimum of zero bytes.
  RequestPtr empty = Request::MakeDeviceControl(0, {}, 0);
  EXPECT_EQ(empty->RetrieveInputBuffer(0, &in), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(empty->RetrieveOutputBuffer(0, &out), STATUS_BUFFER_TOO_SMALL);
}

TEST(RequestTest, CancelRunsTheRoutineOnceAndNeverAfterUnmark) {
  RequestPtr r = Request::MakeDeviceControl(0, std::vector<uint8_t>{0}, 8);
  int runs = 0;
  ASSERT_EQ(r->MarkCancelable([&runs](const RequestPtr& request) {
    ++runs;
    request->Complete(STATUS_CANCELLED);
  }), STATUS_SUCCESS);
  r->Cancel();
  r->Cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(r->Status(), STATUS_CANCELLED);
  EXPECT_EQ(r->UnmarkCancelable(), STATUS_CANCELLED);  // the cancel owned it

  RequestPtr unmarked = Request::MakeDeviceControl(0, std::vector<uint8_t>{0}, 8);
  ASSERT_EQ(unmarked->MarkCancelable([&runs](const RequestPtr&) { ++runs; }), STATUS_SUCCESS);
  EXPECT_EQ(unmarked->UnmarkCancelable(), STATUS_SUCCESS);
  unmarked->Cancel();
  EXPECT_EQ(runs, 1);

  // A cancel that came first makes marking fail, so the driver completes the request itself.
  RequestPtr early = Request::MakeDeviceControl(0, std::vector<uint8_t>{0}, 8);
  early->Cancel();
  EXPECT_EQ(early->MarkCancelable([&runs](const RequestPtr&) { ++runs; }), STATUS_CANCELLED);
  EXPECT_TRUE(early->IsCanceled());
}

TEST(RequestTest, UnmarkAndCancelRaceLeaveOneOwner) {
  for (int i = 0; i < 500; ++i) {
    RequestPtr r = Request::MakeDeviceControl(0, std::vector<uint8_t>{0}, 8);
    std::atomic<int> routineRuns{0};
    ASSERT_EQ(r->MarkCancelable([&routineRuns](const RequestPtr& request) {
      routineRuns.fetch_add(1);
      request->Complete(STATUS_CANCELLED);
    }), STATUS_SUCCESS);
    std::thread canceller([&r] { r->Cancel(); });
    // Only a successful unmark gives this thread the right to complete; otherwise the cancel
    // routine does it.
    if (r->UnmarkCancelable() == STATUS_SUCCESS) r->Complete(STATUS_SUCCESS);
    // The other thread uses r by reference, so it must end before this iteration's locals are
    // destroyed.
    canceller.join();
    ASSERT_TRUE(r->WaitForCompletion(5000));
    // A refused completion would mean that both sides had believed they owned the request.
    EXPECT_EQ(r->RefusedCompletions(), 0);
    EXPECT_LE(routineRuns.load(), 1);
  }
}

}  // namespace
}  // namespace vm::kernel
