// The store of the units' words gives back what was put in it, in a file or in memory alike:
// words appended in batches of every size (across the file's write buffer), read and written over
// anywhere, read before and after what is still buffered; and it says so when the file cannot
// take them, rather than answering with words it never held.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "VornCompiler/UnitStore.h"
#include "platform/sys/Folders.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler {
namespace {

// Opens the store in the temporary folder, or, for its words in memory, in a folder that is not there.
void OpenStore(CUnitStore& store, bool inFile) {
  store.Open(inFile ? vm::sys::TempFolder() : vm::testing::TestRoot() / "no such folder");
}

std::vector<uint32_t> Read(CUnitStore& store, uint64_t from, size_t count) {
  std::vector<uint32_t> words(count);
  EXPECT_TRUE(store.Read(from, words)) << from << " +" << count;
  return words;
}

std::vector<uint32_t> Slice(const std::vector<uint32_t>& words, size_t from, size_t count) {
  return {words.begin() + static_cast<std::ptrdiff_t>(from), words.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST(UnitStoreTest, GivesBackTheWordsAppendedReadAndWrittenOverInAFileAsInMemory) {
  for (const bool inFile : {true, false}) {
    SCOPED_TRACE(inFile ? "in a file" : "in memory");
    CUnitStore store;
    OpenStore(store, inFile);
    ASSERT_EQ(store.InFile(), inFile);
    // Words whose four bytes all differ, appended in batches from none to past the write buffer.
    std::vector<uint32_t> model;
    uint32_t next = 0x01020304u;
    for (const size_t batch : {0, 1, 7, 1000, 65535, 65536, 3, 200000, 5}) {
      std::vector<uint32_t> words(batch);
      for (uint32_t& word : words) word = next += 0x9E3779B9u;
      ASSERT_TRUE(store.Append(words));
      model.insert(model.end(), words.begin(), words.end());
      ASSERT_EQ(store.Size(), model.size());
      // The last words, some still buffered, read back at once.
      const size_t tail = std::min<size_t>(model.size(), 10);
      EXPECT_EQ(Read(store, model.size() - tail, tail), Slice(model, model.size() - tail, tail));
    }
    // Written over across a buffer's and a chunk's edges, and over more words than the write
    // buffer takes, then appended to, then read back whole and in parts.
    const std::pair<size_t, size_t> overwrites[] = {
        {0, 4}, {65530, 4}, {262140, 4}, {model.size() - 4, 4}, {1000, 140000}};
    for (const auto& [from, count] : overwrites) {
      std::vector<uint32_t> words(count);
      std::iota(words.begin(), words.end(), static_cast<uint32_t>(from) * 7u);
      ASSERT_TRUE(store.Overwrite(from, words));
      std::copy(words.begin(), words.end(), model.begin() + static_cast<std::ptrdiff_t>(from));
    }
    const std::vector<uint32_t> after{0x11223344u, 0x55667788u, 0x99AABBCCu};
    ASSERT_TRUE(store.Append(after));
    model.insert(model.end(), after.begin(), after.end());
    EXPECT_EQ(Read(store, 0, model.size()), model);
    EXPECT_EQ(Read(store, 65529, 6), Slice(model, 65529, 6));
    // Nothing past the end.
    std::vector<uint32_t> past(2);
    EXPECT_FALSE(store.Read(model.size() - 1, past));
    EXPECT_FALSE(store.Overwrite(model.size() - 1, past));
    EXPECT_TRUE(store.Read(model.size(), std::span<uint32_t>()));
    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_FALSE(store.InFile());
  }
}

// Short reads one after the other, as the program's write reads each unit's words, give the words
// as they are now: across the edges of what a read brings in ahead, after the words read were
// written over, and past the words there were when they were read.
TEST(UnitStoreTest, ShortReadsOneAfterTheOtherGiveTheWordsAsTheyAreNow) {
  for (const bool inFile : {true, false}) {
    SCOPED_TRACE(inFile ? "in a file" : "in memory");
    CUnitStore store;
    OpenStore(store, inFile);
    ASSERT_EQ(store.InFile(), inFile);
    std::vector<uint32_t> model(100000);
    std::iota(model.begin(), model.end(), 0x10203040u);
    ASSERT_TRUE(store.Append(model));
    size_t at = 0;
    for (const size_t batch : {1, 7, 1000, 16383, 16384, 3, 16380, 9, 20000}) {
      EXPECT_EQ(Read(store, at, batch), Slice(model, at, batch)) << at;
      at += batch;
    }
    // Written over just after a short read, and read again.
    EXPECT_EQ(Read(store, at, 10), Slice(model, at, 10));
    const std::vector<uint32_t> over{0xAAAAAAAAu, 0xBBBBBBBBu};
    ASSERT_TRUE(store.Overwrite(at + 3, over));
    std::copy(over.begin(), over.end(), model.begin() + static_cast<std::ptrdiff_t>(at + 3));
    EXPECT_EQ(Read(store, at + 1, 8), Slice(model, at + 1, 8));
    // The last words, then words appended after them.
    EXPECT_EQ(Read(store, model.size() - 3, 3), Slice(model, model.size() - 3, 3));
    ASSERT_TRUE(store.Append(over));
    model.insert(model.end(), over.begin(), over.end());
    EXPECT_EQ(Read(store, model.size() - 5, 5), Slice(model, model.size() - 5, 5));
    EXPECT_EQ(Read(store, 0, 4), Slice(model, 0, 4));
  }
}

// A file that cannot grow (a full disk) fails the append that sends it words and every read
// after: the store never answers with words it does not hold. In memory the limit is no matter.
TEST(UnitStoreTest, AFileThatCannotTakeTheWordsFailsTheStoreNotItsAnswers) {
  for (const bool inFile : {true, false}) {
    SCOPED_TRACE(inFile ? "in a file" : "in memory");
    CUnitStore store;
    OpenStore(store, inFile);
    ASSERT_EQ(store.InFile(), inFile);
    const std::vector<uint32_t> words(100000, 0x5A5A5A5Au);
    bool appended = true;
    {
      vm::testing::FileSizeLimit full(4096);
      ASSERT_TRUE(full.Held());
      for (int i = 0; i < 4 && appended; ++i) appended = store.Append(words);
    }
    std::vector<uint32_t> back(10);
    if (inFile) {
      EXPECT_FALSE(appended);
      EXPECT_FALSE(store.Read(0, back));
      EXPECT_FALSE(store.Append(words));
    } else {
      EXPECT_TRUE(appended);
      EXPECT_TRUE(store.Read(0, back));
      EXPECT_EQ(back, std::vector<uint32_t>(10, 0x5A5A5A5Au));
    }
  }
}

}  // namespace
}  // namespace vm::compiler
