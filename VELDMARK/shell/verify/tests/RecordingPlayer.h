/*
 * Turns moves, arcs, tool changes and texts into strings appended to one list in call order, and
 * draws nothing. The straight moves share one formatter; the others build their own entry. Each
 * recorded call returns the same settable result, while painting and idling answer 1 and leave no
 * entry.
 */
#pragma once
// A player that writes down every call it gets, one line each, with values to six decimals.
#include <cstdio>
#include <string>
#include <vector>

#include "VELDMARK/shell/verify/VerifyPlayer.h"

namespace veld::test {

class RecordingPlayer : public CVerifyPlayer {
 public:
  // Sets the ready flag here, so no Begin call is needed to set it.
  RecordingPlayer() { m_bReady.store(1); }

  int MoveTo(const double p[3], int mask) override { return Log("move", p, mask); }
  int Feed(const double p[3], int mask) override { return Log("feed", p, mask); }
  int Rapid(const double p[3], int mask) override { return Log("rapid", p, mask); }
  int Arc(const double end[3], const double centre[3], int mask, int plane, int ccw) override {
    char text[200];
    // snprintf cuts an entry at 199 characters, so huge values shorten the text instead of
    // overrunning the buffer.
    std::snprintf(text, sizeof text, "arc %.6f %.6f %.6f centre %.6f %.6f %.6f mask %d plane %d ccw %d",
                  end[0], end[1], end[2], centre[0], centre[1], centre[2], mask, plane, ccw);
    calls.push_back(text);
    return result;
  }
  int ToolChange(int tool, int station, int shape, double d, double l, double r, double a) override {
    char text[160];
    std::snprintf(text, sizeof text, "tool %d %d shape %d %.6f %.6f %.6f %.6f", tool, station, shape,
                  d, l, r, a);
    calls.push_back(text);
    return result;
  }
  int Text(int code, const uint8_t* bytes, int length) override {
    // The length bounds the copy, so the bytes need no terminating zero; it must not be negative.
    calls.push_back("text " + std::to_string(code) + " " +
                    std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    return result;
  }
  int Paint() override { return 1; }
  int Idle() override { return 1; }
  VerifySetupPlayer& GetSetup() override { return setup; }

  std::vector<std::string> calls;
  // Setting 0 changes only the answer; the call is still logged first.
  int result = 1;
  VerifySetupPlayer setup;

 private:
  int Log(const char* what, const double p[3], int mask) {
    char text[120];
    // Feed to (1, 0, -0.5) with mask 7 gives "feed 1.000000 0.000000 -0.500000 mask 7".
    std::snprintf(text, sizeof text, "%s %.6f %.6f %.6f mask %d", what, p[0], p[1], p[2], mask);
    calls.push_back(text);
    return result;
  }
};

}  // namespace veld::test
