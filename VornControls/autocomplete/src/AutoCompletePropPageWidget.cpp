// Dialog 210 on Qt.
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"

namespace vm::vorn {

// Builds the page's widgets, binds those the page addresses to their control ids, and sends user
// actions back through page.OnCommand. The connections hold page by reference, so it must live as
// long as the widgets can emit signals.
void AddAutoCompletePropPage(ui::PropertySheet& sheet, CAutoCompletePropPage& page) {
    auto* widget = new QWidget;
    ui::WidgetControls& controls = sheet.AddPage(page, widget);
    auto bind = [&controls](int id, QWidget* control) {
        controls.Bind(id, control);
        ui::SetControlId(control, id);
    };
    auto* layout = new QGridLayout(widget);
    auto checkBox = [&](int id, const char* text, int row) {
        auto* box = new QCheckBox(QString::fromUtf8(text), widget);
        box->setLayoutDirection(Qt::RightToLeft);  // the text stands left of its box
        bind(id, box);
        // Qt emits clicked for the user's clicks but not for setChecked, so ticking a box from
        // code runs no command. The id is captured by value because this parameter is gone by the
        // time a click arrives.
        QObject::connect(box, &QAbstractButton::clicked, box, [&page, id] { page.OnCommand(id); });
        layout->addWidget(box, row, 0, 1, 2, Qt::AlignLeft);
    };
    checkBox(kIdcConvertUppercase, "Convert keywords to uppercase:", 0);
    checkBox(kIdcShowCallTips, "Show parameters prompt when a call is entered:", 1);
    checkBox(kIdcShowKeywordList, "Show Autocomplete keywords and identifiers list:", 2);
    auto* label = new QLabel(QStringLiteral("Characters entered to trigger an Autocomplete list:"), widget);
    bind(kIdcTriggerLabel, label);
    auto* counts = new QListWidget(widget);
    // Row 0 shows kFirstTriggerCount, which matches the offset the page uses between selection and
    // count.
    for (int count = kFirstTriggerCount; count < kFirstTriggerCount + kTriggerCountEntries; ++count)
        counts->addItem(QString::number(count));
    counts->setMaximumWidth(48);
    // The height is measured after the rows are added, since sizeHintForRow(0) gives -1 for an
    // empty list.
    counts->setMaximumHeight(counts->sizeHintForRow(0) * kTriggerCountEntries + 2 * counts->frameWidth());
    bind(kIdcTriggerCount, counts);
    QObject::connect(counts, &QListWidget::currentRowChanged, counts, [&page] { page.OnCommand(kIdcTriggerCount); });
    label->setBuddy(counts);
    layout->addWidget(label, 3, 0);
    layout->addWidget(counts, 3, 1);
    auto* note = new QLabel(QStringLiteral("N.B. This can also be triggered by using\r\nhot-key combination ( Ctrl + F1 )"), widget);
    // The note is bound like a control so that UpdateEnabling can disable it.
    bind(kIdcHotKeyNote, note);
    layout->addWidget(note, 4, 0, 1, 2);
    // The empty row 5 takes up spare height and keeps the controls together at the top.
    layout->setRowStretch(5, 1);
}

}  // namespace vm::vorn
