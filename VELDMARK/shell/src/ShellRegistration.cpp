/*
 * Registers the program for NC files on a freedesktop system by writing a desktop entry and a MIME
 * type definition below the data folder, and removes them again. The Exec line tells whose entry
 * it is: both public functions build it with DesktopExecValue and compare it with the one on disk
 * before they change anything.
 */
#include "VELDMARK/shell/ShellRegistration.h"

#include <optional>
#include <sstream>
#include <system_error>

#include "platform/sys/Files.h"

namespace {

constexpr const char* kEntryName = "veldmark.desktop";
constexpr const char* kTypeName = "veldmark-nc.xml";
constexpr const char* kMimeType = "text/x-qrznc";

constexpr const char* kTypeText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"text/x-qrznc\">\n"
    "    <sub-class-of type=\"text/plain\"/>\n"
    "    <comment>NC Document</comment>\n"
    "    <glob pattern=\"*.nc\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

std::filesystem::path EntryPath(const std::filesystem::path& dataFolder) {
  return dataFolder / "applications" / kEntryName;
}
std::filesystem::path TypePath(const std::filesystem::path& dataFolder) {
  return dataFolder / "mime" / "packages" / kTypeName;
}

// exec must already be escaped, as it goes in unchanged. The same exec gives the same text, which
// lets registration detect an unchanged entry by plain comparison.
std::string EntryText(const std::string& exec) {
  std::string text = "[Desktop Entry]\nType=Application\nName=VELDMARK\nGenericName=NC Document\n";
  text += "Comment=Opens NC programs for the machine\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\nCategories=Engineering;\n";
  text += std::string("MimeType=") + kMimeType + ";\n";
  return text;
}

// The Exec line of an entry's text, empty when it has none.
std::string ExecLineOf(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) == 0) return line;
  }
  return {};
}

bool WriteNew(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return !ec && vm::sys::ReplaceFileContent(path, text, 0644);
}

}  // namespace

// Takes absolute paths only and returns an empty string for a path it cannot express. The path
// /opt/a b/5% becomes "/opt/a b/5%%" %f, with the quotes as part of the value.
std::string DesktopExecValue(const std::string& programPath) {
  if (programPath.empty() || programPath[0] != '/') return {};
  // Quoted argument: '"', '`', '$' and '\' take a backslash; '%' is doubled for the field
  // codes. The value itself is a string whose backslashes are doubled once more.
  std::string quoted = "\"";
  for (char c : programPath) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A line break would end the Exec line early, so paths with control characters are refused.
    if (u < 0x20 || u == 0x7f) return {};
    if (c == '"' || c == '`' || c == '$') {
      // Two backslashes reach the file: reading the value as a string leaves one, which then
      // escapes the character inside the quotes.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // Four backslashes reach the file for one in the path, halved once by each of the two
      // readings.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  // %f stays outside the quotes, where it is replaced by the file to open.
  return quoted + "\" %f";
}

ShellRegistration RegisterShellFileTypes(const std::filesystem::path& programPath,
                                         const std::filesystem::path& dataFolder) {
  const std::string exec = DesktopExecValue(programPath.string());
  if (exec.empty() || dataFolder.empty()) return ShellRegistration::Failed;
  const std::string entry = EntryText(exec);
  const std::filesystem::path entryPath = EntryPath(dataFolder);
  ShellRegistration result = ShellRegistration::Written;
  std::error_code ec;
  // symlink_status does not follow links, so a link to a missing file counts as present. It cannot
  // be read, gives OtherProgram and is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(entryPath, ec))) {
    const std::optional<std::string> old = vm::sys::ReadFileContent(entryPath);
    // Only an entry that starts this very program is ours to refresh.
    if (!old || ExecLineOf(*old) != "Exec=" + exec) return ShellRegistration::OtherProgram;
    if (*old == entry) result = ShellRegistration::Unchanged;
  }
  if (result == ShellRegistration::Written && !WriteNew(entryPath, entry)) return ShellRegistration::Failed;
  const std::filesystem::path typePath = TypePath(dataFolder);
  // The file type has no program in it: one left by another program of the same kind serves.
  if (!std::filesystem::exists(std::filesystem::symlink_status(typePath, ec))) {
    if (!WriteNew(typePath, kTypeText)) return ShellRegistration::Failed;
    // Writing the type file makes the result Written even if the entry itself was unchanged.
    result = ShellRegistration::Written;
  }
  return result;
}

bool UnregisterShellFileTypes(const std::filesystem::path& programPath, const std::filesystem::path& dataFolder) {
  const std::string exec = DesktopExecValue(programPath.string());
  const std::filesystem::path entryPath = EntryPath(dataFolder);
  const std::optional<std::string> old = vm::sys::ReadFileContent(entryPath);
  // Nothing to remove counts as success: the entry is absent, unreadable or starts another
  // program.
  if (!old || exec.empty() || ExecLineOf(*old) != "Exec=" + exec) return true;
  std::error_code ec;
  std::filesystem::remove(entryPath, ec);
  // If the entry could not be removed, the type definition stays with it.
  if (ec) return false;
  const std::filesystem::path typePath = TypePath(dataFolder);
  const std::optional<std::string> type = vm::sys::ReadFileContent(typePath);
  // Removed only when it matches the built-in text exactly, so an edited definition is kept.
  if (type && *type == kTypeText) std::filesystem::remove(typePath, ec);
  return !ec;
}
