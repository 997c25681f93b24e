// The system clipboard (QClipboard) kept in step with the framework's
// clipboard: text, pictures and registered formats (as MIME types named
// after the format) go both ways.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/qt/QtInternal.h"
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

void BitmapOf(const QImage& src, TBitmap& bmp) {
  QImage img = src.convertToFormat(QImage::Format_RGB32);
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(img.width(), img.height());
  for (int32_t y = 0; y < img.height(); ++y)
    std::memcpy(bmp.ScanLine(y), img.constScanLine(y), size_t(img.width()) * 4);
}

}  // namespace qt_clipboard

using namespace qt_clipboard;

void ClipboardToQt() {
  Backend& b = B();
  DWORD seq = GetClipboardSequenceNumber();
  if (seq == b.ClipboardSeq) return;
  b.ClipboardSeq = seq;
  TClipboard* clip = Clipboard();
  auto* mime = new QMimeData();
  if (clip->HasFormat(CF_TEXT)) mime->setText(QString::fromStdString(clip->AsText()));
  if (clip->HasFormat(CF_BITMAP) || clip->HasFormat(CF_DIB)) {
    TBitmap bmp;
    try {
      clip->AssignTo(&bmp);
      mime->setImageData(ImageOf(bmp));
    } catch (const Exception&) {
      // A picture the framework cannot read stays off the system clipboard.
    }
  }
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

void ClipboardFromQt() {
  Backend& b = B();
  if (b.SettingClipboard || !b.Running) return;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  TClipboard* clip = Clipboard();
  clip->Open();
  try {
    clip->Clear();
    if (mime) {
      if (mime->hasText()) clip->SetAsText(mime->text().toStdString());
      if (mime->hasImage()) {
        TBitmap bmp;
        BitmapOf(qvariant_cast<QImage>(mime->imageData()), bmp);
        clip->Assign(&bmp);
      }
      for (const QString& type : mime->formats()) {
        if (!type.startsWith(kFormatPrefix)) continue;
        UINT f = RegisterClipboardFormat(type.mid(kFormatPrefix.size()).toStdString());
        QByteArray data = mime->data(type);
        if (f) clip->SetAsBytes(f, std::vector<uint8_t>(data.begin(), data.end()));
      }
    }
  } catch (const Exception&) {
    clip->Close();
    throw;
  }
  clip->Close();
  b.ClipboardSeq = GetClipboardSequenceNumber();
}

}  // namespace velmora_qt
