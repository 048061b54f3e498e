// The changers' operator dialogs as widget dialogs.
#include "VELDMARK/tooling/atcdlg/ui/AtcWindows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/widgets/CBmpATC.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Application.h"
#include "platform/ui/Drawing.h"

namespace veld {

namespace atc_windows_detail {

// Pixels kept at the left of a list row for the station number.
constexpr int kNumberColumn = 14;
// Pixels of this grey in the strip count as background and are left out when a cell is drawn.
const QColor kMask(192, 192, 192);

// One strip shared by everything that draws a changer cell. The load call is made on each use, so
// no window has to load the picture beforehand.
const CBmpATC& Strip() {
  static CBmpATC strip;
  strip.LoadATCBitmap();
  return strip;
}

// Starts from the painter's present font, so the family stays that of the widget and just the size
// and the style hint are set.
QFont StationFont(const QFont& base) {
  QFont font(base);
  font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
  font.setPixelSize(9);
  return font;
}

// Runs fn on the UI thread and waits for it (at once when already there).
void OnUi(const std::function<void()>& fn) {
  vm::ui::Application* app = vm::ui::Application::Instance();
  // On the UI thread the function is called directly, because a thread that sent to itself and
  // waited would be waiting for its own event loop. The same holds where no Application exists to
  // send through.
  if (app == nullptr || QThread::currentThread() == qApp->thread()) {
    fn();
    return;
  }
  // Send returns after fn has run, which is what lets the callers' lambdas capture their locals by
  // reference.
  app->Send(fn);
}

// Null when none of the program's windows is active; the dialog then opens without a parent.
QWidget* Parent() { return QApplication::activeWindow(); }

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  // The object name is how code finds the button later, as RunAtcTerminal does with "done".
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

QLabel* Text(QWidget* parent, const char* text, const char* name = nullptr) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  if (name != nullptr) label->setObjectName(QString::fromUtf8(name));
  return label;
}

// A radio button that sends its id to the model when clicked.
QRadioButton* Radio(vm::ui::Dialog& dialog, QWidget* parent, const char* text, int id) {
  auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
  radio->setObjectName(QStringLiteral("radio%1").arg(id));
  dialog.Bind(id, radio);
  // The clicked signal comes from the user and not from setChecked, so a state set by the model
  // does not come back to it as a command.
  QObject::connect(radio, &QRadioButton::clicked, &dialog, [&dialog, id] { dialog.Model().OnCommand(id); });
  return radio;
}

// A check box that only shows a state.
void ReadOnly(QCheckBox* box) {
  // Shutting out mouse and keyboard focus keeps the box from being toggled while it still paints
  // as enabled; disabling it would grey out the state it shows.
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setFocusPolicy(Qt::NoFocus);
}

// Paints the rows of both the station list and the station combo. It reads the tool number from
// Qt::UserRole and the spindle mark from the role after it; the combo sets no spindle mark, which
// reads as false.
class StationDelegate : public QStyledItemDelegate {
 public:
  StationDelegate(bool numbered, int height, QObject* parent)
      : QStyledItemDelegate(parent), numbered_(numbered), height_(height) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool spindle = index.data(Qt::UserRole + 1).toBool();
    // A station number of 0 tells DrawStationItem to leave out the number column; numbered rows
    // count from 1.
    DrawStationItem(*painter, option.rect, numbered_ ? index.row() + 1 : 0, index.data(Qt::UserRole).toInt(), spindle,
                    (option.state & QStyle::State_HasFocus) != 0 || (option.state & QStyle::State_Selected) != 0);
  }
  // The view caches these sizes, so after SetHeight it has to be told to lay its items out again.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    (void)index;
    return {option.rect.width(), height_};
  }
  void SetHeight(int height) { height_ = height; }

 private:
  bool numbered_;
  int height_;
};

}  // namespace atc_windows_detail

using namespace atc_windows_detail;

// Centres one fixed-size cell of the strip in rect. The strip is a single row of pictures, so cell
// 2 starts 2 * kAtcCellWidth from its left edge. The picture is not scaled; in a smaller rect it
// sticks out evenly on both sides.
void DrawChangerCell(QPainter& painter, const QRect& rect, int cell, int tool) {
  const int x = rect.left() + (rect.width() - kAtcCellWidth) / 2;
  const int y = rect.top() + (rect.height() - kAtcCellHeight) / 2;
  vm::ui::DrawTransparent(painter, x, y, kAtcCellWidth, kAtcCellHeight, Strip().Image(), cell * kAtcCellWidth, 0, kMask);
  // Tool 0 means no tool, so the picture stays without a number. Returning before save() keeps
  // save and restore paired.
  if (tool == 0) return;
  painter.save();
  painter.setFont(StationFont(painter.font()));
  painter.setPen(Qt::white);
  painter.drawText(QRect(x + kAtcCellTextLeft, y + kAtcCellTextTop, kAtcCellTextRight - kAtcCellTextLeft,
                         kAtcCellTextBottom - kAtcCellTextTop),
                   Qt::AlignCenter, QString::number(tool));
  painter.restore();
}

