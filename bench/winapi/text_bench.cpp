// Text output on a full-screen 32-bit DIB: ExtTextOut in the font qualities
// and at an angle, DrawText with word breaks. The mono line's headline peer
// is FreeType with its own cache (glyph indices and small bitmaps kept by
// FTC_*), as our glyph cache keeps ours; FreeType loading and rasterising
// every glyph on every draw, the work a cache saves, is printed beside it.
// FreeType makes glyph bitmaps but draws nothing: both peers ink them into
// the buffer through the blit below, eight pixels at a time as ours does.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "bench/common/Compare.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/winapi/FontEngine.h"
#include "platform/winapi/Windows.h"

namespace text_bench {

constexpr int kW = 1920, kH = 1080;
const std::string kLine =
    "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789";

struct Screen {
  Screen() {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biWidth = kW;
    bmi.bmiHeader.biHeight = -kH;
    bmi.bmiHeader.biBitCount = 32;
    Bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &Bits, nullptr, 0);
    Dc = CreateCompatibleDC(nullptr);
    SelectObject(Dc, Bmp);
    std::memset(Bits, 0xFF, static_cast<size_t>(kW) * kH * 4);
    SetBkMode(Dc, TRANSPARENT);
  }
  ~Screen() {
    DeleteDC(Dc);
    DeleteObject(Bmp);
    if (Font) DeleteObject(Font);
  }
  void UseFont(LONG height, BYTE quality, LONG escapement) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfQuality = quality;
    lf.lfEscapement = escapement;
    std::strcpy(lf.lfFaceName, "Arial");
    Font = CreateFontIndirect(&lf);
    SelectObject(Dc, Font);
  }
  HDC Dc = nullptr;
  HBITMAP Bmp = nullptr;
  HFONT Font = nullptr;
  void* Bits = nullptr;
};

// Lines in the scripts whose characters Arial lacks: Japanese comes from the
// fallback face, Farsi from the fallback face after reordering and joining.
const std::string kJapaneseLine = "選択した変更をプレビューに自動的に反映します 印刷 用紙に合わせる キャンセル 0123456789";
const std::string kFarsiLine = "پيش‌نمايش را با تغييراتي که انتخاب کرده‌ايد خودکار به‌روز مي‌کند 0123456789";

void RunExtTextOut(benchmark::State& state, BYTE quality, LONG escapement, const std::string& line = kLine) {
  Screen s;
  s.UseFont(-16, quality, escapement);
  int y = 20;
  for (auto _ : state) {
    ExtTextOut(s.Dc, 10, y, 0, nullptr, line.data(), static_cast<UINT>(line.size()), nullptr);
    y = y >= 1000 ? 20 : y + 18;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}

void BM_ExtTextOut_Mono(benchmark::State& state) { RunExtTextOut(state, DEFAULT_QUALITY, 0); }
void BM_ExtTextOut_Japanese_Mono(benchmark::State& state) { RunExtTextOut(state, DEFAULT_QUALITY, 0, kJapaneseLine); }
void BM_ExtTextOut_Farsi_Mono(benchmark::State& state) { RunExtTextOut(state, DEFAULT_QUALITY, 0, kFarsiLine); }
void BM_ExtTextOut_Antialiased(benchmark::State& state) { RunExtTextOut(state, ANTIALIASED_QUALITY, 0); }
void BM_ExtTextOut_Rotated30(benchmark::State& state) { RunExtTextOut(state, DEFAULT_QUALITY, 300); }

void BM_ExtTextOut_OpaqueClipped(benchmark::State& state) {
  Screen s;
  s.UseFont(-16, DEFAULT_QUALITY, 0);
  SetBkMode(s.Dc, OPAQUE);
  int y = 20;
  for (auto _ : state) {
    // The line's own cell, as a text rectangle is drawn.
    RECT rc(10, y, 1000, y + 18);
    ExtTextOut(s.Dc, 10, y, ETO_CLIPPED | ETO_OPAQUE, &rc, kLine.data(), static_cast<UINT>(kLine.size()), nullptr);
    y = y >= 1000 ? 20 : y + 18;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLine.size()));
}

void BM_DrawText_WordBreak(benchmark::State& state) {
  Screen s;
  s.UseFont(-16, DEFAULT_QUALITY, 0);
  std::string para;
  for (int i = 0; i < 8; ++i) para += kLine + " ";
  for (auto _ : state) {
    RECT rc(10, 10, 600, 1070);
    benchmark::DoNotOptimize(DrawText(s.Dc, para.c_str(), -1, &rc, DT_WORDBREAK | DT_NOPREFIX));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(para.size()));
}

