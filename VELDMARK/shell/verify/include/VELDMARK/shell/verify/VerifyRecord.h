#pragma once
// The records of the verify recording "VERIFY.NCP": a plain sequence of records without a file
// header, each one header byte (low nibble the kind 1-5, high nibble the number n of 32-bit
// values that follow for kinds 1-3) and its body, every field little-endian and unaligned.
//
//   kind 1 feed, 2 rapid: +1 axis mask (bit 0 X, 1 Y, 2 Z), +2 n int32 targets in axis order
//   kind 3 arc:           +1 end mask, +2 plane (0 XY, 1 ZX, 2 YZ), +3 direction (1 ccw),
//                         +4 n int32: the masked end coordinates, then the centre offsets of the
//                         plane's two axes in axis order (XY: X, Y; ZX: X, Z; YZ: Y, Z)
//   kind 4 tool:          +1 int16 tool, +3 int16 station, +5 shape, +6 int32 diameter,
//                         +10 int32 length, +14 int32 corner radius, +18 int32 angle (22 bytes)
//   kind 5 text:          +1 uint16 length L, +3 code, +4 L bytes
//
// A coordinate is stored as the value times 1,000,000 truncated toward zero.
#include <cstdint>
#include <vector>

namespace veld {

enum VerifyRecordKind : int {
  kVerifyFeed = 1,
  kVerifyRapid = 2,
  kVerifyArc = 3,
  kVerifyTool = 4,
  kVerifyText = 5,
};

inline constexpr double kVerifyFixedScale = 1000000.0;
// The largest record the recorder writes (an arc with three end coordinates).
inline constexpr int kVerifyMaxRecord = 24;

// value x 1,000,000 truncated toward zero; values beyond the 32-bit range are held at its ends.
int32_t VerifyFixed(double value);
double VerifyUnfixed(int32_t value);

// The number of axes X, Y, Z a mask carries.
int VerifyMaskCount(uint8_t mask);
// The two axes of an arc plane in the order their centre offsets are stored.
void VerifyPlaneAxes(int plane, int& first, int& second);

uint8_t VerifyHeaderByte(int kind, int values);
int VerifyHeaderKind(uint8_t header);
int VerifyHeaderValues(uint8_t header);

// Whole records (header byte first) for the values given in axis order (X, Y, Z).
std::vector<uint8_t> EncodeVerifyMove(int kind, uint8_t mask, const double position[3]);
std::vector<uint8_t> EncodeVerifyArc(uint8_t mask, int plane, int ccw, const double end[3],
                                     const double centre[3]);
std::vector<uint8_t> EncodeVerifyTool(int16_t tool, int16_t station, uint8_t shape,
                                      double diameter, double length, double radius, double angle);

}  // namespace veld
