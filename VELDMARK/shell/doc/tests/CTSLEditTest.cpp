/*
 * Checks CTSLEdit, which serves the lines of a CNCLEditView either from a snapshot taken at
 * construction or directly from the view. One table of texts and reads runs in both modes, so
 * their answers have to agree. Other cases show that a snapshot is unaffected by later edits, that
 * selecting reaches the control while clearing and inserting leave its text alone, and that a
 * second thread can read in both modes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/CTSLEdit.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/testing/UiTest.h"

namespace {

// The buffer holds maximum characters plus the terminator. It is filled with 'Z' so that a
// terminator the server did not write fails the check instead of being hidden by a zero already
// there.
std::string ReadLine(veld::CTextServer& s, int line, int maximum) {
  std::vector<char> buffer(static_cast<std::size_t>(maximum) + 1, 'Z');
  const int n = s.GetLine(line, buffer.data(), maximum);
  EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0') << "line " << line << " is not terminated";
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The reads run in the listed order on one server, so a case can also jump backwards. A line
// number outside the text is expected to give an empty string, not an error.
struct LineCase {
  const char* name;
  std::string text;
  // A line end at the end of the text opens one more, empty line: "G0\r\nM30\r\n" counts 3, and
  // the empty program counts 1.
  int lineCount;
  // (line, limit, expected)
  std::vector<std::tuple<int, int, std::string>> reads;
};

// Longer than the usual limit of 127, so the same line can be read cut at 127, cut one short at
// 299, and whole at 300.
const std::string kLong(300, 'X');

std::vector<LineCase> LineCases() {
  return {
      {"EmptyProgram", "", 1, {{0, 127, ""}, {1, 127, ""}}},
      {"LastLineWithoutLineEnd", "G0 X1\r\nG1 Y2", 2, {{0, 127, "G0 X1"}, {1, 127, "G1 Y2"}, {2, 127, ""}}},
      {"LastLineWithLineEnd", "G0\r\nM30\r\n", 3, {{1, 127, "M30"}, {2, 127, ""}, {3, 127, ""}}},
      {"LongLineGivesExactlyTheLimit", "N1\r\n" + kLong + "\r\nN3", 3,
       {{1, 127, std::string(127, 'X')}, {1, 300, kLong}, {1, 299, std::string(299, 'X')}, {2, 127, "N3"}}},
      {"OutOfOrderReads", "A\r\nBB\r\nCCC\r\nDDDD", 4,
       {{3, 127, "DDDD"}, {0, 127, "A"}, {2, 2, "CC"}, {1, 127, "BB"}, {-1, 127, ""}}},
      {"BlankLinesStay", "A\r\n\r\n\r\nB", 4, {{1, 127, ""}, {2, 127, ""}, {3, 127, "B"}}},
      {"ZeroLimit", "ABC", 1, {{0, 0, ""}}},
  };
}

class TslEditTest : public vm::ui::testing::UiTest {};

// The snapshot and the direct reading from the view answer alike.
TEST_F(TslEditTest, LinesFromSnapshotAndFromTheView) {
  for (bool snapshot : {true, false}) {
    for (const LineCase& c : LineCases()) {
      SCOPED_TRACE(std::string(c.name) + (snapshot ? " snapshot" : " direct"));
      CNCLEditView view;
      view.Control().SetText(c.text);
      // Built after SetText, because a snapshot keeps the text as it stands at construction.
      CTSLEdit server(&view, snapshot);
      EXPECT_EQ(server.HasSnapshot(), snapshot);
      EXPECT_EQ(server.GetLineCount(), c.lineCount);
      for (const auto& [line, limit, expected] : c.reads) EXPECT_EQ(ReadLine(server, line, limit), expected) << line;
    }
  }
}

TEST_F(TslEditTest, SnapshotIgnoresLaterEdits) {
  CNCLEditView view;
  view.Control().SetText("G0 X1\r\nG1 Y2");
  // Without a second argument the server takes a snapshot, which the SetText below must not reach.
  CTSLEdit server(&view);
  view.Control().SetText("M30");
  EXPECT_EQ(server.GetLineCount(), 2);
  EXPECT_EQ(ReadLine(server, 1, 127), "G1 Y2");
}

TEST_F(TslEditTest, SelectLineSelectsTheWholeLineAndTheLastUpToItsEnd) {
  CNCLEditView view;
  view.Control().SetText("G0 X1\r\nG1 Y2\r\nM30");
  CTSLEdit server(&view);
  EXPECT_EQ(server.SelectLine(1), 0);
  vm::ui::EditorSelection s = view.Control().GetSelection();
  EXPECT_EQ(s.startLine, 2);
  EXPECT_EQ(s.startColumn, 0);
  EXPECT_EQ(s.endLine, 3);
  EXPECT_EQ(s.endColumn, 0);
  EXPECT_EQ(view.Control().SelectedText(), "G1 Y2\r\n");
  server.SelectLine(2);  // the last line: up to column 1024, which the editor takes as its end
  EXPECT_EQ(view.Control().SelectedText(), "M30");
  EXPECT_LT(server.SelectLine(-1), 0);
}

TEST_F(TslEditTest, SetSelectionSelectsEverythingAndReplacingDoesNothing) {
  CNCLEditView view;
  view.Control().SetText("G0\r\nG1");
  CTSLEdit server(&view);
  server.SetSelection(0, -1, true);
  EXPECT_EQ(view.Control().SelectedText(), "G0\r\nG1");
  server.ClearSelection();
  // The return value is 1 even though nothing is inserted, so it cannot be used to tell whether
  // the text changed.
  EXPECT_EQ(server.InsertLine(0, "X"), 1);
  EXPECT_EQ(view.Control().Text(), "G0\r\nG1");
  EXPECT_EQ(server.LineLength(1), 2);
  EXPECT_EQ(server.LineIndex(1), 0);
}

// The run thread reads a snapshot without the UI thread; without one it waits for the UI thread.
TEST_F(TslEditTest, RunThreadReadsLines) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "N" + std::to_string(i) + " G1 X" + std::to_string(i) + "\r\n";
  CNCLEditView view;
  view.Control().SetText(text);
  for (bool snapshot : {true, false}) {
    SCOPED_TRACE(snapshot ? "snapshot" : "direct");
    CTSLEdit server(&view, snapshot);
    std::atomic<bool> done{false};
    // Filled by the reader thread alone and looked at only after join, so it needs no lock.
    std::vector<std::string> lines;
    std::thread reader([&] {
      for (int i = 0; i < 200; ++i) {
        char buffer[128];
        const int n = server.GetLine(i, buffer, 127);
        lines.emplace_back(buffer, static_cast<std::size_t>(n));
      }
      done = true;
    });
    if (snapshot) {
      // Nothing pumps events while this waits, so it returns only if snapshot reads do not need
      // the UI thread.
      reader.join();
    } else {
      // Direct reads are served by the UI thread, which is this one. Joining straight away would
      // leave both threads waiting for each other, so events are pumped until the reader has set
      // done.
      ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
      reader.join();
    }
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines[0], "N0 G1 X0");
    EXPECT_EQ(lines[199], "N199 G1 X199");
  }
}

}  // namespace