// The line in a 3000-pixel font at 45 degrees, opaque and underlined, into
// a 64 x 64 DIB that lies over its middle: the glyphs, background box and
// underline are rendered for what meets the DIB, not for the whole line's
// box of gigapixels.
void BM_ExtTextOut_HugeTurnedSmall(benchmark::State& state) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biWidth = 64;
  bmi.bmiHeader.biHeight = -64;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  LOGFONT lf;
  lf.lfHeight = -3000;
  lf.lfEscapement = lf.lfOrientation = 450;
  lf.lfUnderline = TRUE;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(dc, font);
  SetBkColor(dc, RGB(90, 160, 250));
  // The DIB's middle is 20000 pixels along the line, 1500 across it.
  const double k = std::sqrt(0.5), u = 20000, v = 1500;
  const int x = static_cast<int>(32 - k * (u + v)), y = static_cast<int>(32 + k * (u - v));
  for (auto _ : state) ExtTextOut(dc, x, y, 0, nullptr, kLine.data(), static_cast<UINT>(kLine.size()), nullptr);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLine.size()));
  DeleteDC(dc);
  DeleteObject(bmp);
  DeleteObject(font);
}

// A 1-bit glyph bitmap (Rows rows of Pitch bytes, Width pixels each, the
// first pixel in a byte's top bit) inked black at (X0, Y0) of Buf, a kW x kH
// buffer the glyph lies inside.
struct MonoGlyph {
  const uint8_t* Bits;
  int Pitch, Width, Rows;
};

// Bits past a row's Width cleared from byte I of a row.
inline uint32_t RowByte(const MonoGlyph& G, const uint8_t* Row, int I) {
  const int rest = G.Width - 8 * I;
  return rest >= 8 ? Row[I] : Row[I] & (0xFF00u >> rest);
}

// Byte by byte: a clear byte is skipped, a full one written as a run of
// eight, any other by its set bits.
void BlitMonoPortable(const MonoGlyph& G, uint32_t* Buf, int X0, int Y0) {
  for (int r = 0; r < G.Rows; ++r) {
    const uint8_t* row = G.Bits + static_cast<ptrdiff_t>(r) * G.Pitch;
    uint32_t* d = Buf + static_cast<size_t>(Y0 + r) * kW + X0;
    for (int i = 0; 8 * i < G.Width; ++i) {
      uint32_t b = RowByte(G, row, i);
      if (b == 0xFF) {
        std::fill_n(d + 8 * i, 8, 0u);
        continue;
      }
      for (; b; b &= b - 1) d[8 * i + 7 - __builtin_ctz(b)] = 0;
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// A byte's eight bits spread over eight lanes, and the masked store of black
// into the lanes whose bit is set (the other pixels are not touched).
__attribute__((target("avx2"))) void BlitMonoAvx2(const MonoGlyph& G, uint32_t* Buf, int X0, int Y0) {
  const __m256i bits = _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
  const __m256i black = _mm256_setzero_si256();
  for (int r = 0; r < G.Rows; ++r) {
    const uint8_t* row = G.Bits + static_cast<ptrdiff_t>(r) * G.Pitch;
    uint32_t* d = Buf + static_cast<size_t>(Y0 + r) * kW + X0;
    for (int i = 0; 8 * i < G.Width; ++i) {
      const uint32_t b = RowByte(G, row, i);
      if (!b) continue;
      const __m256i lanes = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(b)), bits);
      _mm256_maskstore_epi32(reinterpret_cast<int*>(d + 8 * i), _mm256_cmpeq_epi32(lanes, bits), black);
    }
  }
}
#endif

void BlitMono(const MonoGlyph& G, std::vector<uint32_t>& Buf, int X0, int Y0) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpufeatures::HasAVX2()) return BlitMonoAvx2(G, Buf.data(), X0, Y0);
#endif
  BlitMonoPortable(G, Buf.data(), X0, Y0);
}

// Draws kLine black at (10, Y) into Buf (kW x kH) through FreeType, every
// glyph loaded and rasterised; the baseline lies Ascent below Y, as
// ExtTextOut places it.
void FreeTypeLine(FT_Face face, std::vector<uint32_t>& buf, int y, int ascent) {
  int penX = 10;
  const int baseline = y + ascent;
  for (char c : kLine) {
    if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_TARGET_MONO | FT_LOAD_RENDER)) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int x0 = penX + face->glyph->bitmap_left, y0 = baseline - face->glyph->bitmap_top;
    BlitMono({bm.buffer, bm.pitch, static_cast<int>(bm.width), static_cast<int>(bm.rows)}, buf, x0, y0);
    penX += static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
}

