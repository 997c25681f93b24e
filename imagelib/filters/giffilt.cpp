// The GIF filter.
#include "imagelib/filters/giffilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/giflzw.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/SysUtils.h"

namespace giffilt_cpp {

void Report(TIEProgressRec& Progress, int32_t Percent) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Percent);
}

bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) { return Stream->Read(Buffer, Count) == Count; }

// A colour table of Count entries, turned from red, green, blue into blue,
// green, red; false when the file ends inside it.
bool ReadTable(TStream* Stream, int32_t Count, std::vector<TIEColorTripleRec>& Table) {
  std::vector<uint8_t> raw(size_t(Count) * 3);
  if (!ReadAll(Stream, raw.data(), int64_t(raw.size()))) return false;
  Table.resize(size_t(Count));
  for (int32_t i = 0; i < Count; i++) {
    Table[size_t(i)].rgbtRed = raw[size_t(i) * 3];
    Table[size_t(i)].rgbtGreen = raw[size_t(i) * 3 + 1];
    Table[size_t(i)].rgbtBlue = raw[size_t(i) * 3 + 2];
  }
  return true;
}

// Reads data sub-blocks until a zero length or the end of the stream,
// handing each non-empty one to Block (nil: skipped).
template <typename F>
void ReadSubBlocks(TStream* Stream, int64_t StreamSize, F&& Block) {
  uint8_t buf[256];
  for (;;) {
    uint8_t len = 0;
    if (Stream->Read(&len, 1) != 1 || len == 0) return;
    if (Stream->Position() + len > StreamSize) {
      Stream->Seek(0, soEnd);
      return;
    }
    if (!ReadAll(Stream, buf, len)) return;
    Block(buf, int32_t(len));
  }
}

// Passes over sub-blocks until a zero length or the end of the stream;
// returns the data bytes passed over.
int64_t SkipSubBlocks(TStream* Stream, int64_t StreamSize) {
  int64_t bytes = 0;
  for (;;) {
    uint8_t len = 0;
    if (Stream->Read(&len, 1) != 1 || len == 0) return bytes;
    if (Stream->Position() + len >= StreamSize) {
      bytes += StreamSize - Stream->Position();
      Stream->Seek(0, soEnd);
      return bytes;
    }
    bytes += len;
    Stream->Seek(len, soCurrent);
  }
}

// What the graphic control extension of the wanted frame says.
struct TGIFFrameControl {
  uint8_t Flags = 0;
  uint16_t Delay = 0;
  uint8_t TransparentIndex = 0;
};

struct TFrameHeader {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlaced = false;
  int32_t Bits = 1;  // bits of the colour table
  std::vector<TIEColorTripleRec> Table;
};

// Fills Bitmap (and the mask) from the frame's indexes; every index past
// the colour table reads as entry 0.
// Only the top left W x H of the frame is stored: the part kept of a frame cut
// short (IEGIFKeptFrame); the indexes keep the frame's own row length.
void StoreFrame(TIEBitmap* Bitmap, TIOParamsVals& Params, const TFrameHeader& F, const std::vector<uint8_t>& Indexes,
                const TGIFFrameControl& Control, TIEMask*& AlphaMask, bool IgnoreAlpha, int32_t W, int32_t H) {
  const int32_t w = W, h = H;
  const int32_t count = int32_t(F.Table.size());
  const TIEColorTripleRec black{}, white{255, 255, 255};
  const bool bilevel = F.Bits == 1 && count >= 2 && F.Table[0] == black && F.Table[1] == white;
  const TIEPixelFormat format = bilevel ? ie1g : Params.NativePixelFormat ? ie8p : ie24RGB;
  Bitmap->Allocate(w, h, format);
  // Without a transparent colour every pixel is opaque: no mask to make.
  std::unique_ptr<TIEMask> mask;
  if (!IgnoreAlpha && Params.GIFHasTransparentColor) {
    mask.reset(AlphaMask ? AlphaMask : new TIEMask());
    AlphaMask = nullptr;
    mask->AllocateBits(w, h, 8);
    mask->Fill(255);
  }
  // Index to table entry, 0 for indexes the table does not have.
  uint8_t entry[256];
  for (int32_t i = 0; i < 256; i++) entry[i] = uint8_t(i < count ? i : 0);
  if (format == ie8p) {
    for (int32_t i = 0; i < count; i++) Bitmap->SetPaletteEntry(i, F.Table[size_t(i)]);
    Bitmap->PaletteUsed = 1 << F.Bits;
  }
  const bool transparent = Params.GIFHasTransparentColor && mask;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* src = Indexes.data() + int64_t(y) * F.Width;
    auto* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
    if (format == ie1g) {
      std::memset(row, 0, size_t((w + 7) / 8));
      for (int32_t x = 0; x < w; x++)
        if (entry[src[x]]) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else if (format == ie8p) {
      for (int32_t x = 0; x < w; x++) row[x] = entry[src[x]];
    } else {
      const TIEColorTripleRec* table = F.Table.data();
      for (int32_t x = 0; x < w; x++) {
        const TIEColorTripleRec& c = table[entry[src[x]]];
        row[3 * x] = c.rgbtBlue;
        row[3 * x + 1] = c.rgbtGreen;
        row[3 * x + 2] = c.rgbtRed;
      }
    }
    if (transparent) {
      uint8_t* m = mask->Scanline(y);
      for (int32_t x = 0; x < w; x++)
        if (src[x] == Control.TransparentIndex) m[x] = 0;
    }
  }
  if (mask) {
    mask->SyncFull();
    if (!mask->Full) AlphaMask = mask.release();
  } else if (!IgnoreAlpha) {
    delete AlphaMask;
    AlphaMask = nullptr;
  }
}

}  // namespace giffilt_cpp

void IEReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                     TIEProgressRec& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  using namespace giffilt_cpp;
  bool& aborting = *Progress.Aborting;
  FrameCount = 0;
  Report(Progress, 0);
  if (aborting) return;
  const int64_t size = Stream->Size();
  TGIFFrameControl control;
  const int32_t want = Params.GIFFrameIndex;
  // The pixels of the frames before the wanted one.
  int64_t before = 0;

  uint8_t h[13] = {};
  const bool whole = ReadAll(Stream, h, 13);
  if (!whole || std::memcmp(h, "GIF", 3) != 0) {
    IERefuseFile(Progress, std::memcmp(h, "GIF", 3) != 0 ? "This is not a GIF file" : "The file is truncated");
    return;
  }
  Params.GIFVersion.assign(reinterpret_cast<const char*>(h), 6);
  Params.GIFScreenWidth = IEGetU16LE(h + 6);
  Params.GIFScreenHeight = IEGetU16LE(h + 8);
  Params.GIFAspectByte = h[12];
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.SamplesPerPixel = 1;
  std::vector<TIEColorTripleRec> global;
  const int32_t globalBits = (h[10] & 7) + 1;
  if (h[10] & 0x80) {
    if (!ReadTable(Stream, 1 << globalBits, global)) {
      IERefuseFile(Progress, "The file is truncated");
      return;
    }
    Params.GIFScreenBackground = global[h[11] < global.size() ? h[11] : 0];
  }
  if (Stream->Position() >= size) IERefuseFile(Progress, "The file is truncated");

  while (!aborting) {
    uint8_t b = ';';
    if (Stream->Read(&b, 1) != 1 || Stream->Position() >= size) b = ';';
    if (b == ';') break;
    if (b == '!') {
      uint8_t label = 0;
      if (!ReadAll(Stream, &label, 1)) break;
      if (label == 0xF9 && FrameCount == want) {
        bool first = true;
        ReadSubBlocks(Stream, size, [&](const uint8_t* P, int32_t Len) {
          if (first && Len >= 4) {
            control.Flags = P[0];
            control.Delay = IEGetU16LE(P + 1);
            control.TransparentIndex = P[3];
          }
          first = false;
        });
      } else if (label == 0xFE) {
        ReadSubBlocks(Stream, size, [&](const uint8_t* P, int32_t Len) {
          const auto* text = reinterpret_cast<const char*>(P);
          Params.GIFComments->Add(std::string(text, strnlen(text, size_t(Len))));
        });
      } else {
        SkipSubBlocks(Stream, size);
      }
      continue;
    }
    if (b != ',') continue;

    uint8_t d[9];
    if (!ReadAll(Stream, d, 9)) {
      IERefuseFile(Progress, "The file is truncated");
      break;
    }
    TFrameHeader f;
    f.Left = IEGetU16LE(d);
    f.Top = IEGetU16LE(d + 2);
    f.Width = IEGetU16LE(d + 4);
    f.Height = IEGetU16LE(d + 6);
    f.Interlaced = (d[8] & 0x40) != 0;
    if (f.Left + f.Width > 65535 || f.Top + f.Height > 65535) {
      // A frame that reaches past any screen a GIF can describe.
      IERefuseFile(Progress, "A frame lies outside the picture");
      break;
    }
    if (d[8] & 0x80) {
      f.Bits = (d[8] & 7) + 1;
      if (!ReadTable(Stream, 1 << f.Bits, f.Table)) {
        IERefuseFile(Progress, "The file is truncated");
        break;
      }
    } else if (!global.empty()) {
      f.Bits = globalBits;
      f.Table = global;
    } else {
      // A frame without any colour table reads as an all-black table.
      f.Bits = globalBits;
      f.Table.assign(size_t(1) << f.Bits, TIEColorTripleRec{});
    }
    if (FrameCount != want) {
      uint8_t codeSize = 0;
      if (ReadAll(Stream, &codeSize, 1)) SkipSubBlocks(Stream, size);
      before += int64_t(f.Width) * f.Height;
      FrameCount++;
      continue;
    }

    // The wanted frame.
    Report(Progress, 30);
    if (aborting) break;
    const int32_t count = int32_t(f.Table.size());
    Params.GIFTransparentColor = f.Table[control.TransparentIndex < count ? control.TransparentIndex : 0];
    Params.GIFLeft = f.Left;
    Params.GIFTop = f.Top;
    Params.Width = f.Width;
    Params.Height = f.Height;
    Params.GIFDelay = control.Delay;
    Params.GIFHasTransparentColor = (control.Flags & 1) != 0;
    Params.GIFInterlaced = f.Interlaced;
    Params.GIFDisposal = uint8_t((control.Flags >> 2) & 7);
    std::vector<uint8_t> indexes;
    TIEGIFFrameSize kept{f.Width, f.Height};
    if (ParamsOnly) {
      uint8_t codeSize = 0;
      if (ReadAll(Stream, &codeSize, 1)) SkipSubBlocks(Stream, size);
    } else {
      const int64_t pixels = int64_t(f.Width) * f.Height;
      // No pixels, or more than the GIF picture classes would take: a
      // frame's data may end before its last pixel (those keep index 0), but
      // a frame above the trusted size must be within reach of its own data
      // (a few bytes claiming 20000 x 30000 pixels are not worth gigabytes),
      // nor may the indexes, the bitmap and the mask take more than a picture
      // may. The frames before this one count too: an animation is composed
      // by reading each of them in turn.
      if (pixels > 0 && Stream->Position() >= size) {
        IERefuseFile(Progress, "The file is truncated");
        break;
      }
      if (pixels == 0 || !IEGIFFrameAllowed(pixels, Stream) || !IEGIFFramesAllowed(before + pixels, size)) {
        IERefuseFile(Progress, "A frame is larger than its data or the memory allows");
        break;
      }
      indexes.assign(size_t(pixels), 0);
      TIEGIFLZWDecodeProc decode = Params.GIFLZWDecoder ? Params.GIFLZWDecoder : IEDefaultGIFLZWDecoder;
      const int64_t before = Stream->Position();
      // The library's own coder tells how far the data went; another one
      // is taken to have filled the frame.
      TIEGIFLZWDecoded reached{pixels, true};
      if (decode == IEGIFLZWDecode)
        reached = IEGIFLZWDecodeFrame(Stream, f.Height, f.Width, f.Interlaced, indexes.data());
      else if (decode)
        decode(Stream, f.Height, f.Width, f.Interlaced, indexes.data());
      if (Stream->Position() == before) {
        IERefuseFile(Progress, "The compressed data is damaged");
        break;
      }
      // Data that ends without its end code before the frame's last pixel:
      // the file was cut short. What it holds is shown, and the caller is
      // told that the picture is incomplete.
      if (reached.Pixels < pixels && !reached.EndCode) IEWarnIncomplete(Progress);
      kept = IEGIFKeptFrame(Params.GIFScreenWidth, Params.GIFScreenHeight, f.Left, f.Top, f.Width, f.Height,
                            reached.Pixels, f.Interlaced);
      Params.Width = kept.Width;
      Params.Height = kept.Height;
      Report(Progress, 70);
      if (aborting) break;
    }
    Params.SetFilePalette(f.Table.data(), count);
    Params.BitsPerSample = f.Bits;
    if (!ParamsOnly) {
      StoreFrame(Bitmap, Params, f, indexes, control, AlphaMask, IgnoreAlpha, kept.Width, kept.Height);
    }
    FrameCount++;
  }
  Params.SetImageCount(FrameCount);
  if (!aborting) Report(Progress, 100);
}

