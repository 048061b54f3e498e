#pragma once
// The verify settings: the stock, the tool's start position, the view's angles, origin and scale,
// the player kind and the verify speed (profile section "Verify"), and each player's display
// options ("VerifyCLine", "VerifySolid").
namespace veld {

struct VerifyVector {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline constexpr int kPlayerSolid = 1;
inline constexpr int kPlayerCenterLine = 2;
inline constexpr int kSpeedIndexMax = 12;

struct VerifySettings {
  VerifyVector StockOrigin{0, 0, 0};  // X min, Y min, Z top
  VerifyVector StockDim{3, 2, 1.5};
  VerifyVector InitToolPos{0, 0, 0};
  double ViewTheta = 60;  // rotation about Z, degrees
  double ViewPhi = 60;    // tilt, degrees: 0 top view, 180 from below
  VerifyVector ViewOrigin{88, 72, 1};  // pixels
  double ViewScale = 48;               // pixels per length unit
  int PlayerType = kPlayerSolid;
  double ViewScaleRelative = 0.8;
  int SpeedIndex = 5;

  // Reads the section (a missing or unreadable vector takes its default); 1.
  int Load(const char* section = "Verify");
  // 1 when every key was written.
  int Save(const char* section = "Verify") const;
};

// The display options both players share.
class VerifySetupPlayer {
 public:
  virtual ~VerifySetupPlayer() = default;
  virtual int Load(const char* section);
  virtual int Save(const char* section) const;

  int AutoRefresh = 1;   // restart playback when the view is resized
  int UpdateSpeed = 10;  // kept for the settings file only
};

class VerifySetupSolid : public VerifySetupPlayer {
 public:
  static constexpr const char* kSection = "VerifySolid";
};

class VerifySetupCLine : public VerifySetupPlayer {
 public:
  static constexpr const char* kSection = "VerifyCLine";
  int Load(const char* section) override;
  int Save(const char* section) const override;

  int ShowTool = 1;
  int ShowRapid = 1;
};

// The pause after each verified move for a speed index (clamped to 0-12): 2000 ms at 0, halving
// down to 1 ms at 11, none at 12.
unsigned VerifySpeedPauseMs(int speedIndex);

}  // namespace veld
