// The PNG writer, over the system's PNG library.
//
// The library reports errors by jumping back (longjmp) into the function
// that set its jump buffer. RunWrite is written in C style for that: every
// buffer, list and the quantizer are made before it and freed after it, and
// the output callback keeps C++ exceptions out of the library's frames.
#include "imagelib/filters/pngfiltw.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace pngfiltw_cpp {

struct TOutput {
  TStream* Stream;
  bool* Aborting;
};

// Once a write came up short nothing more is written: the file ends after
// the current row.
void WriteData(png_structp Png, png_bytep Data, png_size_t Length) {
  TOutput* o = static_cast<TOutput*>(png_get_io_ptr(Png));
  if (*o->Aborting) return;
  int64_t put = -1;
  try {
    put = o->Stream->Write(Data, int64_t(Length));
  } catch (...) {
    put = -1;
  }
  if (put != int64_t(Length)) *o->Aborting = true;
}

void FlushData(png_structp) {}
void OnError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// How one output row is made from the work bitmap.
enum TRowKind {
  rkIndexes,      // ie8p indices as they are
  rkQuantized,    // quantizer index of each ie24RGB pixel
  rkMaskedIndex,  // quantizer index + 1 where the mask is 255, else 0
  rkRGBA,         // blue, green, red and the mask's byte
  rkRGB,          // the ie24RGB row as it is
  rkGray,         // one grey sample per pixel, 8 or 16 bits
  rkBits,         // the ie1g row as it is
};

struct TWriteJob {
  png_structp Png;
  png_infop Info;
  TIEBitmap* Work;
  TIEMask* Mask;
  const TIEQuantizer* Quantizer;
  TIOParamsVals* Params;
  TIEProgressRec* Progress;
  TOutput* Output;
  TRowKind Kind;
  int ColorType;
  int Depth;
  png_colorp Palette;  // PLTE entries, PaletteCount of them
  int PaletteCount;
  bool Transparent;    // a tRNS making entry 0 transparent
  png_color_16 Background;
  png_textp Texts;
  int TextCount;
  uint8_t* Row;
};

void Report(TIEProgressRec* P) {
  if (P->OnProgress) P->OnProgress(P->Sender, Trunc(P->Counter * P->Factor));
}

// The grey level of pixel X of a work row, on 16 bits.
uint16_t Gray16(const TWriteJob* J, const uint8_t* Source, uint32_t X) {
  switch (J->Work->PixelFormat()) {
    case ie16g: {
      uint16_t v;
      std::memcpy(&v, Source + 2 * X, 2);
      return v;
    }
    case ie8g: return uint16_t(Source[X] * 257);
    case ie8p: return uint16_t(J->Work->GetPaletteEntry(Source[X]).rgbtRed * 257);
    default: {
      const TIEColorTripleRec c = reinterpret_cast<const TIEColorTripleRec*>(Source)[X];
      return uint16_t(J->Quantizer->RGBIndex(c) * 257);
    }
  }
}

void BuildRow(TWriteJob* J, uint32_t Y) {
  const uint32_t width = png_get_image_width(J->Png, J->Info);
  const uint8_t* s = static_cast<const uint8_t*>(J->Work->Scanline(int32_t(Y)));
  const TIEColorTripleRec* rgb = reinterpret_cast<const TIEColorTripleRec*>(s);
  uint8_t* d = J->Row;
  switch (J->Kind) {
    case rkIndexes: std::memcpy(d, s, width); break;
    case rkQuantized:
      for (uint32_t x = 0; x < width; x++) d[x] = uint8_t(J->Quantizer->RGBIndex(rgb[x]));
      break;
    case rkMaskedIndex: {
      const uint8_t* m = J->Mask->Scanline(int32_t(Y));
      for (uint32_t x = 0; x < width; x++) d[x] = m[x] == 255 ? uint8_t(J->Quantizer->RGBIndex(rgb[x]) + 1) : 0;
      break;
    }
    case rkRGBA: {
      const uint8_t* m = J->Mask->Scanline(int32_t(Y));
      for (uint32_t x = 0; x < width; x++) {
        std::memcpy(d + 4 * x, s + 3 * x, 3);
        d[4 * x + 3] = m[x];
      }
      break;
    }
    case rkRGB: std::memcpy(d, s, size_t(width) * 3); break;
    case rkGray:
      for (uint32_t x = 0; x < width; x++) {
        const uint16_t v = Gray16(J, s, x);
        if (J->Depth == 16) {
          d[2 * x] = uint8_t(v >> 8);
          d[2 * x + 1] = uint8_t(v);
        } else {
          d[x] = uint8_t(v >> 8);
        }
      }
      break;
    case rkBits: std::memcpy(d, s, (size_t(width) + 7) / 8); break;
  }
}