// Draws in layers: background, station number, changer cell, focus frame. Painter state is saved
// around all of it, so font and pen do not leak into the next row.
void DrawStationItem(QPainter& painter, const QRect& rect, int stationNumber, int tool, bool spindle, bool focus) {
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors();
  painter.save();
  if (spindle) {
    painter.fillRect(rect, colors.buttonHighlight);
    painter.setPen(QApplication::palette().color(QPalette::Highlight));
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // hence the -1 to stay inside the row.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  } else {
    painter.fillRect(rect, colors.buttonFace);
  }
  QRect rest = rect;
  painter.setFont(StationFont(painter.font()));
  if (stationNumber > 0) {
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    painter.drawText(QRect(rect.left(), rect.top(), kNumberColumn, rect.height()), Qt::AlignCenter,
                     QString::number(stationNumber));
    // Moves the left edge and keeps the right one, so the cell is centred in what remains: a row
    // 70 pixels wide leaves 56.
    rest.setLeft(rect.left() + kNumberColumn);
  }
  DrawChangerCell(painter, rest, tool != 0 ? kAtcCellTool : kAtcCellEmpty, tool);
  if (focus) {
    painter.setPen(QPen(colors.buttonText, 1, Qt::DotLine));
    // One pixel further in than the spindle frame, so both can be seen on the same row.
    painter.drawRect(rect.adjusted(1, 1, -2, -2));
  }
  painter.restore();
}

// ---- station list and combo ----------------------------------------------------------------------

CStationListbox::CStationListbox(QWidget* parent) : QListWidget(parent) {
  // The list is the delegate's parent and frees it. UpdateRowHeight casts itemDelegate() back to
  // this type, so no other kind of delegate may be set on the list.
  setItemDelegate(new StationDelegate(true, kStationListRowHeight, this));
  setUniformItemSizes(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Rebuilds all rows, tools[i] being the tool of station i. Clearing loses the current row, so it
// is put back if it still exists: row 3 is restored among four tools but not among two. The
// spindle mark comes from m_nSpindleItem, so callers set that first.
void CStationListbox::SetStations(const std::vector<int>& tools) {
  const int keep = currentRow();
  clear();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // Giving the list as parent appends the item, so no separate add call is needed.
    auto* item = new QListWidgetItem(this);
    item->setData(Qt::UserRole, tools[i]);
    item->setData(Qt::UserRole + 1, static_cast<int>(i) == m_nSpindleItem);
  }
  if (keep >= 0 && keep < count()) setCurrentRow(keep);
  UpdateRowHeight();
}

// Marks the rows already there and remembers the item for the next SetStations. An index that
// matches no row, such as -1, clears the mark everywhere.
void CStationListbox::SetSpindleItem(int item) {
  m_nSpindleItem = item;
  for (int i = 0; i < count(); ++i) this->item(i)->setData(Qt::UserRole + 1, i == item);
}

// The row height is worked out from the viewport's height, so it must follow each resize.
void CStationListbox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  UpdateRowHeight();
}

void CStationListbox::UpdateRowHeight() {
  auto* delegate = static_cast<StationDelegate*>(itemDelegate());
  delegate->SetHeight(StationListItemHeight(viewport()->height(), count()));
  // Makes the view ask for the size hints again; without it the rows would keep the old height.
  doItemsLayout();
}

CStationCombo::CStationCombo(QWidget* parent) : QComboBox(parent) {
  // Unnumbered, because a combo row's position is a place in the tool choice and not a station.
  setItemDelegate(new StationDelegate(false, kStationComboItemHeight, this));
  setMinimumHeight(kStationComboFieldHeight);
}

// Tool 0 becomes an entry with empty text but with 0 as its data, so {0, 5} gives a blank entry
// and "5". Painting goes by the data, not by the text.
void CStationCombo::SetTools(const std::vector<int>& tools) {
  clear();
  for (int tool : tools) addItem(tool == 0 ? QString() : QString::number(tool), tool);
}

void CStationCombo::paintEvent(QPaintEvent* event) {
  (void)event;
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // With the text cleared the style draws just the frame and the arrow; the field is then painted
  // like a list row, so the closed combo and its open list look alike.
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // With nothing selected currentData() is invalid and converts to 0, which paints an empty cell.
  DrawStationItem(painter, field, 0, currentData().toInt(), false, hasFocus());
}

// ---- Operate ATC --------------------------------------------------------------------------------

