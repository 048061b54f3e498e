// The verify window's texts, its toolbar (resource 251) and the toolbar's button pictures.
#include "VELDMARK/core/ResStrings.h"
#include "common/host/ByteOrder.h"

#include "VELDMARK/shell/verify/VerifyView.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <vector>

namespace {

// Each text is a long description, a newline and a short name, the layout MFC uses for a command's
// status bar prompt and tooltip. A new entry needs both parts.
constexpr ResString kVerifyStrings[] = {
    {kCmdVerifySolid, "Selects Solid graphical verification\nSolid Verify"},
    {kCmdVerifyCenterline, "Selects Tool Centerline graphical verification\nCenterline Verify"},
    {kCmdVerifySetup, "Sets preferences that affect verifying an NC program\nVerify Settings"},
    {kCmdVerifyRedraw, "Redraws the recorded session\nRedraw"},
    {kCmdVerifyStopRedraw, "Stops redrawing the recorded session\nStop Redraw"},
    {kCmdVerifyReset, "Resets the recorded verify session to a blank piece of stock\nReset"},
    {kCmdVerifyFaster, "Speeds up the verification display\nVerify Faster"},
    {kCmdVerifySlower, "Slows down the verification display\nVerify Slower"},
    {kCmdVerifyTiltDown, "Tilts the Verify View Down\nTilt Down"},
    {kCmdVerifyTiltUp, "Tilts the Verify View Up\nTilt Up"},
    {kCmdVerifyRotateCw, "Rotates the Verify View Clockwise\nRotate Clockwise"},
    {kCmdVerifyRotateCcw, "Rotates the Verify View Counter-Clockwise\nRotate Counter-Clockwise"},
    {kCmdVerifyZoomIn, "Enlarges the Verify View\nZoom In"},
    {kCmdVerifyZoomOut, "Shrinks the Verify View\nZoom Out"},
    {kVerifyTipId, "Verify Window.  Hold Ctrl key to reposition window.\nVerify"},
    {kVerifyBarId, "Shows/Hides the Verify window\nVerify Window"},
};

// The buttons in toolbar order (0: a separator).
constexpr int kButtons[] = {kCmdVerifySolid,    kCmdVerifyCenterline, 0,
                            kCmdVerifySlower,   kCmdVerifyFaster,     0,
                            kCmdVerifyZoomOut,  kCmdVerifyZoomIn,     0,
                            kCmdVerifyRotateCw, kCmdVerifyTiltUp,     kCmdVerifyTiltDown,
                            kCmdVerifyRotateCcw, 0,                   kCmdVerifySetup,
                            0,                  kCmdVerifyRedraw,     kCmdVerifyStopRedraw,
                            kCmdVerifyReset};
// Width and height in pixels, used both for the toolbar data and for the picture strip, so that
// the two agree.
constexpr int kButtonSize = 12;

// One 12 x 12 face on the silver background the toolbar masks out.
void DrawFace(QPainter& p, int command) {
  // The black brush fills the arrows; the outlined faces below switch it off for themselves, and
  // the caller's save and restore undoes that.
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  QFont font = p.font();
  // A pixel size, unlike a point size, does not grow with the screen's resolution, so a letter
  // still fits the 12-pixel box.
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  const QRect box(0, 0, kButtonSize, kButtonSize);
  auto letter = [&](const char* text) { p.drawText(box, Qt::AlignCenter, QString::fromLatin1(text)); };
  auto arrow = [&](QPolygon shape) { p.drawPolygon(shape); };
  switch (command) {
    // Coordinates run from 0 to 11 within the face. Nothing clips them, so a larger one would draw
    // into the neighbouring button's picture.
    case kCmdVerifySolid: p.fillRect(2, 3, 8, 7, QColor(0x40, 0x80, 0x80)); break;
    case kCmdVerifyCenterline: p.drawLine(1, 10, 5, 2); p.drawLine(5, 2, 10, 9); break;
    case kCmdVerifySlower: letter("-"); break;
    case kCmdVerifyFaster: letter("+"); break;
    case kCmdVerifyZoomOut: p.setBrush(Qt::NoBrush); p.drawEllipse(1, 1, 7, 7); p.drawLine(3, 4, 6, 4); p.drawLine(7, 7, 10, 10); break;
    case kCmdVerifyZoomIn: p.setBrush(Qt::NoBrush); p.drawEllipse(1, 1, 7, 7); p.drawLine(3, 4, 6, 4); p.drawLine(4, 3, 4, 6); p.drawLine(7, 7, 10, 10); break;
    case kCmdVerifyRotateCw: arrow(QPolygon({QPoint(2, 3), QPoint(9, 6), QPoint(2, 9)})); break;
    case kCmdVerifyTiltUp: arrow(QPolygon({QPoint(3, 9), QPoint(6, 2), QPoint(9, 9)})); break;
    case kCmdVerifyTiltDown: arrow(QPolygon({QPoint(3, 3), QPoint(6, 10), QPoint(9, 3)})); break;
    case kCmdVerifyRotateCcw: arrow(QPolygon({QPoint(9, 3), QPoint(2, 6), QPoint(9, 9)})); break;
    case kCmdVerifySetup: letter("?"); break;
    case kCmdVerifyRedraw: letter("R"); break;
    case kCmdVerifyStopRedraw: p.fillRect(3, 3, 6, 6, Qt::black); break;
    case kCmdVerifyReset: p.setBrush(Qt::NoBrush); p.drawRect(2, 2, 8, 8); break;
    // A command without a picture leaves its silver square blank but still takes up its place in
    // the strip.
    default: break;
  }
}

}  // namespace

// The static initialiser runs its body once, even when several threads call at the same time;
// later calls do nothing.
void RegisterVerifyResources() {
  static const bool registered = [] {
    RegisterResStrings(kVerifyStrings);
    // Four 16-bit header fields, then one 16-bit command per entry: the 19 entries make 8 + 38 =
    // 46 bytes.
    std::vector<uint8_t> toolbar(8 + 2 * std::size(kButtons));
    vm::host::PutHalfLE(toolbar.data(), 1);
    vm::host::PutHalfLE(toolbar.data() + 2, kButtonSize);
    vm::host::PutHalfLE(toolbar.data() + 4, kButtonSize);
    vm::host::PutHalfLE(toolbar.data() + 6, static_cast<uint16_t>(std::size(kButtons)));
    int faces = 0;
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
      vm::host::PutHalfLE(toolbar.data() + 8 + 2 * i, static_cast<uint16_t>(kButtons[i]));
      // Separators have no picture, so the strip is as wide as the real buttons: 14 faces of 12
      // pixels, 168 in all.
      if (kButtons[i] != 0) ++faces;
    }
    RegisterResource(kVerifyToolBar, "TOOLBAR", toolbar.data(), toolbar.size());
    QImage strip(kButtonSize * faces, kButtonSize, QImage::Format_RGB32);
    strip.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&strip);
    int face = 0;
    for (int command : kButtons) {
      // Skipping separators here must match the count above. The slower button is entry 3 but face
      // 2, so its picture starts at x = 24.
      if (command == 0) continue;
      // Without save and restore the shifts would add up, and face 2 would land at 0 + 12 + 24 =
      // 36 instead of 24.
      p.save();
      p.translate(face * kButtonSize, 0);
      DrawFace(p, command);
      p.restore();
      ++face;
    }
    // The painter must let go of the image before the strip is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "BMP");
    // The same id as the button data under another type name, so one id leads to both.
    RegisterResource(kVerifyToolBar, "BITMAP", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
  }();
  (void)registered;
}