// FreeType with the face ExtTextOut picks for Arial at 16 pixels, and the
// font's ascent as GetTextMetrics reports it.
struct FreeTypeFace {
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
  int Ascent = 0;
  std::string File;
  FreeTypeFace() {
    {
      Screen s;
      s.UseFont(-16, DEFAULT_QUALITY, 0);
      TEXTMETRIC tm{};
      GetTextMetrics(s.Dc, &tm);
      Ascent = tm.tmAscent;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
      File = FontEngine::ResolveFace("Arial", 400, false, 0).File;
    }
    if (FT_Init_FreeType(&Lib) || FT_New_Face(Lib, File.c_str(), 0, &Face)) Face = nullptr;
    if (Face) FT_Set_Pixel_Sizes(Face, 0, 16);
  }
  ~FreeTypeFace() {
    if (Face) FT_Done_Face(Face);
    if (Lib) FT_Done_FreeType(Lib);
  }
};

// FreeType's cache subsystem over the same face: a face manager opening the
// file on demand, the character-map cache for glyph indices and the
// small-bitmap cache for the rendered mono glyphs.
FT_Error RequestFace(FTC_FaceID id, FT_Library lib, FT_Pointer, FT_Face* face) {
  return FT_New_Face(lib, static_cast<const std::string*>(id)->c_str(), 0, face);
}

// The line's glyphs are looked up once before the timing and their cache
// nodes kept referenced for the cache's life, so that the timed lines find
// every glyph in the cache, as ours finds them in its own. Unreferenced
// nodes are not kept reliably: once the program has run the DrawText case,
// FreeType's cache drops a node on the next lookup of another glyph (seen
// with FreeType 2.12), and every glyph is rendered anew on every line.
struct FreeTypeCache {
  FreeTypeFace Plain;  // the file and the ascent
  FT_Library Lib = nullptr;
  FTC_Manager Manager = nullptr;
  FTC_CMapCache CMap = nullptr;
  FTC_SBitCache SBits = nullptr;
  FTC_ImageTypeRec Type{};
  std::vector<FTC_Node> Held;
  bool Ok = false;
  FreeTypeCache() {
    if (!Plain.Face || FT_Init_FreeType(&Lib)) return;
    Type.face_id = &Plain.File;
    Type.width = 0;
    Type.height = 16;
    Type.flags = FT_LOAD_TARGET_MONO | FT_LOAD_RENDER;
    Ok = FTC_Manager_New(Lib, 0, 0, 0, RequestFace, nullptr, &Manager) == 0 &&
         FTC_CMapCache_New(Manager, &CMap) == 0 && FTC_SBitCache_New(Manager, &SBits) == 0;
    for (char ch : kLine) {
      if (!Ok) break;
      const FT_UInt index = FTC_CMapCache_Lookup(CMap, Type.face_id, -1, static_cast<unsigned char>(ch));
      FTC_SBit sbit = nullptr;
      FTC_Node node = nullptr;
      if (FTC_SBitCache_Lookup(SBits, &Type, index, &sbit, &node) == 0 && node) Held.push_back(node);
    }
  }
  ~FreeTypeCache() {
    for (FTC_Node n : Held) FTC_Node_Unref(n, Manager);
    if (Manager) FTC_Manager_Done(Manager);
    if (Lib) FT_Done_FreeType(Lib);
  }
};

// kLine as FreeTypeLine draws it, every glyph taken from FreeType's caches.
void FreeTypeCachedLine(FreeTypeCache& c, std::vector<uint32_t>& buf, int y) {
  int penX = 10;
  const int baseline = y + c.Plain.Ascent;
  for (char ch : kLine) {
    const FT_UInt index = FTC_CMapCache_Lookup(c.CMap, c.Type.face_id, -1, static_cast<unsigned char>(ch));
    FTC_SBit sbit = nullptr;
    if (FTC_SBitCache_Lookup(c.SBits, &c.Type, index, &sbit, nullptr) || !sbit) continue;
    const int x0 = penX + sbit->left, y0 = baseline - sbit->top;
    if (sbit->buffer) BlitMono({sbit->buffer, sbit->pitch, sbit->width, sbit->height}, buf, x0, y0);
    penX += sbit->xadvance;
  }
}