OperateAtcDialog::OperateAtcDialog(CDlgATC& model, QWidget* parent) : Dialog(model, parent), m_model(model) {
  setWindowTitle(QStringLiteral("Operate ATC"));
  auto* layout = new QHBoxLayout(this);
  auto* outputs = new QGroupBox(QStringLiteral("Outputs"), this);
  auto* grid = new QGridLayout(outputs);
  const char* names[] = {"Station &1:", "Station &2:", "Station &3:", "Station &4:"};
  // Adds one row: a label and the two radio buttons for the two positions of one output.
  auto addPair = [&](int row, const char* name, const char* first, int firstId, const char* second, int secondId) {
    auto* label = new QLabel(QString::fromUtf8(name), outputs);
    grid->addWidget(label, row, 0);
    // All radio buttons here share the same parent and would otherwise exclude one another across
    // rows. A group for each pair limits that to the two positions of one output.
    auto* group = new QButtonGroup(this);
    auto* a = Radio(*this, outputs, first, firstId);
    // A label can't take input itself; its buddy gives the & shortcut in the text a control to go
    // to.
    label->setBuddy(a);
    auto* b = Radio(*this, outputs, second, secondId);
    group->addButton(a);
    group->addButton(b);
    grid->addWidget(a, row, 1);
    grid->addWidget(b, row, 2);
  };
  for (int s = 0; s < kAtc4Stations; ++s) addPair(s, names[s], "Lowered", kIdcStationLowered[s], "Raised", kIdcStationRaised[s]);
  // The drawbar takes the row below the stations, whose rows run from 0 to kAtc4Stations - 1.
  addPair(kAtc4Stations, "&Drawbar:", "Clamped", kIdcDrawbarClamped, "Unclamped", kIdcDrawbarUnclamped);
  layout->addWidget(outputs);
  auto* right = new QVBoxLayout;
  auto* inputs = new QGroupBox(QStringLiteral("Inputs"), this);
  auto* inputGrid = new QGridLayout(inputs);
  const struct {
    const char* name;
    int id;
  } rows[] = {{"Tool In Spindle:", kIdcToolInSpindle},
              {"Tool In Position:", kIdcToolInPosition},
              {"Spindle Rotating:", kIdcSpindleRotating},
              {"Air Pressure OK:", kIdcAirPressure},
              {"Hardware Locked:", kIdcHardwareLocked}};
  int row = 0;
  for (const auto& r : rows) {
    inputGrid->addWidget(new QLabel(QString::fromUtf8(r.name), inputs), row, 0);
    // Created empty and bound by id, so the text comes through the binding and not from here.
    auto* value = new QLabel(inputs);
    value->setObjectName(QStringLiteral("input%1").arg(r.id));
    inputGrid->addWidget(value, row++, 1);
    Bind(r.id, value);
  }
  right->addWidget(inputs);
  auto* clock = Button(this, "C&lock", "clock");
  auto* unlock = Button(this, "&Unlock", "unlock");
  auto* debugLabel = Text(this, "ATC debugging", "debugLabel");
  auto* update = Button(this, "Upd&ate", "update");
  auto* close = Button(this, "&Close", "close");
  close->setDefault(true);
  Bind(kIdcAtcClock, clock);
  Bind(kIdcAtcUnlock, unlock);
  Bind(kIdcAtcDebugLabel, debugLabel);
  Bind(kIdcAtcUpdate, update);
  // Close carries the OK id, so leaving by this button makes RunOperate4Station return true.
  Bind(vm::ui::kIdOk, close);
  for (QWidget* w : {static_cast<QWidget*>(debugLabel), static_cast<QWidget*>(clock), static_cast<QWidget*>(unlock),
                     static_cast<QWidget*>(update), static_cast<QWidget*>(close)}) {
    right->addWidget(w);
  }
  layout->addLayout(right);
  m_timer = new QTimer(this);
  // The inputs are read afresh five times a second. The timer is only set up here and starts when
  // the dialog is shown.
  m_timer->setInterval(200);
  QObject::connect(m_timer, &QTimer::timeout, this, [this] { m_model.Refresh(); });
  m_model.SetTimerAvailable(true);
}

void OperateAtcDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  // Asked at each showing and after the base class has handled it, so the answers are those of the
  // moment and not of construction.
  for (int id : {kIdcAtcClock, kIdcAtcUnlock, kIdcAtcDebugLabel}) Control(id)->setVisible(m_model.ShowsDebugControls());
  Control(kIdcAtcUpdate)->setVisible(m_model.ShowsUpdate());
  // A second show event must not restart a running timer, which would delay the next refresh.
  if (!m_timer->isActive()) m_timer->start();
}

// ---- Configure ATC ------------------------------------------------------------------------------

ConfigureAtcDialog::ConfigureAtcDialog(CDlgATCCfg& model, QWidget* parent) : Dialog(model, parent), m_model(model) {
  setWindowTitle(QStringLiteral("Configure ATC"));
  auto* layout = new QHBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Tool Station Use"), this);
  auto* groupLayout = new QVBoxLayout(group);
  m_list = new CStationListbox(group);
  m_list->setObjectName(QStringLiteral("stations"));
  m_list->setMinimumSize(70, 260);
  groupLayout->addWidget(m_list);
  layout->addWidget(group);
  auto* right = new QVBoxLayout;
  right->addWidget(Text(this,
                        "Select the tool from each station's list which corresponds to the tool currently in that "
                        "station.  The tool must be defined to belong in the selected station.   Use the 'Setup "
                        "Tools' dialog to change a tool's station."));
  right->addWidget(new QLabel(QStringLiteral("Tool In This Station"), this));
  m_combo = new CStationCombo(this);
  m_combo->setObjectName(QStringLiteral("tool"));
  right->addWidget(m_combo);
  auto* inSpindle = new QCheckBox(QStringLiteral("This Tool is in the Spindle"), this);
  inSpindle->setObjectName(QStringLiteral("inSpindle"));
  right->addWidget(inSpindle);
  right->addWidget(Text(this,
                        "If the station's tool is in the spindle, make sure to select the 'Tool is in Spindle' "
                        "checkbox for the station."));
  auto* plugIn = new QCheckBox(QStringLiteral("Tool &Plug In Use"), this);
  plugIn->setObjectName(QStringLiteral("plugIn"));
  auto* empty = new QCheckBox(QStringLiteral("Spindle is &Empty"), this);
  empty->setObjectName(QStringLiteral("empty"));
  auto* note = Text(this, "You MUST select this\nif the spindle is empty.", "note");
  right->addWidget(plugIn);
  right->addWidget(empty);
  right->addWidget(note);
  right->addWidget(MakeOkCancelButtons());
  layout->addLayout(right);
  Bind(kIdcStationList, m_list);
  Bind(kIdcStationToolCombo, m_combo);
  Bind(kIdcToolInSpindleCheck, inSpindle);
  Bind(kIdcToolPlugIn, plugIn);
  Bind(kIdcSpindleEmpty, empty);
  Bind(kIdcSpindleEmptyNote, note);
  // The plug-in box and the empty-spindle box with its note exclude each other: the model's answer
  // shows one and hides the other. All are bound either way.
  plugIn->setVisible(m_model.ShowsPlugIn());
  empty->setVisible(!m_model.ShowsPlugIn());
  note->setVisible(!m_model.ShowsPlugIn());
  for (auto [box, id] : {std::pair{inSpindle, kIdcToolInSpindleCheck}, std::pair{plugIn, kIdcToolPlugIn},
                         std::pair{empty, kIdcSpindleEmpty}}) {
    // The init capture copies id, since a structured binding could not be captured by name before
    // C++20. The model takes the command first and Show then reads the result back, so the model
    // stays the one holder of the state.
    QObject::connect(box, &QCheckBox::clicked, this, [this, id = id] {
      m_model.OnCommand(id);
      Show();
    });
  }
  QObject::connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    // Skips the model when it already has this row, so a selection that merely repeats its state
    // changes nothing there.
    if (row != m_model.SelectedStation()) m_model.SelectStation(row);
    Show();
  });
  // The activated signal comes from the user's pick alone, unlike currentIndexChanged, which would
  // also fire while Show refills the combo.
  QObject::connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    m_model.ChooseComboEntry(index);
    Show();
  });
}

void ConfigureAtcDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  Show();
}

// Brings list, combo and spindle check box into line with the model. It runs after each change
// instead of updating single controls, because one choice can alter several of them.
void ConfigureAtcDialog::Show() {
  std::vector<int> tools;
  for (int s = 0; s < m_model.Stations(); ++s) tools.push_back(m_model.StationTool(s));
  // Clearing and refilling move the current row and index. Without the blockers those signals
  // would reach the handlers above, select other stations in the model and call Show again from
  // within itself.
  const QSignalBlocker listQuiet(m_list);
  const QSignalBlocker comboQuiet(m_combo);
  // Before SetStations, which reads the spindle item while it builds the rows.
  m_list->SetSpindleItem(m_model.SpindleItem());
  m_list->SetStations(tools);
  // After the refill, as the row must exist before it can be made current; this overrides the row
  // SetStations kept.
  m_list->setCurrentRow(m_model.SelectedStation());
  m_combo->SetTools(m_model.ComboEntries());
  m_combo->setCurrentIndex(m_model.ComboSelection());
  // The model's check and enable states went to the controls before the lists were refilled.
  m_model.Controls().SetCheck(kIdcToolInSpindleCheck, m_model.InSpindleChecked() ? 1 : 0);
  m_model.Controls().Enable(kIdcToolInSpindleCheck, m_model.InSpindleEnabled());
  m_list->viewport()->update();
}

// ---- Select Tool For Station ----------------------------------------------------------------------

StationToolDialog::StationToolDialog(CDlgATCStationTool& model, QWidget* parent) : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("Select Tool For Station"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(this, kStationToolText));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Tool in Station:"), this));
  auto* combo = new CStationCombo(this);
  combo->setObjectName(QStringLiteral("tool"));
  row->addWidget(combo, 1);
  layout->addLayout(row);
  layout->addWidget(MakeOkCancelButtons());
  // Run here because Entries() and Selection() are read in the lines that follow.
  model.OnInitDialog();
  combo->SetTools(model.Entries());
  Bind(kIdcStationToolPick, combo);
  // Set after the filling, since an index has no meaning in an empty combo.
  combo->setCurrentIndex(model.Selection());
  // The lambda keeps a reference to the model, so the model has to outlive the dialog.
  // RunStationTool sees to that by declaring the model first.
  QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), this, [&model](int index) { model.Choose(index); });
}

// ---- waits ----------------------------------------------------------------------------------------

AtcWaitDialog::AtcWaitDialog(CDlgATCWait& model, QWidget* parent) : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("Waiting..."));
  auto* layout = new QVBoxLayout(this);
  // Starts empty and is bound by id below, so the waiting text reaches it through the model.
  auto* text = Text(this, "", "text");
  layout->addWidget(text);
  auto* stop = Button(this, "&Stop Waiting", "stop");
  layout->addWidget(stop, 0, Qt::AlignHCenter);
  layout->addWidget(Text(this, "Hit ESCAPE or press 'Stop Waiting' to cancel"));
  Bind(kIdcAtcWaitText, text);
  // Stopping is a cancel, so RunWait then returns false; it returns true when the dialog ends with
  // the OK id.
  Bind(vm::ui::kIdCancel, stop);
  auto* timer = new QTimer(this);
  timer->setInterval(static_cast<int>(kAtcWaitPeriodMs));
  // The model decides on these ticks how the wait goes on. The timer is a child of the dialog and
  // goes with it, so no tick can reach the model after the dialog is destroyed.
  QObject::connect(timer, &QTimer::timeout, this, [&model] { model.OnTimer(); });
  timer->start();
}

// One window for both steps of handling the reference tool: RunReferenceToolAction passes a model
// that acts and asks for the emergency-stop note, RunReferenceToolContinue one that waits to go
// on, without the note.
RefToolDialog::RefToolDialog(CRefToolStep& model, const char* caption, bool estopNote, QWidget* parent)
    : Dialog(model, parent) {
  setWindowTitle(QString::fromUtf8(caption));
  auto* layout = new QVBoxLayout(this);
  auto* text = Text(this, "", "text");
  layout->addWidget(text);
  Bind(kIdcRefToolText, text);
  if (estopNote) layout->addWidget(Text(this, kRefToolEstopNote, "note"));
  auto* row = new QHBoxLayout;
  auto* go = Button(this, "C&ontinue", "continue");
  auto* cancel = Button(this, "Cancel", "cancel");
  row->addStretch(1);
  row->addWidget(go);
  row->addWidget(cancel);
  layout->addLayout(row);
  // Continue and Cancel carry the standard ids, and the callers turn them into true and false.
  Bind(vm::ui::kIdOk, go);
  Bind(vm::ui::kIdCancel, cancel);
  auto* timer = new QTimer(this);
  timer->setInterval(static_cast<int>(kRefToolPeriodMs));
  // Ticks start at construction, before the dialog is shown, and run as long as it exists.
  QObject::connect(timer, &QTimer::timeout, this, [&model] { model.OnTimer(); });
  timer->start();
}

