/*
 * Puts test input on disk and reads it back: FixtureFile joins the name to a temporary folder and
 * fills the file through WriteBytes.
 */
#include "TestFiles.h"

#include <fstream>
#include <sstream>

#include "platform/testing/HermeticFolders.h"

namespace vmkcfg::test {

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Truncation matters when a test rewrites a longer file: no old tail survives.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FixtureFile(const std::string& name, const std::string& bytes) {
  const std::string path = (vm::testing::MakeTempFolder("cfg") / name).string();
  WriteBytes(path, bytes);
  return path;
}

}  // namespace vmkcfg::test
