/*
 * Paints the program's bitmaps in code and registers them as "BITMAP" resources, so they can be
 * loaded by resource id. One table gives each picture's id, size, kind, variant and caption.
 * RegisterVeldmarkArtwork runs through it once: Draw picks the painting code by kind, and the
 * finished image is written as a BMP in memory and handed to RegisterResource. VeldmarkArtwork
 * lists the same rows as ids and sizes without painting anything. Painting uses fonts, so the Qt
 * application object must exist before registration.
 */
#include "VELDMARK/core/ResStrings.h"

#include "VELDMARK/widgets/Artwork.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace {

// Ground of the strips, jog arrows, speed buttons and step buttons.
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kNavy(0, 0, 0x80);
const QColor kBlue(0, 0, 0xFF);

// Each kind has its own branch in Draw, and what a row's variant means depends on the kind.
enum class Kind {
  InputStrip, OutputStrip, ChangerStrip, JogArrow, SpeedButton, PanelButton, Knob, StepButton, PanelBackground,
  Splash, TipBulb
};

// The painting code uses fixed coordinates for many kinds, so a new width or height here usually
// needs a change there too: the arrow, for example, turns about (9, 9), the middle of an 18 x 18
// picture.
struct Art {
  int id;
  int width;
  int height;
  Kind kind;
  // Step buttons use 0 and 1 for enabled up and down, and 2 and 3 for the same pair disabled. The
  // knob is dark for 0 and light otherwise.
  int variant;       // arrow direction, button state (0 normal, 1 pressed, 2 lit), ...
  // Must not be null for a PanelButton, whose branch builds a string_view from it.
  const char* text;  // the caption drawn on buttons
};

// Jog arrows: 0 left, 1 right, 2 up, 3 down, 4 Z up, 5 Z down, 6 A minus, 7 A plus.
constexpr Art kArt[] = {
    {247, 22 * 32, 26, Kind::InputStrip, 0, nullptr},
    {161, 22 * 32, 26, Kind::OutputStrip, 0, nullptr},
    {250, 22 * 8, 26, Kind::ChangerStrip, 0, nullptr},
    {289, 18, 18, Kind::JogArrow, 0, nullptr},
    {290, 18, 18, Kind::JogArrow, 1, nullptr},
    {291, 18, 18, Kind::JogArrow, 2, nullptr},
    {292, 18, 18, Kind::JogArrow, 3, nullptr},
    {293, 18, 18, Kind::JogArrow, 4, nullptr},
    {294, 18, 18, Kind::JogArrow, 5, nullptr},
    {295, 18, 18, Kind::JogArrow, 6, nullptr},
    {296, 18, 18, Kind::JogArrow, 7, nullptr},
    {199, 40, 20, Kind::SpeedButton, 0, "Slow"},
    {200, 40, 20, Kind::SpeedButton, 1, "Slow"},
    {201, 40, 20, Kind::SpeedButton, 2, "Slow"},
    {204, 40, 20, Kind::SpeedButton, 0, "Med"},
    {203, 40, 20, Kind::SpeedButton, 1, "Med"},
    {202, 40, 20, Kind::SpeedButton, 2, "Med"},
    {207, 40, 20, Kind::SpeedButton, 0, "Fast"},
    {206, 40, 20, Kind::SpeedButton, 1, "Fast"},
    {205, 40, 20, Kind::SpeedButton, 2, "Fast"},
    {239, 48, 30, Kind::PanelButton, 0, "Opt Skip"},
    {238, 48, 30, Kind::PanelButton, 1, "Opt Skip"},
    {237, 48, 30, Kind::PanelButton, 2, "Opt Skip"},
    {231, 48, 30, Kind::PanelButton, 0, "Opt Stop"},
    {232, 48, 30, Kind::PanelButton, 1, "Opt Stop"},
    {233, 48, 30, Kind::PanelButton, 2, "Opt Stop"},
    {236, 48, 30, Kind::PanelButton, 0, "Single"},
    {235, 48, 30, Kind::PanelButton, 1, "Single"},
    {234, 48, 30, Kind::PanelButton, 2, "Single"},
    {246, 48, 30, Kind::PanelButton, 0, "Stop"},
    {145, 48, 30, Kind::PanelButton, 1, "Stop"},
    {244, 48, 30, Kind::PanelButton, 0, "Start"},
    {248, 48, 30, Kind::PanelButton, 1, "Start"},
    {249, 48, 30, Kind::PanelButton, 2, "Start"},
    {149, 48, 30, Kind::PanelButton, 0, "Hold"},
    {150, 48, 30, Kind::PanelButton, 1, "Hold"},
    {151, 48, 30, Kind::PanelButton, 2, "Hold"},
    {162, 40, 40, Kind::Knob, 0, nullptr},
    {301, 40, 40, Kind::Knob, 1, nullptr},
    {166, 16, 16, Kind::StepButton, 0, "+"},
    {165, 16, 16, Kind::StepButton, 1, "+"},
    {164, 16, 16, Kind::StepButton, 0, "-"},
    {163, 16, 16, Kind::StepButton, 1, "-"},
    {300, 16, 16, Kind::StepButton, 2, "+"},
    {299, 16, 16, Kind::StepButton, 3, "+"},
    {243, 400, 240, Kind::Splash, 0, "VELDMARK"},
    {262, 48, 48, Kind::TipBulb, 0, nullptr},
    {297, 16, 16, Kind::StepButton, 2, "-"},
    {298, 16, 16, Kind::StepButton, 3, "-"},
    {260, 232, 168, Kind::PanelBackground, 0, nullptr},
};