// ---- terminal ---------------------------------------------------------------------------------------

CTerminalEdit::CTerminalEdit(CDlgATCTerminal& model, QWidget* parent) : QPlainTextEdit(parent), m_model(model) {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setStyleHint(QFont::TypeWriter);
  setFont(fixed);
  // A tab is six characters wide. All characters of a fixed font have the same width, so one blank
  // is enough to measure: at 8 pixels the stops are 48 apart.
  setTabStopDistance(QFontMetricsF(fixed).horizontalAdvance(QLatin1Char(' ')) * 6);
  // Otherwise each piece of text appended would be kept in the undo history for as long as the
  // window is open.
  setUndoRedoEnabled(false);
}

void CTerminalEdit::AppendUnitText(const std::string& text) {
  // The edit's line break is one character: carriage return + line feed shows as one, and a line
  // feed of its own shows nothing.
  QString shown;
  // "A\r\nB" shows as A and B on two lines, and "A\nB" as AB on one. The i + 1 test keeps the
  // look-ahead inside the text, and the extra ++i steps over the line feed already dealt with.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      shown += QLatin1Char('\n');
      ++i;
    } else if (text[i] != '\n') {
      shown += QLatin1Char(text[i]);
    }
  }
  QTextCursor cursor = textCursor();
  // Text goes to the end wherever the user has clicked, and making this the visible cursor moves
  // the view along with it.
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(shown);
  setTextCursor(cursor);
}

// Typed characters go to the model, and what OnChar returns is what appears. The base handler is
// not called, so the edit inserts nothing itself and the user can't alter text already shown.
void CTerminalEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Relies on Qt numbering Home, End, the four arrows, Page Up and Page Down in one unbroken run,
  // so a single range covers all eight.
  const bool navigation = (key >= Qt::Key_Home && key <= Qt::Key_PageDown) || key == Qt::Key_Insert ||
                          key == Qt::Key_Delete || key == Qt::Key_Clear || key == Qt::Key_Print || key == Qt::Key_Select;
  if (navigation) return;
  const QString text = event->text();
  // Lets through a single ASCII character, control characters such as Return included. Keys
  // without text, like Shift alone, and characters from 0x80 up are dropped.
  if (text.size() == 1 && text[0].unicode() < 0x80) {
    AppendUnitText(m_model.OnChar(static_cast<char>(text[0].unicode()), (event->modifiers() & Qt::ShiftModifier) != 0));
  }
}

// Swallowed, so that neither the edit nor the dialog acts on the release of a key the model has
// already had.
void CTerminalEdit::keyReleaseEvent(QKeyEvent* event) { (void)event; }

AtcTerminalDialog::AtcTerminalDialog(CDlgATCTerminal& model, QWidget* parent) : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("ATC Terminal Window"));
  auto* layout = new QVBoxLayout(this);
  m_edit = new CTerminalEdit(model, this);
  m_edit->setObjectName(QStringLiteral("terminal"));
  m_edit->setMinimumSize(480, 300);
  layout->addWidget(m_edit);
  auto* row = new QHBoxLayout;
  auto* clear = Button(this, "&Clear Output", "clear");
  auto* done = Button(this, "&Done", "done");
  row->addWidget(clear);
  row->addStretch(1);
  row->addWidget(done);
  layout->addLayout(row);
  Bind(kIdcTerminalEdit, m_edit);
  // Done ends the dialog as a cancel; RunAtcTerminal does not look at the result.
  Bind(vm::ui::kIdCancel, done);
  QObject::connect(clear, &QPushButton::clicked, this, [this] { m_edit->clear(); });
  auto* timer = new QTimer(this);
  timer->setInterval(static_cast<int>(kTerminalPeriodMs));
  QObject::connect(timer, &QTimer::timeout, this, [this, &model] {
    const std::string text = model.OnTimer();
    // Appending moves the cursor to the end, so a tick that brought nothing must leave the view
    // where the user has scrolled it.
    if (!text.empty()) m_edit->AppendUnitText(text);
  });
  timer->start();
}

