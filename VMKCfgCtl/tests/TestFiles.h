#pragma once
#include <string>

namespace vmkcfg::test {

// Writes the bytes exactly (no line-end translation).
void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadBytes(const std::string& path);
// A new file in a fresh temporary folder holding the bytes; returns its path.
std::string FixtureFile(const std::string& name, const std::string& bytes);

}  // namespace vmkcfg::test
