// TMetafile and TMetafileCanvas: enhanced and Windows metafiles as pictures,
// drawn through the drawing layer's player and recorded through its
// metafile DC.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "platform/winapi/WinGdi.h"

// Keeps a metafile as a parsed picture and moves it between streams, canvases, handles and
// recordings. A TMetafile owns one TMetafileImage, and replacing that image is how its content
// changes, while the size fields sit beside it in TMetafile and must be kept in step. Loading and
// SetHandle build a new image, Assign shares the parsed picture between images, and drawing passes
// it to the gdi_meta player. TMetafileCanvas records into a metafile DC and hands the result to
// its TMetafile only when the canvas is destroyed.
struct TMetafileImage {
  std::shared_ptr<gdi_meta::EmfPicture> Picture;
  std::vector<uint8_t> WmfBytes;  // a loaded Windows metafile, kept to be saved as it was
  HENHMETAFILE Handle{};          // made on request, owned
  TMetafileImage() = default;
  TMetafileImage(const TMetafileImage&) = delete;
  TMetafileImage& operator=(const TMetafileImage&) = delete;
  ~TMetafileImage() {
    if (Handle) DeleteEnhMetaFile(Handle);
  }
};

namespace graphicsmetafile_cpp {

// Sizes are held both in pixels at 96 dpi and in hundredths of a millimetre: 96 pixels make one
// inch, which is 2540 units, so 48 pixels give 1270.
constexpr int kDpi = 96, kHundredthMmPerInch = 2540;

// The picture's description: the maker and the title, each ended by a zero.
std::pair<std::string, std::string> DescriptionParts(const TMetafileImage* img) {
  if (!img || !img->Picture) return {};
  const std::string& d = img->Picture->Description;
  const size_t z = d.find('\0');
  // Without a zero the whole text counts as the maker and the title is empty.
  if (z == std::string::npos) return {d, std::string()};
  std::string second = d.substr(z + 1);
  // Cuts the title at its own terminator, so "App\0Title\0\0" gives "App" and "Title". If no
  // second zero exists, find returns npos and substr keeps everything.
  second = second.substr(0, second.find('\0'));
  return {d.substr(0, z), second};
}

}  // namespace graphicsmetafile_cpp

using namespace graphicsmetafile_cpp;

TMetafile::TMetafile() { FTransparent = true; }
TMetafile::~TMetafile() = default;

bool TMetafile::Empty() const { return !FImage || !FImage->Picture; }

bool TMetafile::Draws() const {
  if (Empty()) return false;
  const auto& records = FImage->Picture->Records;
  return std::any_of(records.begin(), records.end(), [](const gdi_meta::Record& r) { return gdi_meta::PaintsPixels(r.Type); });
}

// Records is set on every path, 0 for an empty metafile, so a caller can read it even when the
// answer is false. A flood fill rules out bands because its extent depends on pixels already
// drawn, which may lie outside the band.
bool TMetafile::DrawsInBands(size_t& Records) const {
  Records = 0;
  if (Empty()) return false;
  const auto& records = FImage->Picture->Records;
  Records = records.size();
  return std::none_of(records.begin(), records.end(),
                      [](const gdi_meta::Record& r) { return r.Type == gdi_meta::EMR_EXTFLOODFILL; });
}

// The pixel and millimetre fields describe one size, so each setter derives the other field before
// Changed tells listeners. The recorded picture itself is not rescaled.
void TMetafile::SetWidth(int32_t Value) {
  FWidth = Value;
  FMMWidth = MulDiv(Value, kHundredthMmPerInch, kDpi);
  Changed(this);
}

void TMetafile::SetHeight(int32_t Value) {
  FHeight = Value;
  FMMHeight = MulDiv(Value, kHundredthMmPerInch, kDpi);
  Changed(this);
}

void TMetafile::SetMMWidth(int32_t Value) {
  FMMWidth = Value;
  FWidth = MulDiv(Value, kDpi, kHundredthMmPerInch);
  Changed(this);
}

void TMetafile::SetMMHeight(int32_t Value) {
  FMMHeight = Value;
  FHeight = MulDiv(Value, kDpi, kHundredthMmPerInch);
  Changed(this);
}

// Changed runs listeners at once, so callers set the size fields first; a listener then sees the
// new image together with its own size.
void TMetafile::Adopt(std::unique_ptr<TMetafileImage> Image) {
  FImage = std::move(Image);
  Changed(this);
}

