/*
 * Runs the verify settings sheet: three pages edit one set of settings owned by the sheet, and a
 * centre line player previews them. ShowVerifySettings holds playback, lets the view store its
 * settings, loads the sheet from the profile and runs it through the caller's function. After an
 * accepted sheet the profile is written first and the view then reloads from it. The view is
 * restarted if a page reported a change; otherwise its player just takes over the new values.
 */
#include "VELDMARK/shell/verify/VerifySetup.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/verify/SolidPlayer.h"
#include "VELDMARK/shell/verify/VerifyViewModel.h"
#include "platform/ui/DataExchange.h"

namespace veld {

namespace {

constexpr int kTiltMost = 180;
// A full turn would show the same view as 0, so the bar stops one degree short.
constexpr int kRotateMost = 359;
constexpr double kZoomStep = 1.1;
constexpr double kZoomLargest = 10000;
constexpr double kZoomSmallest = 0.0001;
constexpr ResString kSetupStrings[] = {{kStrVerifySetupCaption, "Verify Setup"}};

const char* SetupCaption() {
  // Must come before the lookup below; it happens here because the caption is needed while the
  // sheet's base is being constructed.
  RegisterResStrings(kSetupStrings);
  return FindResString(kStrVerifySetupCaption);
}

}  // namespace

// ---- CPropVerifyBase ---------------------------------------------------------------------------

CPropVerifyBase::CPropVerifyBase(int templateId, std::string caption, CDlgVerSetup& sheet)
    : CPropertyPageBase(templateId, std::move(caption)),
      m_pSettings(&sheet.m_Settings),
      m_pCLine(&sheet.m_SetupCLine),
      m_pSolid(&sheet.m_SetupSolid),
      m_pPreview(sheet.m_pPreview.get()),
      sheet_(sheet) {}

void CPropVerifyBase::ViewChanged() {
  if (viewListener_) viewListener_();
}

// The tilt bar runs against the angle: a ViewPhi of 60 puts it at 120. Rounding can reach one past
// the end, as with a ViewTheta of 359.7, and the clamp brings that back to 359.
void CPropVerifyBase::SyncBars() {
  tiltPosition_ = std::clamp(static_cast<int>(std::lround(kTiltMost - m_pSettings->ViewPhi)), 0, kTiltMost);
  rotatePosition_ = std::clamp(static_cast<int>(std::lround(m_pSettings->ViewTheta)), 0, kRotateMost);
}

void CPropVerifyBase::UpdatePreview() {
  if (previewHost_ != nullptr && m_pPreview != nullptr) {
    const VerifyRect rect = previewHost_->ClientRect();
    // The drawing is centred in the preview window. ZoomAll relies on this origin being half the
    // window's width.
    m_pSettings->ViewOrigin.x = rect.left + rect.Width() / 2;
    m_pSettings->ViewOrigin.y = rect.top + rect.Height() / 2;
    // At a relative scale of 1 the stock's length equals the window's width. A width of 400, a
    // relative scale of 0.5 and a length of 100 give 2 pixels per unit. A length of 0 keeps the
    // old scale and avoids the division.
    if (m_pSettings->StockDim.x > 0) m_pSettings->ViewScale = rect.Width() * m_pSettings->ViewScaleRelative / m_pSettings->StockDim.x;
    m_pPreview->SetSettings(*m_pSettings);
    m_pPreview->m_Setup = *m_pCLine;
    // Begin comes last so that the preview starts with the settings and setup just handed over.
    m_pPreview->Begin(previewHost_);
  }
  ViewChanged();
}

// The pages share one set of settings, so another page may have changed them while this one was
// hidden.
bool CPropVerifyBase::OnSetActive() {
  SyncBars();
  UpdatePreview();
  return CPropertyPageBase::OnSetActive();
}

void CPropVerifyBase::OnScroll(int bar, VerifyScroll code, int thumb) {
  const bool tilt = bar == kIdVerifyTiltBar;
  const int most = tilt ? kTiltMost : kRotateMost;
  const int position = tilt ? tiltPosition_ : rotatePosition_;
  int next = position;
  switch (code) {
    case VerifyScroll::LineUp: next = position - 1; break;
    case VerifyScroll::LineDown: next = position + 1; break;
    case VerifyScroll::PageUp: next = position - 10; break;
    case VerifyScroll::PageDown: next = position + 10; break;
    case VerifyScroll::Top: next = 0; break;
    case VerifyScroll::Bottom: next = most; break;
    case VerifyScroll::Thumb: next = thumb; break;
  }
  // Both bars stop at their ends instead of wrapping: a page down from 355 on the rotate bar gives
  // 359.
  next = std::clamp(next, 0, most);
  // A scroll that moves nothing must not mark the settings as changed.
  if (next == position) return;
  if (tilt) {
    tiltPosition_ = next;
    // The reverse of the conversion in SyncBars; the two must stay in step.
    m_pSettings->ViewPhi = kTiltMost - next;
  } else {
    rotatePosition_ = next;
    m_pSettings->ViewTheta = next;
  }
  UpdatePreview();
  m_bChanged = 1;
}

void CPropVerifyBase::OnPreviewLeftDown(int x, int y) {
  dragging_ = true;
  lastX_ = x;
  lastY_ = y;
}

void CPropVerifyBase::OnPreviewMouseMove(int x, int y) {
  if (!dragging_) return;
  // Half a degree per pixel, in whole degrees of each move.
  const int turn = (x - lastX_) / 2;
  const int tilt = (y - lastY_) / 2;
  lastX_ = x;
  lastY_ = y;
  if (turn == 0 && tilt == 0) return;
  m_pSettings->ViewTheta += turn;
  // Dragging down lowers the tilt, which stops at 0 and 180, while the rotation below goes round
  // without end.
  m_pSettings->ViewPhi = std::clamp(m_pSettings->ViewPhi - tilt, 0.0, static_cast<double>(kTiltMost));
  m_pSettings->ViewTheta = std::fmod(m_pSettings->ViewTheta, 360.0);
  // fmod keeps the sign, so -10 stays -10 and becomes 350 here; 365 has already become 5.
  if (m_pSettings->ViewTheta < 0) m_pSettings->ViewTheta += 360;
  SyncBars();
  UpdatePreview();
  m_bChanged = 1;
}

void CPropVerifyBase::OnPreviewLeftUp() { dragging_ = false; }

// Each click scales by 1.1, and with Shift by its inverse, so one click of each cancels out.
void CPropVerifyBase::OnPreviewRightDown(bool shift) {
  m_pSettings->ViewScaleRelative *= shift ? 1 / kZoomStep : kZoomStep;
  m_bChanged = 1;
  UpdatePreview();
}

// ---- Pages -------------------------------------------------------------------------------------

CPropVerView::CPropVerView(CDlgVerSetup& sheet) : CPropVerifyBase(kTemplateId, "View", sheet) {
  MapCommand(kIdVerifyTop, [this] { SetView(0, 0); });
  MapCommand(kIdVerifyFront, [this] { SetView(0, 90); });
  MapCommand(kIdVerifyIsometric, [this] { SetView(60, 60); });
  MapCommand(kIdVerifyZoomIn, [this] { Zoom(kZoomStep); });
  MapCommand(kIdVerifyZoomOut, [this] { Zoom(1 / kZoomStep); });
  MapCommand(kIdVerifyZoomAll, [this] { ZoomAll(); });
  MapCommand(kIdVerifySolid, [this] { SetPlayer(kPlayerSolid); });
  MapCommand(kIdVerifyCenterline, [this] { SetPlayer(kPlayerCenterLine); });
}

bool CPropVerView::OnInitDialog() {
  // Any type other than solid shows as centre line.
  const bool solid = m_pSettings->PlayerType == kPlayerSolid;
  Controls().SetCheck(kIdVerifySolid, solid ? 1 : 0);
  Controls().SetCheck(kIdVerifyCenterline, solid ? 0 : 1);
  return CPropVerifyBase::OnInitDialog();
}

void CPropVerView::SetView(double theta, double phi) {
  m_pSettings->ViewTheta = theta;
  m_pSettings->ViewPhi = phi;
  OnSetActive();  // the bars and the preview
  m_bChanged = 1;
}

void CPropVerView::Zoom(double factor) {
  const double relative = m_pSettings->ViewScaleRelative;
  // The limit is tested before the step, so the scale may pass it once: 9999 becomes 10998.9, and
  // the next enlargement is refused. Shrinking from there still works.
  if ((factor > 1 && relative > kZoomLargest) || (factor < 1 && relative < kZoomSmallest)) {
    if (beep_) beep_();
    return;
  }
  m_pSettings->ViewScaleRelative = relative * factor;
  UpdatePreview();
  m_bChanged = 1;
}

// Projects the stock's eight corners with the present view, measures how wide they are on the
// screen and corrects the relative scale by the ratio. Only the horizontal extent counts.
void CPropVerView::ZoomAll() {
  UpdatePreview();  // the transform of the present zoom
  const VerifyViewMatrix view = BuildVerifyViewMatrix(*m_pSettings);
  const VerifyVector& o = m_pSettings->StockOrigin;
  const VerifyVector& d = m_pSettings->StockDim;
  double lowest = 0;
  double highest = 0;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner choose the far end in X, Y and Z. Z is subtracted because the stock
    // reaches down from its origin: corner 5 is at o.x + d.x, o.y, o.z - d.z.
    const double point[3] = {o.x + ((corner & 1) != 0 ? d.x : 0), o.y + ((corner & 2) != 0 ? d.y : 0),
                             o.z - ((corner & 4) != 0 ? d.z : 0)};
    double screen[3];
    view.Apply(point, screen);
    // The first corner sets both bounds, so the zeros they start with do not count.
    lowest = corner == 0 ? screen[0] : std::min(lowest, screen[0]);
    highest = corner == 0 ? screen[0] : std::max(highest, screen[0]);
  }
  const double width = highest - lowest;
  // ViewOrigin.x is half the window, so 1.8 times it is nine tenths of the width. In a window 400
  // wide the target is 360, and stock now 720 wide is scaled by 0.5. A width of 0 is left alone to
  // avoid the division.
  if (width > 0) m_pSettings->ViewScaleRelative *= 1.8 * m_pSettings->ViewOrigin.x / width;
  UpdatePreview();
  m_bChanged = 1;
}