// Tells the model about Shift before the base class handles the key, since that may close the
// dialog and the model should know the state by then. The cast holds because the constructor
// accepts no other kind of model.
void AtcTerminalDialog::keyPressEvent(QKeyEvent* event) {
  static_cast<CDlgATCTerminal&>(Model()).SetShiftDown((QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
  Dialog::keyPressEvent(event);
}

void RunAtcTerminal(CAtcXT& atc, QWidget* parent) {
  CDlgATCTerminal model(atc);
  AtcTerminalDialog dialog(model, parent);
  // The pressed signal comes before clicked, so the model has the Shift state before Done takes
  // effect. The lookup depends on the name "done" given in the dialog's constructor.
  QObject::connect(dialog.findChild<QPushButton*>(QStringLiteral("done")), &QPushButton::pressed, &dialog, [&model] {
    model.SetShiftDown((QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
  });
  dialog.DoModal();
}

// ---- XT changer control ---------------------------------------------------------------------------

CCarouselButton::CCarouselButton(CarouselStrip& strip, const CDlgATCConfig& dialog, QWidget* parent)
    : vm::ui::OwnerDrawButton(parent), m_strip(strip), m_dialog(dialog) {
  setObjectName(QStringLiteral("carousel"));
  // Six pixels to spare for each station's width and ten for the height; the real cell width
  // follows from the size the layout gives.
  SetPreferredSize(QSize(m_strip.m_nCount * (kAtcCellWidth + 6), kAtcCellHeight + 10));
}

void CCarouselButton::resizeEvent(QResizeEvent* event) {
  vm::ui::OwnerDrawButton::resizeEvent(event);
  // The strip works out its cells from this width, and StationAtX has to agree with what is on the
  // screen.
  m_strip.SetClientWidth(width());
}

// Paints the cells from left to right. A cell's place is not its station: the strip says which
// station stands at each cell, and everything after that goes by station.
void CCarouselButton::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) {
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors();
  m_strip.SetClientWidth(rect.width());
  for (int cell = 0; cell < m_strip.m_nCount; ++cell) {
    const int station = m_strip.StationAtCell(cell);
    const QRect r(rect.left() + cell * m_strip.m_nCellWidth, rect.top(), m_strip.m_nCellWidth, rect.height());
    painter.fillRect(r, colors.buttonFace);
    // Two reasons to look pressed in: the station is the strip's current position, or it is the
    // one held down by the mouse.
    const bool sunken = station == m_strip.m_nPos || (m_bPushed && station == m_strip.m_nHot);
    vm::ui::Draw3dRect(painter, r, sunken ? colors.buttonShadow : colors.buttonHighlight,
                       sunken ? colors.buttonHighlight : colors.buttonShadow);
    // Decides both picture and label. For station index 4 holding tool 12, tool mode shows 12 and
    // station mode shows 5; without a tool the label is 0, which draws no number.
    const bool full = m_dialog.HasTool(station);
    const int tool = m_dialog.m_atc.GetStationTool(station);
    // The label: the tool number in tool mode, else the station number.
    DrawChangerCell(painter, r, full ? kAtcCellTool : kAtcCellEmpty, full ? (m_strip.m_nMode == 1 ? tool : station + 1) : 0);
  }
  if (state.focus) {
    painter.setPen(QPen(colors.buttonText, 1, Qt::DotLine));
    painter.drawRect(rect.adjusted(2, 2, -3, -3));
  }
}

void CCarouselButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_bTracking = true;
  m_bPushed = true;
  // Remembers the station under the press; the later moves and the release are measured against
  // it.
  m_strip.m_nHot = m_strip.StationAtX(static_cast<int>(event->position().x()));
  update();
}

// The cell stays down only while the pointer is over the station first pressed; sliding off lets
// it up and sliding back presses it again. Repainting is limited to real changes.
void CCarouselButton::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bTracking) return;
  const bool pushed = rect().contains(event->position().toPoint()) &&
                      m_strip.StationAtX(static_cast<int>(event->position().x())) == m_strip.m_nHot;
  if (pushed != m_bPushed) {
    m_bPushed = pushed;
    update();
  }
}

void CCarouselButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_bTracking) return;
  m_bTracking = false;
  // Read before m_bPushed is cleared on the next line.
  const bool inside = m_bPushed && rect().contains(event->position().toPoint());
  m_bPushed = false;
  update();
  if (!inside) return;
  // The strip moves before the signal goes out, because the dialog answers it with kIdcCarousel
  // and the model must find the new position by then.
  m_strip.SetPos(m_strip.m_nHot);
  update();
  // Emitted by hand, since these handlers replace the base class's and do not pass the press and
  // release on to it.
  Q_EMIT clicked();
}

