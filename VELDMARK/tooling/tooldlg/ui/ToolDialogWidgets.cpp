// The drawn tools and the widget dialogs of "Setup Tool Library", "Tool Material Types" and
// "Select Tool For Use".
// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"

#include "VELDMARK/tooling/tooldlg/ToolDialogWidgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cstdio>

#include "common/machines/SmartEditWidget.h"
#include "platform/ui/DialogControls.h"

namespace veld {

// Draw already returns widget coordinates, so the points are passed on unchanged. The caller sets
// the pen. An undefined tool has no outline and paints nothing.
void PaintTool(QPainter& painter, const CTool& tool, const QRect& rect, double scale, double extraLength) {
  const ToolRect r{rect.left(), rect.top(), rect.right(), rect.bottom()};
  for (const ToolPolyline& line : tool.Draw(r, scale, extraLength)) {
    QPolygon polygon;
    for (const ToolPoint& p : line) polygon << QPoint(p.x, p.y);
    painter.drawPolyline(polygon);
  }
}

// ---- CListTools ---------------------------------------------------------------------------------

class CListTools::Delegate : public QStyledItemDelegate {
 public:
  // The list is also the QObject parent and deletes the delegate, so list_ stays valid for the
  // delegate's lifetime.
  explicit Delegate(CListTools& list) : QStyledItemDelegate(&list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {80, list_.ItemHeight()}; }
  // Draws the background, the tool if the row has one, and the label. The painter is shared
  // between the rows, so its state is saved and restored.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    if (CTool* tool = list_.ToolAt(index.row())) {
      // Leaves 2 pixels around the tool and 15 at the bottom for the label. UpdateScale uses the
      // same margins; if they differ, tools no longer fit their rows.
      const QRect area = option.rect.adjusted(2, 2, -2, -13 - 2);
      PaintTool(*painter, *tool, area, list_.m_dScale, list_.m_dReferenceLength);
    }
    char label[32];
    // The number comes from the item's text, not its row, because Fill can leave tools out: with
    // tool 0 skipped, row 0 reads "Tool 01".
    std::snprintf(label, sizeof label, "Tool %02d", index.data(Qt::DisplayRole).toInt());
    const QRect text(option.rect.left(), option.rect.bottom() - 15, option.rect.width(), 15);
    painter->drawText(text, Qt::AlignCenter, QString::fromUtf8(label));
    painter->restore();
  }

 private:
  CListTools& list_;
};

CListTools::CListTools(QWidget* parent) : QListWidget(parent) {
  // setItemDelegate does not take ownership; the delegate's parent does.
  setItemDelegate(new Delegate(*this));
  // Lets Qt measure one row for the whole list, which holds because sizeHint gives the same height
  // for each row.
  setUniformItemSizes(true);
}

// Zero and negative heights become 1. The layout is redone because the rows take their height from
// itemHeight_.
void CListTools::SetItemHeight(int pixels) {
  itemHeight_ = pixels > 0 ? pixels : 1;
  doItemsLayout();
}

// Flag 1 leaves out undefined tools and flag 2 leaves out tool 0, so 3 does both and 0 takes the
// whole library. The filter sees just the tools that pass the flags. The items hold addresses of
// the library's tools, so the library must outlive them and must not move its tools; otherwise the
// list has to be filled again.
bool CListTools::Fill(CToolLibrary& library, int flags, std::function<bool(const CTool&, int)> filter) {
  clear();
  for (int n = 0; n < library.m_nToolCount; ++n) {
    CTool& tool = library.GetTool(n);
    if ((flags & 2) != 0 && n == 0) continue;
    if ((flags & 1) != 0 && !tool.IsDefined()) continue;
    if (filter && !filter(tool, n)) continue;
    auto* item = new QListWidgetItem(QString::number(n));
    // The address is kept as an integer in the item. Because it points to the tool itself, an
    // edited tool shows its new shape on the next repaint without refilling.
    item->setData(Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&tool)));
    addItem(item);
  }
  UpdateScale();
  return true;
}