void CPropVerView::SetPlayer(int type) {
  m_pSettings->PlayerType = type;
  UpdatePreview();
  m_bChanged = 1;
}

CPropVerStock::CPropVerStock(CDlgVerSetup& sheet) : CPropVerifyBase(kTemplateId, "Stock", sheet) {}

bool CPropVerStock::OnInitDialog() {
  const std::pair<int, double> fields[] = {
      {kIdStockLength, m_pSettings->StockDim.x},     {kIdStockWidth, m_pSettings->StockDim.y},
      {kIdStockHeight, m_pSettings->StockDim.z},     {kIdStockOriginX, m_pSettings->StockOrigin.x},
      {kIdStockOriginY, m_pSettings->StockOrigin.y}, {kIdStockOriginZ, m_pSettings->StockOrigin.z},
      {kIdInitToolX, m_pSettings->InitToolPos.x},    {kIdInitToolY, m_pSettings->InitToolPos.y},
      {kIdInitToolZ, m_pSettings->InitToolPos.z},
  };
  // The same nine ids are exchanged in DoDataExchange, so a new field needs an entry in both
  // places.
  for (const auto& [id, value] : fields) AddSmartEdit(id, SEF_EXPRESSION | SEF_LENGTH, value);
  return CPropVerifyBase::OnInitDialog();
}

