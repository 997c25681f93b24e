// Metafiles of huge figures drawn with a dotted one-pixel pen, played onto a
// 64 x 64 32-bit DIB section: a hundred angle arcs of radius 16515122 around
// the picture (2984 bytes), a thousand ellipses of radii 10^5 to 10^8 whose
// outlines cross it (24 KB), and a placeable Windows metafile of a hundred
// ellipses up to a million pixels across (1470 bytes). The files are parsed
// once; the playback alone is timed. No peer: the cases show what the
// dotted pattern's phase costs beyond the part of an outline that shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/winapi/BenchDib.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "platform/winapi/Windows.h"

namespace figure_bench {

constexpr int kSize = 64;

// An enhanced metafile of 64 x 64 pixels: a dotted pen selected, the
// position moved to the origin, then the records given.
std::vector<uint8_t> DottedEmf(const std::vector<uint8_t>& records, uint32_t count) {
  gdi_meta::Writer w;
  size_t at = w.Begin(gdi_meta::EMR_CREATEPEN);
  w.U32(1);
  w.U32(PS_DOT);
  w.I32(0);
  w.I32(0);
  w.U32(RGB(0, 0, 160));
  w.End(at);
  at = w.Begin(gdi_meta::EMR_SELECTOBJECT);
  w.U32(1);
  w.End(at);
  at = w.Begin(gdi_meta::EMR_MOVETOEX);
  w.I32(0);
  w.I32(0);
  w.End(at);
  w.Raw(records.data(), records.size());
  const RECTL frame(0, 0, MulDiv(kSize, 2540, 96), MulDiv(kSize, 2540, 96));
  return gdi_meta::BuildEmf(w.Bytes, count + 3, RECTL(0, 0, kSize - 1, kSize - 1), frame, 2, u"");
}

// A hundred times the angle arc of centre (8257616, 70), radius 16515122
// and a sweep of a denormal float: the whole circle, the picture far inside
// it near its middle row.
std::vector<uint8_t> AngleArcs() {
  gdi_meta::Writer w;
  for (int i = 0; i < 100; ++i) {
    const size_t at = w.Begin(gdi_meta::EMR_ANGLEARC);
    w.I32(8257616);
    w.I32(70);
    w.U32(16515122);
    w.F32(0.0f);
    w.F32(1e-40f);
    w.End(at);
  }
  return DottedEmf(w.Bytes, 100);
}

// A thousand ellipses, circles and flattened ones, of radii from 10^5 to
// 10^8 pixels, each placed so that its outline passes through the middle
// of the picture at another angle.
std::vector<uint8_t> Ellipses() {
  gdi_meta::Writer w;
  for (int i = 0; i < 1000; ++i) {
    const double r = std::pow(10.0, 5 + 3 * (i / 999.0)), rb = i % 3 ? r : r / 7;
    const double angle = i * 2.399963;  // the golden angle spreads the places round
    const double cx = 32 - r * std::cos(angle), cy = 32 + rb * std::sin(angle);
    const size_t at = w.Begin(gdi_meta::EMR_ELLIPSE);
    w.I32(static_cast<int32_t>(std::lround(cx - r)));
    w.I32(static_cast<int32_t>(std::lround(cy - rb)));
    w.I32(static_cast<int32_t>(std::lround(cx + r)));
    w.I32(static_cast<int32_t>(std::lround(cy + rb)));
    w.End(at);
  }
  return DottedEmf(w.Bytes, 1000);
}

// A placeable Windows metafile whose box is 2 x 2 units at 3 units an inch
// (64 x 64 pixels, 32 pixels a unit): a dotted pen, then a hundred ellipses
// of up to 31740 units across whose outlines cross the picture.
std::vector<uint8_t> WmfEllipses() {
  std::vector<uint8_t> b;
  auto u16 = [&b](int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  auto u32 = [&](uint32_t v) {
    u16(static_cast<int>(v & 0xFFFF));
    u16(static_cast<int>(v >> 16));
  };
  // Placeable header: key, handle, box, units an inch, reserved, checksum.
  const uint16_t head[10] = {0xCDD7, 0x9AC6, 0, 0, 0, 2, 2, 3, 0, 0};
  uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= head[i];
  for (int i = 0; i < 10; ++i) u16(head[i]);
  u16(sum);
  const size_t start = b.size();
  u16(1);
  u16(9);
  u16(0x300);
  const size_t sizeAt = b.size();
  u32(0);
  u16(1);  // objects
  u32(8);  // largest record in words
  u16(0);
  // CreatePenIndirect: style, width (x, y), colour.
  u32(8);
  u16(0x02FA);
  u16(PS_DOT);
  u16(0);
  u16(0);
  u32(RGB(0, 0, 160));
  u32(4);
  u16(0x012D);
  u16(0);
  for (int i = 0; i < 100; ++i) {
    // Radii of 3000 to 15870 units (96000 to 507840 pixels).
    const int r = 3000 + i * 130, rb = i % 2 ? r : r / 5;
    const double angle = i * 2.399963;
    const int cx = static_cast<int>(std::lround(1 - r * std::cos(angle)));
    const int cy = static_cast<int>(std::lround(1 + rb * std::sin(angle)));
    u32(7);
    u16(0x0418);
    u16(cy + rb);  // bottom, right, top, left
    u16(cx + r);
    u16(cy - rb);
    u16(cx - r);
  }
  u32(3);
  u16(0);
  const uint32_t words = static_cast<uint32_t>((b.size() - start) / 2);
  // The size in words: two words, low word first.
  b[sizeAt] = static_cast<uint8_t>(words & 0xFF);
  b[sizeAt + 1] = static_cast<uint8_t>((words >> 8) & 0xFF);
  b[sizeAt + 2] = static_cast<uint8_t>((words >> 16) & 0xFF);
  b[sizeAt + 3] = static_cast<uint8_t>((words >> 24) & 0xFF);
  return b;
}

using gdi_bench::Dib;

void Play(const gdi_meta::EmfPicture& pic, Dib& t) {
  gdi_meta::Play(*gdi::LookupDC(t.Dc), t.Dc, pic, RECT(0, 0, kSize, kSize));
}

// The picture of a file, and a check that playing it draws something.
std::shared_ptr<gdi_meta::EmfPicture> Load(const std::vector<uint8_t>& bytes, bool wmf) {
  gdi_meta::WmfFacts facts;
  return wmf ? gdi_meta::LoadWmf(bytes, facts) : gdi_meta::LoadEmf(bytes);
}

std::string CheckDraws(const std::vector<uint8_t>& bytes, bool wmf) {
  const auto pic = Load(bytes, wmf);
  if (!pic) return "the file does not load";
  Dib t(kSize, kSize);
  std::memset(t.Bits, 0xFF, t.Bytes());
  Play(*pic, t);
  int inked = 0;
  for (size_t i = 0; i < t.Bytes(); i += 4) inked += t.Bits[i] != 0xFF || t.Bits[i + 1] != 0xFF || t.Bits[i + 2] != 0xFF;
  velbench::Note(std::to_string(bytes.size()) + " bytes; " + std::to_string(inked) + " pixels inked");
  return inked ? std::string() : "nothing drawn";
}

void Register(const std::string& name, std::vector<uint8_t> (*make)(), bool wmf) {
  velbench::AddCheck(name, [=] { return CheckDraws(make(), wmf); });
  velbench::Register(name + "/ours", [=](benchmark::State& st) {
    const auto pic = Load(make(), wmf);
    Dib t(kSize, kSize);
    for (auto _ : st) {
      Play(*pic, t);
      benchmark::DoNotOptimize(t.Bits);
    }
  });
}

}  // namespace figure_bench

void RegisterFigureCases() {
  using namespace figure_bench;
  Register("dotted huge angle arcs x100, EMF", AngleArcs, false);
  Register("dotted huge ellipses x1000, EMF", Ellipses, false);
  Register("dotted huge ellipses x100, placeable WMF", WmfEllipses, true);
}
