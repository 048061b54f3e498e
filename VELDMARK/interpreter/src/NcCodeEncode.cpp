#include <cmath>

#include "VELDMARK/interpreter/NcCodeTable.h"

namespace veld {

int nc_code_encode(double number) {
  const bool negative = number < 0;
  const double magnitude = std::fabs(number);
  // A number too large for a code gives a code no table holds.
  if (!(magnitude < 1.0e7)) {
    return negative ? -0x7fffffff : 0x7fffffff;
  }
  int k = static_cast<int>(magnitude * 10.0 + 0.5) * 10;
  if (k % 100 < 10) {
    k /= 100;
  }
  return negative ? -k : k;
}

}  // namespace veld
