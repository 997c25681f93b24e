// The colour adjustments and the effects of the main window: the
// adjustment routines the Color Balance, Brightness / Contrast and Effect
// Browser dialogs call, the sharpening routine, the frame in which effects
// run on a 24-bit copy of their target, the effect dispatcher the effect
// dialogs call by name, the Effects menu, the two Image menu adjustments and
// the Transparent Color tool.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "app/BridContr.h"
#include "app/Brosa.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/Effects.h"
#include "app/GamUnit.h"
#include "app/MainUnit.h"
#include "app/Marbla.h"
#include "app/PostUnit.h"
#include "app/SetaTrans.h"
#include "app/SprayUnit.h"
#include "app/WaveUnit.h"
#include "gfx32/Gfx32_Filters.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SysUtils.h"

namespace mainuniteffects_cpp {

using TTable = std::array<uint8_t, 256>;

uint8_t Clamped(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Maps the red, green and blue bytes of Count pixels of S through the three
// tables into D; alpha stays. S and D may be the same pixels.
void MapPixelsPlain(const TColor32* S, TColor32* D, size_t Count, const TTable& R, const TTable& G, const TTable& B) {
  for (size_t i = 0; i < Count; ++i) {
    const TColor32 c = S[i];
    D[i] = (c & 0xFF000000u) | uint32_t(R[(c >> 16) & 0xFF]) << 16 | uint32_t(G[(c >> 8) & 0xFF]) << 8 |
           uint32_t(B[c & 0xFF]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// A 256-byte table in four registers: a byte's low seven bits pick from the
// lower or the upper pair by two-register permutes, its top bit chooses
// the pair.
struct TTableLanes {
  __m512i Lo0, Lo1, Hi0, Hi1;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline TTableLanes LoadLanes(const TTable& T) {
  return {_mm512_loadu_si512(T.data()), _mm512_loadu_si512(T.data() + 64), _mm512_loadu_si512(T.data() + 128),
          _mm512_loadu_si512(T.data() + 192)};
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LookUp(const TTableLanes& T, __m512i V) {
  const __m512i lo = _mm512_permutex2var_epi8(T.Lo0, V, T.Lo1);
  const __m512i hi = _mm512_permutex2var_epi8(T.Hi0, V, T.Hi1);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(V), lo, hi);
}

// Sixteen pixels: each table is looked up for all 64 bytes and kept at the
// bytes of its channel (blue, green, red, alpha in memory).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i MapSixteen(
    __m512i V, bool Grey, const TTableLanes& R, const TTableLanes& G, const TTableLanes& B) {
  constexpr __mmask64 kBlue = 0x1111111111111111ull, kGreen = kBlue << 1, kRed = kBlue << 2;
  if (Grey) return _mm512_mask_mov_epi8(V, kBlue | kGreen | kRed, LookUp(R, V));
  V = _mm512_mask_mov_epi8(V, kBlue, LookUp(B, V));
  V = _mm512_mask_mov_epi8(V, kGreen, LookUp(G, V));
  return _mm512_mask_mov_epi8(V, kRed, LookUp(R, V));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapPixelsVbmi(const TColor32* S, TColor32* D,
                                                                            size_t Count, const TTable& R,
                                                                            const TTable& G, const TTable& B) {
  const bool grey = R == G && G == B;
  const TTableLanes r = LoadLanes(R), g = LoadLanes(G), b = LoadLanes(B);
  size_t i = 0;
  for (; i + 16 <= Count; i += 16) _mm512_storeu_si512(D + i, MapSixteen(_mm512_loadu_si512(S + i), grey, r, g, b));
  if (i < Count) {
    const __mmask16 m = __mmask16((1u << (Count - i)) - 1);
    _mm512_mask_storeu_epi32(D + i, m, MapSixteen(_mm512_maskz_loadu_epi32(m, S + i), grey, r, g, b));
  }
}
#endif

// Maps the red, green and blue bytes of every pixel of Source through the
// three tables into Target, which has Source's size (or is Source); alpha
// stays. The rows are spread over the cores.
void MapChannels(const TBitmap32* Source, TBitmap32* Target, const TTable& R, const TTable& G, const TTable& B) {
  const int32_t w = Source->Width(), h = Source->Height();
  const TColor32* s = Source->Bits();
  TColor32* d = Target->Bits();
  auto map = MapPixelsPlain;
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpufeatures::HasAVX512VBMI()) map = MapPixelsVbmi;
#endif
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    const size_t at = size_t(First) * size_t(w);
    map(s + at, d + at, size_t(Last - First) * size_t(w), R, G, B);
  });
  Target->Changed();
}

void MapChannels(TBitmap32* Bitmap, const TTable& R, const TTable& G, const TTable& B) {
  MapChannels(Bitmap, Bitmap, R, G, B);
}

// Target := Source with the tables applied, in one pass: the same pixels
// as copying Source into Target and mapping them there.
void MapInto(TBitmap32* Source, TBitmap32* Target, const TTable& R, const TTable& G, const TTable& B) {
  if (Source == Target) {
    MapChannels(Target, R, G, B);
    return;
  }
  if (Source->Empty() || Target->Width() != Source->Width() || Target->Height() != Source->Height()) {
    Target->Assign(Source);
    if (!Target->Empty()) MapChannels(Target, R, G, B);
    return;
  }
  MapChannels(Source, Target, R, G, B);
}

template <class F>
TTable MakeTable(F&& Fn) {
  TTable t{};
  for (int32_t v = 0; v < 256; ++v) t[size_t(v)] = Clamped(Fn(int64_t(v)));
  return t;
}

// The balance of one channel: v + v * 2a div 255.
TTable QualityTable(int32_t a) {
  return MakeTable([a](int64_t v) { return v + v * 2 * a / 255; });
}

TTable FastTable(int32_t a) {
  return MakeTable([a](int64_t v) { return v + a; });
}

TTable BrightnessTable(int32_t Amount) {
  return MakeTable([Amount](int64_t v) { return v + Amount * v / 255; });
}

TTable ContrastTable(int32_t Amount) {
  return MakeTable([Amount](int64_t v) {
    const int64_t d = std::abs(127 - v) * Amount / 255;
    return v > 127 ? v + d : v - d;
  });
}

// First, then Then: one table for two mappings in a row.
TTable Composed(const TTable& First, const TTable& Then) {
  TTable t{};
  for (size_t v = 0; v < 256; ++v) t[v] = Then[First[v]];
  return t;
}

// Target := Source, unchanged.
void CopyInto(TBitmap32* Source, TBitmap32* Target) {
  if (Source != Target) Target->Assign(Source);
}

}  // namespace mainuniteffects_cpp

using namespace mainuniteffects_cpp;

TBitmap32* TMainForm::EffectTarget() {
  if (!SelectedLayer) return ImgView->Bitmap();
  auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  return layer ? layer->Bitmap() : nullptr;
}

// --- adjustment routines ---------------------------------------------------------

void TMainForm::AdjustBrightness(TBitmap32* Bitmap, int32_t Amount) {
  if (Amount == 0 || Bitmap->Empty()) return;
  const TTable t = BrightnessTable(Amount);
  MapChannels(Bitmap, t, t, t);
}

void TMainForm::AdjustContrast(TBitmap32* Bitmap, int32_t Amount) {
  if (Amount == 0 || Bitmap->Empty()) return;
  const TTable t = ContrastTable(Amount);
  MapChannels(Bitmap, t, t, t);
}

void TMainForm::BalanceColorsQuality(TBitmap32* Bitmap, int32_t RedAmount, int32_t GreenAmount,
                                     int32_t BlueAmount) {
  BalanceColorsFrom(Bitmap, Bitmap, RedAmount, GreenAmount, BlueAmount, true);
}

void TMainForm::BalanceColorsFast(TBitmap32* Bitmap, int32_t RedAmount, int32_t GreenAmount, int32_t BlueAmount) {
  BalanceColorsFrom(Bitmap, Bitmap, RedAmount, GreenAmount, BlueAmount, false);
}

void TMainForm::BalanceColorsFrom(TBitmap32* Source, TBitmap32* Target, int32_t RedAmount,
                                  int32_t GreenAmount, int32_t BlueAmount, bool Quality) {
  if ((RedAmount == 0 && GreenAmount == 0 && BlueAmount == 0) || Source->Empty()) return CopyInto(Source, Target);
  const auto table = Quality ? QualityTable : FastTable;
  MapInto(Source, Target, table(RedAmount), table(GreenAmount), table(BlueAmount));
}

void TMainForm::AdjustBrightnessContrastFrom(TBitmap32* Source, TBitmap32* Target, int32_t Brightness,
                                             int32_t Contrast, bool BrightnessFirst) {
  if ((Brightness == 0 && Contrast == 0) || Source->Empty()) return CopyInto(Source, Target);
  const TTable b = BrightnessTable(Brightness), c = ContrastTable(Contrast);
  const TTable t = BrightnessFirst ? Composed(b, c) : Composed(c, b);
  MapInto(Source, Target, t, t, t);
}

// --- routines on framework bitmaps ----------------------------------------------

void TMainForm::SharpenBitmap(TBitmap* Src, TBitmap* Dst, float Alpha) {
  Assert(Src->Width() >= 3 && Src->Height() >= 3, "Bitmap must be at least 3x3 (MainUnit)");
  Assert(Alpha > 1 && Alpha < 6, "Alpha must be >1 and <6 (MainUnit)");
  const float beta = (Alpha - 1) / 5;
  const int64_t ai = Round(double(Alpha) * 65536), bi = Round(double(beta) * 65536);
  Src->SetPixelFormat(pf24bit);
  Dst->SetPixelFormat(pf24bit);
  const int32_t w = Src->Width(), h = Src->Height();
  Dst->SetSize(w, h);
  const size_t rowBytes = size_t(w) * 3;
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(Src->ScanLine(y));
    auto* d = static_cast<uint8_t*>(Dst->ScanLine(y));
    if (y == 0 || y == h - 1) {
      std::memcpy(d, s, rowBytes);
      continue;
    }
    const auto* up = static_cast<const uint8_t*>(Src->ScanLine(y - 1));
    const auto* down = static_cast<const uint8_t*>(Src->ScanLine(y + 1));
    std::memcpy(d, s, 3);
    std::memcpy(d + rowBytes - 3, s + rowBytes - 3, 3);
    for (size_t i = 3; i < rowBytes - 3; ++i) {
      const int64_t v = s[i];
      const int64_t s5 = v + s[i - 3] + s[i + 3] + up[i] + down[i];
      d[i] = Clamped(((v * ai + 32767) >> 16) - ((s5 * bi + 32767) >> 16));
    }
  }
  Dst->Changed(Dst);
}

void TMainForm::BlurBitmap(TBitmap* Bitmap, int32_t Count) {
  for (int32_t i = 0; i <= Count; ++i) DiagonalSmoothEffect(Bitmap, 3);
}

void TMainForm::ColorizeBitmap(TBitmap* Bitmap, TColor Color) {
  Bitmap->SetPixelFormat(pf24bit);
  const uint32_t c = uint32_t(ColorToRGB(Color));
  const long double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* p = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      const long double k = (long double)(p[0] + p[1] + p[2]) / 765;
      p[0] = Clamped(Round(b * k));
      p[1] = Clamped(Round(g * k));
      p[2] = Clamped(Round(r * k));
    }
  }
  Bitmap->Changed(Bitmap);
}