// Builds the whole control window. Parts a changer does not have are hidden rather than left out,
// so each id stays bound to a control and the model can address it without checking.
ATCConfigXtDialog::ATCConfigXtDialog(CDlgATCConfig& model, QWidget* parent) : Dialog(model, parent), m_model(model) {
  setWindowTitle(QStringLiteral("Automatic Tool Changer Control"));
  auto* layout = new QVBoxLayout(this);
  auto* mechanisms = new QHBoxLayout;
  // Makes one group box with two opposite commands and, where names are given, a sensor box beside
  // each. It binds all of them under the ids passed in.
  auto addMechanism = [&](const char* title, const char* first, int firstId, const char* second, int secondId,
                          const char* sensorA, int sensorAId, const char* sensorB, int sensorBId, bool shown) {
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    auto* grid = new QGridLayout(group);
    auto* a = Button(group, first, title);
    auto* b = Button(group, second, title);
    // Replaces the title that Button() had set as the name, which both buttons would have shared.
    a->setObjectName(QStringLiteral("button%1").arg(firstId));
    b->setObjectName(QStringLiteral("button%1").arg(secondId));
    // Checkable so that a button can also show a state and not just send a command.
    for (QPushButton* button : {a, b}) button->setCheckable(true);
    grid->addWidget(a, 0, 0);
    grid->addWidget(b, 1, 0);
    Bind(firstId, a);
    Bind(secondId, b);
    // The drawbar passes null for its sensors and gets the two buttons alone.
    if (sensorA != nullptr) {
      auto* sa = new QCheckBox(QString::fromUtf8(sensorA), group);
      auto* sb = new QCheckBox(QString::fromUtf8(sensorB), group);
      for (QCheckBox* box : {sa, sb}) ReadOnly(box);
      sa->setObjectName(QStringLiteral("sensor%1").arg(sensorAId));
      sb->setObjectName(QStringLiteral("sensor%1").arg(sensorBId));
      grid->addWidget(sa, 0, 1);
      grid->addWidget(sb, 1, 1);
      Bind(sensorAId, sa);
      Bind(sensorBId, sb);
    }
    group->setVisible(shown);
    mechanisms->addWidget(group);
  };
  addMechanism("Platter", "\u25B2 Platter", kIdcPlatterUp, "\u25BC Platter", kIdcPlatterDown, "Up", kIdcSensorPlatterUp,
               "Down", kIdcSensorPlatterDown, model.ShowsPlatter());
  addMechanism("Changer", "\u25C0 Changer", kIdcChangerIn, "Changer \u25B6", kIdcChangerOut, "In", kIdcSensorChangerIn,
               "Out", kIdcSensorChangerOut, model.ShowsChanger());
  addMechanism("Tool Fork", "\u25B2 Fork", kIdcForkUp, "\u25BC Fork", kIdcForkDown, "Up", kIdcSensorForkUp, "Down",
               kIdcSensorForkDown, model.ShowsFork());
  addMechanism("Drawbar", "Clamp", kIdcDrawbarClamp, "Unclamp", kIdcDrawbarUnclamp, nullptr, 0, nullptr, 0, true);
  layout->addLayout(mechanisms);
  auto* carousel = new QGroupBox(QStringLiteral("Carousel"), this);
  auto* carouselLayout = new QGridLayout(carousel);
  auto* back = Button(carousel, "<<", "back");
  auto* forward = Button(carousel, ">>", "forward");
  // The button works on the model's own strip, not on a copy, so a position clicked here is at
  // once the model's position.
  m_carousel = new CCarouselButton(model.Strip(), model, carousel);
  carouselLayout->addWidget(back, 0, 0);
  carouselLayout->addWidget(m_carousel, 0, 1);
  carouselLayout->addWidget(forward, 0, 2);
  auto* row = new QHBoxLayout;
  auto* stations = new QRadioButton(QStringLiteral("&Stations"), carousel);
  auto* tools = new QRadioButton(QStringLiteral("Too&ls"), carousel);
  stations->setObjectName(QStringLiteral("stations"));
  tools->setObjectName(QStringLiteral("tools"));
  (model.m_nShow == 1 ? tools : stations)->setChecked(true);
  auto* setHome = Button(carousel, "Set &Home", "setHome");
  auto* goHome = Button(carousel, "&Go Home", "goHome");
  auto* offsetHere = Button(carousel, "Set Station Offset Here", "offsetHere");
  // Hidden from the start but bound like the others below.
  offsetHere->setVisible(false);
  auto* carouselOffset = Button(carousel, "Set Carousel &Offset...", "carouselOffset");
  for (QWidget* w : {static_cast<QWidget*>(stations), static_cast<QWidget*>(tools), static_cast<QWidget*>(setHome),
                     static_cast<QWidget*>(goHome), static_cast<QWidget*>(carouselOffset), static_cast<QWidget*>(offsetHere)}) {
    row->addWidget(w);
  }
  carouselLayout->addLayout(row, 1, 0, 1, 3);
  layout->addWidget(carousel);
  auto* status = new QHBoxLayout;
  auto* ready = new QCheckBox(QStringLiteral("Ready..."), this);
  auto* empty = new QCheckBox(QStringLiteral("Empty"), this);
  for (QCheckBox* box : {ready, empty}) ReadOnly(box);
  ready->setObjectName(QStringLiteral("ready"));
  empty->setObjectName(QStringLiteral("empty"));
  status->addWidget(ready);
  status->addWidget(empty);
  status->addStretch(1);
  layout->addLayout(status);
  auto* spindle = new QGroupBox(QStringLiteral("Spindle"), this);
  auto* spindleLayout = new QHBoxLayout(spindle);
  auto* home = Button(spindle, "Home...", "spindleHome");
  auto* test = Button(spindle, "Test...", "spindleTest");
  auto* setOffset = Button(spindle, "Set Offset", "spindleSetOffset");
  auto* spindleOffset = Button(spindle, "Set Spi&ndle Offset...", "spindleOffset");
  spindleOffset->setVisible(false);
  for (QPushButton* b : {home, test, setOffset, spindleOffset}) spindleLayout->addWidget(b);
  layout->addWidget(spindle);
  auto* bottom = new QHBoxLayout;
  auto* terminal = Button(this, "&Terminal Mode...", "terminal");
  auto* reset = Button(this, "R&eset ATC...", "reset");
  auto* parms = Button(this, "&Parms...", "parms");
  auto* done = Button(this, "Done", "done");
  // Return presses Done, which carries the OK id, so RunConfigXT then returns true.
  done->setDefault(true);
  for (QPushButton* b : {terminal, reset, parms}) bottom->addWidget(b);
  bottom->addStretch(1);
  bottom->addWidget(done);
  layout->addLayout(bottom);
  const struct {
    int id;
    QWidget* w;
  } binds[] = {{kIdcCarouselBack, back},       {kIdcCarouselForward, forward},      {kIdcShowStations, stations},
               {kIdcShowTools, tools},         {kIdcSetHome, setHome},              {kIdcGoHome, goHome},
               {kIdcStationOffsetHere, offsetHere}, {kIdcCarouselOffset, carouselOffset}, {kIdcReady, ready},
               {kIdcEmpty, empty},             {kIdcSpindleHome, home},             {kIdcSpindleTest, test},
               {kIdcSpindleSetOffset, setOffset}, {kIdcSpindleOffset, spindleOffset}, {kIdcTerminalMode, terminal},
               {kIdcResetAtc, reset},          {kIdcParms, parms},                  {vm::ui::kIdOk, done}};
  for (const auto& b : binds) Bind(b.id, b.w);
  // The carousel is not in the table: it gets its id directly, and its click is passed to the
  // model by hand on the next line.
  vm::ui::SetControlId(m_carousel, kIdcCarousel);
  QObject::connect(m_carousel, &QAbstractButton::clicked, this, [this] { m_model.OnCommand(kIdcCarousel); });
  for (auto [radio, id] : {std::pair{stations, kIdcShowStations}, std::pair{tools, kIdcShowTools}}) {
    QObject::connect(radio, &QRadioButton::clicked, this, [this, id = id] {
      m_model.OnCommand(id);
      // Repaints the carousel at once, so its labels change between station and tool numbers
      // without waiting for the next tick.
      Refresh();
    });
  }
  // The model asks for the terminal through this callback and needs to know nothing of windows. It
  // captures this dialog, so it may be called only while the dialog exists.
  m_model.SetTerminalRunner([this] { RunAtcTerminal(m_model.m_atc, this); });
  m_timer = new QTimer(this);
  m_timer->setInterval(static_cast<int>(kAtcConfigPeriodMs));
  QObject::connect(m_timer, &QTimer::timeout, this, [this] {
    // The model goes first, so the repaint shows the state after this tick and a timer the model
    // has just ended is stopped at once.
    m_model.OnTimer();
    Refresh();
  });
}

