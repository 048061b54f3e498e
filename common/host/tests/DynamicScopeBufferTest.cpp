/*
 * Checks the two states a caller of DynamicScopeBuffer must handle, an empty buffer and class-type
 * elements.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/host/DynamicScopeBuffer.h"

namespace vm::host {
namespace {

TEST(DynamicScopeBufferTest, ResizeToZeroLeavesAnEmptyBuffer) {
    DynamicScopeBuffer<uint32_t> buffer(8);
    EXPECT_NE(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCount(), 8u);
    // At count 0 GetData turns null, so a pointer and a count always have to be checked before
    // access.
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCount(), 0u);
}

TEST(DynamicScopeBufferTest, StringElementsStartEmptyAndCopyInAndOut) {
    DynamicScopeBuffer<std::string> lines;
    lines.Resize(3);
    EXPECT_EQ(lines.GetAt(2), "");
    lines.SetAt(1, "x = 1");
    EXPECT_EQ(lines.GetAt(1), "x = 1");
    lines.Resize(2);  // old contents are dropped
    EXPECT_EQ(lines.GetAt(1), "");
}

}  // namespace
}  // namespace vm::host