namespace giffilt_cpp {

// Passes everything to another stream and notes a write that took fewer
// bytes than offered, so that a short write of an LZW encoder hook (which
// has no abort flag of its own) reaches the writer's flag.
class TWriteCheckStream : public TStream {
 public:
  TWriteCheckStream(TStream* Target, bool& Aborting) : target_(Target), aborting_(Aborting) {}
  int64_t Read(void* Buffer, int64_t Count) override { return target_->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = target_->Write(Buffer, Count);
    if (n < Count) aborting_ = true;
    return n;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return target_->Seek(Offset, Origin); }
  int64_t Size() override { return target_->Size(); }
  void SetSize(int64_t NewSize) override { target_->SetSize(NewSize); }

 private:
  TStream* target_;
  bool& aborting_;
};

// True when every pixel of an ie8p bitmap indexes below Count.
bool IndexesBelow(TIEBitmap* Bitmap, int32_t Count) {
  if (Count >= 256) return true;
  for (int32_t y = 0; y < Bitmap->Height(); y++) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < Bitmap->Width(); x++)
      if (row[x] >= Count) return false;
  }
  return true;
}

void Put16(std::vector<uint8_t>& Out, int32_t V) {
  Out.push_back(uint8_t(V & 0xFF));
  Out.push_back(uint8_t((V >> 8) & 0xFF));
}

}  // namespace giffilt_cpp

void IEWriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace giffilt_cpp;
  bool& aborting = *Progress.Aborting;
  Report(Progress, 0);
  if (aborting) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (Bitmap->IsEmpty() || w > 65535 || h > 65535) {
    aborting = true;
    return;
  }
  int32_t bits = Params.BitsPerSample;
  if (bits < 1 || bits > 8) bits = 8;
  const bool hasAlpha = Bitmap->HasAlphaChannel();
  TIEBitmap* alpha = hasAlpha ? Bitmap->AlphaChannel() : nullptr;
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* work = Bitmap;
  std::vector<TIEColorTripleRec> palette(256);
  // One bit without transparency keeps two colours exactly; with an alpha
  // channel the only colour comes from the quantizer like any other depth.
  const bool oneBit = bits == 1 && !hasAlpha;
  if (oneBit) {
    palette[1] = TIEColorTripleRec{255, 255, 255};
    if (Bitmap->PixelFormat() != ie1g) {
      TIEColorTripleRec c0, c1;
      holder.reset(IETwoColorsTo1Bit(Bitmap, c0, c1));
      if (holder) {
        palette[0] = c0;
        palette[1] = c1;
        work = holder.get();
      } else {
        work = IEConvertedCopy(Bitmap, ie1g, holder);
      }
    }
  } else if (Bitmap->PixelFormat() != ie24RGB &&
             !(Bitmap->PixelFormat() == ie8p && IndexesBelow(Bitmap, (1 << bits) - (hasAlpha ? 1 : 0)))) {
    // A palette image whose indexes all fit the table keeps them; others
    // are quantized from a 24-bit copy.
    work = IEConvertedCopy(Bitmap, ie24RGB, holder);
  }
  const int32_t colours = (1 << bits) - (hasAlpha ? 1 : 0);
  if (hasAlpha) Params.GIFHasTransparentColor = true;

  std::vector<uint8_t> indexes(size_t(w) * size_t(h) + 9);
  std::unique_ptr<TIEQuantizer> quantizer;
  if (oneBit) {
    for (int32_t y = 0; y < h; y++) {
      const auto* row = static_cast<const uint8_t*>(work->Scanline(y));
      uint8_t* out = indexes.data() + int64_t(y) * w;
      for (int32_t x = 0; x < w; x++) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    quantizer = std::make_unique<TIEQuantizer>(work, palette.data(), 0, colours, -1, 0);
    const bool paletted = work->PixelFormat() == ie8p;
    for (int32_t y = 0; y < h; y++) {
      const auto* row = static_cast<const uint8_t*>(work->Scanline(y));
      const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->Scanline(y)) : nullptr;
      uint8_t* out = indexes.data() + int64_t(y) * w;
      if (paletted && !a) {
        std::memcpy(out, row, size_t(w));
        continue;
      }
      for (int32_t x = 0; x < w; x++) {
        if (a && a[x] != 255)
          out[x] = uint8_t(colours);
        else if (paletted)
          out[x] = row[x];
        else
          out[x] = uint8_t(quantizer->RGBIndex(TIEColorTripleRec{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
      }
    }
  }
  // The table index of a colour: the quantizer's, or the nearest entry for
  // a colour it does not know.
  auto indexOf = [&](const TIEColorTripleRec& C) {
    const int32_t i = quantizer ? quantizer->RGBIndex(C) : -1;
    return i >= 0 && i < colours ? i : IENearestPaletteIndex(palette.data(), colours, C);
  };
  Report(Progress, 30);
  if (aborting) return;

  // The signature and version, unless the parameters hold none.
  const std::string& kept = Params.GIFVersion;
  const std::string version =
      kept.size() >= 6 && kept.compare(0, 3, "GIF") == 0 ? kept.substr(0, 6) : std::string("GIF89a");
  std::vector<uint8_t> head(version.begin(), version.end());
  head.reserve(800);
  Put16(head, w);
  Put16(head, h);
  head.push_back(uint8_t((bits - 1) | ((bits - 1) << 4) | 0x80));
  head.push_back(uint8_t(indexOf(Params.GIFScreenBackground)));
  head.push_back(0);
  for (int32_t i = 0; i < (1 << bits); i++)
    head.insert(head.end(), {palette[size_t(i)].rgbtRed, palette[size_t(i)].rgbtGreen, palette[size_t(i)].rgbtBlue});
  // Graphic control extension.
  head.insert(head.end(), {0x21, 0xF9, 4});
  head.push_back(uint8_t(((Params.GIFDisposal & 7) << 2) | (Params.GIFHasTransparentColor ? 1 : 0)));
  Put16(head, Params.GIFDelay);
  head.push_back(uint8_t(hasAlpha ? colours : indexOf(Params.GIFTransparentColor)));
  head.push_back(0);
  // Image descriptor.
  head.push_back(0x2C);
  Put16(head, Params.GIFLeft);
  Put16(head, Params.GIFTop);
  Put16(head, w);
  Put16(head, h);
  head.push_back(Params.GIFInterlaced ? 0x40 : 0);
  IESafeWrite(Stream, aborting, head.data(), int32_t(head.size()));
  Report(Progress, 70);
  if (aborting) return;

  TIEGIFLZWEncodeProc encode = Params.GIFLZWEncoder ? Params.GIFLZWEncoder : IEDefaultGIFLZWEncoder;
  if (!encode) {
    aborting = true;
    return;
  }
  TWriteCheckStream checked(Stream, aborting);
  encode(&checked, h, w, Params.GIFInterlaced, indexes.data(), bits);
  quantizer.reset();
  holder.reset();
  indexes = std::vector<uint8_t>();

  // The comment extension, when a line is there to hold (giflib refuses an
  // extension without a sub-block).
  std::vector<uint8_t> tail;
  for (int32_t i = 0; i < Params.GIFComments->Count(); i++) {
    const std::string line = Params.GIFComments->Get(i).substr(0, 255);
    if (line.empty()) continue;
    if (tail.empty()) tail = {0x21, 0xFE};
    tail.push_back(uint8_t(line.size()));
    tail.insert(tail.end(), line.begin(), line.end());
  }
  if (!tail.empty()) tail.push_back(0);
  tail.push_back(0x3B);
  IESafeWrite(Stream, aborting, tail.data(), int32_t(tail.size()));
  if (!aborting) Report(Progress, 100);
}

void IEWriteGIFFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEWriteFileAtomically(FileName, *Progress.Aborting,
                        [&](TStream& S) { IEWriteGIFStream(&S, Bitmap, Params, Progress); });
}
