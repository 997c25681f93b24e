#include "app/Vector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/BrowserKit.h"
#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "app/Turns.h"
#include "gfx32/Gfx32.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinGdi.h"

TVectora* Vectora = nullptr;

namespace vector_cpp {

// A rendered frame's pixel made opaque, the key colour K clear, and opaque
// black white where BlackToWhite: one pixel, or four in a register.
struct TFrameKey {
  TColor32 K;
  bool BlackToWhite;
  TColor32 operator()(TColor32 V) const {
    const TColor32 c = V | 0xFF000000u;
    if (c == K) return 0x00FFFFFFu;
    return BlackToWhite && c == 0xFF000000u ? 0xFFFFFFFFu : c;
  }
#if VELMORA_TURNS_SSE2
  __m128i operator()(__m128i V) const {
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i c = _mm_or_si128(V, opaque);
    // Opaque black gains white's colour bits where the rule holds.
    const __m128i black = _mm_and_si128(_mm_cmpeq_epi32(c, opaque), _mm_set1_epi32(BlackToWhite ? -1 : 0));
    const __m128i lit = _mm_or_si128(c, black);
    const __m128i keyed = _mm_cmpeq_epi32(c, _mm_set1_epi32(int32_t(K)));
    return _mm_or_si128(_mm_andnot_si128(keyed, lit), _mm_and_si128(keyed, _mm_set1_epi32(0x00FFFFFF)));
  }
#endif
#if VELMORA_TURNS_AVX2
  static constexpr bool Wide8 = true;
  VELMORA_TURNS_AVX2_FN __m256i operator()(__m256i V) const {
    const __m256i opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i c = _mm256_or_si256(V, opaque);
    const __m256i black = _mm256_and_si256(_mm256_cmpeq_epi32(c, opaque), _mm256_set1_epi32(BlackToWhite ? -1 : 0));
    const __m256i lit = _mm256_or_si256(c, black);
    const __m256i keyed = _mm256_cmpeq_epi32(c, _mm256_set1_epi32(int32_t(K)));
    return _mm256_blendv_epi8(lit, _mm256_set1_epi32(0x00FFFFFF), keyed);
  }
#endif
};

// The metafile's drawing over a black W x H picture, made band by band of
// rows: each band is cleared and drawn into one of two slots of a small
// picture, which stays in the cache from band to band, and handed on from
// there, so that the clearing, the drawing and what follows make one trip
// through memory instead of three. While a band is drawn the metafile sees
// the whole picture clipped to the band's rows, of which only those rows
// exist: every shape, gradient and brush works out each row as it would
// unclipped, so the pixels are those of one whole drawing.
class TBandPainter {
 public:
  // Slots holds the two slots, each as tall as a band. The first band is
  // Shift rows (0 .. 15) shorter than the others, which then start at rows
  // Shift less than a multiple of sixteen.
  TBandPainter(TMetafile& M, TBitmap32& Slots, int32_t W, int32_t H, int32_t Shift)
      : FMeta(M), FSlots(Slots), FW(W), FH(H), FBands{H, BandRows(W), Shift} {
    FSlotRows = std::min(FBands.Rows, FH);
    if (Slots.Width() != W || Slots.Height() != 2 * FSlotRows) {
      // A new picture, with a new device context holding nothing an old one
      // had selected; its pixels are left to the bands.
      Slots.SetSize(0, 0);
      Slots.SetSizeForOverwrite(W, 2 * FSlotRows);
    }
    FCanvas.SetHandle(Slots.Handle());
  }
  ~TBandPainter() { FCanvas.SetHandle(HDC{}); }
  const TFrameBands& Bands() const { return FBands; }
  // The band's rows cleared to black (alpha 0, as a new bitmap) and drawn
  // in slot Slot (0 or 1): where its first row is.
  TColor32* Draw(int32_t Band, int32_t Slot) {
    const int32_t y0 = FBands.Top(Band), y1 = FBands.Bottom(Band);
    TColor32* rows = FSlots.ScanLine(Slot * FSlotRows);
    std::memset(rows, 0, size_t(FW) * size_t(y1 - y0) * sizeof(TColor32));
    FMeta.DrawRows(&FCanvas, TRect(0, 0, FW, FH), FH, y0, y1, Slot * FSlotRows);
    return rows;
  }

 private:
  // Bands of about four megabytes: they stay in the cache while drawn and
  // handed on, and a 24-megapixel picture is played about two dozen times
  // (each play works out only the rows its band holds).
  static int32_t BandRows(int32_t W) {
    return std::clamp<int32_t>(int32_t((size_t(4) << 20) / (size_t(W) * sizeof(TColor32))), 16, 4096) / 16 * 16;
  }
  TMetafile& FMeta;
  TBitmap32& FSlots;
  int32_t FW, FH;
  TFrameBands FBands;
  int32_t FSlotRows = 0;
  TCanvas FCanvas;
};

// N pixels from Src keyed into Dst, which is written past the cache: it is
// the frame's picture, far larger than the cache, and not read again soon.
void KeyInto(const TColor32* Src, TColor32* Dst, size_t N, const TFrameKey& Key) {
  size_t i = 0;
#if VELMORA_TURNS_SSE2
  for (; i < N && reinterpret_cast<uintptr_t>(Dst + i) % 16 != 0; ++i) Dst[i] = Key(Src[i]);
  for (; i + 4 <= N; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dst + i), Key(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i))));
  _mm_sfence();
