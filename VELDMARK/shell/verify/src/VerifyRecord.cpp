/*
 * Packs moves, arcs and tool changes into byte records. A header byte holds the kind and the
 * number of values; for moves and arcs a mask then names the axes present, and the numbers follow
 * as little-endian fixed-point words.
 */
#include "VELDMARK/shell/verify/VerifyRecord.h"

#include <cmath>
#include <limits>

#include "common/host/ByteOrder.h"

namespace veld {

namespace {

void PutFixed(std::vector<uint8_t>& out, double value) {
  uint8_t word[4];
  vm::host::PutWordLE(word, static_cast<uint32_t>(VerifyFixed(value)));
  out.insert(out.end(), word, word + 4);
}

void PutHalf(std::vector<uint8_t>& out, int16_t value) {
  uint8_t half[2];
  vm::host::PutHalfLE(half, static_cast<uint16_t>(value));
  out.insert(out.end(), half, half + 2);
}

}  // namespace

// Cuts toward zero and holds the result at the 32-bit limits. NaN becomes 0, because converting it
// or an out-of-range value to an integer is undefined.
int32_t VerifyFixed(double value) {
  const double scaled = std::trunc(value * kVerifyFixedScale);
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

double VerifyUnfixed(int32_t value) { return value / kVerifyFixedScale; }

int VerifyMaskCount(uint8_t mask) { return (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1); }

// Plane 1 gives X before Z, and the arc encoder writes the centre in that order.
void VerifyPlaneAxes(int plane, int& first, int& second) {
  switch (plane) {
    case 1:  // ZX
      first = 0;
      second = 2;
      break;
    case 2:  // YZ
      first = 1;
      second = 2;
      break;
    default:  // XY
      first = 0;
      second = 1;
      break;
  }
}

// Kind 2 with 3 values gives 0x32; both must fit in four bits.
uint8_t VerifyHeaderByte(int kind, int values) {
  return static_cast<uint8_t>(((values & 0x0F) << 4) | (kind & 0x0F));
}
int VerifyHeaderKind(uint8_t header) { return header & 0x0F; }
int VerifyHeaderValues(uint8_t header) { return header >> 4; }

std::vector<uint8_t> EncodeVerifyMove(int kind, uint8_t mask, const double position[3]) {
  // Higher bits are dropped so that the mask, the count and the words written agree.
  mask &= 0x07;
  std::vector<uint8_t> out;
  out.push_back(VerifyHeaderByte(kind, VerifyMaskCount(mask)));
  out.push_back(mask);
  for (int axis = 0; axis < 3; ++axis) {
    if (mask & (1u << axis)) PutFixed(out, position[axis]);
  }
  return out;
}

std::vector<uint8_t> EncodeVerifyArc(uint8_t mask, int plane, int ccw, const double end[3],
                                     const double centre[3]) {
  mask &= 0x07;
  std::vector<uint8_t> out;
  // The 2 stands for the in-plane centre values. Mask 3 gives 4 values, so the record is 4 + 16 =
  // 20 bytes long.
  out.push_back(VerifyHeaderByte(kVerifyArc, VerifyMaskCount(mask) + 2));
  out.push_back(mask);
  out.push_back(static_cast<uint8_t>(plane));
  out.push_back(ccw != 0 ? 1 : 0);
  for (int axis = 0; axis < 3; ++axis) {
    if (mask & (1u << axis)) PutFixed(out, end[axis]);
  }
  int first = 0;
  int second = 1;
  VerifyPlaneAxes(plane, first, second);
  PutFixed(out, centre[first]);
  PutFixed(out, centre[second]);
  return out;
}

std::vector<uint8_t> EncodeVerifyTool(int16_t tool, int16_t station, uint8_t shape,
                                      double diameter, double length, double radius,
                                      double angle) {
  std::vector<uint8_t> out;
  // The count is 0 although four words follow: this record has a fixed length of 22 bytes.
  out.push_back(VerifyHeaderByte(kVerifyTool, 0));
  PutHalf(out, tool);
  PutHalf(out, station);
  out.push_back(shape);
  PutFixed(out, diameter);
  PutFixed(out, length);
  PutFixed(out, radius);
  PutFixed(out, angle);
  return out;
}

}  // namespace veld
