// The verify recording: records byte for byte, playback of what was recorded, bad records, files
// that cannot be written, and the hand-over between a writer and a reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "RecordingPlayer.h"
#include "VELDMARK/shell/verify/VerifyRecord.h"
#include "VELDMARK/shell/verify/VerifyRecorder.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs the verify recorders against a real file and checks the bytes on disk, the calls playback
// makes on a RecordingPlayer, and the size the recorder reports. Reset comes first and makes an
// empty file; records are then added, and PlayNext plays one record from a byte position that the
// caller keeps. The caller also keeps the current point, which supplies the axes a record leaves
// out. A result of 1 with the position back at 0 means there is nothing to play now, and a result
// of 0 means a bad record. CFileRecorder's bytes are read back at once, while CFileRecorderTS
// buffers them and needs a Flush first.
Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Hex(const Bytes& bytes) {
  std::string out;
  // Two digits, the space and the terminating null fill these four bytes exactly.
  char two[4];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X ", b);
    out += two;
  }
  // Drops the last space. The check matters because pop_back on an empty string is undefined, and
  // a record that writes nothing gives an empty string here.
  if (!out.empty()) out.pop_back();
  return out;
}

class VerifyRecorderTest : public ::testing::Test {
 protected:
  // The folder has to be declared before the path, since members are initialised in order of
  // declaration and the path is built from it.
  fs::path folder = vm::testing::MakeTempFolder("verify");
  fs::path path = folder / "VERIFY.NCP";
};

// The header byte holds the number of values in its high half and the kind in its low half; the
// axis mask follows, and for an arc the plane and direction too. Each value is a 32-bit count of
// millionths, low byte first: 1.5 is 1500000, or 0016E360 in hex, written as 60 E3 16 00.
TEST_F(VerifyRecorderTest, EachRecordIsWrittenFieldByField) {
  const double none[4] = {0, 0, 0, 0};
  const struct {
    const char* what;
    std::function<int(CVerifyRecorder&)> record;
    const char* bytes;
  } cases[] = {
      {"a move in Y only", [](CVerifyRecorder& r) { const double p[4] = {9, 1.5, 9, 0}; return r.RecordFeed(p, 0x02); },
       "11 02 60 E3 16 00"},
      {"a rapid in X, Y and Z (and A, which is not recorded)",
       [](CVerifyRecorder& r) { const double p[4] = {1, -2, 0.5, 7}; return r.RecordRapid(p, 0x0F); },
       "32 07 40 42 0F 00 80 7B E1 FF 20 A1 07 00"},
      {"a feed with mask 0 writes nothing", [&](CVerifyRecorder& r) { return r.RecordFeed(none, 0); }, ""},
      {"values are truncated toward zero", [](CVerifyRecorder& r) { const double p[4] = {1.2345678, -0.0000005, 0, 0}; return r.RecordFeed(p, 0x03); },
       "21 03 87 D6 12 00 00 00 00 00"},
      {"an XY arc, counter-clockwise: X end, Y end, X and Y centre offsets",
       [](CVerifyRecorder& r) { const double e[4] = {1, 2, 3, 0}; const double c[4] = {0.5, -0.25, 0, 0}; return r.RecordArc(e, c, 0x03, 0, 1); },
       "43 03 00 01 40 42 0F 00 80 84 1E 00 20 A1 07 00 70 2F FC FF"},
      {"an XY arc with Z: Z end third",
       [](CVerifyRecorder& r) { const double e[4] = {1, 2, 3, 0}; const double c[4] = {0.5, -0.25, 0, 0}; return r.RecordArc(e, c, 0x07, 0, 0); },
       "53 07 00 00 40 42 0F 00 80 84 1E 00 C0 C6 2D 00 20 A1 07 00 70 2F FC FF"},
      {"a ZX arc keeps its centre offsets in the order X, Z",
       [](CVerifyRecorder& r) { const double e[4] = {1, 0, 0, 0}; const double c[4] = {0.5, 9, 0.25, 0}; return r.RecordArc(e, c, 0x01, 1, 1); },
       "33 01 01 01 40 42 0F 00 20 A1 07 00 90 D0 03 00"},
      {"a YZ arc: Y, Z",
       [](CVerifyRecorder& r) { const double e[4] = {0, 0, -1, 0}; const double c[4] = {9, 0.5, 0.25, 0}; return r.RecordArc(e, c, 0x04, 2, 0); },
       "33 04 02 00 C0 BD F0 FF 20 A1 07 00 90 D0 03 00"},
      {"a tool: number twice, shape, diameter, length, radius, angle",
       [](CVerifyRecorder& r) { return r.RecordTool(3, 3, 2, 0.25, 1.5, 0.03125, 90); },
       "04 03 00 03 00 02 90 D0 03 00 60 E3 16 00 12 7A 00 00 80 4A 5D 05"},
  };
  for (const auto& c : cases) {
    CFileRecorder recorder(path, 1);
    ASSERT_EQ(recorder.Reset(), 1);
    // A feed that writes nothing still has to report 1, because 0 stands for failure.
    EXPECT_EQ(c.record(recorder), 1) << c.what;
    EXPECT_EQ(Hex(FileBytes(path)), c.bytes) << c.what;
  }
}

