#pragma once
// A text server over a program file read where it lies: it holds the index of the file's lines
// and reads the lines a window at a time as they are asked for, so that a long program costs the
// memory of its index only. Lines end as in CTextBufferServer. The first change to the text reads
// the file whole into a CTextBufferServer, which serves from then on.
//
// A file changed on disk while it is served gives the lines its new bytes hold within the old
// index (shorter where the file has become shorter); nothing is read outside the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/LineStarts.h"
#include "platform/sys/Files.h"

namespace veld {

class CTextFileServer : public CTextServer {
 public:
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  // The text's positions are int: a longer file is refused.
  static constexpr std::size_t kMostBytes = 0x7FFFFFFF;

  // Opens and indexes the file; null, with the reason in *error, when it cannot be read or is
  // too long. `windowBytes` sets the size of the windows (and of the chunks the index is made
  // from), 2 bytes at least: a line's end is read whole.
  static std::unique_ptr<CTextFileServer> Open(const std::filesystem::path& path, std::string* error,
                                               std::size_t windowBytes = kWindowBytes);

  // The length of the file as it was indexed, and its line feeds.
  std::size_t Size() const { return size_; }
  std::size_t LineFeeds() const { return starts_.LineFeeds(); }
  // A line feed that ends the file closes its last line instead of starting an empty one; true
  // when the file ends in one.
  bool CloseAtLastLineFeed();

  int GetLineCount() override;
  int LineIndex(int line) override;
  int LineLength(int position) override;
  // -1 when the file cannot be read at the line any more.
  int GetLine(int line, char* buffer, int maximum) override;
  void SetSelection(int start, int end, bool noScroll) override;
  int ReplaceSelection(const char* text) override;

 private:
  // A window keeps the lines of a main program and of the sub-programs it calls at hand together.
  static constexpr int kWindows = 4;
  struct Window {
    std::size_t start = 0;
    std::size_t length = 0;  // bytes read into it
    uint64_t used = 0;       // when it was last read from (0: never filled)
  };

  CTextFileServer(vm::sys::UniqueFd fd, std::size_t windowBytes);
  bool Index(std::string* error);
  // The bytes [from, from + count) of the file (count at most a window), as far as the file still
  // holds them: *got of them; null when none could be read.
  const char* Bytes(std::size_t from, std::size_t count, std::size_t* got);
  // The line's length without its line end.
  std::size_t LineLengthAt(std::size_t line);
  // Reads the whole file into the text buffer server that serves from now on.
  void ServeFromMemory();

  vm::sys::UniqueFd fd_;
  std::size_t windowBytes_;
  std::size_t size_ = 0;  // the length the file had when it was indexed
  LineStarts starts_;
  std::unique_ptr<char[]> memory_;  // kWindows windows of windowBytes_
  Window windows_[kWindows];
  uint64_t reads_ = 0;
  int selStart_ = 0;
  int selEnd_ = 0;
  std::unique_ptr<CTextBufferServer> edited_;
};

}  // namespace veld
