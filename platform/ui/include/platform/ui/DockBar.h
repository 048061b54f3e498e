#pragma once
// A bar that docks at an edge of the main frame or floats in its own small frame.
#include "platform/ui/Window.h"

#include <QDockWidget>

#include <string>

namespace vm::ui {

class DockBar : public QDockWidget, public Window {
 public:
  DockBar(int id, const std::string& title, QWidget* content, QWidget* parent = nullptr);

  int Id() const { return id_; }
  // A bar made before its id is known takes it later (its saved layout is kept by id).
  void SetId(int id);
  QWidget* Widget() override { return this; }

  // Floats the bar at the given position of the screen, or docks it again.
  void Float(bool floating);
  bool IsFloating() const { return isFloating(); }
  // Whether the operator may dock it again (a bar that must stay free refuses every area).
  void SetDockable(bool dockable);

 private:
  int id_;
};

}  // namespace vm::ui