void TMainForm::CopyTo24(TBitmap32* Picture, TBitmap& Out) {
  Out.SetPixelFormat(pf24bit);
  const int32_t w = Picture->Width(), h = Picture->Height();
  Out.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* s = Picture->GetScanLine(y);
    auto* d = static_cast<uint8_t*>(Out.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, d += 3) {
      const TColor32 c = s[x];
      d[0] = uint8_t(c);
      d[1] = uint8_t(c >> 8);
      d[2] = uint8_t(c >> 16);
    }
  }
  Out.Changed(&Out);
}

void TMainForm::CopyFrom24(TBitmap& Result, TBitmap32* Picture) {
  if (Result.PixelFormat() != pf24bit || Result.Empty()) {
    Picture->Assign(&Result);
    return;
  }
  const int32_t w = Result.Width(), h = Result.Height();
  Picture->BeginUpdate();
  Picture->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(Result.ScanLine(y));
    TColor32* d = Picture->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
  }
  Picture->EndUpdate();
  Picture->Changed();
}

// --- the effect frame --------------------------------------------------------------

namespace mainuniteffects_cpp {

// True while an effect command without a dialog runs: nothing reads the
// effect's source before the command empties it, so it is not copied.
bool PlainCommandRuns = false;

// EffectSourcePicture := the target as it is before the effect runs.
void KeepEffectSource(TMainForm* Form, TBitmap32* Target) {
  if (!PlainCommandRuns) Form->EffectSourcePicture->Assign(Target);
}

// Runs Effect on a 24-bit copy of the target and puts the result back. The
// effect returns the bitmap that holds its result. A layer keeps its
// transparency unless KeepAlpha is false; the background becomes opaque.
template <class F>
void RunInFrame(TMainForm* Form, bool KeepAlpha, F&& Run) {
  TBitmap32* target = Form->EffectTarget();
  if (!target) return;
  const bool layer = Form->SelectedLayer != nullptr;
  if (layer) {
    Form->LayerAlphaPicture->Delete();
    Form->LayerAlphaPicture->SetSize(target->Width(), target->Height());
    AlphaToGrayscale(Form->LayerAlphaPicture.get(), target);
  }
  KeepEffectSource(Form, target);
  TBitmap s, d;
  TMainForm::CopyTo24(target, s);
  TBitmap* result = Run(s, d);
  TMainForm::CopyFrom24(*result, target);
  if (layer && KeepAlpha && !target->Empty()) IntensityToAlpha(target, Form->LayerAlphaPicture.get());
  target->Changed();
}

}  // namespace mainuniteffects_cpp