// Just the three stock sizes get this lower limit; origins and tool position keep the base's.
double CPropVerStock::GetMinValue(int id) {
  if (id == kIdStockLength || id == kIdStockWidth || id == kIdStockHeight) return kSmallestDimension;
  return CPropVerifyBase::GetMinValue(id);
}

void CPropVerStock::DoDataExchange(vm::ui::DataExchange& dx) {
  VerifySettings& s = *m_pSettings;
  DDX_SmartValue(dx, kIdStockLength, s.StockDim.x);
  DDX_SmartValue(dx, kIdStockWidth, s.StockDim.y);
  DDX_SmartValue(dx, kIdStockHeight, s.StockDim.z);
  DDX_SmartValue(dx, kIdStockOriginX, s.StockOrigin.x);
  DDX_SmartValue(dx, kIdStockOriginY, s.StockOrigin.y);
  DDX_SmartValue(dx, kIdStockOriginZ, s.StockOrigin.z);
  DDX_SmartValue(dx, kIdInitToolX, s.InitToolPos.x);
  DDX_SmartValue(dx, kIdInitToolY, s.InitToolPos.y);
  DDX_SmartValue(dx, kIdInitToolZ, s.InitToolPos.z);
}

void CPropVerStock::OnFieldLeft(int) {
  // If the fields cannot be taken over, the preview keeps its last state.
  if (UpdateData(true)) UpdatePreview();
}

CPropVerOptions::CPropVerOptions(CDlgVerSetup& sheet) : CPropVerifyBase(kTemplateId, "Options", sheet) {
  MapCommand(kIdSolidAutoRefresh, [this] { m_bChanged = 1; });
  MapCommand(kIdCLineAutoRefresh, [this] { m_bChanged = 1; });
  MapCommand(kIdShowTool, [this] {
    // Flipped in the setup at once, because UpdatePreview copies that setup into the preview.
    m_pCLine->ShowTool = m_pCLine->ShowTool != 0 ? 0 : 1;
    UpdatePreview();
  });
}

void CPropVerOptions::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdSolidAutoRefresh, m_pSolid->AutoRefresh);
  dx.Check(kIdCLineAutoRefresh, m_pCLine->AutoRefresh);
  dx.Check(kIdShowTool, m_pCLine->ShowTool);
  dx.Check(kIdShowRapid, m_pCLine->ShowRapid);
}

// ---- The sheet ---------------------------------------------------------------------------------

CDlgVerSetup::CDlgVerSetup() : vm::ui::PropertySheetModel(SetupCaption()) {}