// The size is in pixels, not points, so captions keep their size in these fixed bitmaps whatever
// the screen's resolution.
QFont SmallFont(int pixels) {
  QFont font;
  font.setPixelSize(pixels);
  return font;
}

// Draws a one-pixel edge just inside the rectangle. Sunken swaps the two colours, so grey lies at
// the top and left and white at the bottom and right. The bottom and right edges are painted last
// and take the corners they share with the others.
void Bevel(QPainter& p, const QRect& r, bool sunken) {
  const QColor light = sunken ? QColor(0x80, 0x80, 0x80) : Qt::white;
  const QColor dark = sunken ? Qt::white : QColor(0x80, 0x80, 0x80);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
}

// A lamp (inputs) or a switch (outputs) per cell, with the cell's number.
void DrawIoStrip(QPainter& p, int cells, bool output) {
  p.setFont(SmallFont(8));
  // Cells are 22 pixels wide and lie side by side: in a strip of 32 the last one, number 31,
  // covers x 682 to 703.
  for (int n = 0; n < cells; ++n) {
    const QRect cell(n * 22, 0, 22, 26);
    p.setPen(Qt::black);
    if (output) {
      p.setBrush(QColor(0x30, 0x60, 0xA0));
      p.drawRect(cell.left() + 4, cell.top() + 3, 13, 8);
      p.setBrush(Qt::white);
      // The switch's white slider alternates: even cells have it at the left of the body and odd
      // cells 6 pixels further right. Cell 3 starts at x 66, so its slider starts at 77.
      p.drawRect(cell.left() + 5 + (n % 2) * 6, cell.top() + 4, 5, 6);
    } else {
      p.setBrush(QColor(0x20, 0xA0, 0x40));
      p.drawEllipse(cell.left() + 6, cell.top() + 2, 10, 10);
    }
    p.setBrush(Qt::NoBrush);
    p.drawText(QRect(cell.left(), cell.top() + 13, 22, 12), Qt::AlignCenter, QString::number(n));
  }
}

// Eight pictures chosen by position. Cells 0 and 6 look alike, as do 1 and 7, but each keeps its
// own index in the strip.
void DrawChangerStrip(QPainter& p) {
  p.setPen(Qt::black);
  for (int n = 0; n < 8; ++n) {
    const QRect cell(n * 22, 0, 22, 26);
    switch (n) {
      case 0:
      case 6:  // an empty station
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(cell.left() + 3, cell.top() + 4, 16, 16);
        break;
      case 1:
      case 7:  // a station with a tool
        p.setBrush(QColor(0x40, 0x40, 0x90));
        p.drawEllipse(cell.left() + 3, cell.top() + 4, 16, 16);
        break;
      case 2:  // configure
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(cell.left() + 4, cell.top() + 6, 14, 14);
        p.drawLine(cell.left() + 7, cell.top() + 13, cell.left() + 15, cell.top() + 13);
        break;
      case 3:  // drawbar
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawRect(cell.left() + 9, cell.top() + 3, 4, 20);
        break;
      case 4:  // operate
        p.setBrush(QColor(0x20, 0x80, 0x20));
        p.drawPolygon(QPolygon({QPoint(cell.left() + 6, cell.top() + 5), QPoint(cell.left() + 17, cell.top() + 13),
                                QPoint(cell.left() + 6, cell.top() + 21)}));
        break;
      // With eight cells only number 5 gets here.
      default:  // the tool button
        p.setBrush(QColor(0xA0, 0x60, 0x20));
        p.drawRect(cell.left() + 7, cell.top() + 4, 8, 18);
        break;
    }
  }
}