#endif
  for (; i < N; ++i) Dst[i] = Key(Src[i]);
}

}  // namespace vector_cpp

const char* const TVectora::kChooseFrame = "Пожалуйста,выберите рамку.";

namespace vector_cpp {

struct TFrameType {
  const char* Name;
  const char* Caption;  // trailing blanks keep the text at the wide button's left
  const char* Folder;
};
constexpr TFrameType kTypes[6] = {{"S1", "Simple          ", "Simple"},   {"S2", "Horizontal      ", "Horiz"},
                                  {"S3", "Vertical        ", "Vert"},     {"S4", "Oval            ", "Oval"},
                                  {"S5", "Heavy           ", "Huge"},     {"S6", "Misc.           ", "Other"}};

}  // namespace vector_cpp

using namespace vector_cpp;

TVectora::TVectora(TComponent* AOwner) : TForm(AOwner) {
  SetName("Vectora");
  SetCaption("Vector Frames");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(545);
  SetClientHeight(300);

  FECaptionPanel1 = Place<TFECaptionPanel>(this, this, 8, 8, 121, 250, "FECaptionPanel1");
  FECaptionPanel1->SetCaption("Types of frames");
  TSpeedButton** buttons[6] = {&S1, &S2, &S3, &S4, &S5, &S6};
  for (int32_t i = 0; i < 6; ++i) {
    auto* b = Place<TSpeedButton>(this, FECaptionPanel1, 4, 28 + 36 * i, 113, 32, kTypes[i].Name);
    b->SetCaption(kTypes[i].Caption);
    b->Flat = true;
    b->SetGroupIndex(1);
    b->OnClick = [this](TObject* s) { S1Click(s); };
    *buttons[i] = b;
  }
  S1->SetDown(true);

  FView = layerframe::MakeToolView(this, this, 137, 8, 400, 250, "FView", SMVertical, false);
  layerframe::PlaceMargin(this, 8, 268, 104, "Zoom out image", 100, 0, Label1, Edit2, Dal);

  Button3 = Place<TButton>(this, this, 200, 267, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  framekit::PlaceOkCancel(this, "Button4", 374, 267, Button4, Button2);
  layerframe::PassDialogKeys(this, FView, Button4, Button2);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  FView->OnDblClick = [this](TObject* s) { Button3Click(s); };
  FShowing.Bind(
      this, [this] { FormActivate(); }, [this] { FKeeper.Restore(); }, [this] {
        FKeeper.Release();
        FBandScratch.SetSize(0, 0);
      });
}

std::string TVectora::TypeFolder() const {
  const TSpeedButton* buttons[6] = {S1, S2, S3, S4, S5, S6};
  for (int32_t i = 0; i < 6; ++i)
    if (buttons[i]->Down()) return std::string("Vector/") + kTypes[i].Folder;
  return std::string("Vector/") + kTypes[0].Folder;
}

void TVectora::CheckBut() { FView->SetDirectory(browserkit::BrowserFolder(TypeFolder())); }

void TVectora::S1Click(TObject*) { CheckBut(); }

void TVectora::FormActivate() {
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  const bool portrait = bg->Width() < bg->Height();
  S2->SetEnabled(!portrait);
  S3->SetEnabled(portrait);
  CheckBut();
  FKeeper.Prepare();
}

std::unique_ptr<TBitmap32> TVectora::AddBorder() { return FKeeper.Bordered(Dal->Position()); }

std::unique_ptr<TBitmap32> TVectora::RenderFrame(const std::string& File, int32_t W, int32_t H) {
  auto p = std::make_unique<TBitmap32>();
  RenderFrame(File, W, H, *p);
  return p;
}

void TVectora::RenderFrame(const std::string& File, int32_t W, int32_t H, TBitmap32& Out, TBitmap32* Reuse,
                           TBitmap32* Scratch) {
  TMetafile m;
  m.LoadFromFile(File);
  if (m.Empty() || m.Width() <= 0 || m.Height() <= 0) throw EInvalidGraphic("The metafile " + File + " draws nothing.");
  if (W <= 0 || H <= 0) throw EInvalidGraphic("A frame needs a picture of at least one pixel.");
  const double b = double(m.Width()) / m.Height(), c = double(W) / H;
  // Where both orientations count (b or c exactly 1) the turned one wins,
  // so the picture is rendered once, turned: drawn H x W band by band, each
  // band turned clockwise into its columns of Out.
  const bool turned = layerframe::TurnsFor(b, c);
  const int32_t dw = turned ? H : W, dh = turned ? W : H;  // the drawing's size
  if (Reuse && Reuse != &Out && Reuse->Width() == W && Reuse->Height() == H) Out.SwapPixels(*Reuse);
  Out.SetSizeForOverwrite(W, H);  // every pixel written from the bands
  TBitmap32 ownSlots;
  TBitmap32& slots = Scratch && Scratch != &Out && Scratch != Reuse ? *Scratch : ownSlots;
  // Drawing row y becomes Out's column dh - 1 - y. Where Out's rows start
  // whole cache lines apart, the bands meet at columns starting a line, so
  // that the turn writes whole lines (the ends of Out's rows aside).
  int32_t shift = 0;
  if (turned && W % 16 == 0) shift = int32_t((16 - (reinterpret_cast<uintptr_t>(Out.Bits()) / 4 + uintptr_t(dh)) % 16) % 16);
  vector_cpp::TBandPainter painter(m, slots, dw, dh, shift);
  const TFrameBands& bands = painter.Bands();
  // Out's pixel (x, y) is the drawing's (x, y), or turned clockwise its
  // (y, W - 1 - x): the drawing's row holding Out's pixel (x, y), and the
  // pixel in the rows of its band.
  const auto drawnRow = [&](int32_t X, int32_t Y) { return turned ? W - 1 - X : Y; };
  const auto drawnAt = [&](const TColor32* Rows, int32_t Band, int32_t X, int32_t Y) {
    const size_t row = size_t(drawnRow(X, Y) - bands.Top(Band));
    return Rows[row * size_t(dw) + size_t(turned ? Y : X)];
  };
  // Opaque everywhere, the centre colour clear, and where pixel (1, 1)
  // ends opaque black every opaque black white: worked out from the bands
  // holding those two pixels, drawn first, so that each band is keyed (and
  // turned) as soon as it is drawn.
  const int32_t cx = Round(double(W) / 2), cy = Round(double(H) / 2);
  const bool hasCorner = W > 1 && H > 1;
  const int32_t keyBand = bands.BandOf(drawnRow(cx, cy));
  const int32_t cornerBand = hasCorner ? bands.BandOf(drawnRow(1, 1)) : keyBand;
  TColor32* keyRows = painter.Draw(keyBand, 0);
  TColor32* cornerRows = cornerBand != keyBand ? painter.Draw(cornerBand, 1) : keyRows;
  const TColor32 k = drawnAt(keyRows, keyBand, cx, cy) | 0xFF000000u;
  const TColor32 corner = hasCorner ? drawnAt(cornerRows, cornerBand, 1, 1) | 0xFF000000u : k;
  const bool blackToWhite = corner != k && corner == 0xFF000000u;
  const vector_cpp::TFrameKey key{k, blackToWhite};
  const auto finish = [&](int32_t Band, TColor32* Rows) {
    const int32_t y0 = bands.Top(Band), rows = bands.Bottom(Band) - y0;
    if (turned)  // the band's rows become Out's columns dh - y0 - rows .. dh - y0 - 1
      turns::QuarterMapped(Rows, dw, rows, Out.Bits() + (dh - y0 - rows), true, key, size_t(W));
    else
      vector_cpp::KeyInto(Rows, Out.ScanLine(y0), size_t(dw) * size_t(rows), key);
  };
  finish(keyBand, keyRows);
  if (cornerBand != keyBand) finish(cornerBand, cornerRows);
  for (int32_t i = 0; i < bands.Count(); ++i) {
    if (i == keyBand || i == cornerBand) continue;
    finish(i, painter.Draw(i, 0));
  }
  Out.Changed();
}

void TVectora::VectorFrame() {
  const TBitmap32* unframed = FKeeper.Unframed();
  if (unframed->Empty()) throw Exception("There is no picture to frame.");
  std::unique_ptr<TBitmap32> bordered = Dal->Position() != 0 ? AddBorder() : nullptr;
  const TBitmap32* base = bordered ? bordered.get() : unframed;
  // Rendered straight into the frame layer's picture, which joins the
  // document once the metafile has played; without a margin the background
  // takes the unframed picture's pixels over rather than a copy.
  layerframe::TFrameLayer layer = layerframe::NewFrameLayer();
  RenderFrame(FView->SelectedFile(), base->Width(), base->Height(), *layer->Bitmap(), FKeeper.LaidPicture(),
              &FBandScratch);
  if (bordered)
    FKeeper.Lay(std::move(bordered), std::move(layer));
  else
    FKeeper.LayOverUnframed(std::move(layer));
  FKeeper.MarkBuilt(Settings());
}

std::string TVectora::Settings() const { return FView->SelectedFile() + "|" + IntToStr(Dal->Position()); }

void TVectora::Button2Click(TObject*) { FKeeper.Restore(); }

void TVectora::Button3Click(TObject*) {
  framekit::BuildOrStay(this, [this] {
    if (FView->SelectedFile().empty()) throw Exception(kChooseFrame);
    VectorFrame();
  });
}

void TVectora::Button4Click(TObject*) {
  framekit::BuildOrStay(this, [this] {
    if (FView->SelectedFile().empty()) throw Exception(kChooseFrame);
    // Right after a preview of the same settings that preview is the frame.
    if (!FKeeper.Built(Settings())) VectorFrame();
    FKeeper.Commit();
    MainForm->ShowPictureSize();
  });
}
