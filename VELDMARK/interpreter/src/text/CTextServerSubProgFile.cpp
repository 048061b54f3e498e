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

int CTextServerSubProgFile::GetLineCount() {
  if (file_ == nullptr) return 0;
  return lines_.Count() + (atEnd_ ? 0 : 1);
}

int CTextServerSubProgFile::GetLine(int line, char* buffer, int maximum) {
  if (maximum > 0) buffer[0] = '\0';
  std::string text;
  while (file_ != nullptr && !atEnd_ && line >= lines_.Count()) {
    text.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file_)) != EOF && c != '\n') {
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
    return subprog_file::CopyLine(lines_.Line(line), buffer, maximum);
  }
  return subprog_file::CopyLine("M99.1", buffer, maximum);
}

}  // namespace veld