void TMainForm::ApplySharpness() {
  const float alpha = float(Effect->Value->Position());
  RunInFrame(this, true, [alpha](TBitmap& s, TBitmap& d) {
    SharpenBitmap(&s, &d, alpha);
    return &d;
  });
}

void TMainForm::ApplySoftness() {
  const int32_t amount = DeFoc->Value->Position();
  const bool softFocus = DeFoc->Ras->Checked();
  RunInFrame(this, true, [=](TBitmap& s, TBitmap&) {
    if (softFocus)
      DiagonalSmoothEffect(&s, amount);
    else
      BlurBitmap(&s, amount);
    return &s;
  });
}

void TMainForm::ApplyGrayscale() {
  RunInFrame(this, true, [](TBitmap& s, TBitmap&) {
    GrayscaleEffect(&s);
    return &s;
  });
}

void TMainForm::ApplyColorEffect(const std::string& Name) {
  if (Name != "color" && Name != "mona" && Name != "mod") return;
  const TColor color = AllColor->Color;
  RunInFrame(this, true, [&](TBitmap& s, TBitmap&) {
    if (Name == "color")
      ColorNoiseEffect(&s, 50);
    else if (Name == "mona")
      MonoNoiseEffect(&s, 60);
    else
      ColorizeBitmap(&s, color);
    return &s;
  });
}