// There is one arrow shape, pointing up; the other directions are quarter turns of it. Colour
// tells apart the arrows that share a direction.
void DrawArrow(QPainter& p, int direction) {
  p.setPen(Qt::NoPen);
  // The test for 6 comes first, because 6 and 7 would also pass the test for 4.
  p.setBrush(direction >= 6 ? QColor(0x90, 0x20, 0x20) : direction >= 4 ? QColor(0x20, 0x60, 0x20) : Qt::black);
  const QPolygon up({QPoint(9, 2), QPoint(16, 10), QPoint(12, 10), QPoint(12, 16), QPoint(6, 16), QPoint(6, 10),
                     QPoint(2, 10)});
  int turns = 0;
  switch (direction) {
    case 0: case 6: turns = 3; break;  // left
    case 1: case 7: turns = 1; break;  // right
    case 3: case 5: turns = 2; break;  // down
    default: turns = 0; break;         // up
  }
  // Qt applies these to a point in reverse order: the centre (9, 9) goes to the origin, the shape
  // turns clockwise, then it moves back. For direction 1 the tip (9, 2) becomes (0, -7), then (7,
  // 0), and ends at (16, 9), pointing right.
  p.translate(9, 9);
  p.rotate(90.0 * turns);
  p.translate(-9, -9);
  p.drawPolygon(up);
  p.resetTransform();
}

// State 2 changes only the face colour and state 1 only the bevel, so a lit button still looks
// raised. One pixel of the ground stays visible all round.
void DrawButtonFace(QPainter& p, const QRect& r, int state, const char* text, const QColor& lit) {
  p.fillRect(r.adjusted(1, 1, -1, -1), state == 2 ? lit : QColor(0xD4, 0xD0, 0xC8));
  Bevel(p, r.adjusted(1, 1, -1, -1), state == 1);
  p.setPen(Qt::black);
  p.setFont(SmallFont(9));
  // When pressed, the caption's rectangle loses a pixel at the left and top, which pulls the
  // centred text towards the lower right.
  p.drawText(r.adjusted(state == 1 ? 1 : 0, state == 1 ? 1 : 0, 0, 0), Qt::AlignCenter, QString::fromUtf8(text));
}

