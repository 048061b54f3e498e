/*
 * Turns Qt line edit events into the notices CSmartEditSite expects: typing becomes EN_CHANGE and
 * loss of focus EN_KILLFOCUS, each packed with the control id in the low word. The connected edits
 * keep a reference to the site, so it must outlive them.
 */
#include "common/machines/SmartEditWidget.h"

#include <QEvent>
#include <QLineEdit>

#include "common/machines/SmartEditSite.h"
#include "platform/ui/Dialog.h"

namespace smart_edit_widget_detail {

class FocusOutFilter : public QObject {
 public:
  FocusOutFilter(QLineEdit* edit, CSmartEditSite& site, int id)
      : QObject(edit), site_(site), id_(id) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      site_.OnEditNotify((static_cast<std::uintptr_t>(EN_KILLFOCUS) << 16) | (id_ & 0xFFFF), 0);
    }
    // The event is passed on, so the edit still handles its own loss of focus.
    return QObject::eventFilter(watched, event);
  }

 private:
  CSmartEditSite& site_;
  int id_;
};

}  // namespace smart_edit_widget_detail

void ConnectSmartEdit(QLineEdit* edit, CSmartEditSite& site, int id) {
  // Only the operator's typing counts as a change; text the site writes does not.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&site, id](const QString&) {
    site.OnEditNotify((static_cast<std::uintptr_t>(EN_CHANGE) << 16) | (id & 0xFFFF), 0);
  });
  // The edit is the filter's parent and deletes it.
  edit->installEventFilter(new smart_edit_widget_detail::FocusOutFilter(edit, site, id));
}

QLineEdit* MakeSmartEdit(vm::ui::Dialog& dialog, CSmartEditSite& site, int id) {
  auto* edit = new QLineEdit(&dialog);
  edit->setAlignment(Qt::AlignRight);
  dialog.Bind(id, edit);
  ConnectSmartEdit(edit, site, id);
  return edit;
}

void ConnectSmartEditHider(CSmartEditSite& site, QWidget* dialog) {
  auto* framework = dynamic_cast<vm::ui::Dialog*>(dialog);
  site.SetControlHider([framework](int id) {
    // For a widget that is not a vm::ui::Dialog the cast gives null, and hiding does nothing.
    if (framework == nullptr) return;
    if (QWidget* control = framework->Control(id)) control->hide();
  });
}
