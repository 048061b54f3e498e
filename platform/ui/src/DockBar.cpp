/*
 * Gives a dock widget a numeric identifier from which its object name is built, for example dock7
 * for 7.
 */
#include "platform/ui/DockBar.h"

namespace vm::ui {

DockBar::DockBar(int id, const std::string& title, QWidget* content, QWidget* parent)
    : QDockWidget(QString::fromStdString(title), parent), id_(id) {
  setObjectName(QStringLiteral("dock%1").arg(id));
  if (content != nullptr) setWidget(content);
}

void DockBar::SetId(int id) {
  id_ = id;
  // QMainWindow's saveState recognises docks by object name, so the name follows the identifier.
  setObjectName(QStringLiteral("dock%1").arg(id));
}

void DockBar::Float(bool floating) { setFloating(floating); }

void DockBar::SetDockable(bool dockable) {
  setAllowedAreas(dockable ? Qt::AllDockWidgetAreas : Qt::NoDockWidgetArea);
}

}  // namespace vm::ui
