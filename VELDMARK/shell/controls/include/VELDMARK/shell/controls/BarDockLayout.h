#pragma once
// Where a dialog bar docked to a side of its parent goes in the parent's remaining area, and how
// that area shrinks. Dock codes: 0 none, 1 left, 2 top, 3 right, 4 bottom.
#include "VELDMARK/core/ProfileHelpers.h"

enum BarDockCode { kDockNone = 0, kDockLeft = 1, kDockTop = 2, kDockRight = 3, kDockBottom = 4 };

// The bar's rectangle for its own width and height; remaining shrinks by it. False (nothing
// changes) for dock code 0 or an unknown code.
bool PlaceDockedBar(int dockCode, int width, int height, PlacementRect& remaining, PlacementRect& bar);
