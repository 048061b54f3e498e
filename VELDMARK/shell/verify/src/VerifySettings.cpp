/*
 * Moves the verify settings between their structs and named sections of the application profile,
 * and turns a speed index into a pause. Loading uses the present value of each field as its
 * default, so a struct should hold sensible values before Load is called. The centre line setup
 * stores its own keys and then hands the same section to its base for the shared ones.
 */
#include "VELDMARK/shell/verify/VerifySettings.h"

#include <algorithm>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ProfileHelpers.h"

namespace veld {

namespace {

// A missing key leaves v as it was, because its present value goes in as the fallback.
void ReadVector(const char* section, const char* key, VerifyVector& v) {
  const double fallback[3] = {v.x, v.y, v.z};
  double read[3];
  ProfileReadVector(section, key, read, fallback);
  v = {read[0], read[1], read[2]};
}

bool WriteVector(const char* section, const char* key, const VerifyVector& v) {
  const double values[3] = {v.x, v.y, v.z};
  return ProfileWriteVector(section, key, values);
}

}  // namespace

int VerifySettings::Load(const char* section) {
  ReadVector(section, "StockOrigin", StockOrigin);
  ReadVector(section, "StockDim", StockDim);
  ReadVector(section, "InitToolPos", InitToolPos);
  ReadVector(section, "ViewOrigin", ViewOrigin);
  ViewTheta = ProfileReadDouble(section, "ViewTheta", ViewTheta);
  ViewPhi = ProfileReadDouble(section, "ViewPhi", ViewPhi);
  ViewScale = ProfileReadDouble(section, "ViewScale", ViewScale);
  ViewScaleRelative = ProfileReadDouble(section, "ViewScaleRelative", ViewScaleRelative);
  CAppProfile& profile = GetAppProfile();
  PlayerType = profile.GetProfileInt(section, "PlayerType", PlayerType);
  SpeedIndex = profile.GetProfileInt(section, "SpeedIndex", SpeedIndex);
  return 1;
}

int VerifySettings::Save(const char* section) const {
  CAppProfile& profile = GetAppProfile();
  bool ok = WriteVector(section, "StockOrigin", StockOrigin);
  // The write stands to the left of ok, here and below, so an earlier failure does not keep the
  // remaining keys from being written.
  ok = WriteVector(section, "StockDim", StockDim) && ok;
  ok = WriteVector(section, "InitToolPos", InitToolPos) && ok;
  ok = WriteVector(section, "ViewOrigin", ViewOrigin) && ok;
  ok = ProfileWriteDouble(section, "ViewTheta", ViewTheta) && ok;
  ok = ProfileWriteDouble(section, "ViewPhi", ViewPhi) && ok;
  ok = ProfileWriteDouble(section, "ViewScale", ViewScale) && ok;
  ok = ProfileWriteDouble(section, "ViewScaleRelative", ViewScaleRelative) && ok;
  ok = profile.WriteProfileInt(section, "PlayerType", PlayerType) && ok;
  ok = profile.WriteProfileInt(section, "SpeedIndex", SpeedIndex) && ok;
  return ok ? 1 : 0;
}

int VerifySetupPlayer::Load(const char* section) {
  const CAppProfile& profile = GetAppProfile();
  AutoRefresh = profile.GetProfileInt(section, "AutoRefresh", AutoRefresh);
  UpdateSpeed = profile.GetProfileInt(section, "UpdateSpeed", UpdateSpeed);
  return 1;
}

int VerifySetupPlayer::Save(const char* section) const {
  CAppProfile& profile = GetAppProfile();
  // Any nonzero flag is stored as 1.
  const bool ok = profile.WriteProfileInt(section, "AutoRefresh", AutoRefresh != 0 ? 1 : 0);
  return ok && profile.WriteProfileInt(section, "UpdateSpeed", UpdateSpeed) ? 1 : 0;
}

int VerifySetupCLine::Load(const char* section) {
  const CAppProfile& profile = GetAppProfile();
  ShowTool = profile.GetProfileInt(section, "ShowTool", ShowTool);
  ShowRapid = profile.GetProfileInt(section, "ShowRapid", ShowRapid);
  return VerifySetupPlayer::Load(section);
}

int VerifySetupCLine::Save(const char* section) const {
  CAppProfile& profile = GetAppProfile();
  bool ok = profile.WriteProfileInt(section, "ShowTool", ShowTool != 0 ? 1 : 0);
  ok = profile.WriteProfileInt(section, "ShowRapid", ShowRapid != 0 ? 1 : 0) && ok;
  // The base is saved first in this expression, so its keys are tried even if one of the writes
  // above failed.
  return VerifySetupPlayer::Save(section) != 0 && ok ? 1 : 0;
}

// A higher index means a shorter pause: 0 gives 2000 ms, 1 gives 1024, then each step halves it
// down to 1 ms at index 11, and 12 gives none. Values outside the range are clamped, so -3 also
// gives 2000.
unsigned VerifySpeedPauseMs(int speedIndex) {
  static constexpr unsigned kPause[kSpeedIndexMax + 1] = {2000, 1024, 512, 256, 128, 64, 32,
                                                          16,   8,    4,   2,   1,   0};
  return kPause[std::clamp(speedIndex, 0, kSpeedIndexMax)];
}

}  // namespace veld