TEST_F(VerifyRecorderTest, PlaybackGivesBackWhatWasRecordedAndEndsAtTheSize) {
  CFileRecorderTS recorder(path);
  RecordingPlayer player;
  recorder.SetPlayer(&player);
  ASSERT_EQ(recorder.Reset(), 1);
  const double start[4] = {0.5, 0.25, 1, 0};
  recorder.SetPosition(start);
  // SetPosition also hands the start to the player, which is why the player is attached before it.
  EXPECT_EQ(player.m_Settings.InitToolPos.x, 0.5);
  ASSERT_EQ(recorder.RecordTool(0, 0, 0, 0.125, 0.5, 0, 90), 1);
  const double y[4] = {0, 1.2345678, 0, 0};
  ASSERT_EQ(recorder.RecordFeed(y, 0x02), 1);
  const double xyz[4] = {-1, 2, -0.5, 0};
  ASSERT_EQ(recorder.RecordRapid(xyz, 0x07), 1);
  const double end[4] = {0, 3, 0, 0};
  const double centre[4] = {0.5, 0, 0.25, 0};
  // Mask 1 records only the end's X, so the 3 given for Y is lost and playback takes Y and Z from
  // the rapid before it.
  ASSERT_EQ(recorder.RecordArc(end, centre, 0x01, 1, 0), 1);
  // The buffered recorder draws nothing while recording; everything comes through playback.
  EXPECT_TRUE(player.calls.empty());

  unsigned position = recorder.StartPosition();
  // Values that no record contains, so that an axis carried over by the feed can be told from one
  // that was recorded or zeroed.
  double current[3] = {7, 8, 9};
  int plays = 0;
  // The limit of ten ends the loop even if the position never comes back to 0.
  while (plays < 10) {
    ASSERT_EQ(recorder.PlayNext(&position, current), 1);
    if (position == 0) break;
    ++plays;
  }
  EXPECT_EQ(plays, 4);
  EXPECT_EQ(player.calls, (std::vector<std::string>{
                              "tool 0 0 shape 0 0.125000 0.500000 0.000000 90.000000",
                              // X and Z keep what they were.
                              "feed 7.000000 1.234567 9.000000 mask 2",
                              "rapid -1.000000 2.000000 -0.500000 mask 7",
                              "arc 0.000000 2.000000 -0.500000 centre 0.500000 0.000000 0.250000 mask 1 plane 1 ccw 0",
                          }));
  // The tool takes 22 bytes, the feed 2 + 4, the rapid 2 + 3 * 4, and the arc 4 + 3 * 4 for one
  // end value and two centre offsets.
  EXPECT_EQ(recorder.Size(), 22u + 6u + 14u + 16u);
}

