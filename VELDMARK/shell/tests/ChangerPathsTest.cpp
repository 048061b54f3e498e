// The changer path check of the veldmark changer sessions (ChangerPaths.h), on readings typed by
// hand: the ways the changers take as a loaded computer reads them (readings far apart, the card's
// line ahead of its position), and the faulty ways it must tell, each read densely and sparsely.
#include "ChangerPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The four-station mill's rack: stations at Z -3.5 along Y -7.5, X 7 to 10; Z Ref 0.
ChangerHeights FourStation() {
  ChangerHeights h;
  h.stationZ = -3.5;
  h.stationY = -7.5;
  return h;
}

// A change by hand: the head goes up to Z 0 alone.
ChangerHeights ByHand() { return ChangerHeights{}; }

// The change of line 4 (0-based 3), begun at (3, -5, -0.5), brought there from where Home left the
// head; the change of line 6 (0-based 5), begun at (4, -6, -0.5), brought there from above where
// the first one began.
const ChangeStart kFirst{3, {3, -5, -0.5}, {0, 0, 0}};
const ChangeStart kSecond{5, {4, -6, -0.5}, {3, -5, 0}};

// Readings of one line, in order.
std::vector<PathSample> Line(int line, const std::vector<MachinePoint>& points) {
  std::vector<PathSample> samples;
  for (const MachinePoint& p : points) samples.push_back({p, line});
  return samples;
}

std::vector<PathSample> Join(const std::vector<std::vector<PathSample>>& parts) {
  std::vector<PathSample> path;
  for (const std::vector<PathSample>& part : parts) path.insert(path.end(), part.begin(), part.end());
  return path;
}

// The first change as the changer makes it, read densely: up from its start, over to station 2 at
// Z 0, down at the rack, along it, up there, back over the work at Z 0.
const std::vector<PathSample> kWholeChange = Join({
    Line(2, {{0, 0, 0}, {1.2, -2, -0.2}, {2.4, -4, -0.4}}),
    Line(3, {{3, -5, -0.5}, {3, -5, -0.25}, {3, -5, 0}, {5.75, -6.25, 0}, {8.5, -7.5, 0}, {8.5, -7.5, -2},
             {8.5, -7.5, -3.5}, {7, -7.5, -3.5}, {8.5, -7.5, -3.5}, {8.5, -7.5, -1}, {8.5, -7.5, 0}, {5.75, -6.25, 0},
             {3, -5, 0}}),
    Line(4, {{3.5, -5.5, -0.25}, {4, -6, -0.5}}),
});

struct PathCase {
  const char* name;
  ChangerHeights heights;
  std::vector<ChangeStart> changes;
  std::vector<PathSample> path;
  const char* fault;  // the start of the first fault told (null: none)
};

