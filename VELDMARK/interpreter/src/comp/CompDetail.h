#pragma once
// Steps shared by the look-ahead and the corner constructions.

#include "VELDMARK/interpreter/NcCutterComp.h"

namespace veld::comp_detail {

Vec2 Get2(const NcCompState* st, const double c[4]);
void Set2(const NcCompState* st, double c[4], const Vec2& v);
// Offset vector of d with length len, turned to the side of the compensation.
Vec2 OffsetVector(const NcCompState* st, const Vec2& d, double len);
// Fixes e's end at x (plane coordinates); answers 0 or an arc-preparation error.
int CloseEntry(NcCompState* st, NcCompEntry* e, const Vec2& x);
// Straight connecting move from the last position to x, after e's blocks or before its own block.
int Connect(NcCompState* st, NcCompEntry* e, const Vec2& x, bool before);
bool IsMotion(const NcBlock* b);

}  // namespace veld::comp_detail
