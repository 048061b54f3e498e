/*
 * Carries out the user-interface requests as plain text on a pair of C streams. Each question is
 * written by WriteText and answered through ReadAnswer, one line at a time. An unusable reply to a
 * message box, value or folder question is asked for again, while an empty line or the end of
 * input settles the matter with the default button or a cancel. ioMutex_ guards both streams, is
 * not recursive, and so must not be held by a caller of either method.
 */
#include "VELDMARK/core/ConsoleUiPort.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

namespace veld {
namespace {

// The names start with capitals because MessageBox compares their first letter with the
// upper-cased answer.
const char* ConsoleButtonName(int result) {
  switch (result) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
  }
  return "?";
}

std::string TrimmedLine(std::string line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
    line.pop_back();
  }
  std::size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) {
    ++start;
  }
  return line.substr(start);
}

}  // namespace

// Prints progress as lines of text, and only when the percentage changes; last_ starts at -1 so
// that 0% is printed too. It keeps a reference to the port, which must therefore outlive it.
class ConsoleUiPort::Box : public ProgressBox {
 public:
  Box(ConsoleUiPort& port, std::string message) : port_(port), message_(std::move(message)) {}
  void SetPercent(int percent) override {
    if (percent != last_) {
      last_ = percent;
      port_.WriteText(message_ + " " + std::to_string(percent) + "%\n");
    }
  }
  void SetCancelVisible(bool) override {}
  bool StopPressed() override { return false; }

 private:
  ConsoleUiPort& port_;
  std::string message_;
  int last_ = -1;
};

ConsoleUiPort::ConsoleUiPort(std::FILE* out, std::FILE* in) : out_(out), in_(in) {}

// Closed in the destructor body, while the streams' mutex and the other members still exist.
ConsoleUiPort::~ConsoleUiPort() { routines_.Close(); }

void ConsoleUiPort::WriteText(const std::string& text) {
  if (out_ == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> hold(ioMutex_);
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

bool ConsoleUiPort::ReadAnswer(std::string& line) {
  if (in_ == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> hold(ioMutex_);
  line.clear();
  // An int, because EOF must stay distinct from every character value.
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
  }
  // Text before the end of input without a newline still counts as an answer; the following call
  // then returns false.
  if (c == EOF && line.empty()) {
    return false;
  }
  // A line of blanks becomes empty here, so it acts as the default or as a cancel.
  line = TrimmedLine(line);
  return true;
}

int ConsoleUiPort::MessageBox(const MessageBoxRequest& request) {
  const int fallback = DefaultResult(request);
  std::string text = request.caption.empty() ? std::string() : request.caption + ": ";
  text += request.text;
  text += "\n[";
  const int count = ButtonCount(request.buttons);
  for (int i = 0; i < count; ++i) {
    text += i > 0 ? "/" : "";
    text += ConsoleButtonName(ButtonResult(request.buttons, i));
  }
  text += "]\n";
  WriteText(text);
  std::string line;
  while (ReadAnswer(line)) {
    if (line.empty()) {
      return fallback;
    }
    // Only the first letter counts: "n", "No" and "nothing" all choose No where that button is
    // offered.
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    for (int i = 0; i < count; ++i) {
      const int result = ButtonResult(request.buttons, i);
      if (ConsoleButtonName(result)[0] == first) {
        return result;
      }
    }
    WriteText("?\n");
  }
  // Input has ended, so the button taken on the user's behalf is written out.
  WriteText(std::string("-> ") + ConsoleButtonName(fallback) + "\n");
  return fallback;
}

bool ConsoleUiPort::InputValue(const ValuePromptRequest& request, double& value) {
  WriteText(request.prompt + " (" + std::to_string(request.minimum) + " .. " +
            std::to_string(request.maximum) + ", empty to cancel)\n");
  std::string line;
  while (ReadAnswer(line)) {
    if (line.empty()) {
      return false;
    }
    char* end = nullptr;
    const double number = std::strtod(line.c_str(), &end);
    // The whole line must be a number: "12mm" stops at 'm' and is refused. "nan" parses but fails
    // both range comparisons. value is untouched unless a number is accepted.
    if (end != line.c_str() && *end == '\0' && number >= request.minimum &&
        number <= request.maximum) {
      value = number;
      return true;
    }
    WriteText("?\n");
  }
  return false;
}

bool ConsoleUiPort::ChooseFile(const FileChooserRequest& request, std::string& path) {
  WriteText((request.title.empty() ? std::string("File") : request.title) +
            " (path, empty to cancel)\n");
  std::string line;
  // Asked once only; the path is passed on without a look at the file system.
  if (!ReadAnswer(line) || line.empty()) {
    return false;
  }
  path = line;
  return true;
}

bool ConsoleUiPort::ChooseFolder(const std::string& title, const std::string&, std::string& folder,
                                 const FolderCheck& check) {
  WriteText((title.empty() ? std::string("Folder") : title) + " (path, empty to cancel)\n");
  for (;;) {
    std::string line;
    if (!ReadAnswer(line) || line.empty()) {
      return false;
    }
    // Without a check function any non-empty answer is accepted.
    if (!check || check(line)) {
      folder = line;
      return true;
    }
    WriteText("This folder cannot be chosen.\n");
  }
}

std::unique_ptr<ProgressBox> ConsoleUiPort::CreateProgressBox(const std::string& message, bool) {
  return std::make_unique<Box>(*this, message);
}

bool ConsoleUiPort::Post(std::function<void()> routine) {
  // Runs ahead of every post, so StartThread has to bear repeated calls.
  routines_.StartThread();
  return routines_.Post(std::move(routine));
}

}  // namespace veld
