// The system clipboard (QClipboard) kept in step with the framework's
// clipboard: text, pictures and registered formats (as MIME types named
// after the format) go both ways. Our picture is offered to Qt as an image
// over the rows the framework's clipboard keeps, made only when Qt is asked
// for it; Qt's image is offered to the framework as its rows.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#if QT_CONFIG(xcb) && __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define VELMORA_QT_XCB 1
#endif

#include "platform/qt/QtInternal.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/BusyCursor.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinBase.h"

namespace velmora_qt {

namespace qt_clipboard {

const QString kFormatPrefix = QStringLiteral("application/x-velmora-format-");

QImage ImageOf(TBitmap& bmp) {
  bmp.SetPixelFormat(pf32bit);
  QImage img(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < bmp.Height(); ++y)
    std::memcpy(img.scanLine(y), bmp.ScanLine(y), size_t(bmp.Width()) * 4);
  return img;
}

const QString kImageMime = QStringLiteral("application/x-qt-image");

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The clipboard's DIB as an image with one copy of its rows, when it is a
// plain 32-bit one (as the framework's bitmaps put there); a null image
// otherwise.
QImage ImageOfDib() {
  QImage img;
  if (!OpenClipboard(nullptr)) return img;
  if (auto dib = static_cast<HGLOBAL>(GetClipboardData(CF_DIB))) {
    const auto* d = static_cast<const uint8_t*>(GlobalLock(dib));
    const size_t size = GlobalSize(dib);
    if (d && size >= 40 && Get32(d) >= 40) {
      const uint32_t header = Get32(d);
      const int32_t w = int32_t(Get32(d + 4)), h = int32_t(Get32(d + 8));
      const uint16_t bits = uint16_t(d[14] | d[15] << 8);
      const uint32_t compression = Get32(d + 16);
      const uint64_t rows = uint64_t(w) * 4 * uint64_t(h < 0 ? -int64_t(h) : h);
      if (bits == 32 && compression == 0 && w > 0 && h != 0 && header <= size && rows <= size - header) {
        const int32_t H = h < 0 ? -h : h;
        img = QImage(w, H, QImage::Format_RGB32);
        const uint8_t* bitsStart = d + header;
        for (int32_t y = 0; y < H; ++y) {
          const int32_t from = h > 0 ? H - 1 - y : y;
          std::memcpy(img.scanLine(y), bitsStart + size_t(from) * size_t(w) * 4, size_t(w) * 4);
        }
      }
    }
    GlobalUnlock(dib);
  }
  CloseClipboard();
  return img;
}

// The clipboard's picture as an image over the rows the framework's
// clipboard keeps (no copy; the image holds them while it lives), when it
// keeps rows Qt can take; a null image otherwise.
QImage ImageOverRows() {
  TClipboard::TPixels32 px = Clipboard()->Pixels32();
  if (!px.TopRow || px.Stride <= 0 || px.Stride % 4 != 0) return QImage();
  auto* keep = new std::shared_ptr<const void>(std::move(px.Keep));
  return QImage(
      px.TopRow, px.Width, px.Height, qsizetype(px.Stride), QImage::Format_RGB32,
      [](void* k) { delete static_cast<std::shared_ptr<const void>*>(k); }, keep);
}

// What the system clipboard is given: the framework's picture is offered as
// an image and made from the clipboard's DIB only when someone asks for it,
// while the framework's clipboard still holds that content.
class TOfferedMime : public QMimeData {
 public:
  TOfferedMime(DWORD Seq, bool Picture) : FSeq(Seq), FPicture(Picture) {}
  QStringList formats() const override {
    QStringList f = QMimeData::formats();
    if (FPicture && !f.contains(kImageMime)) f << kImageMime;
    return f;
  }
  bool hasFormat(const QString& MimeType) const override {
    return (FPicture && MimeType == kImageMime) || QMimeData::hasFormat(MimeType);
  }

 protected:
  QVariant retrieveData(const QString& MimeType, QMetaType Type) const override {
    if (!FPicture || MimeType != kImageMime) return QMimeData::retrieveData(MimeType, Type);
    if (FImage.isNull() && GetClipboardSequenceNumber() == FSeq) {
      FImage = ImageOverRows();
      if (FImage.isNull()) FImage = ImageOfDib();
      if (FImage.isNull()) {
        TBitmap bmp;
        try {
          Clipboard()->AssignTo(&bmp);
          FImage = ImageOf(bmp);
        } catch (const Exception&) {
          // A picture the framework cannot read stays off the system clipboard.
        }
      }
    }
    return FImage.isNull() ? QVariant() : QVariant(FImage);
  }

 private:
  DWORD FSeq;
  bool FPicture;
  mutable QImage FImage;
};

// The X window of another client that holds the CLIPBOARD selection; 0
// when none does, when this program holds it, and off X11.
uint32_t ForeignOwnerOnX11() {
#ifdef VELMORA_QT_XCB
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || QGuiApplication::clipboard()->ownsClipboard()) return 0;
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 9, "CLIPBOARD"), nullptr);
  if (!atom) return 0;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  const uint32_t owner = reply ? reply->owner : 0;
  std::free(reply);
  std::free(atom);
  return owner;
#else
  return 0;
#endif
}

// The owner that last did not answer.
uint32_t& SilentOwner() {
  static uint32_t owner = 0;
  return owner;
}

