/*
 * Checks that termination signals become entries on a pipe, which Take hands out one at a time,
 * and that the earlier handlers are put back when the owner goes.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>

#include "platform/sys/TerminationSignals.h"

namespace {

using vm::sys::TerminationSignals;

bool Readable(int fd) {
  // A time-out of 0 makes this a look without waiting.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(TerminationSignals, RequestsWaitOnThePipeInOrderAndTheOldHandlersComeBack) {
  const int kAll[] = {SIGTERM, SIGINT, SIGHUP};
  void (*before[3])(int) = {};
  for (int i = 0; i < 3; ++i) {
    struct sigaction old {};
    // With a null new action, sigaction only reports the handler in place and changes nothing.
    ASSERT_EQ(::sigaction(kAll[i], nullptr, &old), 0);
    before[i] = old.sa_handler;
  }
  {
    TerminationSignals signals;
    ASSERT_TRUE(signals.Installed());
    EXPECT_FALSE(Readable(signals.ReadFd()));
    // 0 means that no request is waiting; no signal has that number.
    EXPECT_EQ(signals.Take(), 0);
    // Each request is one byte: the process goes on, the loop learns of it.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ASSERT_EQ(std::raise(sig), 0);
    EXPECT_TRUE(Readable(signals.ReadFd()));
    EXPECT_EQ(signals.Take(), SIGTERM);
    EXPECT_EQ(signals.Take(), SIGINT);
    EXPECT_EQ(signals.Take(), SIGHUP);
    EXPECT_EQ(signals.Take(), 0);
    // Only one owner at a time.
    TerminationSignals second;
    EXPECT_FALSE(second.Installed());
    EXPECT_EQ(second.ReadFd(), -1);
  }
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(kAll[i], nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before[i]) << kAll[i];
  }
}

}  // namespace