TEST_F(VerifyRecorderTest, AnUnknownKindOrATruncatedRecordStopsPlayback) {
  RecordingPlayer player;
  const struct {
    const char* what;
    Bytes bytes;
    int result;
    const char* call;
  } cases[] = {
      {"kind 0", {0x00, 0x01}, 0, nullptr},
      {"kind 6", {0x06, 0x01}, 0, nullptr},
      {"a feed cut short", {0x11, 0x02, 0x60, 0xE3}, 0, nullptr},
      {"a tool record cut short", {0x04, 0x01, 0x00}, 0, nullptr},
      {"a feed whose mask has more axes than values", {0x11, 0x03, 0x60, 0xE3, 0x16, 0x00}, 0, nullptr},
      {"a text record goes to the player's text", {0x05, 0x02, 0x00, 0x07, 'o', 'k'}, 1, "text 7 ok"},
  };
  for (const auto& c : cases) {
    CFileRecorder recorder(path, 1);
    recorder.SetPlayer(&player);
    player.calls.clear();
    ASSERT_EQ(recorder.Reset(), 1);
    // The raw bytes go in through Write, since the Record calls would not produce such records. In
    // the text row the two bytes after the kind are the length, 2, and the 7 is passed on beside
    // the text.
    ASSERT_EQ(recorder.Write(c.bytes.data(), static_cast<uint16_t>(c.bytes.size())), 1);
    unsigned position = 0;
    double current[3] = {0, 0, 0};
    EXPECT_EQ(recorder.PlayNext(&position, current), c.result) << c.what;
    if (c.call != nullptr) {
      EXPECT_EQ(player.calls, std::vector<std::string>{c.call}) << c.what;
    }
  }
}

TEST_F(VerifyRecorderTest, NothingIsPlayedBeforeThePlayerIsReadyOrWithoutOne) {
  CFileRecorderTS recorder(path);
  ASSERT_EQ(recorder.Reset(), 1);
  const double p[4] = {1, 1, 1, 0};
  ASSERT_EQ(recorder.RecordFeed(p, 7), 1);
  unsigned position = 0;
  double current[3] = {0, 0, 0};
  EXPECT_EQ(recorder.PlayNext(&position, current), 1);  // no player: the end
  EXPECT_EQ(position, 0u);
  RecordingPlayer player;
  player.m_bReady.store(0);
  EXPECT_EQ(recorder.PlayNext(&position, current, &player), 1);
  EXPECT_TRUE(player.calls.empty());
  // The position stays at 0, so the record is not skipped and can still be played once a player is
  // ready.
  EXPECT_EQ(position, 0u);
}