// A peer's lines down the screen, drawn by Draw(buffer, y) onto the same
// kind of buffer as ours.
template <class DrawLine>
void RunPeerLines(benchmark::State& state, DrawLine Draw) {
  std::vector<uint32_t> buf(static_cast<size_t>(kW) * kH, 0xFFFFFFFF);
  int y = 20;
  for (auto _ : state) {
    Draw(buf, y);
    benchmark::DoNotOptimize(buf.data());
    y = y >= 1000 ? 20 : y + 18;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLine.size()));
}

void BM_FreeTypeCachedLine_Mono(benchmark::State& state) {
  FreeTypeCache cache;
  if (!cache.Ok) return state.SkipWithError("FreeType's cache could not open the font");
  RunPeerLines(state, [&](std::vector<uint32_t>& buf, int y) { FreeTypeCachedLine(cache, buf, y); });
}

// The same line rendered by FreeType directly, every glyph loaded and
// rasterised each time, copied black onto the same kind of buffer.
void BM_FreeTypeLine_Mono(benchmark::State& state) {
  FreeTypeFace ft;
  if (!ft.Face) return state.SkipWithError("FreeType could not open the font");
  RunPeerLines(state, [&](std::vector<uint32_t>& buf, int y) { FreeTypeLine(ft.Face, buf, y, ft.Ascent); });
}

// The line drawn once each way: the same pixels inked black by ours, by
// FreeType uncached and by FreeType through its cache.
std::string CheckMonoLine() {
  FreeTypeCache cache;
  if (!cache.Ok) return "FreeType could not open the font";
  Screen s;
  s.UseFont(-16, DEFAULT_QUALITY, 0);
  ExtTextOut(s.Dc, 10, 20, 0, nullptr, kLine.data(), static_cast<UINT>(kLine.size()), nullptr);
  std::vector<uint32_t> plain(static_cast<size_t>(kW) * kH, 0xFFFFFFFF), cached = plain;
  FreeTypeLine(cache.Plain.Face, plain, 20, cache.Plain.Ascent);
  FreeTypeCachedLine(cache, cached, 20);
  const auto* ours = static_cast<const uint32_t*>(s.Bits);
  size_t inkOurs = 0, inkTheirs = 0, differ = 0, differCached = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const bool a = (ours[i] & 0xFFFFFF) == 0, b = (plain[i] & 0xFFFFFF) == 0, c = (cached[i] & 0xFFFFFF) == 0;
    inkOurs += a;
    inkTheirs += b;
    differ += a != b;
    differCached += a != c;
  }
  std::printf("  note: mono line: %zu pixels inked by ours, %zu by FreeType; %zu differ uncached, %zu cached\n", inkOurs,
              inkTheirs, differ, differCached);
  if (differ || differCached)
    return std::to_string(differ) + " pixels differ from FreeType uncached, " + std::to_string(differCached) +
           " from its cache";
  return {};
}

}  // namespace text_bench

// The plain mono line has FreeType through its cache as its headline peer
// and FreeType drawing it glyph by glyph beside (the work a glyph cache
// saves); the other text cases have no peer drawing the same pixels.
void RegisterTextCases() {
  using namespace text_bench;
  benchmark::RegisterBenchmark("ExtTextOut mono line/ours", BM_ExtTextOut_Mono)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("ExtTextOut mono line/FreeType cache", BM_FreeTypeCachedLine_Mono)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("ExtTextOut mono line/FreeType uncached", BM_FreeTypeLine_Mono)->MeasureProcessCPUTime();
  velbench::AddCheck("ExtTextOut mono line", CheckMonoLine);
  benchmark::RegisterBenchmark("ExtTextOut Japanese line (fallback face)/ours", BM_ExtTextOut_Japanese_Mono);
  benchmark::RegisterBenchmark("ExtTextOut Farsi line (fallback, joined)/ours", BM_ExtTextOut_Farsi_Mono);
  benchmark::RegisterBenchmark("ExtTextOut antialiased line/ours", BM_ExtTextOut_Antialiased);
  benchmark::RegisterBenchmark("ExtTextOut mono line at 30 degrees/ours", BM_ExtTextOut_Rotated30);
  benchmark::RegisterBenchmark("ExtTextOut opaque, clipped/ours", BM_ExtTextOut_OpaqueClipped);
  benchmark::RegisterBenchmark("DrawText word breaks/ours", BM_DrawText_WordBreak);
  benchmark::RegisterBenchmark("ExtTextOut 3000-pixel line at 45 degrees into 64x64/ours", BM_ExtTextOut_HugeTurnedSmall);
}
