// Transfers on a 1920x1080 32-bit DIB: BitBlt SRCCOPY beside a plain memcpy
// of the same buffers, and StretchBlt in the colour-on-colour and halftone
// modes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/winapi/Windows.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct Dib {
  HDC Dc = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  uint8_t* Bits = nullptr;
  Dib(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    Dc = CreateCompatibleDC(nullptr);
    Bmp = CreateDIBSection(Dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    Bits = static_cast<uint8_t*>(bits);
    Old = SelectObject(Dc, Bmp);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) Bits[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  }
  ~Dib() {
    SelectObject(Dc, Old);
    DeleteObject(Bmp);
    DeleteDC(Dc);
  }
};

void BM_Memcpy(benchmark::State& state) {
  Dib src(kW, kH), dst(kW, kH);
  const size_t bytes = static_cast<size_t>(kW) * kH * 4;
  for (auto _ : state) {
    std::memcpy(dst.Bits, src.Bits, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_BitBltSrcCopy(benchmark::State& state) {
  Dib src(kW, kH), dst(kW, kH);
  const size_t bytes = static_cast<size_t>(kW) * kH * 4;
  for (auto _ : state) {
    BitBlt(dst.Dc, 0, 0, kW, kH, src.Dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BitBltSrcCopy)->Unit(benchmark::kMicrosecond);

// Destination size as a percentage of the source: 50 shrinks, 150 enlarges.
void StretchCase(benchmark::State& state, int mode) {
  const int pct = static_cast<int>(state.range(0));
  const int sw = pct > 100 ? kW * 100 / pct : kW, sh = pct > 100 ? kH * 100 / pct : kH;
  const int dw = pct > 100 ? kW : kW * pct / 100, dh = pct > 100 ? kH : kH * pct / 100;
  Dib src(sw, sh), dst(dw, dh);
  SetStretchBltMode(dst.Dc, mode);
  for (auto _ : state) {
    StretchBlt(dst.Dc, 0, 0, dw, dh, src.Dc, 0, 0, sw, sh, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * dw * dh);
}

void BM_StretchBltColorOnColor(benchmark::State& state) { StretchCase(state, COLORONCOLOR); }
BENCHMARK(BM_StretchBltColorOnColor)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_StretchBltHalftone(benchmark::State& state) { StretchCase(state, HALFTONE); }
BENCHMARK(BM_StretchBltHalftone)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
