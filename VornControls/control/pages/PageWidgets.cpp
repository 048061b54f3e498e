// The controller's "General" page and the font and colour page on Qt.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "VornControls/control/FontAndColourPropPage.h"
#include "VornControls/control/VornControllerPropPage.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"

namespace vm::vorn {

namespace page_widget_detail {

// The red byte is the lowest one, so 0x000080 (Maroon) becomes red 128, green 0, blue 0. System
// colours are resolved first, as their index byte would otherwise be read as red.
QColor ToQColor(OLE_COLOR colour) {
    const OLE_COLOR rgb = DisplayColour(colour);
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

// The sample text in the page's font and colours, centred on one line.
class PreviewBox : public QWidget {
public:
    // Keeps a reference to the page, not a copy of its values, so the page must outlive this
    // widget. In return, a repaint is all it takes to show a change.
    PreviewBox(const CFontAndColourPropPage& page, QWidget* parent) : QWidget(parent), m_page(page) {
        setMinimumSize(200, 60);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ToQColor(m_page.BackColour()));
        QFont font(QString::fromStdString(m_page.Preview().face));
        // Qt accepts only a point size above zero; with none set, the font keeps its default size.
        // A value of 120 tenths gives 12 points.
        if (m_page.Preview().tenths > 0) font.setPointSizeF(m_page.Preview().tenths / 10.0);
        painter.setFont(font);
        painter.setPen(ToQColor(m_page.TextColour()));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8(CFontAndColourPropPage::kPreviewText));
    }

private:
    const CFontAndColourPropPage& m_page;
};

// The colour table with a swatch before each name.
QComboBox* ColourList(QWidget* parent) {
    // Rows are added in table order, which the page's colour handlers count on when they use the
    // row as a table index. The parent widget owns the list.
    auto* list = new QComboBox(parent);
    const auto& table = ColourTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        QPixmap swatch(12, 12);
        swatch.fill(ToQColor(table[i].colour));
        list->addItem(QIcon(swatch), QString::fromUtf8(table[i].name), static_cast<int>(i));
    }
    list->setMaxVisibleItems(CFontAndColourPropPage::kDropDownItems);
    return list;
}

// Gathers what the page needs to fill its lists without knowing Qt. Qt's font database needs a
// running GUI application, so this cannot be called before one exists.
std::vector<FontFamily> ScreenFontFamilies() {
    std::vector<FontFamily> families;
    for (const QString& name : QFontDatabase::families()) {
        FontFamily family;
        family.name = name.toStdString();
        family.fixedPitch = QFontDatabase::isFixedPitch(name);
        family.scalable = QFontDatabase::isScalable(name);
        // FillSizes uses these for families that are not scalable, and sorts them itself, so the
        // order here does not matter.
        for (int size : QFontDatabase::pointSizes(name)) family.pointSizes.push_back(size);
        families.push_back(std::move(family));
    }
    return families;
}

}  // namespace page_widget_detail

using namespace page_widget_detail;

void AddVornControllerPropPage(ui::PropertySheet& sheet, CVornControllerPropPage& page) {
    auto* widget = new QWidget;
    ui::WidgetControls& controls = sheet.AddPage(page, widget);
    auto* layout = new QVBoxLayout(widget);
    auto* version = new QLabel(widget);
    auto* show = new QCheckBox(QStringLiteral("Show &progress dialogs"), widget);
    // Binding ties the control id to the widget, so the page's data exchange can work with ids
    // alone.
    controls.Bind(kIdcControllerVersion, version);
    ui::SetControlId(version, kIdcControllerVersion);
    controls.Bind(kIdcShowProgressDialogs, show);
    ui::SetControlId(show, kIdcShowProgressDialogs);
    // The clicked signal comes from the user's action and not from setChecked, so loading the box
    // from the control does not mark the page as modified. The page is captured by reference and
    // has to outlive the box.
    QObject::connect(show, &QAbstractButton::clicked, show, [&page] { page.OnCommand(kIdcShowProgressDialogs); });
    layout->addWidget(version);
    layout->addWidget(show);
    layout->addStretch(1);
}

