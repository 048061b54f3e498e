#pragma once
// Settings files of the XT changer for tests, written as the changer writes them.
#include <string>

namespace veld::test {

// Station n's offset is n - 10 (station 1: -9 ... station 20: 10).
inline std::string XtSettingsFile(const std::string& flags = "0", int stations = 20,
                                  const std::string& extra = "", const std::string& end = "}") {
  std::string text =
      "Settings for Automatic Tool Changer\n{\nX:\t\t\t1.5\nY:\t\t\t-2.25\nZ:\t\t\t-3.125\n"
      "KP:\t\t\t0x20\nKI:\t\t\t010\nKD:\t\t\t300\nIL:\t\t\t400\nVEL:\t\t\t50000\nACC:\t\t\t70000\n"
      "OriginOffset:\t\t123\nFlags:\t\t\t" + flags + "\n";
  for (int i = 1; i <= stations; ++i) text += "StnOff" + std::to_string(i) + ":\t\t" + std::to_string(i - 10) + "\n";
  text += "DZ:\t\t\t\t0.5\n" + extra + end;
  return text;
}

}  // namespace veld::test