void TMetafile::Clear() {
  FImage.reset();
  FWidth = FHeight = FMMWidth = FMMHeight = 0;
  FInch = 0;
  FEnhanced = true;
  Changed(this);
}

void TMetafile::LoadFromStream(TStream* Stream) {
  const int64_t avail = Stream->Size() - Stream->Position();
  // The limit is 1 GiB, checked before the buffer is allocated. A negative remainder, with the
  // position past the end, becomes an empty buffer below.
  if (avail > (int64_t(1) << 30)) throw EInvalidGraphic("Invalid metafile: the file is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(avail, 0)));
  if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  auto img = std::make_unique<TMetafileImage>();
  // Everything is gathered in locals first. If a loader throws, the metafile keeps its old image
  // and sizes untouched.
  int32_t w, h, mmw, mmh;
  uint16_t inch = 0;
  bool enhanced;
  if (gdi_meta::LooksLikeEmf(bytes.data(), bytes.size())) {
    img->Picture = gdi_meta::LoadEmf(std::move(bytes));
    // The frame at 96 dpi, whatever the reference device was.
    mmw = img->Picture->Frame.Right - img->Picture->Frame.Left;
    mmh = img->Picture->Frame.Bottom - img->Picture->Frame.Top;
    w = MulDiv(mmw, kDpi, kHundredthMmPerInch);
    h = MulDiv(mmh, kDpi, kHundredthMmPerInch);
    enhanced = true;
  } else {
    gdi_meta::WmfFacts facts;
    img->Picture = gdi_meta::LoadWmf(bytes, facts);
    // The move comes after LoadWmf, which still needs the bytes.
    img->WmfBytes = std::move(bytes);
    w = facts.Width;
    h = facts.Height;
    mmw = MulDiv(w, kHundredthMmPerInch, kDpi);
    mmh = MulDiv(h, kHundredthMmPerInch, kDpi);
    inch = facts.Inch;
    enhanced = false;
  }
  FImage = std::move(img);
  FWidth = w;
  FHeight = h;
  FMMWidth = mmw;
  FMMHeight = mmh;
  FInch = inch;
  FEnhanced = enhanced;
  Changed(this);
}

void TMetafile::SaveToStream(TStream* Stream) {
  if (Empty()) return;
  // The original bytes go out only while the metafile is still marked as not enhanced. Once
  // FEnhanced is true, a loaded Windows metafile is written from the picture's enhanced bytes
  // instead.
  if (!FImage->WmfBytes.empty() && !FEnhanced) {
    Stream->WriteBuffer(FImage->WmfBytes.data(), static_cast<int64_t>(FImage->WmfBytes.size()));
    return;
  }
  if (!FEnhanced)
    throw EInvalidGraphic("A recorded metafile can only be saved as an enhanced metafile (.emf)");
  const auto& b = FImage->Picture->Bytes;
  Stream->WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty() || !ACanvas) return;
  HDC hdc = ACanvas->Handle();
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return;
  gdi_meta::Play(*dc, hdc, *FImage->Picture, RECT(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom));
}

// Like Draw, does nothing without a picture, a canvas or a known DC. Height, Top, Bottom and At go
// to the player unchanged.
void TMetafile::DrawRows(TCanvas* ACanvas, const TRect& Rect, int32_t Height, int32_t Top, int32_t Bottom,
                         int32_t At, TBandAlpha Alpha) {
  if (Empty() || !ACanvas) return;
  HDC hdc = ACanvas->Handle();
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return;
  try {
    gdi_meta::PlayRows(*dc, hdc, *FImage->Picture, RECT(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom), Height, Top,
                       Bottom, At, static_cast<gdi_meta::BandAlpha>(Alpha));
  } catch (const std::invalid_argument& e) {
    throw EInvalidGraphic(e.what());
  }
}

// The handle is registered on the first request and cached in the image, which deletes it when the
// image goes. A caller must therefore not delete it, nor use it after the content is replaced.
HENHMETAFILE TMetafile::Handle() {
  if (Empty()) return HENHMETAFILE{};
  if (!FImage->Handle) FImage->Handle = gdi_meta::RegisterPicture(FImage->Picture);
  return FImage->Handle;
}

