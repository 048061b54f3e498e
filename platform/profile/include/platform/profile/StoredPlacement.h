#pragma once
// A window's placement as the programs keep it in their profiles: flags, show command, the
// minimised and maximised positions and the normal rectangle.
#include <cstdint>

namespace vm::profile {

struct PlacementPoint {
  int x = 0;
  int y = 0;
};
struct PlacementRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
struct StoredPlacement {
  std::uint32_t length = 0;  // 44 once read
  std::uint32_t flags = 0;
  std::uint32_t showCmd = 0;
  PlacementPoint minPosition;
  PlacementPoint maxPosition;
  PlacementRect normalPosition;
};

}  // namespace vm::profile