// The picture another program offers, decoded by Qt. Qt refuses a picture
// past its own allocation limit (a 24-megapixel photo with 16 bits a
// channel decodes past it); the program's limit for one picture governs
// here as it does for its files, and Qt's stays where it is higher.
QImage PictureOf(const QMimeData& Mime) {
  const int qtLimit = QImageReader::allocationLimit();
  const int64_t ours = std::min<int64_t>(PictureMemoryLimit() >> 20, std::numeric_limits<int>::max());
  if (qtLimit > 0 && ours > qtLimit) QImageReader::setAllocationLimit(int(ours));
  QImage picture = qvariant_cast<QImage>(Mime.imageData());
  QImageReader::setAllocationLimit(qtLimit);
  return picture;
}

// Whether a list of offered formats holds a picture Qt can read.
bool OffersImage(const QStringList& Formats) {
  for (const QString& f : Formats)
    if (f == kImageMime || f.startsWith(QStringLiteral("image/"))) return true;
  return false;
}

}  // namespace qt_clipboard

using namespace qt_clipboard;

void ClipboardToQt() {
  Backend& b = B();
  DWORD seq = GetClipboardSequenceNumber();
  if (seq == b.ClipboardSeq) return;
  b.ClipboardSeq = seq;
  TClipboard* clip = Clipboard();
  auto* mime = new TOfferedMime(seq, clip->HasFormat(CF_BITMAP) || clip->HasFormat(CF_DIB));
  if (clip->HasFormat(CF_TEXT)) mime->setText(QString::fromStdString(clip->AsText()));
  if (OpenClipboard(nullptr)) {
    std::vector<UINT> formats;
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
    CloseClipboard();
    for (UINT f : formats) {
      std::string name;
      if (f < 0xC000 || GetClipboardFormatName(f, name) <= 0) continue;
      std::vector<uint8_t> bytes = clip->GetAsBytes(f);
      mime->setData(kFormatPrefix + QString::fromStdString(name),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
  }
  b.SettingClipboard = true;
  QGuiApplication::clipboard()->setMimeData(mime);
  b.SettingClipboard = false;
}

void ClipboardFromQt(bool Again) {
  Backend& b = B();
  if (b.SettingClipboard || !b.Running) return;
  TClipboard* clip = Clipboard();
  const uint32_t owner = ForeignOwnerOnX11();
  // Qt may tell of one change of owner twice: an owner that just did not
  // answer is asked again only when the program asks (Again).
  if (!Again && owner && owner == SilentOwner() && clip->NotAnswering()) return;
  // Another program's clipboard is read by asking it (on X11 each question
  // waits up to five seconds for an answer): the hourglass shows meanwhile.
  TBusyCursor busy;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  // The list of formats is asked for once; Qt keeps a list it was given, so
  // the questions below do not ask again. An owner that gave no list did
  // not answer: it is not asked again (Qt would wait five seconds for every
  // question, a minute and more in all) and the clipboard says so.
  const QStringList formats = mime ? mime->formats() : QStringList();
  const bool unanswered = formats.isEmpty() && owner != 0;
  SilentOwner() = unanswered ? owner : 0;
  clip->Open();
  try {
    clip->Clear();
    if (!formats.isEmpty()) {
      if (formats.contains(QStringLiteral("text/plain"))) clip->SetAsText(mime->text().toStdString());
      for (const QString& type : formats) {
        if (!type.startsWith(kFormatPrefix)) continue;
        UINT f = RegisterClipboardFormat(type.mid(kFormatPrefix.size()).toStdString());
        QByteArray data = mime->data(type);
        if (f) clip->SetAsBytes(f, std::vector<uint8_t>(data.begin(), data.end()));
      }
      if (OffersImage(formats)) {
        // Offered, not copied: the image (shared with Qt's, or converted
        // once when it is not 32-bit) gives the DIB or its rows when a
        // reader asks. Put last, so the offer is what the clipboard ends on.
        auto img = std::make_shared<const QImage>(PictureOf(*mime).convertToFormat(QImage::Format_RGB32));
        // An empty one puts an empty DIB: pasting it tells it cannot be read.
        if (img->isNull())
          clip->AssignPixels32(0, 0, nullptr, 0);
        else
          clip->OfferPixels32({img->width(), img->height(), img->constBits(), img->bytesPerLine(), img});
      }
    }
  } catch (const Exception&) {
    clip->Close();
    throw;
  }
  clip->Close();
  if (unanswered) clip->MarkNotAnswering();
  b.ClipboardSeq = GetClipboardSequenceNumber();
  b.ClipboardRead = true;
  b.ClipboardReadOwner = owner;
}

void ClipboardCatchUp() {
  Backend& b = B();
  if (b.SettingClipboard || !b.Running) return;
  // What this program put there is the framework's own content.
  if (QGuiApplication::clipboard()->ownsClipboard()) return;
  // Qt tells of a new owner only when it takes the clipboard while the
  // program runs: one that held it from before the start, or that came
  // where the system gives no change signal, is read here, once. An owner
  // that did not answer is not asked again (ClipboardFromQt passes it by).
  if (b.ClipboardRead && ForeignOwnerOnX11() == b.ClipboardReadOwner) return;
  ClipboardFromQt();
}

}  // namespace velmora_qt