// 0 when the file was written (or stopped by the abort flag); 1 after a
// library error.
int RunWrite(TWriteJob* J) {
  if (setjmp(png_jmpbuf(J->Png))) return 1;
  png_structp png = J->Png;
  png_infop info = J->Info;
  TIOParamsVals* p = J->Params;
  const uint32_t width = uint32_t(J->Work->Width()), height = uint32_t(J->Work->Height());
  const bool interlaced = p->PNGInterlaced;
  png_set_IHDR(png, info, width, height, J->Depth, J->ColorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, png_uint_32(Round(p->DpiX * 100 / 2.54)), png_uint_32(Round(p->DpiY * 100 / 2.54)),
               PNG_RESOLUTION_METER);
  switch (p->PNGFilter) {
    case 0: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE); break;
    case 1: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB); break;
    case 2: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH); break;
    default: break;
  }
  if (J->PaletteCount > 0) png_set_PLTE(png, info, J->Palette, J->PaletteCount);
  if (J->Transparent) {
    png_byte zero = 0;
    png_set_tRNS(png, info, &zero, 1, nullptr);
  }
  png_set_bKGD(png, info, &J->Background);
  png_set_compression_level(png, p->PNGCompressionLevel);
  if (J->TextCount > 0) png_set_text(png, info, J->Texts, J->TextCount);
  png_write_info(png, info);
  if (J->Kind == rkRGB || J->Kind == rkRGBA) png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  bool* aborting = J->Progress->Aborting;
  J->Progress->Counter = 0;
  J->Progress->Factor = 100.0 / (double(height) * passes);
  for (int pass = 0; pass < passes && !*aborting; pass++)
    for (uint32_t y = 0; y < height && !*aborting; y++) {
      BuildRow(J, y);
      png_write_row(png, J->Row);
      J->Progress->Counter++;
      Report(J->Progress);
    }
  if (!*aborting) png_write_end(png, info);
  return 0;
}

// The palette entry nearest to Color.
int NearestEntry(const png_color* Palette, int Count, const TIEColorTripleRec& Color) {
  int best = 0, bestDistance = INT32_MAX;
  for (int i = 0; i < Count; i++) {
    const int r = Palette[i].red - Color.rgbtRed, g = Palette[i].green - Color.rgbtGreen,
              b = Palette[i].blue - Color.rgbtBlue;
    const int distance = r * r + g * g + b * b;
    if (distance < bestDistance) bestDistance = distance, best = i;
  }
  return best;
}