// A row without an item gives null, which paint and UpdateScale both handle.
CTool* CListTools::ToolAt(int row) const {
  QListWidgetItem* it = item(row);
  return it != nullptr ? reinterpret_cast<CTool*>(it->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

// Finds one scale for the whole list, so that the drawn tools can be compared in size. Width and
// height each give a ratio and the smaller wins. With an area of 100 by 63, a widest tool of 0.5,
// a tallest of 1.0 and a reference length of 0.5, the ratios are 200 and 42, so the scale is 42.
void CListTools::UpdateScale() {
  // The very low start values let negative heights count, and an empty list keeps a negative
  // width, which leaves the scale at 0.
  double height = -1e99;
  double width = -1e99;
  for (int i = 0; i < count(); ++i) {
    const CTool* tool = ToolAt(i);
    if (tool == nullptr) continue;
    height = std::max(height, tool->m_dHeight);
    width = std::max(width, tool->DrawWidth());
  }
  const QRect area = QRect(0, 0, viewport()->width(), itemHeight_).adjusted(2, 2, -2, -13 - 2);
  double scale = 0;
  // Guards both divisions below against zero and negative sizes.
  if (width > 0 && height + m_dReferenceLength > 0) {
    scale = std::min(area.width() / width, area.height() / (height + m_dReferenceLength));
  }
  // Repaints just for a changed scale. Code that changes a tool without affecting the scale has to
  // repaint the viewport itself, as ToolsWindow::Refresh does.
  if (std::abs(scale - m_dScale) > 1e-6) {
    m_dScale = scale;
    viewport()->update();
  }
}

// ---- CBtnTool, CBtnToolPreview ------------------------------------------------------------------

namespace {

// Dark lines at the top and left and light ones at the bottom and right make the area look sunken.
// The light lines are drawn second and own the corners they share.
void Frame3D(QPainter& painter, const QRect& rect, const QPalette& palette) {
  painter.setPen(palette.dark().color());
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.topLeft(), rect.bottomLeft());
  painter.setPen(palette.light().color());
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
  painter.drawLine(rect.topRight(), rect.bottomRight());
}

}  // namespace

CBtnTool::CBtnTool(QWidget* parent) : QPushButton(parent) { setMinimumSize(80, 120); }

// Keeps the pointer without owning the tool, so the tool must outlive its use here. Null leaves an
// empty frame.
void CBtnTool::SetTool(const CTool* tool) {
  tool_ = tool;
  UpdateScale();
  update();
}

// Fits this one tool to the button. At 80 by 120 the inner area is 72 by 112; a tool 0.5 wide and
// 1.0 high with reference length 0.5 gives ratios of 144 and about 74.7, so the height decides.
void CBtnTool::UpdateScale() {
  if (tool_ == nullptr) return;
  const QRect inner = rect().adjusted(4, 4, -4, -4);
  const double width = tool_->DrawWidth();
  const double height = tool_->m_dHeight + m_dReferenceLength;
  m_dScale = width > 0 && height > 0 ? std::min(inner.width() / width, inner.height() / height) : 0;
}

void CBtnTool::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect().adjusted(0, 0, -1, -1);
  Frame3D(painter, outer, palette());
  painter.fillRect(outer.adjusted(2, 2, -1, -1), Qt::white);
  if (tool_ == nullptr) return;
  // Computed again for each paint, since the button's size or the tool's values may have changed
  // after SetTool.
  UpdateScale();
  painter.setPen(Qt::black);
  PaintTool(painter, *tool_, outer.adjusted(4, 4, -4, -4), m_dScale, m_dReferenceLength);
}

CBtnToolPreview::CBtnToolPreview(QWidget* parent) : QPushButton(parent) { LoadBitmap(172); }

// Loads no image: the number is stored and paintEvent turns it into a tool type. The fixed size
// leaves 2 pixels on each side of a 64 by 96 picture.
void CBtnToolPreview::LoadBitmap(int bitmapId) {
  bitmap_ = bitmapId;
  setFixedSize(64 + 4, 96 + 4);
  update();
}

void CBtnToolPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect().adjusted(0, 0, -1, -1);
  Frame3D(painter, outer, palette());
  painter.fillRect(outer.adjusted(2, 2, -1, -1), Qt::white);
  // The picture of the type: a sample tool with its proportions.
  const int type = bitmap_ >= 172 && bitmap_ <= 176 ? bitmap_ - 171 : kToolUndefined;
  // Ids 172 to 176 stand for types 1 to 5, so 174 gives type 3. For another id, such as the 177
  // that Refresh sends for an undefined tool, the sample is left as constructed.
  CTool sample;
  // The first extra value is a corner radius of 0.1 for the bull mill and an angle of 15
  // otherwise. 0.8 is the outer diameter of the tapered mill, above its tip of 0.5.
  if (type != kToolUndefined) sample.Set(type, "", "", 0.5, 0, 1.0, 1, 2, type == kToolBullMill ? 0.1 : 15, 0.8);
  painter.setPen(Qt::black);
  PaintTool(painter, sample, outer.adjusted(6, 6, -6, -6), 80, 0);
}

// ---- the dialogs --------------------------------------------------------------------------------

namespace {

using vm::ui::BoundButton;
using vm::ui::BoundLabel;

// Returns early if the items are unchanged, so a plain refresh does not disturb the combo.
// Otherwise the items are replaced and the row is kept by index; a row past the new end becomes 0.
// Keeping the right name is up to the model, which selects it after filling.
void FillCombo(QComboBox* combo, const std::vector<std::string>& items) {
  bool same = combo->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i).toStdString() == items[i];
  if (same) return;
  // Without the block, clearing and refilling would be reported as selections by the user.
  const QSignalBlocker block(combo);
  const int selected = combo->currentIndex();
  combo->clear();
  for (const std::string& item : items) combo->addItem(QString::fromStdString(item));
  combo->setCurrentIndex(selected < combo->count() ? selected : 0);
}