void TMainForm::EffectDispatcher(const std::string& Name) {
  static const char* const known[] = {"spray", "textur", "invert", "mosa", "emboss", "button", "fractal", "oval",
                                      "ripple_7", "ripple_12", "ripple_24", "wave", "post"};
  bool found = false;
  for (const char* k : known) found = found || Name == k;
  if (!found) return;
  // Inverting the background through the 24-bit frame gives every pixel its
  // colours turned over and full opacity: one pass over the picture does it.
  if (Name == "invert" && !SelectedLayer) {
    TBitmap32* target = ImgView->Bitmap();
    KeepEffectSource(this, target);
    TColor32* p = target->Bits();
    const size_t n = size_t(target->Width()) * size_t(target->Height());
    for (size_t i = 0; i < n; ++i) p[i] = (p[i] ^ 0x00FFFFFFu) | 0xFF000000u;
    target->Changed();
    return;
  }
  // The Mandelbrot overlay and the oval paint opaque parts over a layer.
  const bool keepAlpha = Name != "fractal" && Name != "oval";
  RunInFrame(this, keepAlpha, [&](TBitmap& s, TBitmap& d) -> TBitmap* {
    const int32_t w = s.Width();
    if (Name == "spray") {
      SprayEffect(&s, SprayWin->Value->Position());
    } else if (Name == "textur") {
      RaindropsEffect(&s, &d, Marb->Freq->Position(), Marb->Scal->Position());
      return &d;
    } else if (Name == "invert") {
      InvertEffect(&s);
    } else if (Name == "mosa") {
      MosaicEffect(&s, Round(w / 100.0));
    } else if (Name == "emboss") {
      EmbossEffect(&s);
    } else if (Name == "button") {
      // The depth is a byte: a wide picture gets the deepest bevel instead
      // of a wrapped-round one.
      BevelEffect(&s, uint8_t(std::min<int64_t>(Round(w / 20.0), 255)), Round(w / 30.0));
    } else if (Name == "fractal") {
      MandelbrotOverlay(&s, 20);
    } else if (Name == "oval") {
      OvalEffect(&s, TColor(0xFF00FF));
    } else if (Name == "ripple_7") {
      RippleEffect(&s, Round(w / 7.0));
    } else if (Name == "ripple_12") {
      RippleEffect(&s, Round(w / 12.0));
    } else if (Name == "ripple_24") {
      RippleEffect(&s, Round(w / 24.0));
    } else if (Name == "wave") {
      WaveEffect(&s, Waves->Value->Position(), Waves->Interf->Position(), Waves->Nu->ItemIndex());
    } else if (Name == "post") {
      d.SetSize(s.Width(), s.Height());
      PosterizeEffect(&s, &d, Posta->Value->Position());
      return &d;
    }
    return &s;
  });
}