// Makes the widget timer follow the model's TimerRunning(). Once stopped, the timer can't start
// itself again; that takes another call here, from showing the dialog or from the station and tool
// radio buttons.
void ATCConfigXtDialog::Refresh() {
  if (m_model.TimerRunning() && !m_timer->isActive()) m_timer->start();
  if (!m_model.TimerRunning()) m_timer->stop();
  m_carousel->update();
}

void ATCConfigXtDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  for (int id : {kIdcSpindleHome, kIdcSpindleTest}) Control(id)->setVisible(m_model.ShowsSpindleButtons());
  Control(kIdcParms)->setVisible(m_model.ShowsParms());
  Refresh();
  if (m_model.WantsTerminalAtOnce()) {
    // Put off to the event loop, so that the show event finishes before the modal terminal opens
    // on top of this window. The question is asked again there because the answer may have changed
    // in between.
    QTimer::singleShot(0, this, [this] {
      if (m_model.WantsTerminalAtOnce()) m_model.OnCommand(kIdcTerminalMode);
    });
  }
}

// ---- the seam ---------------------------------------------------------------------------------------

bool QtAtcWindows::RunOperate4Station(CAtc4Station& atc, void* window) {
  (void)window;
  bool ok = false;
  OnUi([&] {
    // The Debug setting is read anew for each dialog and counts as 0 when it is not set.
    CDlgATC model(atc, atc.m_pCore, GetAppProfile().GetProfileInt("Settings", "Debug", 0));
    // The model is declared before the dialog here and in the functions below. Locals are
    // destroyed in reverse order, so the dialog with its timers goes before the model it refers
    // to.
    OperateAtcDialog dialog(model, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
  });
  return ok;
}

bool QtAtcWindows::RunConfigXT(CAtcXT& atc, void* window) {
  (void)window;
  bool ok = false;
  OnUi([&] {
    // The core comes from the changer itself, so the model works with the same one.
    CDlgATCConfig model(atc.m_pCore, atc);
    ATCConfigXtDialog dialog(model, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
  });
  return ok;
}

bool QtAtcWindows::RunConfigure(CATC& atc, AtcConfiguration& config) {
  bool ok = false;
  OnUi([&] {
    CDlgATCCfg model(atc, config);
    ConfigureAtcDialog dialog(model, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
    // Written back on OK alone; after a cancel the caller's configuration is as it was.
    if (ok) config = model.Configuration();
  });
  return ok;
}

// The tool goes in as the present choice and comes back changed only when the dialog ends with OK.
// It returns false on cancel.
bool QtAtcWindows::RunStationTool(CATC& atc, int station, int& tool) {
  (void)atc;
  bool ok = false;
  OnUi([&] {
    CDlgATCStationTool model(station, tool);
    StationToolDialog dialog(model, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
    if (ok) tool = model.Tool();
  });
  return ok;
}

bool QtAtcWindows::RunWait(CATC& atc, CtlCore* core, const char* text, int kind) {
  (void)core;
  bool ok = false;
  OnUi([&] {
    // A null text becomes an empty one, because a std::string must not be built from a null
    // pointer.
    CDlgATCWait model(atc, text != nullptr ? text : "", kind);
    AtcWaitDialog dialog(model, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
  });
  return ok;
}

bool QtAtcWindows::RunReferenceToolAction(CtlCore* core, bool insert) {
  bool ok = false;
  OnUi([&] {
    CATCWizAction model(core, insert);
    // The emergency-stop note is shown here, where the tool is to be inserted or removed, and left
    // out of the window that only asks to continue.
    RefToolDialog dialog(model, "Reference Tool Insert/Remove", true, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
  });
  return ok;
}

bool QtAtcWindows::RunReferenceToolContinue(CtlCore* core, bool insert) {
  bool ok = false;
  OnUi([&] {
    CATCWizContinue model(core, insert);
    RefToolDialog dialog(model, "Ready to Continue...", false, Parent());
    ok = dialog.DoModal() == vm::ui::kIdOk;
  });
  return ok;
}

}  // namespace veld