QImage Draw(const Art& art) {
  // This format has no transparency, so areas to be left out are marked by a ground colour. A new
  // QImage has undefined pixels, which is why each branch fills it before painting.
  QImage image(art.width, art.height, QImage::Format_RGB32);
  QPainter p(&image);
  // Smoothed edges would mix the shape with the ground, and the mixed pixels would no longer match
  // the colour that is left out.
  p.setRenderHint(QPainter::Antialiasing, false);
  switch (art.kind) {
    case Kind::InputStrip:
    case Kind::OutputStrip:
      image.fill(kSilver);
      // The cell count follows from the width: 704 / 22 gives 32.
      DrawIoStrip(p, art.width / 22, art.kind == Kind::OutputStrip);
      break;
    case Kind::ChangerStrip:
      image.fill(kSilver);
      DrawChangerStrip(p);
      break;
    case Kind::JogArrow:
      image.fill(kSilver);
      DrawArrow(p, art.variant);
      break;
    case Kind::SpeedButton:
      image.fill(kSilver);
      DrawButtonFace(p, image.rect(), art.variant, art.text, QColor(0xF0, 0xE0, 0x40));
      break;
    case Kind::PanelButton: {
      // Navy around the rounded face is left out when drawn.
      image.fill(kNavy);
      // The whole caption is compared, so "Opt Stop" keeps the grey face and black text; only
      // "Stop" is red with white text.
      const bool stop = std::string_view(art.text) == "Stop";
      const QColor face = stop ? QColor(0xD0, 0x20, 0x20) : QColor(0xD4, 0xD0, 0xC8);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(Qt::black);
      p.setBrush(art.variant == 2 ? QColor(0x40, 0xE0, 0x40) : face);
      // The outline adds a pixel to the size given: for a 48 x 30 button it runs from x 1 to 46
      // and y 1 to 28, leaving one pixel of navy on each side.
      p.drawRoundedRect(QRect(1, 1, art.width - 3, art.height - 3), 5, 5);
      p.setPen(stop ? Qt::white : Qt::black);
      p.setFont(SmallFont(9));
      // Pressed moves the caption's whole rectangle one pixel right and down.
      const int shift = art.variant == 1 ? 1 : 0;
      p.drawText(QRect(shift, shift, art.width, art.height), Qt::AlignCenter, QString::fromUtf8(art.text));
      break;
    }
    case Kind::Knob: {
      // Pure blue around the knob is left out when drawn.
      image.fill(kBlue);
      p.setPen(Qt::black);
      p.setBrush(art.variant == 0 ? QColor(0x70, 0x70, 0x70) : QColor(0xB0, 0xB0, 0xB0));
      // At 40 x 40 this circle covers 2 to 37 and the inner one 8 to 31, so both share the same
      // centre.
      p.drawEllipse(QRect(2, 2, art.width - 5, art.height - 5));
      p.setBrush(art.variant == 0 ? QColor(0x50, 0x50, 0x50) : QColor(0xA0, 0xA0, 0xA0));
      p.drawEllipse(QRect(8, 8, art.width - 17, art.height - 17));
      break;
    }
    case Kind::StepButton: {
      image.fill(kSilver);
      // Variant 3 is both disabled and down: it gets grey text and a sunken edge.
      const bool disabled = art.variant >= 2;
      const bool down = art.variant == 1 || art.variant == 3;
      Bevel(p, image.rect(), down);
      p.setPen(disabled ? QColor(0x80, 0x80, 0x80) : Qt::black);
      p.setFont(SmallFont(11));
      p.drawText(image.rect().adjusted(down ? 1 : 0, down ? 1 : 0, 0, 0), Qt::AlignCenter, QString::fromUtf8(art.text));
      break;
    }
    case Kind::Splash: {
      // The start-up picture: the name over a stylised spindle and table.
      image.fill(QColor(0x24, 0x3B, 0x55));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x9A, 0xA4, 0xAE));
      // The spindle and table are placed for a 400 x 240 picture; only the text rectangles follow
      // the table's width.
      p.drawRect(60, 170, 280, 24);
      p.setBrush(QColor(0xC8, 0x66, 0x33));
      p.drawRect(182, 96, 36, 60);
      p.setBrush(QColor(0xD4, 0xD0, 0xC8));
      p.drawRect(194, 156, 12, 14);
      p.setPen(Qt::white);
      QFont name = SmallFont(30);
      name.setBold(true);
      p.setFont(name);
      p.drawText(QRect(0, 20, art.width, 50), Qt::AlignHCenter | Qt::AlignVCenter, QString::fromUtf8(art.text));
      p.setFont(SmallFont(12));
      p.drawText(QRect(0, 204, art.width, 24), Qt::AlignHCenter, QStringLiteral("Starting the control..."));
      break;
    }
    case Kind::TipBulb: {
      image.fill(Qt::white);
      // Smoothing is switched on for this picture alone, which stands on plain white.
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QColor(0x60, 0x60, 0x60));
      p.setBrush(QColor(0xFF, 0xE8, 0x60));
      p.drawEllipse(QRect(10, 4, 28, 28));
      p.setBrush(QColor(0xB0, 0xB0, 0xB0));
      p.drawRect(17, 32, 14, 10);
      break;
    }
    case Kind::PanelBackground: {
      image.fill(QColor(0x9A, 0xA4, 0xAE));
      Bevel(p, image.rect(), false);
      p.setPen(QColor(0x50, 0x58, 0x60));
      p.setFont(SmallFont(9));
      p.drawText(QRect(8, 4, 100, 12), Qt::AlignLeft, QStringLiteral("FEED"));
      p.drawText(QRect(124, 4, 100, 12), Qt::AlignLeft, QStringLiteral("SPINDLE"));
      // Ends at x 223 of 232, leaving the same 8 pixels free as on the left.
      p.drawLine(8, 84, art.width - 9, 84);
      break;
    }
  }
  // The painter must let go of the image before it is returned, or it would still be active while
  // the return value is made.
  p.end();
  return image;
}

}  // namespace

// Built on the first call and kept for the life of the program, in the table's order, so the
// reference stays valid.
const std::vector<ArtworkEntry>& VeldmarkArtwork() {
  static const std::vector<ArtworkEntry> entries = [] {
    std::vector<ArtworkEntry> out;
    for (const Art& art : kArt) out.push_back({art.id, art.width, art.height});
    return out;
  }();
  return entries;
}

// The static initialiser does the work on the first call; later calls neither paint nor register
// again.
void RegisterVeldmarkArtwork() {
  static const bool registered = [] {
    for (const Art& art : kArt) {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      Draw(art).save(&buffer, "BMP");
      // The length is passed along because BMP data contains zero bytes and cannot be measured as
      // a string.
      RegisterResource(art.id, "BITMAP", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return true;
  }();
  (void)registered;
}