TEST_F(VerifyRecorderTest, AFileThatCannotBeMadeRecordsNothing) {
  // A missing folder, and a name someone planted a link at: neither is written through.
  const fs::path planted = folder / "elsewhere";
  std::ofstream(planted) << "keep";
  fs::create_symlink(planted, path);
  for (const fs::path& target : {folder / "missing" / "VERIFY.NCP", path}) {
    CFileRecorderTS recorder(target);
    RecordingPlayer player;
    recorder.SetPlayer(&player);
    EXPECT_EQ(recorder.Reset(), 0) << target;
    const double p[4] = {1, 1, 1, 0};
    // After a failed Reset the recorder stays callable: records are refused with 0, and playback
    // reports the end instead of an error.
    EXPECT_EQ(recorder.RecordFeed(p, 7), 0) << target;
    EXPECT_EQ(recorder.RecordTool(1, 1, 0, 1, 1, 0, 90), 0) << target;
    unsigned position = 0;
    double current[3] = {0, 0, 0};
    EXPECT_EQ(recorder.PlayNext(&position, current), 1);
    EXPECT_EQ(position, 0u);
  }
  // The link's target must be neither emptied by Reset nor added to by the records.
  EXPECT_EQ(FileBytes(planted), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST_F(VerifyRecorderTest, AShortWriteFailsTheRecordThatNeededIt) {
  CFileRecorderTS recorder(path);
  ASSERT_EQ(recorder.Reset(), 1);
  vm::testing::FileSizeLimit limit(100);
  ASSERT_TRUE(limit.Held());
  const double p[4] = {1, 2, 3, 0};
  int failed = -1;
  // Since i counts from 0, the index of the first failure equals the number of records that
  // fitted: 292 * 14 is 4088, which leaves 8 of the 4096 bytes, too few for another 14.
  for (int i = 0; i < 1000 && failed < 0; ++i) {
    if (recorder.RecordFeed(p, 7) == 0) failed = i;
  }
  // 292 records of 14 bytes fill the buffer; the flush that makes room for the next one fails.
  EXPECT_EQ(failed, 4096 / 14);
}

TEST_F(VerifyRecorderTest, AWriterWithoutReaderNeverWaitsAndTheFileKeepsEveryRecord) {
  CFileRecorderTS recorder(path);
  ASSERT_EQ(recorder.Reset(), 1);
  Bytes expected;
  // 2000 records of 14 bytes make 28000 bytes, so the 4096-byte buffer has to be emptied more than
  // six times with nobody reading.
  for (int i = 0; i < 2000; ++i) {
    const double p[4] = {i * 0.001, -i * 0.002, 0.5, 0};
    ASSERT_EQ(recorder.RecordFeed(p, 0x07), 1) << i;
    const Bytes record = EncodeVerifyMove(kVerifyFeed, 0x07, p);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_GT(expected.size(), 4096u * 6);
  EXPECT_LT(recorder.Buffered(), 4096u);
  // Size counts the bytes still in the buffer as well as those in the file, which is why it
  // matches before the Flush.
  EXPECT_EQ(recorder.Size(), expected.size());
  ASSERT_EQ(recorder.Flush(), 1);
  EXPECT_EQ(FileBytes(path), expected);
}

TEST_F(VerifyRecorderTest, AReaderFollowsAWriterRecordForRecord) {
  CFileRecorderTS recorder(path);
  RecordingPlayer player;
  recorder.SetPlayer(&player);
  ASSERT_EQ(recorder.Reset(), 1);
  constexpr int kRecords = 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kRecords; ++i) {
      // Halves are exact both in binary and in millionths, so the reader can compare with ==. The
      // largest, 1500, is 1500000000 millionths and still fits in 32 signed bits.
      const double p[4] = {i * 0.5, 0, 0, 0};
      recorder.RecordFeed(p, 0x01);
    }
    done.store(true);
  });
  unsigned position = 0;
  double current[3] = {0, 0, 0};
  int played = 0;
  bool inOrder = true;
  while (played < kRecords) {
    const unsigned before = position;
    ASSERT_EQ(recorder.PlayNext(&position, current), 1);
    if (position == 0) {
      // PlayNext has set the position to 0, so without putting the old one back the reader would
      // start again at the first record.
      position = before;  // caught up with the writer
      // The flag has to be read before the size. Once it is set no more records come, so the size
      // read after it is final; read the other way round, an old size could end the loop with
      // records still unplayed.
      if (done.load() && position >= recorder.Size()) break;
      std::this_thread::yield();
      continue;
    }
    ++played;
    inOrder = inOrder && current[0] == played * 0.5;
  }
  writer.join();
  EXPECT_EQ(played, kRecords);
  EXPECT_TRUE(inOrder);
}

TEST_F(VerifyRecorderTest, EveryResetEmptiesTheFileAndTheRecorderTakesItAway) {
  {
    // The inner block ends the recorder's life before the last check, because it is the destructor
    // that removes the file.
    CFileRecorderTS recorder(path);
    ASSERT_EQ(recorder.Reset(), 1);
    const double p[4] = {1, 1, 1, 0};
    ASSERT_EQ(recorder.RecordFeed(p, 7), 1);
    ASSERT_EQ(recorder.Flush(), 1);
    EXPECT_EQ(fs::file_size(path), 14u);
    // The comparison is exact: any right for the group or for others fails it, as does an execute
    // bit.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(recorder.Reset(), 1);
    EXPECT_EQ(recorder.Size(), 0u);
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace veld::test
