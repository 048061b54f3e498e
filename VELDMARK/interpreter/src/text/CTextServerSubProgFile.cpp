#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "VELDMARK/interpreter/CTextServerSubProg.h"

namespace veld {

NcLineStore::NcLineStore() { store_.reserve(4096); }

void NcLineStore::Add(const char* text, size_t length) {
  starts_.push_back(static_cast<int32_t>(store_.size()));
  store_.insert(store_.end(), text, text + length);
  store_.push_back('\0');
}

size_t NcLineStore::Length(int index) const {
  const size_t end = static_cast<size_t>(index) + 1 < starts_.size()
                         ? static_cast<size_t>(starts_[static_cast<size_t>(index) + 1])
                         : store_.size();
  return end - 1 - static_cast<size_t>(starts_[static_cast<size_t>(index)]);
}

namespace subprog_file {

int CopyLine(const char* line, char* buffer, int maximum) {
  int n = static_cast<int>(std::strlen(line));
  if (n > maximum) n = maximum;
  if (n < 0) n = 0;
  std::memcpy(buffer, line, static_cast<size_t>(n));
  return n;
}

}  // namespace subprog_file

CTextServerSubProgFile::~CTextServerSubProgFile() {
  if (file_ != nullptr) std::fclose(file_);
}

long CTextServerSubProgFile::OpenFile(const char* path) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  path_ = path != nullptr ? path : "";
  atEnd_ = false;
  file_ = std::fopen(path_.c_str(), "r");
  if (file_ == nullptr) {
    const int code = errno != 0 ? errno : ENOENT;
    return static_cast<long>(0x80070000u | static_cast<unsigned>(code & 0xFFFF));
  }
  return 0;
}

// The "M99.1" after the last line counts as a line, the end of the file found or not: the reader
// asks for lines below the count only, and a last line without a line end finds the end of the
// file as it is read, so that without it the sub-program would never return and the reader would
// take the file's end for the end of the whole program.
int CTextServerSubProgFile::GetLineCount() {
  if (file_ == nullptr) return 0;
  return lines_.Count() + 1;
}

int CTextServerSubProgFile::GetLine(int line, char* buffer, int maximum) {
  if (maximum > 0) buffer[0] = '\0';
  std::string text;
  while (file_ != nullptr && !atEnd_ && line >= lines_.Count()) {
    text.clear();
    int c = 0;
    bool any = false;
    // A line ends at a line feed or a carriage return (a lone one too, as in the editor); the
    // empty line between the two of a CR LF is left out as every empty line is.
    while ((c = std::fgetc(file_)) != EOF && c != '\n' && c != '\r') {
      text.push_back(static_cast<char>(c));
      any = true;
    }
    if (c == EOF && !any) {
      atEnd_ = true;
      break;
    }
    if (c == EOF) atEnd_ = true;  // a last line without a line end still counts
    size_t b = 0;
    size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (e > b) lines_.Add(text.data() + b, e - b);
  }
  if (line >= 0 && line < lines_.Count()) {
    // Whole, so that a NUL byte inside the line is seen (and refused) by the reader.
    const int n = static_cast<int>(std::min(lines_.Length(line), static_cast<size_t>(std::max(maximum, 0))));
    std::memcpy(buffer, lines_.Line(line), static_cast<size_t>(n));
    return n;
  }
  return subprog_file::CopyLine("M99.1", buffer, maximum);
}

}  // namespace veld