void TMainForm::MakeColorTransparent(TColor32 Color) {
  auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  if (!layer || layer->Bitmap()->Empty()) return;
  TBitmap32* p = layer->Bitmap();
  // The alpha a black-where-matching, white-elsewhere copy would give by
  // its intensity, written in one pass: 0 for the pixels whose 32 bits
  // equal Color, 255 for all others; the colours stay.
  TColor32* q = p->Bits();
  const size_t n = size_t(p->Width()) * size_t(p->Height());
  for (size_t i = 0; i < n; ++i) q[i] = (q[i] & 0x00FFFFFFu) | (q[i] == Color ? 0u : 0xFF000000u);
  p->Changed();
}

void TMainForm::LayerOpacityChange(TObject*) {
  if (auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer)) {
    layer->Bitmap()->SetMasterAlpha(uint32_t(LayerOpacity->Position()));
    layer->Changed();
  }
  ModifiedFlag = 777;
}

// --- the Effects menu ----------------------------------------------------------------

namespace mainuniteffects_cpp {

// An effect command: nothing without a document or a picture to work on;
// otherwise the undo step, the effect, and the effect's source emptied.
template <class F>
void EffectCommand(TMainForm* Form, bool RenewUnframed, F&& Run) {
  if (Form->DocumentEmpty() || !Form->EffectTarget()) return;
  TBusyCursor busy;
  Form->RecordEffectUndo();
  PlainCommandRuns = true;
  try {
    Run();
  } catch (...) {
    PlainCommandRuns = false;
    throw;
  }
  PlainCommandRuns = false;
  if (RenewUnframed) Form->RenewUnframedPicture();
  Form->EffectSourcePicture->Delete();
  Form->ImgView->Changed();
}

// A command with a dialog: the dialog previews on the document; when it
// closes the picture goes back to how it was, and only OK applies the
// effect once more, as an undoable step.
template <class F>
void DialogCommand(TMainForm* Form, TEffectDialog* Dialog, bool RenewUnframed, F&& Run) {
  if (Form->DocumentEmpty() || !Form->EffectTarget()) return;
  const TModalResult result = Dialog->ShowModal();
  TBusyCursor busy;
  Dialog->Button2Click(Dialog);
  if (result == mrOk) {
    Form->RecordEffectUndo();
    Run();
    if (RenewUnframed) Form->RenewUnframedPicture();
  }
  Form->EffectSourcePicture->Delete();
  Form->ImgView->Changed();
}

}  // namespace mainuniteffects_cpp