// Frees the library's structures however the write ends.
struct TStructs {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TStructs() {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

}  // namespace pngfiltw_cpp

void IEWritePNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      TIEMask* AlphaMask) {
  using namespace pngfiltw_cpp;
  bool& aborting = *Progress.Aborting;
  TStructs lib;
  lib.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!lib.Png) throw EInvalidGraphic("Error on creating PNG");
  lib.Info = png_create_info_struct(lib.Png);
  if (!lib.Info) throw EInvalidGraphic("Error on creating PNG");
  TOutput output{Stream, &aborting};
  png_set_write_fn(lib.Png, &output, WriteData, FlushData);
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  if (width <= 0 || height <= 0) {
    aborting = true;
    return;
  }

  if (Params.SamplesPerPixel == 1 && Params.BitsPerSample != 1 && Params.BitsPerSample != 8 &&
      Params.BitsPerSample != 16)
    Params.BitsPerSample = 8;
  const bool oneBit = Params.BitsPerSample == 1;
  const bool palette = !oneBit && Params.SamplesPerPixel == 1;
  const bool masked = AlphaMask && !AlphaMask->Full && !oneBit && AlphaMask->Width() == width &&
                      AlphaMask->Height() == height && AlphaMask->BitsPerPixel() == 8;

  // The work bitmap: Bitmap itself when its format fits the file, else a copy.
  TIEBitmap* work = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  auto convertedCopy = [&](TIEPixelFormat Format) { work = IEConvertedCopy(Bitmap, Format, copy); };
  const TIEPixelFormat format = Bitmap->PixelFormat();
  if (oneBit) {
    if (format != ie1g) {
      TIEColorTripleRec c0{}, c1{};
      copy.reset(IETwoColorsTo1Bit(Bitmap, c0, c1));
      if (copy) work = copy.get();
      else convertedCopy(ie1g);
    }
  } else if (palette) {
    // Palette and grey rows come from these formats; a masked palette is
    // quantized from 24 bits.
    const bool fits = masked ? format == ie24RGB
                             : format == ie24RGB || format == ie8p || format == ie8g || format == ie16g;
    if (!fits) convertedCopy(ie24RGB);
  } else if (format != ie24RGB) {
    convertedCopy(ie24RGB);
  }

  TWriteJob job{};
  job.Png = lib.Png;
  job.Info = lib.Info;
  job.Work = work;
  job.Mask = masked ? AlphaMask : nullptr;
  job.Params = &Params;
  job.Progress = &Progress;
  job.Output = &output;
  std::vector<png_color> entries;
  std::unique_ptr<TIEQuantizer> quantizer;
  const TIEColorTripleRec bk = Params.PNGBackground;
  if (oneBit) {
    job.Kind = rkBits;
    job.ColorType = PNG_COLOR_TYPE_GRAY;
    job.Depth = 1;
    job.Background.gray = IEGrayLevel(bk.rgbtRed, bk.rgbtGreen, bk.rgbtBlue) >= 128 ? 1 : 0;
  } else if (palette && masked) {
    // Entry 0 is the transparent background, entries 1 on the colours.
    const int n = std::min(1 << std::min(Params.BitsPerSample, 8), 255);
    std::vector<TIEColorTripleRec> colors(static_cast<size_t>(n));
    quantizer = std::make_unique<TIEQuantizer>(work, colors.data(), 0, n, -1, 0);
    entries.push_back({bk.rgbtRed, bk.rgbtGreen, bk.rgbtBlue});
    for (const TIEColorTripleRec& c : colors) entries.push_back({c.rgbtRed, c.rgbtGreen, c.rgbtBlue});
    job.Kind = rkMaskedIndex;
    job.ColorType = PNG_COLOR_TYPE_PALETTE;
    job.Depth = 8;
    job.Transparent = true;
    job.Background.index = 0;
  } else if (palette) {
    std::vector<TIEColorTripleRec> colors(256);
    quantizer = std::make_unique<TIEQuantizer>(work, colors.data(), 0, 256, -1, 0);
    if (quantizer->Gray()) {
      job.Kind = rkGray;
      job.ColorType = PNG_COLOR_TYPE_GRAY;
      job.Depth = Params.BitsPerSample;
      const uint16_t g = uint16_t(IEGrayLevel(bk.rgbtRed, bk.rgbtGreen, bk.rgbtBlue));
      job.Background.gray = job.Depth == 16 ? uint16_t(g * 257) : g;
    } else {
      for (const TIEColorTripleRec& c : colors) entries.push_back({c.rgbtRed, c.rgbtGreen, c.rgbtBlue});
      job.Kind = work->PixelFormat() == ie8p ? rkIndexes : rkQuantized;
      job.ColorType = PNG_COLOR_TYPE_PALETTE;
      // A palette holds at most 8-bit indices.
      job.Depth = 8;
      job.Background.index = png_byte(NearestEntry(entries.data(), int(entries.size()), bk));
    }
  } else {
    job.Kind = masked ? rkRGBA : rkRGB;
    job.ColorType = masked ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    job.Depth = 8;
    job.Background.red = bk.rgbtRed;
    job.Background.green = bk.rgbtGreen;
    job.Background.blue = bk.rgbtBlue;
  }
  job.Quantizer = quantizer.get();
  job.Palette = entries.data();
  job.PaletteCount = int(std::min<size_t>(entries.size(), 256));

  const int textCount = std::min(Params.PNGTextKeys->Count(), Params.PNGTextValues->Count());
  std::vector<std::string> keys, values;
  std::vector<png_text> texts(static_cast<size_t>(textCount));
  for (int i = 0; i < textCount; i++) {
    keys.push_back(Params.PNGTextKeys->Strings(i));
    values.push_back(Params.PNGTextValues->Strings(i));
  }
  for (int i = 0; i < textCount; i++) {
    texts[size_t(i)].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[size_t(i)].key = keys[size_t(i)].data();
    texts[size_t(i)].text = values[size_t(i)].data();
    texts[size_t(i)].text_length = values[size_t(i)].size();
  }
  job.Texts = texts.data();
  job.TextCount = textCount;

  std::vector<uint8_t> row(size_t(width) * 4 + 8);
  job.Row = row.data();
  if (RunWrite(&job)) throw EInvalidGraphic("Error on creating PNG");
}
