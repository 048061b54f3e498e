#pragma once
// The main frame's split between the machine tree and the details page.
#include <string>
#include <utility>

namespace tandrel {

inline constexpr const char* kSettings = "Settings";
inline constexpr const char* kWindowPosKey = "WindowPos";
inline constexpr const char* kSplitKey = "SplitCol0";
inline constexpr const char* kSplitDefault = ".5";
inline constexpr int kMinPaneWidth = 50;

// The left pane's share of the client width from the text kept in the profile: a decimal
// number; zero, negative or not a number gives 0.5.
double SplitFractionFromText(const std::string& text);
// "%g" of the share, as it is kept.
std::string SplitFractionText(double fraction);
// The widths of the left and the right pane for a client width: left = width times the share,
// rounded; right the rest; each at least kMinPaneWidth.
std::pair<int, int> SplitWidths(int clientWidth, double fraction);

}  // namespace tandrel
