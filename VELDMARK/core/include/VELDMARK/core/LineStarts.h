#pragma once
// The start of every line of a program text, found in one pass over the text, which may come in
// chunks (a file read through a window). A line ends in "\r\n", a bare "\n" or a lone "\r", as in
// the editor; the text always has at least one (possibly empty) line. Held as 32-bit positions:
// half the memory of a long program's index, and the text servers give positions as int anyway.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veld {

class LineStarts {
 public:
  // The positions the index holds; a text that goes on past this is indexed up to it.
  static constexpr std::size_t kMostPosition = UINT32_MAX;

  LineStarts() { starts_.push_back(0); }

  // Starts again on a new text whose length is `size` when known (0 when not), sized once for
  // it: a long program's index is not copied as it grows.
  void Begin(const char* text, std::size_t size);
  // The next chunk of the text.
  void Scan(const char* chunk, std::size_t size);
  // The text has ended (a carriage return at its very end ends its line).
  void End();

  std::size_t Count() const { return starts_.size(); }
  std::size_t operator[](std::size_t line) const { return starts_[line]; }
  // The line holding the position (the last line for a position past the text).
  std::size_t LineAt(std::size_t position) const;
  // The line feeds scanned (a line count that leaves lone carriage returns out).
  std::size_t LineFeeds() const { return lineFeeds_; }
  // Leaves the last line out (an empty line after the text's last line end, which is taken to
  // close the line before it).
  void DropLast() {
    if (starts_.size() > 1) starts_.pop_back();
  }
  // Where the line ends with its line end: the next line's start, or the text's length.
  std::size_t RawEnd(std::size_t line, std::size_t textSize) const {
    return line + 1 < starts_.size() ? starts_[line + 1] : textSize;
  }

  // The whole text at once: Begin, Scan, End.
  void Index(const char* text, std::size_t size) {
    Begin(text, size);
    Scan(text, size);
    End();
  }

 private:
  void Add(std::size_t start);

  std::vector<uint32_t> starts_;
  std::size_t scanned_ = 0;  // the length of the text scanned so far
  std::size_t lineFeeds_ = 0;
  bool crPending_ = false;   // the last chunk ended in a carriage return
};

}  // namespace veld