void TMainForm::N74Click(TObject*) {
  Effect->Value->SetPosition(5);
  EffectCommand(this, true, [this] { ApplySharpness(); });
}

void TMainForm::N78Click(TObject*) {
  DialogCommand(this, Effect, true, [this] { ApplySharpness(); });
}

void TMainForm::N75Click(TObject*) {
  DeFoc->Value->SetPosition(1);
  DeFoc->Ras->SetChecked(true);
  EffectCommand(this, true, [this] { ApplySoftness(); });
}

void TMainForm::N76Click(TObject*) {
  DialogCommand(this, DeFoc, false, [this] { ApplySoftness(); });
}

void TMainForm::N50Click(TObject*) {
  DialogCommand(this, SprayWin, true, [this] { EffectDispatcher("spray"); });
}

void TMainForm::N85Click(TObject*) {
  EffectCommand(this, true, [this] { EffectDispatcher("mosa"); });
}

void TMainForm::N86Click(TObject*) {
  DialogCommand(this, Waves, true, [this] { EffectDispatcher("wave"); });
}

void TMainForm::N111Click(TObject*) {
  EffectCommand(this, true, [this] {
    AllColor->Color = TColor(7847880);
    ApplyColorEffect("mod");
    AdjustBrightness(EffectTarget(), 150);
  });
}

void TMainForm::N84Click(TObject*) {
  EffectCommand(this, true, [this] { EffectDispatcher("invert"); });
}

void TMainForm::N77Click(TObject*) {
  EffectCommand(this, true, [this] { ApplyGrayscale(); });
}

void TMainForm::N49Click(TObject*) {
  if (DocumentEmpty() || !EffectTarget()) return;
  // Cancelling the colour dialog changes nothing and leaves no undo step.
  if (!AllColor->Execute()) return;
  EffectCommand(this, true, [this] {
    ApplyColorEffect("mod");
    AdjustBrightness(EffectTarget(), 70);
  });
}

void TMainForm::N34Click(TObject*) {
  if (DocumentEmpty()) return;
  SelectLayer(nullptr);
  Browser->ShowModal();
}

void TMainForm::LbButton4Click(TObject* Sender) { N34Click(Sender); }

void TMainForm::N51Click(TObject*) {
  DialogCommand(this, Posta, false, [this] { EffectDispatcher("post"); });
}

void TMainForm::N113Click(TObject*) {
  DialogCommand(this, Marb, false, [this] { EffectDispatcher("textur"); });
}

void TMainForm::N81Click(TObject*) {
  EffectCommand(this, false, [this] { ApplyColorEffect("color"); });
}

void TMainForm::N82Click(TObject*) {
  EffectCommand(this, false, [this] { ApplyColorEffect("mona"); });
}

void TMainForm::N87Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("emboss"); });
}

void TMainForm::N91Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("ripple_7"); });
}

void TMainForm::N92Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("ripple_12"); });
}

void TMainForm::N93Click(TObject*) {
  EffectCommand(this, false, [this] { EffectDispatcher("ripple_24"); });
}

// --- Image > Color Balance, Brightness / Contrast ------------------------------------

