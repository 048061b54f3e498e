#pragma once
// Reading and writing INI files by path, with the rules the system's programs expect of their
// profile files: sections and keys case-insensitive, blanks trimmed around names and values, a
// value in matching quotes read without them, the default (trailing blanks dropped) when a key
// is absent, sections listed in file order, a missing value deleting a key and a missing key
// erasing a section, writes creating the file and the section. The file name itself is looked up
// case-insensitively in its folder and an existing file is rewritten under its own spelling.
// Writes are atomic and serialised between threads and processes; a write that would leave the
// file's text as it is does not touch the file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vm::profile {

std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view defaultValue = {});
// nullopt when the key is absent.
std::optional<std::string> FindProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key);
// The value converted like the platform's profile integers (ParseProfileInt); the default when
// the key is absent or empty.
int GetProfileInt(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, int defaultValue);
std::vector<std::string> GetProfileSectionNames(const std::filesystem::path& file);
std::vector<std::string> GetProfileKeyNames(const std::filesystem::path& file,
                                            std::string_view section);
std::vector<std::pair<std::string, std::string>> GetProfileSection(
    const std::filesystem::path& file, std::string_view section);

// Writes the key; a missing value deletes the key. False when the file cannot be written (its
// folder is not created), and for text that would not read back as written: a line break in any
// part, ']' in the section name, '=' in the key, an empty key or one starting with '[' or ';'.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::optional<std::string_view> value);
bool DeleteProfileKey(const std::filesystem::path& file, std::string_view section,
                      std::string_view key);
// Removes the section with all its keys.
bool EraseProfileSection(const std::filesystem::path& file, std::string_view section);

// Many reads and writes of one file: the file parsed once (an empty document when it cannot be
// read), a value as GetProfileString gives it (matching quotes removed), and a batch of changes
// applied under the file's lock and written in one atomic replacement when `change` answers
// true (false when the file cannot be read or written). The document does not check what it is
// given: a writer keeps line breaks out of its names and values.
class IniDocument;
IniDocument ReadProfileDocument(const std::filesystem::path& file);
std::string ProfileValueText(std::string value);
bool ModifyProfile(const std::filesystem::path& file,
                   const std::function<bool(IniDocument&)>& change);

// While one is open on a thread, every read of a file on that thread uses the file as it was read
// first in the batch: many settings read together come from one version of the file, and the
// file is found and read once. A write through this library on the thread ends that: later reads
// read the file again. Batches nest; the outermost one's end drops what it held.
class ProfileReadBatch {
 public:
  ProfileReadBatch();
  ~ProfileReadBatch();
  ProfileReadBatch(const ProfileReadBatch&) = delete;
  ProfileReadBatch& operator=(const ProfileReadBatch&) = delete;
};

// The profile integer conversion: leading blanks, an optional sign, decimal digits up to the
// first non-digit; 0 when there are none. Wraps like a 32-bit unsigned accumulator.
int ParseProfileInt(std::string_view text);

// The "%li" conversion: leading white space, an optional sign, then "0x"/"0X" hexadecimal,
// a leading 0 octal ("010" is 8) or decimal, up to the first character that does not fit;
// nullopt when no digit is found. The result wraps to 32 bits as the platform's long does.
std::optional<int32_t> ScanLong(std::string_view text);

}  // namespace vm::profile
