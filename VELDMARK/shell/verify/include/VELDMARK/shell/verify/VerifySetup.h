#pragma once
// The "Verify Setup" sheet without its widgets: the sheet's own copy of the verify settings and
// of both players' display options, the pages "View", "Stock" and "Options" over one shared
// centre-line preview that the operator turns, tilts and zooms, and ShowVerifySettings, which
// holds the view's playback, runs the sheet and decides whether playback starts over.
#include <functional>
#include <memory>

#include "VELDMARK/shell/verify/CenterLinePlayer.h"
#include "common/machines/DlgBase.h"
#include "platform/ui/PropertySheetModel.h"

namespace veld {

class VerifyViewModel;

inline constexpr int kStrVerifySetupCaption = 2195;  // "Verify Setup"

// The preview of every page.
inline constexpr int kIdVerifyPreview = 1048;
inline constexpr int kIdVerifyTiltBar = 1132;
inline constexpr int kIdVerifyRotateBar = 1133;
// "View".
inline constexpr int kIdVerifyTop = 1114;
inline constexpr int kIdVerifyIsometric = 1115;
inline constexpr int kIdVerifyFront = 1116;
inline constexpr int kIdVerifyZoomIn = 1117;
inline constexpr int kIdVerifyZoomOut = 1118;
inline constexpr int kIdVerifyZoomAll = 1119;
inline constexpr int kIdVerifySolid = 1120;
inline constexpr int kIdVerifyCenterline = 1121;
// "Stock": dimensions, origin and the initial tool position.
inline constexpr int kIdStockLength = 1134;
inline constexpr int kIdStockWidth = 1135;
inline constexpr int kIdStockHeight = 1136;
inline constexpr int kIdStockOriginX = 1137;
inline constexpr int kIdStockOriginY = 1138;
inline constexpr int kIdStockOriginZ = 1139;
inline constexpr int kIdInitToolX = 1141;
inline constexpr int kIdInitToolY = 1142;
inline constexpr int kIdInitToolZ = 1143;
// "Options".
inline constexpr int kIdSolidAutoRefresh = 1143;
inline constexpr int kIdCLineAutoRefresh = 1144;
inline constexpr int kIdShowTool = 1142;
inline constexpr int kIdShowRapid = 1145;

// Scroll codes of the preview's scroll bars.
enum class VerifyScroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };

class CDlgVerSetup;

class CPropVerifyBase : public CPropertyPageBase {
 public:
  CPropVerifyBase(int templateId, std::string caption, CDlgVerSetup& sheet);

  // The preview transform from the preview's size and the settings, and a fresh drawing.
  void UpdatePreview();
  bool OnSetActive() override;
  // A scroll of the tilt (kIdVerifyTiltBar) or rotation (kIdVerifyRotateBar) bar.
  void OnScroll(int bar, VerifyScroll code, int thumb = 0);
  // The preview's mouse: left button drags turn and tilt, the right button zooms (out with Shift).
  void OnPreviewLeftDown(int x, int y);
  void OnPreviewMouseMove(int x, int y);
  void OnPreviewLeftUp();
  void OnPreviewRightDown(bool shift);

  // The bars' positions: tilt 180 - ViewPhi (0-180), rotation ViewTheta (0-359).
  int TiltPosition() const { return tiltPosition_; }
  int RotatePosition() const { return rotatePosition_; }
  // The window of the preview on this page (the widget layer sets it).
  void SetPreviewHost(VerifyPlayerHost* host) { previewHost_ = host; }
  // Told when the bars moved or the preview was drawn again.
  void SetViewListener(std::function<void()> listener) { viewListener_ = std::move(listener); }
  bool Dragging() const { return dragging_; }

  VerifySettings* m_pSettings;
  VerifySetupCLine* m_pCLine;
  VerifySetupSolid* m_pSolid;
  CCenterLinePlayer* m_pPreview;
  int m_bChanged = 0;

 protected:
  CDlgVerSetup& sheet_;
  void ViewChanged();

 private:
  void SyncBars();
  VerifyPlayerHost* previewHost_ = nullptr;
  std::function<void()> viewListener_;
  int tiltPosition_ = 120;
  int rotatePosition_ = 60;
  bool dragging_ = false;
  int lastX_ = 0;
  int lastY_ = 0;
};

class CPropVerView : public CPropVerifyBase {
 public:
  static constexpr int kTemplateId = 159;
  explicit CPropVerView(CDlgVerSetup& sheet);
  bool OnInitDialog() override;
  // Beeps instead of zooming past the limits (told through this).
  void SetBeeper(std::function<void()> beep) { beep_ = std::move(beep); }

 private:
  void SetView(double theta, double phi);
  void Zoom(double factor);
  void ZoomAll();
  void SetPlayer(int type);
  std::function<void()> beep_;
};

class CPropVerStock : public CPropVerifyBase {
 public:
  static constexpr int kTemplateId = 157;
  static constexpr double kSmallestDimension = 0.1;
  explicit CPropVerStock(CDlgVerSetup& sheet);
  bool OnInitDialog() override;
  double GetMinValue(int id) override;
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  // Leaving a field stores the page's values and draws the preview again.
  void OnFieldLeft(int id);
  void OnFieldEdited() { m_bChanged = 1; }
};

class CPropVerOptions : public CPropVerifyBase {
 public:
  static constexpr int kTemplateId = 158;
  explicit CPropVerOptions(CDlgVerSetup& sheet);
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

class CDlgVerSetup : public vm::ui::PropertySheetModel {
 public:
  CDlgVerSetup();
  ~CDlgVerSetup();

  // The records from the profile and back.
  void Load();
  void Save() const;
  // Runs the sheet through `run` (which shows it and answers whether OK ended it) with the
  // pages View, Stock and Options on the page `startPage`; afterwards m_bChanged tells whether
  // a page changed what needs a new drawing.
  bool DoModal(const std::function<bool(CDlgVerSetup&)>& run, int startPage);

  VerifySettings m_Settings;
  VerifySetupCLine m_SetupCLine;
  VerifySetupSolid m_SetupSolid;
  std::unique_ptr<CCenterLinePlayer> m_pPreview;
  int m_bChanged = 0;
  int m_nStartPage = 0;
  std::unique_ptr<CPropVerView> m_pView;
  std::unique_ptr<CPropVerStock> m_pStock;
  std::unique_ptr<CPropVerOptions> m_pOptions;
};

// Command 32816 of the application and the view, and the view's double-click. `view` may be
// null (no verify window); `run` shows the sheet. True when OK ended it.
bool ShowVerifySettings(VerifyViewModel* view, const std::function<bool(CDlgVerSetup&)>& run);

}  // namespace veld
