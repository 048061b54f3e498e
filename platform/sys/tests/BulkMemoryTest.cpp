#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/BulkMemory.h"

namespace {

// Preparing a buffer maps its pages in; what is already written there stays as it was, whatever
// the buffer's size and alignment, and the room reserved is there to be written.
TEST(BulkMemory, PreparingKeepsTheContentsAndGivesTheRoomAsked) {
  const std::size_t sizes[] = {100, std::size_t{3} << 20, (std::size_t{5} << 20) + 77};
  for (const std::size_t size : sizes) {
    std::string text(size / 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string before = text;
    vm::sys::ReserveBulk(text, size);
    EXPECT_TRUE(text == before) << size;
    EXPECT_GE(text.capacity(), size);
    text.resize(size, 'z');  // the prepared room takes writing
    EXPECT_EQ(text.compare(0, before.size(), before), 0) << size;
    EXPECT_EQ(text.back(), 'z');

    std::vector<std::uint64_t> values(size / 16, 0x5a5a5a5a5a5a5a5aULL);
    values.back() = 7;
    vm::sys::ReserveBulk(values, size / 4);
    EXPECT_GE(values.capacity(), size / 4);
    EXPECT_EQ(values.size(), size / 16);
    EXPECT_EQ(values.front(), 0x5a5a5a5a5a5a5a5aULL);
    EXPECT_EQ(values.back(), 7u);

    // An unaligned part of a buffer: the bytes around and inside it keep their values.
    std::vector<char> raw(size + 8192, 'q');
    vm::sys::PrepareBulkWrite(raw.data() + 3, size);
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 'q'), static_cast<std::ptrdiff_t>(raw.size()))
        << size;
  }
  vm::sys::PrepareBulkWrite(nullptr, std::size_t{8} << 20);  // nothing to do
}

}  // namespace