void AddFontAndColourPropPage(ui::PropertySheet& sheet, CFontAndColourPropPage& page) {
    // Has to happen before the page's OnInitDialog, which builds the face and size lists from
    // these families.
    page.SetFontFamilies(ScreenFontFamilies());
    auto* widget = new QWidget;
    ui::WidgetControls& controls = sheet.AddPage(page, widget);
    auto* grid = new QGridLayout(widget);
    auto* faces = new QComboBox(widget);
    auto* sizes = new QComboBox(widget);
    faces->setMaxVisibleItems(CFontAndColourPropPage::kDropDownItems);
    sizes->setMaxVisibleItems(CFontAndColourPropPage::kDropDownItems);
    auto* text = ColourList(widget);
    auto* back = ColourList(widget);
    auto* preview = new PreviewBox(page, widget);
    const std::pair<int, QWidget*> bound[] = {{kIdcFaceList, faces}, {kIdcSizeList, sizes}, {kIdcTextColourList, text},
                                              {kIdcBackColourList, back}, {kIdcPreview, preview}};
    for (const auto& [id, control] : bound) {
        controls.Bind(id, control);
        ui::SetControlId(control, id);
    }
    // Each label's "&" marks the key of the list beside it (a label without a buddy shows it).
    const std::pair<const char*, QWidget*> labelled[] = {
        {"&Font:", faces}, {"&Size:", sizes}, {"&Text Color:", text}, {"&Back Color:", back}};
    int row = 0;
    for (const auto& [name, list] : labelled) {
        auto* label = new QLabel(QString::fromUtf8(name), widget);
        label->setBuddy(list);
        grid->addWidget(label, row, 0);
        grid->addWidget(list, row, 1);
        ++row;
    }
    // Row 4 follows the four labelled rows 0 to 3, and the preview spans both columns. Another
    // labelled list would need this row moved down.
    grid->addWidget(preview, 4, 0, 1, 2);

    // The lists take their items from the page once it has read the controls.
    const auto fill = [&page, faces, sizes] {
        // Clearing a list and adding its first item change the current index. Without the blockers
        // OnFaceChanged would take the first face as a user's choice, since the page calls this
        // before it raises its initialising flag.
        const QSignalBlocker holdFaces(faces), holdSizes(sizes);
        faces->clear();
        for (const std::string& face : page.Faces()) faces->addItem(QString::fromStdString(face));
        sizes->clear();
        for (int size : page.Sizes()) sizes->addItem(QString::number(size));
    };
    page.SetPreviewListener([preview, sizes, &page] {
        // Keeps a refill from coming back as OnSizeChanged and replacing the size the page has
        // just settled on.
        const QSignalBlocker hold(sizes);
        if (sizes->count() != static_cast<int>(page.Sizes().size())) {
            sizes->clear();
            for (int size : page.Sizes()) sizes->addItem(QString::number(size));
        }
        // Only schedules a repaint; the box reads face, size and colours from the page when it
        // paints.
        preview->update();
    });
    QObject::connect(faces, &QComboBox::currentIndexChanged, faces, [&page](int i) { page.OnFaceChanged(i); });
    QObject::connect(sizes, &QComboBox::currentIndexChanged, sizes, [&page](int i) { page.OnSizeChanged(i); });
    // The colour lists were filled before these connections were made, so their first items never
    // reached the page as a choice.
    QObject::connect(text, &QComboBox::currentIndexChanged, text, [&page](int i) { page.OnTextColourChanged(i); });
    QObject::connect(back, &QComboBox::currentIndexChanged, back, [&page](int i) { page.OnBackColourChanged(i); });
    // The page now holds callbacks with plain pointers to these widgets, so it must not start up
    // or change its preview once they are gone.
    page.SetListsListener(fill);
}

}  // namespace vm::vorn