namespace mainuniteffects_cpp {

// The step is recorded before the dialog shows; the dialog's saved copy is
// that step's picture, not a second copy. Closed other than with OK the
// picture is back as it was, and so are the undo and redo steps the user
// had: a cancelled dialog takes no step away.
void AdjustmentCommand(TMainForm* Form, TAdjustDialog* Dialog) {
  if (Form->DocumentEmpty()) return;
  Form->SelectLayer(nullptr);
  std::optional<TBusyCursor> busy(std::in_place);
  TUndoStep before;
  before.Picture = std::make_unique<TBitmap32>();
  std::swap(before, Form->Undo);
  const std::string redoBefore = Form->Redo.Kind;
  Form->RecordEffectUndo();
  Dialog->ShareSaved(Form->Undo.Picture.get());
  const int32_t opacity = Form->LayerOpacity->Position();
  if (opacity != 255) Form->LayerOpacity->SetPosition(255);
  busy.reset();
  TModalResult result = mrNone;
  try {
    result = Dialog->ShowModal();
  } catch (...) {
    Dialog->ShareSaved(nullptr);
    throw;
  }
  Dialog->ShareSaved(nullptr);
  busy.emplace();
  Form->LayerOpacity->SetPosition(opacity);
  if (result != mrOk) {
    std::swap(before, Form->Undo);
    Form->Redo.Kind = redoBefore;
    Form->N17->SetEnabled(Form->Undo.Kind != "none");
    Form->N18->SetEnabled(Form->Redo.Kind != "none");
  }
  Form->RenewUnframedPicture();
}

}  // namespace mainuniteffects_cpp

void TMainForm::N39Click(TObject*) { AdjustmentCommand(this, Gamma); }

void TMainForm::N38Click(TObject*) { AdjustmentCommand(this, Brid); }

// --- Transparent Color --------------------------------------------------------------

namespace mainuniteffects_cpp {

// The selected bitmap layer's pixel under the canvas point (X, Y); false
// when no bitmap layer is selected or the point lies outside its picture.
bool LayerPixelAt(TMainForm* Form, int32_t X, int32_t Y, TColor32& Color) {
  auto* layer = dynamic_cast<TBitmapLayer*>(Form->SelectedLayer);
  if (!layer || layer->Bitmap()->Empty()) return false;
  const TPoint p = Form->ImgView->ControlToBitmap(TPoint(X, Y));
  const TFloatRectRec r = layer->Location();
  const double w = double(r.Right) - r.Left, h = double(r.Bottom) - r.Top;
  if (w <= 0 || h <= 0) return false;
  TBitmap32* b = layer->Bitmap();
  const double fx = std::floor((p.X - r.Left) * b->Width() / w), fy = std::floor((p.Y - r.Top) * b->Height() / h);
  if (fx < 0 || fy < 0 || fx >= b->Width() || fy >= b->Height()) return false;
  Color = b->GetPixel(int32_t(fx), int32_t(fy));
  return true;
}

TColor WinColorOf(TColor32 c) { return TColor((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16); }

}  // namespace mainuniteffects_cpp

void TMainForm::N23Click(TObject*) {
  ImgView->SetCursor(crCross);
  STC->SetTop(Top() + 60);
  STC->SetLeft(Left() + Width() - 340);
  STC->Show();
}

void TMainForm::ImgViewMouseMove(TObject*, TShiftState, int32_t X, int32_t Y, TCustomLayer*) {
  if (!STC->Visible()) return;
  TColor32 c;
  if (LayerPixelAt(this, X, Y, c)) STC->Panel1->SetColor(WinColorOf(c));
}

void TMainForm::ImgViewMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y, TCustomLayer*) {
  if (Button != mbLeft || !STC->Visible()) return;
  TColor32 c;
  if (!LayerPixelAt(this, X, Y, c)) return;
  STC->Panel1->SetColor(WinColorOf(c));
  RecordEffectUndo();
  MakeColorTransparent(c);
  ImgView->Changed();
}
