/*
 * Checks that the two mutex names are the controller key set between a fixed prefix and a channel
 * suffix.
 */
#include <gtest/gtest.h>

#include "common/host/ZelvaneNames.h"

namespace vm::host {
namespace {

TEST(ZelvaneNamesTest, ControllerKeyBetweenPrefixAndChannel) {
    EXPECT_EQ(ZelvaneICMMutexName("TVXPCI10"), "ZELVANETVXPCI10ICM");
    EXPECT_EQ(ZelvaneSerialMutexName("TVXPCI10"), "ZELVANETVXPCI10SERIAL");
    // An empty key is accepted and leaves prefix and suffix joined.
    EXPECT_EQ(ZelvaneICMMutexName(""), "ZELVANEICM");
}

}  // namespace
}  // namespace vm::host