CDlgVerSetup::~CDlgVerSetup() = default;

void CDlgVerSetup::Load() {
  m_Settings.Load("Verify");
  m_SetupCLine.Load(VerifySetupCLine::kSection);
  m_SetupSolid.Load(VerifySetupSolid::kSection);
}

void CDlgVerSetup::Save() const {
  m_Settings.Save("Verify");
  m_SetupCLine.Save(VerifySetupCLine::kSection);
  m_SetupSolid.Save(VerifySetupSolid::kSection);
}

bool CDlgVerSetup::DoModal(const std::function<bool(CDlgVerSetup&)>& run, int startPage) {
  // The preview must exist before the pages, whose constructors fetch its raw pointer from the
  // sheet.
  m_pPreview = std::make_unique<CCenterLinePlayer>();
  m_pView = std::make_unique<CPropVerView>(*this);
  m_pStock = std::make_unique<CPropVerStock>(*this);
  m_pOptions = std::make_unique<CPropVerOptions>(*this);
  AddPage(m_pView.get());
  AddPage(m_pStock.get());
  AddPage(m_pOptions.get());
  m_nStartPage = startPage;
  // The caller's function shows the sheet and returns whether it was accepted. The pages stay
  // owned by this object while it runs.
  const bool ok = run(*this);
  // The pages' change flags are joined on acceptance only; one changed page is enough.
  if (ok) m_bChanged = m_pView->m_bChanged | m_pStock->m_bChanged | m_pOptions->m_bChanged;
  return ok;
}

bool ShowVerifySettings(VerifyViewModel* view, const std::function<bool(CDlgVerSetup&)>& run) {
  // The page the sheet last ended on, for the life of the program.
  static int lastPage = 0;
  if (view != nullptr) {
    HoldPlayback.store(1);
    VerifyPlayEvent().Reset();
    // This must precede sheet.Load, which reads the settings from the profile.
    view->SaveSettings();
  }
  CDlgVerSetup sheet;
  sheet.Load();
  if (view != nullptr && view->m_pCore != nullptr) {
    // During a run or a verify the sheet does not show the run's own start point.
    if ((ctl_status(view->m_pCore) & kStRunning) != 0) sheet.m_Settings.InitToolPos = view->m_ptSavedInitToolPos;
  }
  const int startPage = lastPage;
  const bool ok = sheet.DoModal(run, startPage);
  if (!ok) {
    if (view != nullptr) {
      // The hold goes before the event is set, so that a thread woken by the event finds it
      // already cleared.
      HoldPlayback.store(0);
      VerifyPlayEvent().Set();
    }
    return false;
  }
  // A cancelled sheet does not get here, so the remembered page stays. A negative index, with no
  // active page, becomes 0.
  lastPage = std::max(0, sheet.ActiveIndex());
  sheet.Save();
  if (view == nullptr) return true;
  // The sheet has just stored its preview window's centre and the newly chosen player type. The
  // view needs its own window's centre, and it keeps its old type until SetPlayerType is called
  // below.
  const VerifyVector origin = view->m_Settings.ViewOrigin;
  const int type = view->m_Settings.PlayerType;
  {
    // The lock covers the whole rewrite of the settings, so that another thread holding m_cs does
    // not see them half done. It is released before SetPlayerType and Restart are called.
    std::lock_guard<vm::sys::CriticalSection> hold(view->m_cs);
    view->LoadSettings();
    view->m_Settings.ViewOrigin = origin;
    view->m_Settings.PlayerType = type;
    // The same rule as in UpdatePreview, with twice the origin as the window's width: an origin of
    // 300, a relative scale of 0.5 and a length of 100 give 3.
    if (view->m_Settings.StockDim.x > 0)
      view->m_Settings.ViewScale = view->m_Settings.ViewScaleRelative * 2 * origin.x / view->m_Settings.StockDim.x;
  }
  if (sheet.m_bChanged != 0) {
    view->SetPlayerType(sheet.m_Settings.PlayerType);
    view->Restart();
    return true;
  }
  {
    std::lock_guard<vm::sys::CriticalSection> hold(view->m_cs);
    // There may be no player yet, in which case the reloaded settings in the view are all that
    // changes.
    if (CVerifyPlayer* player = view->m_pPlayer.get()) {
      player->SetSettings(view->m_Settings);
      // The cast yields null for a player of another type, so each one receives only the setup
      // made for it.
      if (auto* cline = dynamic_cast<CCenterLinePlayer*>(player)) cline->m_Setup = view->m_SetupCLine;
      if (auto* solid = dynamic_cast<CSolidPlayer*>(player)) solid->m_Setup = view->m_SetupSolid;
    }
  }
  HoldPlayback.store(0);
  VerifyPlayEvent().Set();
  return true;
}

}  // namespace veld
