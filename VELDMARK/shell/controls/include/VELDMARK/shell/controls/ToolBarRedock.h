#pragma once
// A tool bar pushed to within 5 pixels of its dock site's far edge starts a new row: for a bar
// docked at the top or bottom the left edge x is compared with the site's width, for one docked
// left or right the top edge y with its height.
enum class DockSide { Floating, Top, Bottom, Left, Right };

bool NeedsRedock(DockSide side, int x, int y, int siteWidth, int siteHeight);
