#pragma once
// A four-station changer file as the changer writes it: stations 1-4 at X 10, 12, 14, 16, Y 2 and
// Z -3.5, approach DX 1.5, DZ 0.75, no Z reference, raise 500 ms, release 300 ms.
#include <string>

namespace veld::test {

inline std::string FourStationFile(const std::string& debugM6 = "0", const std::string& end = "}") {
  return "Settings for Automatic Tool Changer\n{\n"
         "X[1]:\t\t\t10\nX[2]:\t\t\t12\nX[3]:\t\t\t14\nX[4]:\t\t\t16\n"
         "Y[1]:\t\t\t2\nY[2]:\t\t\t2\nY[3]:\t\t\t2\nY[4]:\t\t\t2\n"
         "Z[1]:\t\t\t-3.5\nZ[2]:\t\t\t-3.5\nZ[3]:\t\t\t-3.5\nZ[4]:\t\t\t-3.5\n"
         "DX:\t\t\t\t1.5\nDZ:\t\t\t\t0.75\nZ Ref:\t\t\t0\n"
         "Delay Raise:\t500\nDelay Release:\t300\nDelay Clamp:\t0\nDelay Shutoff:\t0\nDelay Pressure:\t3000\n"
         "Pause LowPress:\t0\nWarn Z NotHome:\t0\nDebug M6:\t" +
         debugM6 + "\n" + end;
}

}  // namespace veld::test
