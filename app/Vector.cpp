#include "app/Vector.h"

#include "app/BrowserKit.h"
#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "app/Turns.h"
#include "gfx32/Gfx32.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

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
};

// The metafile drawn over a new, black W x H picture in B. Its alpha is left
// as drawn: the keying makes every pixel opaque.
void DrawOverBlack(TMetafile& M, TBitmap32& B, int32_t W, int32_t H) {
  B.SetSize(0, 0);  // a new device context, holding nothing the old one had selected
  B.SetSize(W, H);
  TCanvas canvas;
  canvas.SetHandle(B.Handle());
  M.Draw(&canvas, TRect(0, 0, W, H));
  canvas.SetHandle(HDC{});
}

// Key over N pixels in place.
void KeyInPlace(TColor32* Bits, size_t N, const TFrameKey& Key) {
  size_t i = 0;
#if VELMORA_TURNS_SSE2
  for (; i + 4 <= N; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(Bits + i);
    _mm_storeu_si128(p, Key(_mm_loadu_si128(p)));
  }
#endif
  for (; i < N; ++i) Bits[i] = Key(Bits[i]);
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
  layerframe::PlaceMargin(this, 8, 268, 84, "Zoom out image", 100, 0, Label1, Edit2, Dal);

  Button3 = Place<TButton>(this, this, 200, 267, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  framekit::PlaceOkCancel(this, "Button4", 374, 267, Button4, Button2);
  layerframe::PassDialogKeys(this, FView, Button4, Button2);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  FView->OnDblClick = [this](TObject* s) { Button3Click(s); };
  FShowing.Bind(
      this, [this] { FormActivate(); }, [this] { FKeeper.Restore(); }, [this] { FKeeper.Release(); });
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

std::unique_ptr<TBitmap32> TVectora::AddBorder() {
  return layerframe::AddBorder(MainForm->UnframedPicture.get(), Dal->Position());
}

std::unique_ptr<TBitmap32> TVectora::RenderFrame(const std::string& File, int32_t W, int32_t H) {
  auto p = std::make_unique<TBitmap32>();
  RenderFrame(File, W, H, *p);
  return p;
}

void TVectora::RenderFrame(const std::string& File, int32_t W, int32_t H, TBitmap32& Out) {
  TMetafile m;
  m.LoadFromFile(File);
  if (m.Empty() || m.Width() <= 0 || m.Height() <= 0) throw EInvalidGraphic("The metafile " + File + " draws nothing.");
  if (W <= 0 || H <= 0) throw EInvalidGraphic("A frame needs a picture of at least one pixel.");
  const double b = double(m.Width()) / m.Height(), c = double(W) / H;
  // Where both orientations count (b or c exactly 1) the turned one wins,
  // so the picture is rendered once, turned: drawn H x W, then turned
  // clockwise into Out.
  const bool turned = layerframe::TurnsFor(b, c);
  TBitmap32 drawn;
  TBitmap32& picture = turned ? drawn : Out;
  vector_cpp::DrawOverBlack(m, picture, turned ? H : W, turned ? W : H);
  // Out's pixel (x, y) as drawn: the clockwise turn brings it from (y, W - 1 - x).
  const auto drawnAt = [&](int32_t X, int32_t Y) {
    return turned ? picture.GetPixel(Y, W - 1 - X) : picture.GetPixel(X, Y);
  };
  // Opaque everywhere, the centre colour clear, and where pixel (1, 1)
  // ends opaque black every opaque black white: worked out from the drawn
  // picture first, so that the turn and the keying are one pass.
  const TColor32 k = drawnAt(Round(double(W) / 2), Round(double(H) / 2)) | 0xFF000000u;
  const TColor32 corner = W > 1 && H > 1 ? drawnAt(1, 1) | 0xFF000000u : k;
  const bool blackToWhite = corner != k && corner == 0xFF000000u;
  const vector_cpp::TFrameKey key{k, blackToWhite};
  if (turned) {
    Out.SetSizeForOverwrite(W, H);  // every pixel written by the turn
    turns::QuarterMapped(drawn.Bits(), H, W, Out.Bits(), true, key);
  } else {
    vector_cpp::KeyInPlace(Out.Bits(), size_t(W) * size_t(H), key);
  }
  Out.Changed();
}

void TVectora::VectorFrame() {
  TMainForm* f = MainForm;
  if (f->UnframedPicture->Empty()) throw Exception("There is no picture to frame.");
  std::unique_ptr<TBitmap32> bordered = Dal->Position() != 0 ? AddBorder() : nullptr;
  const TBitmap32* base = bordered ? bordered.get() : f->UnframedPicture.get();
  // Rendered straight into the frame layer's picture, which joins the
  // document once the metafile has played.
  layerframe::TFrameLayer layer = layerframe::NewFrameLayer();
  RenderFrame(FView->SelectedFile(), base->Width(), base->Height(), *layer->Bitmap());
  FKeeper.Lay(std::move(bordered), std::move(layer));
}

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
    VectorFrame();
    FKeeper.Commit();
    MainForm->ShowPictureSize();
  });
}
