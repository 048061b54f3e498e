/*
 * Create has to run before LoadButtons, which needs the button bar to exist. A pressed button and
 * a command message both end in RouteCommand, which tries this window's handlers and then passes
 * the command to the content as a message. The content always gets the area below the bar, on
 * creation and on each change of size.
 */
#include "VELDMARK/core/ResStrings.h"
#include "common/host/ByteOrder.h"

#include "VELDMARK/shell/controls/CWndBtnBarChild.h"

#include <QAction>
#include <QResizeEvent>
#include <QToolBar>

#include "VELDMARK/widgets/ControlIds.h"
#include "VELDMARK/widgets/ControlSupport.h"
#include "platform/ui/Message.h"

bool ReadToolBarResource(int id, ToolBarResource& resource) {
  std::vector<std::uint8_t> bytes;
  if (!FindResource(id, "TOOLBAR", bytes) || bytes.size() < 8) return false;
  if (vm::host::GetHalfLE(bytes.data()) != 1) return false;
  resource.width = vm::host::GetHalfLE(bytes.data() + 2);
  resource.height = vm::host::GetHalfLE(bytes.data() + 4);
  const std::size_t count = vm::host::GetHalfLE(bytes.data() + 6);
  // The header takes 8 bytes and each command 2, so 3 commands need at least 14 bytes. On this
  // failure width and height are already overwritten, while the commands are still the old ones.
  if (bytes.size() < 8 + 2 * count) return false;
  resource.commands.clear();
  for (std::size_t i = 0; i < count; ++i) resource.commands.push_back(vm::host::GetHalfLE(bytes.data() + 8 + 2 * i));
  return true;
}

CWndBtnBarChild::CWndBtnBarChild(QWidget* parent) : CDockFloatWnd(parent) {
  OnMessage(vm::ui::kMsgCommand, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    // The command id is in the low 16 bits of wParam; the rest is dropped.
    return static_cast<vm::ui::LResult>(RouteCommand(static_cast<int>(wParam & 0xFFFF)) ? 1 : 0);
  });
}

bool CWndBtnBarChild::Create() {
  buttons_ = new QToolBar(this);
  buttons_->setObjectName(QStringLiteral("bar%1").arg(kIdButtonBar));
  buttons_->setMovable(false);
  buttons_->setGeometry(0, 0, width(), barHeight_);
  buttons_->show();
  // A window lower than the button bar gives the content height 0, not a negative one. If this
  // fails, the button bar remains.
  content_ = CreateContent(QRect(0, barHeight_, width(), std::max(0, height() - barHeight_)));
  if (content_ == nullptr) return false;
  content_->setParent(this);
  content_->setGeometry(0, barHeight_, width(), std::max(0, height() - barHeight_));
  // setParent hides a widget, so it must be shown again.
  content_->show();
  return true;
}

bool CWndBtnBarChild::LoadButtons(int toolBarId) {
  ToolBarResource resource;
  if (buttons_ == nullptr || !ReadToolBarResource(toolBarId, resource)) return false;
  const QImage strip = LoadBitmapResource(toolBarId);
  buttons_->clear();
  buttons_->setIconSize(QSize(resource.width, resource.height));
  // Counts buttons only, as separators have no picture in the strip: commands 101, 0, 102 use
  // pictures 0 and 1.
  int image = 0;
  for (int command : resource.commands) {
    if (command == 0) {
      buttons_->addSeparator();
      continue;
    }
    QAction* action = buttons_->addAction(QString::number(command));
    if (!strip.isNull()) {
      QPixmap face = QPixmap::fromImage(strip.copy(image * resource.width, 0, resource.width, resource.height));
      // Pixels of exactly this grey become transparent.
      face.setMask(face.createMaskFromColor(QColor(0xC0, 0xC0, 0xC0)));
      action->setIcon(QIcon(face));
    }
    ++image;
    QObject::connect(action, &QAction::triggered, this, [this, command] { RouteCommand(command); });
  }
  return true;
}

bool CWndBtnBarChild::RouteCommand(int id) {
  // A handler found here ends the route, so the content never sees that command.
  if (auto it = handlers_.find(id); it != handlers_.end()) {
    it->second();
    return true;
  }
  // Content that has been deleted or is not a vm::ui::Window leaves the command unhandled.
  if (auto* window = dynamic_cast<vm::ui::Window*>(content_.data())) {
    return window->Dispatch({vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0}) != 0;
  }
  return false;
}

void CWndBtnBarChild::resizeEvent(QResizeEvent* event) {
  CDockFloatWnd::resizeEvent(event);
  if (event->size() == event->oldSize()) return;
  if (content_ != nullptr) content_->setGeometry(0, barHeight_, width(), std::max(0, height() - barHeight_));
  if (buttons_ != nullptr) buttons_->setGeometry(0, 0, width(), barHeight_);
}