void TMetafile::SetHandle(HENHMETAFILE Value) {
  // A handle that names no known picture clears the metafile rather than throwing.
  auto pic = gdi_meta::LookupPicture(Value);
  if (!pic) {
    Clear();
    return;
  }
  auto img = std::make_unique<TMetafileImage>();
  img->Picture = pic;
  // Ownership of Value passes to the new image here, whose destructor will delete it.
  img->Handle = Value;
  FMMWidth = pic->Frame.Right - pic->Frame.Left;
  FMMHeight = pic->Frame.Bottom - pic->Frame.Top;
  FWidth = MulDiv(FMMWidth, kDpi, kHundredthMmPerInch);
  FHeight = MulDiv(FMMHeight, kDpi, kHundredthMmPerInch);
  FInch = 0;
  FEnhanced = true;
  Adopt(std::move(img));
}

std::string TMetafile::CreatedBy() const { return DescriptionParts(FImage.get()).first; }
std::string TMetafile::Description() const { return DescriptionParts(FImage.get()).second; }

std::vector<std::string> TMetafile::SkippedRecords() const {
  return Empty() ? std::vector<std::string>() : FImage->Picture->Skipped;
}

void TMetafile::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    Clear();
    return;
  }
  if (auto* m = dynamic_cast<TMetafile*>(Source)) {
    std::unique_ptr<TMetafileImage> img;
    if (m->FImage) {
      img = std::make_unique<TMetafileImage>();
      img->Picture = m->FImage->Picture;  // never changed once made: shared
      // Handle is deliberately left out of the copy: each image deletes its own handle, so sharing
      // one would delete it twice. The copy registers its own when asked.
      img->WmfBytes = m->FImage->WmfBytes;
    }
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    FMMWidth = m->FMMWidth;
    FMMHeight = m->FMMHeight;
    FInch = m->FInch;
    FEnhanced = m->FEnhanced;
    Adopt(std::move(img));
    return;
  }
  TGraphic::Assign(Source);
}

// ---------------------------------------------------------------------------

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, HDC ReferenceDevice)
    : TMetafileCanvas(AMetafile, ReferenceDevice, std::string(), std::string()) {}

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, HDC ReferenceDevice, const std::string& CreatedBy,
                                 const std::string& Description)
    : FMetafile(AMetafile) {
  if (!FMetafile) throw EInvalidGraphicOperation("TMetafileCanvas needs a metafile");
  RECT frame(0, 0, FMetafile->MMWidth(), FMetafile->MMHeight());
  // A frame is passed only if both sides are positive; otherwise CreateEnhMetaFile gets none and
  // works out the bounds from what is drawn.
  const bool sized = frame.Right > 0 && frame.Bottom > 0;
  std::string desc;
  // The API expects the maker, a zero, the title and two closing zeros, as in "App\0Title\0\0".
  // The zeros are added by count because a plain literal would end at the first one.
  if (!CreatedBy.empty() || !Description.empty()) desc = CreatedBy + std::string(1, '\0') + Description + std::string(2, '\0');
  HDC dc = CreateEnhMetaFile(ReferenceDevice, nullptr, sized ? &frame : nullptr, desc.empty() ? nullptr : desc.c_str());
  if (!dc) throw EInvalidGraphicOperation("Cannot start recording a metafile");
  SetHandle(dc);
}

// Destroying the canvas ends the recording and delivers it, so the TMetafile must outlive the
// canvas and shows its earlier content until then.
TMetafileCanvas::~TMetafileCanvas() {
  HDC dc = Handle();
  // The canvas lets go of the DC before CloseEnhMetaFile ends it, so it never holds a closed one.
  SetHandle(HDC{});
  HENHMETAFILE h = CloseEnhMetaFile(dc);
  // If closing fails, the metafile keeps what it had.
  if (!h) return;
  // These are read before SetHandle, which overwrites all four size fields with values from the
  // recorded frame.
  const int32_t w = FMetafile->MMWidth(), hh = FMetafile->MMHeight();
  const int32_t pw = FMetafile->Width(), ph = FMetafile->Height();
  FMetafile->SetHandle(h);
  // A size set before recording stays.
  if (w > 0 && hh > 0) {
    FMetafile->FMMWidth = w;
    FMetafile->FMMHeight = hh;
    FMetafile->FWidth = pw;
    FMetafile->FHeight = ph;
  }
}