class ToolsWindow : public vm::ui::Dialog, public ToolDialogView {
 public:
  // Builds the widgets first and registers as the model's view near the end, because Refresh uses
  // the grid, the list, the picture and the material combo. The reference length is set before
  // Fill, which computes the scale from it.
  ToolsWindow(CDlgTools& model, QWidget* parent) : vm::ui::Dialog(model, parent), model_(model) {
    setWindowTitle(QStringLiteral("Setup Tool Library"));
    ConnectSmartEditHider(model, this);
    auto* layout = new QHBoxLayout(this);
    list_ = new CListTools(this);
    list_->SetItemHeight(80);
    list_->setFixedWidth(110);
    Bind(kIdcToolList, list_);
    layout->addWidget(list_);
    auto* right = new QVBoxLayout;
    grid_ = new QGridLayout;
    // Making the field the label's buddy lets the letter after & in the label move the focus to
    // the field.
    auto row = [this](int r, QLabel* label, QWidget* field) {
      label->setBuddy(field);
      grid_->addWidget(label, r, 0);
      grid_->addWidget(field, r, 1);
    };
    row(0, BoundLabel(*this, 0, "D&escription:"), desc_ = new QLineEdit(this));
    Bind(kIdcToolDesc, desc_);
    type_ = new QComboBox(this);
    // The order must match the tool type numbers: ShownType takes the combo's index directly as
    // the type.
    for (const char* t : {"Undefined", "End Mill", "Ball Mill", "Bull Mill", "Drill", "Tapered End Mill"}) type_->addItem(QString::fromUtf8(t));
    Bind(kIdcToolType, type_);
    row(1, BoundLabel(*this, 0, "Tool &Type:"), type_);
    station_ = new QSpinBox(this);
    // The spin box starts at 0 even with a ready changer; the stricter lower limit of 1 is applied
    // in DoDataExchange.
    station_->setRange(0, model.StationCount());
    Bind(kIdcToolStation, station_);
    row(2, BoundLabel(*this, 0, "&Station:"), station_);
    auto* teeth = new QLineEdit(this);
    Bind(kIdcToolTeeth, teeth);
    row(3, BoundLabel(*this, 0, "N&um Teeth:"), teeth);
    material_ = new QComboBox(this);
    Bind(kIdcToolMaterial, material_);
    row(4, BoundLabel(*this, 0, "Material T&ype:"), material_);
    // Both labels share one grid cell. UpdateControls hides one of them, depending on whether the
    // type is tapered.
    grid_->addWidget(BoundLabel(*this, kIdcLabelDiameter, "&Diameter:"), 5, 0);
    grid_->addWidget(BoundLabel(*this, kIdcLabelOuterDiameter, "O&uter Diameter:"), 5, 0);
    // Created here but not placed: Refresh puts both fields into the grid, as their rows depend on
    // the type.
    diameter_ = MakeSmartEdit(*this, model, kIdcToolDiameter);
    outer_ = MakeSmartEdit(*this, model, kIdcToolOuterDiameter);
    // Control finds the labels by id, so this has to come after BoundLabel made them.
    static_cast<QLabel*>(Control(kIdcLabelDiameter))->setBuddy(diameter_);
    static_cast<QLabel*>(Control(kIdcLabelOuterDiameter))->setBuddy(outer_);
    row(6, BoundLabel(*this, 0, "&Height/Offset:"), MakeSmartEdit(*this, model, kIdcToolHeight));
    row(7, BoundLabel(*this, kIdcLabelTaperAngle, "Taper &Angle:"), MakeSmartEdit(*this, model, kIdcToolTaperAngle));
    row(8, BoundLabel(*this, 0, "Diameter &Offset:"), MakeSmartEdit(*this, model, kIdcToolDiamOffset));
    row(9, BoundLabel(*this, kIdcLabelCornerRadius, "Corner &Radius:"),
        MakeSmartEdit(*this, model, kIdcToolCornerRadius));
    // A second label for the same diameter field, shown when a tapered mill moves that field to
    // row 10.
    QLabel* tip = BoundLabel(*this, kIdcLabelTipDiameter, "D&iameter:");
    tip->setBuddy(diameter_);
    grid_->addWidget(tip, 10, 0);
    right->addLayout(grid_);
    picture_ = new CBtnToolPreview(this);
    Bind(kIdcToolPicture, picture_);
    auto* tools = new QHBoxLayout;
    tools->addWidget(picture_);
    auto* commands = new QVBoxLayout;
    for (const auto& [id, text] : {std::pair{kIdcCopyTool, "&Copy Tool"}, std::pair{kIdcPasteTool, "&Paste Tool"},
                                  std::pair{kIdcCurrentZ, "Current &Z"}, std::pair{kIdcApply, "Appl&y"},
                                  std::pair{kIdcEditMaterials, "Edit Tool &Materials..."}}) {
      commands->addWidget(BoundButton(*this, id, text));
    }
    tools->addLayout(commands);
    right->addLayout(tools);
    right->addWidget(MakeOkCancelButtons());
    layout->addLayout(right);
    // Passes on rows that differ from the model's selection. When the model sets the row itself,
    // m_nSelected already matches and nothing is sent back.
    QObject::connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0 && row != model_.m_nSelected) model_.OnCommand(kIdcToolList);
    });
    QObject::connect(type_, &QComboBox::currentIndexChanged, this, [this](int) { model_.OnCommand(kIdcToolType); });
    model.SetView(this);
    list_->m_dReferenceLength = model.m_library.m_dReferenceLength;
    list_->Fill(model.m_library, 0);
  }
  // The model outlives the window, so it must let go of the view before the window is gone.
  ~ToolsWindow() override { model_.SetView(nullptr); }

  // Brings the window in line with the model: materials, visible fields, diameter positions, type
  // picture and list scale. UpdateControls and FillMaterials call it through the view.
  void Refresh() override {
    FillCombo(material_, model_.m_materialItems);
    for (int id : {kIdcToolCornerRadius, kIdcLabelCornerRadius, kIdcToolTaperAngle, kIdcLabelTaperAngle,
                   kIdcToolOuterDiameter, kIdcLabelTipDiameter, kIdcLabelOuterDiameter, kIdcLabelDiameter}) {
      if (QWidget* w = Control(id)) w->setVisible(model_.Shown(id));
    }
    // A tapered mill's outer diameter sits at the top beside "O&uter Diameter:", its tip
    // diameter at the bottom beside "D&iameter:".
    grid_->removeWidget(diameter_);
    grid_->removeWidget(outer_);
    // Both fields were taken out of the grid above, so neither keeps its old cell; removeWidget
    // leaves the widgets themselves alive. For other types the diameter is at row 5 and the hidden
    // outer diameter at row 10.
    grid_->addWidget(model_.m_bTaperedLayout != 0 ? outer_ : diameter_, 5, 1);
    grid_->addWidget(model_.m_bTaperedLayout != 0 ? diameter_ : outer_, 10, 1);
    const int type = model_.ShownType();
    // Matches the numbering in CBtnToolPreview::paintEvent: type 3 gives 174, and 177 lies outside
    // the range that draws a tool.
    picture_->LoadBitmap(type == kToolUndefined ? 177 : 171 + type);
    list_->m_dReferenceLength = model_.m_library.m_dReferenceLength;
    list_->UpdateScale();
    // UpdateScale repaints just for a new scale, but the tools may have changed without affecting
    // it.
    list_->viewport()->update();
  }
  // Repaints the visible rows together, so the row number is not needed.
  void RepaintItem(int) override { list_->viewport()->update(); }
  void SelectText(int id) override {
    // The cast gives null for a missing control or one that is not a line edit, and the call then
    // does nothing.
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id))) edit->selectAll();
  }

 private:
  CDlgTools& model_;
  CListTools* list_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QLineEdit* desc_ = nullptr;
  QComboBox* type_ = nullptr;
  QSpinBox* station_ = nullptr;
  QComboBox* material_ = nullptr;
  QLineEdit* diameter_ = nullptr;
  QLineEdit* outer_ = nullptr;
  CBtnToolPreview* picture_ = nullptr;
};