std::vector<PathCase> Cases() {
  return {
      // Ways a change takes.
      {"the whole change, read densely", FourStation(), {kFirst}, kWholeChange, nullptr},
      {"read at its start, at the rack and back above it", FourStation(), {kFirst},
       Join({Line(2, {{0, 0, 0}, {2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}, {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       nullptr},
      {"read only up on its way over and at the rack", FourStation(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{5, -6, 0}, {7, -7.5, -3.5}, {6, -6.5, 0}}), Line(4, {{4, -6, -0.5}})}),
       nullptr},
      // The card tells the change's line while the position it reads is still on the move in:
      // nearer the change's start reading after reading, or where the reading before stood.
      {"the card's line ahead of its position", FourStation(), {kFirst},
       Join({Line(2, {{0, 0, 0}, {1.2, -2, -0.2}}),
             Line(3, {{1.2, -2, -0.2}, {2.4, -4, -0.4}, {2.97, -4.95, -0.495}, {3, -5, -0.5}, {3, -5, 0},
                      {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       nullptr},
      // ... or still where the head was before the move in (up, over the change before).
      {"the card's line ahead of a position from before the move in", FourStation(), {kFirst, kSecond},
       Join({{kWholeChange.begin(), kWholeChange.end() - 2},
             Line(5, {{5.75, -6.25, 0}, {3.5, -5.5, -0.25}, {4, -6, -0.5}, {4, -6, 0}, {8.5, -7.5, -3.5}, {4, -6, 0}}),
             Line(6, {{4, -6, 1}})}),
       nullptr},
      // The last reading of the line may be of the move after the change, going down.
      {"the line's last reading already of the next move", FourStation(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}, {8.5, -7.5, -3.5}, {3, -5, 0}, {3.5, -5.5, -0.25}}),
             Line(4, {{4, -6, -0.5}})}),
       nullptr},
      {"a change begun up at Z Ref", FourStation(), {{3, {3, -5, 0}, {0, 0, 0}}},
       Join({Line(2, {{1.5, -2.5, 0}}), Line(3, {{3, -5, 0}, {6, -6, 0}, {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, 0}})}),
       nullptr},
      {"a change by hand", ByHand(), {kFirst, kSecond},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}, {3, -5, -0.2}, {3, -5, 0}}),
             Line(4, {{3.5, -5.5, -0.25}}), Line(5, {{4, -6, -0.5}, {4, -6, 0}}), Line(6, {{4, -6, 1}})}),
       nullptr},
      // A run from the line of a change (0-based 4): the change where the run starts, then the
      // line's own move over at Z Ref and down.
      {"a run from the line after its change", FourStation(), {{4, {0, 0, 0}, {0, 0, 0}, true}},
       Join({Line(4, {{0, 0, 0}, {5, -5, 0}, {8.5, -7.5, -3.5}, {6, -6.5, 0}, {4, -6, 0}, {4, -6, -0.3}, {4, -6, -0.6}}),
             Line(5, {{4, -6, -0.5}})}),
       nullptr},

      // The faults. The head goes to the rack at the height it stood: read densely; read far apart,
      // once on the move in and once on its way out, nearer the start than the reading before;
      // and the change's first reading already on its way out.
      {"to the rack at the start's height", FourStation(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}),
             Line(3, {{3, -5, -0.5}, {4, -5.5, -0.5}, {6, -6.5, -0.5}, {8.5, -7.5, -0.5}, {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       "the change of line 4: X or Y stood at (4 -5.5 -0.5) before the head was up"},
      {"to the rack at the start's height, read far apart", FourStation(), {kFirst},
       Join({Line(2, {{0, 0, 0}}), Line(3, {{1.8, -3, -0.3}, {4, -5.5, -0.5}, {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       "the change of line 4: X or Y stood at (4 -5.5 -0.5) before the head was up"},
      {"to the rack at the start's height, its first reading on the way", FourStation(), {kFirst},
       Join({Line(2, {{1.8, -3, -0.3}}), Line(3, {{4, -5.5, -0.5}, {8.5, -7.5, -3.5}, {3, -5, 0}}), Line(4, {{4, -6, -0.5}})}),
       "the change of line 4: X or Y stood at (4 -5.5 -0.5) before the head was up"},
      // Back from the rack to the work at the stations' height.
      {"back to the work at the stations' height", FourStation(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}),
             Line(3, {{3, -5, -0.5}, {3, -5, 0}, {8.5, -7.5, 0}, {8.5, -7.5, -3.5}, {6, -6.5, -3.5}, {3, -5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       "the change of line 4: the head was at (6 -6.5 -3.5), below the changer's height away from the rack"},
      {"a run from the line after its change, back at the stations' height", FourStation(), {{4, {0, 0, 0}, {0, 0, 0}, true}},
       Join({Line(4, {{0, 0, 0}, {5, -5, 0}, {8.5, -7.5, -3.5}, {6, -6.5, -3.5}, {4, -6, 0}, {4, -6, -0.6}}),
             Line(5, {{4, -6, -0.5}})}),
       "the change of line 5: the head was at (6 -6.5 -3.5), below the changer's height away from the rack"},
      {"across to the rack below the changer's height, after a lift part of the way", FourStation(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}, {3, -5, -0.25}, {6, -6.5, -0.25}, {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       "the change of line 4: X or Y stood at (6 -6.5 -0.25) before the head was up"},
      {"down before the lift", FourStation(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}, {3, -5, -0.75}, {3, -5, 0}, {8.5, -7.5, -3.5}, {3, -5, 0}}),
             Line(4, {{4, -6, -0.5}})}),
       "the change of line 4: Z went down to (3 -5 -0.75)"},
      // A change by hand that never lifts the head: followed by another change, and the program's
      // last.
      {"by hand, never lifted, another change after it", ByHand(), {kFirst, kSecond},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}}), Line(4, {{3.5, -5.5, -0.5}}),
             Line(5, {{4, -6, -0.5}, {4, -6, 0}}), Line(6, {{4, -6, 1}})}),
       "the change of line 4: the head never came up"},
      {"by hand, never lifted, the last change", ByHand(), {kFirst},
       Join({Line(2, {{2.4, -4, -0.4}}), Line(3, {{3, -5, -0.5}})}), "the change of line 4: the head never came up"},
      {"by hand, never lifted, read only where the head stood before", ByHand(), {kSecond},
       Join({Line(4, {{3, -5, 0}}), Line(5, {{3, -5, 0}, {4, -6, -0.5}}), Line(6, {{4, -6, 1}})}),
       "the change of line 6: the head never came up"},
  };
}

TEST(ChangerPaths, TheCheckPassesTheChangersWaysAndTellsEachFaultyWay) {
  for (const PathCase& c : Cases()) {
    const std::vector<std::string> faults = ChangeFaults(c.path, c.heights, c.changes);
    if (c.fault == nullptr) {
      EXPECT_EQ(faults, std::vector<std::string>{}) << c.name << "\n" << PathText(c.path);
    } else {
      if (faults.empty()) {
        ADD_FAILURE() << c.name << " passed\n" << PathText(c.path);
        continue;
      }
      EXPECT_EQ(faults.front().rfind(c.fault, 0), 0u) << c.name << ": " << faults.front();
    }
  }
}

}  // namespace
