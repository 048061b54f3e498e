/*
 * Draws the setup program's welcome picture with QPainter and derives its icon from the same
 * drawing, so no image files are needed. RegisterSetupArtwork encodes both and registers them as
 * resources, and SetupIconImage looks the icon up again and decodes it. Registration has to come
 * first, or the lookup finds no icon from here.
 */
#include "SetupArtwork.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <vector>

#include "VELDMARK/core/ResStrings.h"
#include "VeldSetup/ConfigureSheet.h"
#include "VeldSetup/PropOpening.h"

namespace setup_artwork_detail {

constexpr int kWidth = 218;
constexpr int kHeight = 239;

// 216 colours of a 6 x 6 x 6 cube and 40 greys between them: 256 entries.
QList<QRgb> PaletteTable() {
  // Entry 36r + 6g + b is a cube colour, with steps of 51 from 0 to 255. The greys follow from
  // entry 216 and run from 6 to 240 in steps of 6; 102 and 204 are also in the cube. An Indexed8
  // image can hold no more than these 256.
  QList<QRgb> table;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) table.push_back(qRgb(r * 51, g * 51, b * 51));
  for (int i = 0; i < 40; ++i) {
    const int v = 6 + i * 6;
    table.push_back(qRgb(v, v, v));
  }
  return table;
}

// A small milling machine in front of a blue sky: column, head with spindle and cutter, table
// with a part, and the program's name.
QImage DrawWelcome() {
  // The new image's pixels are undefined until the sky fills the whole rectangle. Later shapes
  // cover earlier ones, so the order of drawing matters: the head goes over the column.
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  QLinearGradient sky(0, 0, 0, kHeight);
  // The colours set in this function have components that are multiples of 51, so they are in the
  // palette exactly; only blends such as the sky's gradient have to be matched.
  sky.setColorAt(0, QColor(0, 51, 102));
  sky.setColorAt(1, QColor(102, 153, 204));
  p.fillRect(image.rect(), sky);
  // Base and column.
  p.setPen(QColor(0, 0, 0));
  p.setBrush(QColor(153, 153, 153));
  p.drawRect(30, 190, 158, 24);
  p.drawRect(130, 50, 40, 140);
  // Head with its spindle and cutter.
  p.setBrush(QColor(204, 204, 204));
  p.drawRect(70, 60, 100, 40);
  p.setBrush(QColor(102, 102, 102));
  p.drawRect(92, 100, 14, 34);
  p.setBrush(QColor(255, 204, 0));
  p.drawRect(95, 134, 8, 14);
  // Table with a part on it.
  p.setBrush(QColor(51, 102, 153));
  p.drawRect(40, 170, 120, 20);
  p.setBrush(QColor(204, 102, 51));
  p.drawRect(78, 150, 42, 20);
  // The name.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(18);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255));
  p.drawText(QRect(0, 8, kWidth, 24), Qt::AlignHCenter, QStringLiteral("VELDMARK"));
  font.setPixelSize(13);
  font.setBold(false);
  p.setFont(font);
  p.drawText(QRect(0, 218, kWidth, 18), Qt::AlignHCenter, QStringLiteral("Setup"));
  p.end();
  return image;
}

// The buffer writes straight into `bytes`, which ends up as a complete file of the format, headers
// included.
QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace setup_artwork_detail

using namespace setup_artwork_detail;

void RegisterSetupArtwork() {
  // The static's initialiser runs on the first call only, and later calls skip the drawing and
  // registering.
  static const bool registered = [] {
    const QImage welcome = DrawWelcome();
    // ThresholdDither takes the nearest palette entry without a dither pattern, so the sky turns
    // into plain bands.
    const QImage indexed = welcome.convertToFormat(QImage::Format_Indexed8, PaletteTable(), Qt::ThresholdDither);
    const QByteArray bitmap = Encode(indexed, "BMP");
    RegisterResource(CPropOpening::kPictureId, "BITMAP", bitmap.constData(), static_cast<std::size_t>(bitmap.size()));
    // The square from (60, 40) to (189, 169) holds the head, the cutter and the part but neither
    // line of text. It is cut from the full-colour drawing, since smooth scaling needs colours
    // outside the palette.
    const QByteArray icon = Encode(welcome.copy(60, 40, 130, 130).scaled(32, 32, Qt::IgnoreAspectRatio,
                                                                         Qt::SmoothTransformation), "PNG");
    RegisterResource(CConfigureSheet::kIconId, "ICON", icon.constData(), static_cast<std::size_t>(icon.size()));
    return true;
  }();
  (void)registered;
}

QImage SetupIconImage() {
  std::vector<std::uint8_t> bytes;
  if (!FindResource(CConfigureSheet::kIconId, "ICON", bytes)) return {};
  QImage image;
  // Bytes that do not decode as PNG also leave the image null, so callers need only the one
  // isNull() check.
  image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
  return image;
}