class MatlWindow : public vm::ui::Dialog, public ToolDialogView {
 public:
  // Has the same structure as ToolsWindow: widgets are bound by id, and the model gets its view
  // last. The list is filled in Refresh, not here.
  MatlWindow(CDlgMatlType& model, QWidget* parent) : vm::ui::Dialog(model, parent), model_(model) {
    setWindowTitle(QStringLiteral("Tool Material Types"));
    ConnectSmartEditHider(model, this);
    auto* layout = new QHBoxLayout(this);
    list_ = new QListWidget(this);
    Bind(kIdcMatlList, list_);
    layout->addWidget(list_);
    auto* right = new QGridLayout;
    auto* name = new QLineEdit(this);
    Bind(kIdcMatlName, name);
    QLabel* nameLabel = BoundLabel(*this, 0, "&Name:");
    nameLabel->setBuddy(name);
    right->addWidget(nameLabel, 0, 0);
    right->addWidget(name, 0, 1);
    right->addWidget(BoundLabel(*this, 0, "Material Class:"), 1, 0);
    // Both radio buttons have the same parent, so Qt makes them exclusive without a button group.
    auto* hss = new QRadioButton(QStringLiteral("&HSS"), this);
    auto* carbide = new QRadioButton(QStringLiteral("Car&bide"), this);
    Bind(kIdcMatlHss, hss);
    Bind(kIdcMatlCarbide, carbide);
    right->addWidget(hss, 1, 1);
    right->addWidget(carbide, 2, 1);
    QLabel* factorLabel = BoundLabel(*this, 0, "&Multiplier:");
    QLineEdit* factor = MakeSmartEdit(*this, model, kIdcMatlFactor);
    factorLabel->setBuddy(factor);
    right->addWidget(factorLabel, 3, 0);
    right->addWidget(factor, 3, 1);
    right->addWidget(BoundButton(*this, kIdcMatlAdd, "&Add"), 4, 0);
    right->addWidget(BoundButton(*this, kIdcMatlDelete, "&Delete"), 4, 1);
    right->addWidget(MakeOkCancelButtons(), 5, 0, 1, 2);
    layout->addLayout(right);
    QObject::connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0 && row != model_.Selected()) model_.OnCommand(kIdcMatlList);
    });
    // A double click on a material prepares renaming: the name gets the focus and is selected, so
    // typing replaces it. The captured field is a child of the window and lives as long as the
    // connection.
    QObject::connect(list_, &QListWidget::itemDoubleClicked, this, [name] {
      name->setFocus();
      name->selectAll();
    });
    model.SetView(this);
  }
  ~MatlWindow() override { model_.SetView(nullptr); }
  void Refresh() override {
    // clear and setCurrentRow both change the current row. Unblocked, they could send kIdcMatlList
    // to the model in the middle of its own refresh.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& entry : model_.Entries()) list_->addItem(QString::fromStdString(entry->m_strName));
    // The rebuilt list has lost its selection, so the row is taken from the model again.
    list_->setCurrentRow(model_.Selected());
  }
  void SelectText(int id) override {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id))) edit->selectAll();
  }

 private:
  CDlgMatlType& model_;
  QListWidget* list_ = nullptr;
};

}  // namespace

std::unique_ptr<vm::ui::Dialog> MakeToolsDialog(CDlgTools& model, QWidget* parent) {
  return std::make_unique<ToolsWindow>(model, parent);
}

std::unique_ptr<vm::ui::Dialog> MakeMatlTypeDialog(CDlgMatlType& model, QWidget* parent) {
  return std::make_unique<MatlWindow>(model, parent);
}

// Needs no window class of its own, as the model calls no view. The combo is filled by the same
// rule as m_tools in CDlgSelTool::OnInitDialog, defined tools in ascending order. Both must stay
// the same, because the model reads the combo's row as an index into m_tools.
std::unique_ptr<vm::ui::Dialog> MakeSelToolDialog(CDlgSelTool& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  dialog->setWindowTitle(QStringLiteral("Select Tool For Use"));
  auto* layout = new QVBoxLayout(dialog.get());
  layout->addWidget(BoundLabel(*dialog, kIdcSelCurrentText, ""));
  auto* combo = new QComboBox(dialog.get());
  std::vector<int> tools;
  for (int n = 0; n < model.m_library.m_nToolCount; ++n) {
    if (!model.m_library.GetTool(n).IsDefined()) continue;
    tools.push_back(n);
    combo->addItem(QString::fromStdString(ToolLine(n, model.m_library.GetTool(n))));
  }
  dialog->Bind(kIdcSelToolCombo, combo);
  layout->addWidget(combo);
  auto* row = new QHBoxLayout;
  auto* picture = new CBtnTool(dialog.get());
  // Set before SetTool, which computes the scale with it.
  picture->m_dReferenceLength = model.m_library.m_dReferenceLength;
  dialog->Bind(kIdcSelToolPicture, picture);
  row->addWidget(picture);
  auto* text = BoundLabel(*dialog, kIdcSelToolText, "");
  text->setMinimumWidth(180);
  row->addWidget(text);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BoundButton(*dialog, kIdSelectTool, "&Select Tool"));
  buttons->addWidget(BoundButton(*dialog, kIdInsertTool, "&Insert Tool"));
  buttons->addWidget(BoundButton(*dialog, vm::ui::kIdCancel, "&Cancel"));
  layout->addLayout(buttons);
  CDlgSelTool* m = &model;
  // The list of tool numbers is captured by value because it is local to this function. OnSelect
  // sets the combo to the index it already has, for which Qt sends no further change. The dialog
  // as context object ends the connection when it is destroyed.
  QObject::connect(combo, &QComboBox::currentIndexChanged, dialog.get(), [m, picture, tools](int index) {
    m->OnSelect(index);
    if (index >= 0 && index < static_cast<int>(tools.size())) picture->SetTool(&m->m_library.GetTool(tools[index]));
  });
  const int current = model.m_nTool;
  // The connection is made after the items were added, so it missed the combo's first selection;
  // the current tool's picture is set directly instead.
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (tools[i] == current) picture->SetTool(&model.m_library.GetTool(current));
  }
  return dialog;
}

// Chooses the window by the model's actual class. A new tool dialog needs a branch here, otherwise
// DoModal treats it as cancelled.
std::unique_ptr<vm::ui::Dialog> ToolDialogRunner::Make(vm::ui::DialogModel& dialog) {
  if (auto* tools = dynamic_cast<CDlgTools*>(&dialog)) return MakeToolsDialog(*tools, parent_);
  if (auto* matl = dynamic_cast<CDlgMatlType*>(&dialog)) return MakeMatlTypeDialog(*matl, parent_);
  if (auto* sel = dynamic_cast<CDlgSelTool*>(&dialog)) return MakeSelToolDialog(*sel, parent_);
  return nullptr;
}

// The window is gone when this returns, while the model belongs to the caller, who reads the
// results from it. An unknown dialog answers kIdCancel, which the callers take as no change.
int ToolDialogRunner::DoModal(vm::ui::DialogModel& dialog) {
  std::unique_ptr<vm::ui::Dialog> window = Make(dialog);
  return window != nullptr ? window->DoModal() : vm::ui::kIdCancel;
}

}  // namespace veld
