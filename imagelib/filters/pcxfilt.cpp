// The PCX and DCX filters.
#include "imagelib/filters/pcxfilt.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace pcxfilt_cpp {

// Reads and writes PCX pictures, alone or as pages of a DCX container. On reading, the header
// fills Params, the whole block is loaded into memory, and one TLineDecoder unpacks it plane line
// by plane line into the bitmap's rows. The writer goes the other way: header, plane lines, then a
// palette trailer at 8 bits. The DCX functions handle the offset table and the page blocks, and
// leave the picture itself to the PCX reader and writer. Trouble is passed on through Progress,
// whose abort flag is checked between rows.
constexpr uint32_t kDCXMagic = 987654321;
constexpr int32_t kMaxDCXPages = 1024;
constexpr int32_t kHeaderSize = 128;

// The plane-line decoder's state: the data block and a run that did not fit
// into the previous line.
struct TLineDecoder {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
  bool Rle;
  // Samples still owed from the last run. A run of 10 that meets a line with 4 bytes left fills
  // those 4 and leaves 6 here for the next Decode.
  int32_t PendingCount = 0;
  uint8_t PendingValue = 0;

  // Fills Line with Count bytes; false when the data ends first (the rest
  // of the line is then 0).
  bool Decode(uint8_t* Line, int32_t Count) {
    int32_t n = 0;
    if (!Rle) {
      const size_t take = std::min<size_t>(size_t(Count), Size - Pos);
      std::memcpy(Line, Data + Pos, take);
      Pos += take;
      n = int32_t(take);
    } else {
      while (n < Count) {
        // A new run is only recorded below and written here on the next pass, so fresh and
        // carried-over runs share one path that cannot write past Count.
        if (PendingCount > 0) {
          const int32_t k = std::min(PendingCount, Count - n);
          std::memset(Line + n, PendingValue, size_t(k));
          n += k;
          PendingCount -= k;
          continue;
        }
        if (Pos >= Size) break;
        const uint8_t b = Data[Pos++];
        // The two top bits mark a count byte, whose low six bits give the length: 197, 7 stands
        // for five bytes of 7. Smaller bytes stand for themselves.
        if (b >= 192) {
          if (Pos >= Size) break;
          PendingValue = Data[Pos++];
          PendingCount = b & 63;
        } else {
          Line[n++] = b;
        }
      }
    }
    if (n < Count) std::memset(Line + n, 0, size_t(Count - n));
    return n == Count;
  }
};

void Put16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

void Put32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; i++) P[i] = uint8_t(V >> (8 * i));
}

void Report(TIEProgressRec& Progress, int32_t Row) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(Row * Progress.Factor));
}

// Whether the reader decodes this layout of planes and bits.
bool Decodable(int32_t Planes, int32_t Bits) {
  return (Planes == 1 && (Bits == 1 || Bits == 4 || Bits == 8)) || (Planes == 3 && Bits == 8) ||
         (Planes == 4 && Bits == 1);
}

// Reads Count bytes at the position; false when fewer came.
bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) { return Stream->Read(Buffer, Count) == Count; }

}  // namespace pcxfilt_cpp

// Checks the magic number and that each offset before the first zero lies inside the stream. A
// table without pages passes here; IEReadDCXStream refuses it later.
bool IEIsDCXStream(TStream* Stream) {
  const int64_t size = Stream->Size();
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 4 + 1024 * 4);
  if (b.size() < 4 || IEGetU32LE(&b[0]) != pcxfilt_cpp::kDCXMagic) return false;
  for (size_t i = 4; i + 4 <= b.size(); i += 4) {
    const uint32_t offset = IEGetU32LE(&b[i]);
    if (offset == 0) break;
    if (int64_t(offset) >= size) return false;
  }
  return true;
}

void IEReadPCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, int64_t DataSize,
                     TIEProgressRec& Progress, bool ParamsOnly) {
  using namespace pcxfilt_cpp;
  // A reference, so an abort set during the progress callback is seen by the row loop at once.
  bool& aborting = *Progress.Aborting;
  if (aborting) return;
  // Block positions are counted from here, since the picture may be a page in the middle of a DCX
  // stream.
  const int64_t start = Stream->Position();
  // A block that claims more than the stream holds is cut to what is there.
  DataSize = std::min(DataSize, Stream->Size() - start);
  uint8_t h[kHeaderSize];
  if (DataSize < kHeaderSize || !ReadAll(Stream, h, kHeaderSize)) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  const int32_t bits = h[3], planes = h[65], bytesPerLine = IEGetU16LE(h + 66);
  const int32_t xmin = IEGetU16LE(h + 4), ymin = IEGetU16LE(h + 6), xmax = IEGetU16LE(h + 8),
                ymax = IEGetU16LE(h + 10);
  // The window test also guarantees a width and height of at least 1, which the division by height
  // relies on.
  if (h[0] != 10 || bits > 8 || h[2] > 1 || xmax < xmin || ymax < ymin) {
    IERefuseFile(Progress, "This is not a PCX file, or its header is damaged");
    return;
  }
  // The window's corners are inclusive: 0 to 639 is 640 pixels.
  const int32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
  Params.SetDpiX(IEGetU16LE(h + 12));
  Params.SetDpiY(IEGetU16LE(h + 14));
  // One missing resolution discards both values.
  if (Params.DpiX == 0 || Params.DpiY == 0) {
    Params.SetDpiX(IEDefaultDpiX);
    Params.SetDpiY(IEDefaultDpiY);
  }
  try {
    // Palettes in memory are blue, green, red; the file's are red, green, blue.
    TIEColorTripleRec header16[16];
    for (int i = 0; i < 16; i++) header16[i] = TIEColorTripleRec{h[18 + i * 3], h[17 + i * 3], h[16 + i * 3]};
    TIEColorTripleRec palette256[256] = {};
    const bool bigPalette = planes == 1 && bits > 4;
    if (bigPalette) {
      uint8_t p[768];
      if (DataSize < kHeaderSize + 768) {
        IERefuseFile(Progress, "The file is truncated");
        return;
      }
      // The large palette is taken from the last 768 bytes of the block, so DataSize has to end
      // exactly where the picture does.
      Stream->SetPosition(start + DataSize - 768);
      if (!ReadAll(Stream, p, 768)) {
        IERefuseFile(Progress, "The file is truncated");
        return;
      }
      for (int i = 0; i < 256; i++) palette256[i] = TIEColorTripleRec{p[i * 3 + 2], p[i * 3 + 1], p[i * 3]};
    }

    Params.BitsPerSample = bits;
    Params.SamplesPerPixel = planes;
    Params.Width = width;
    Params.Height = height;
    Params.PCXVersion = h[1];
    Params.FreeFilePalette();
    if (planes == 1 && bits == 8) {
      Params.SetFilePalette(palette256, 256);
    } else if (planes == 4 && bits == 1) {
      Params.SetFilePalette(header16, 16);
      Params.BitsPerSample = 4;
      Params.SamplesPerPixel = 1;
    } else if (bits < 8 && bits > 0) {
      Params.SetFilePalette(header16, std::min(16, 1 << bits));
    }
    // Layouts the reader does not decode, and plane lines too short for
    // the picture's width.
    const int64_t needLine = (int64_t(width) * bits + 7) / 8;
    // The row loops below index the line buffer by width without further checks and depend on this
    // test. Ten pixels at 1 bit need 2 bytes.
    if (!Decodable(planes, bits) || bytesPerLine < needLine) {
      IERefuseFile(Progress, "Unsupported bit depth or plane count");
      Stream->SetPosition(start + DataSize);
      return;
    }
    if (ParamsOnly) {
      Stream->SetPosition(start + DataSize);
      return;
    }

    // The block must be able to hold the picture: a run byte pair gives at
    // most 63 bytes.
    const int64_t blockSize = DataSize - kHeaderSize;
    const int64_t decoded = int64_t(bytesPerLine) * planes * height;
    // For example, 100 packed bytes can give at most (50 + 1) * 63 = 3213. Checking this before
    // the bitmap is allocated keeps a tiny file from claiming a huge picture.
    const int64_t most = h[2] == 1 ? (blockSize / 2 + 1) * 63 : blockSize;
    if (decoded > most) {
      IERefuseFile(Progress, "The file is truncated");
      Stream->SetPosition(start + DataSize);
      return;
    }
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    Stream->SetPosition(start + kHeaderSize);
    if (!ReadAll(Stream, block.data(), blockSize)) {
      IERefuseFile(Progress, "The file is truncated");
      return;
    }
    // Set before decoding, so that the stream ends up behind the block whether the rows succeed,
    // are aborted or throw.
    Stream->SetPosition(start + DataSize);

    Bitmap->Allocate(width, height, planes == 1 && bits == 1 ? ie1g : ie24RGB);
    // Holds the plane lines of one row, one after the other, bytesPerLine apart.
    std::vector<uint8_t> line(size_t(bytesPerLine) * size_t(planes) + 32);
    std::vector<uint8_t> index(static_cast<size_t>(width));
    // One decoder serves the whole picture, because a run may cross from one plane line or row
    // into the next.
    TLineDecoder dec{block.data(), block.size(), 0, h[2] == 1};
    Progress.Counter = 0;
    Progress.Factor = 100.0 / height;
    bool complete = true;
    for (int32_t r = 0; r < height; r++) {
      Report(Progress, r);
      if (aborting) break;
      // Decode stands left of the && so that it still runs once complete is false; otherwise the
      // line would keep the previous row's bytes instead of zeros.
      for (int32_t k = 0; k < planes; k++)
        complete = dec.Decode(line.data() + size_t(k) * size_t(bytesPerLine), bytesPerLine) && complete;
      uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(r));
      if (planes == 1 && bits == 1) {
        // Copies needLine bytes, not bytesPerLine, as the file's lines may be padded beyond the
        // width of the picture.
        std::memcpy(row, line.data(), size_t(needLine));
      } else if (planes == 1) {
        for (int32_t x = 0; x < width; x++) {
          // At 4 bits two pixels share a byte, the left one in the high half: x = 5 takes the low
          // half of line[2].
          const TIEColorTripleRec& c =
              bits == 8 ? palette256[line[size_t(x)]] : header16[(line[size_t(x / 2)] >> ((x & 1) ? 0 : 4)) & 15];
          row[x * 3] = c.rgbtBlue, row[x * 3 + 1] = c.rgbtGreen, row[x * 3 + 2] = c.rgbtRed;
        }
      } else if (planes == 3) {
        // The planes come as red, green, blue, while the bitmap's pixels are blue, green, red.
        for (int32_t x = 0; x < width; x++) {
          row[x * 3 + 2] = line[size_t(x)];
          row[x * 3 + 1] = line[size_t(bytesPerLine + x)];
          row[x * 3] = line[size_t(2 * bytesPerLine + x)];
        }
      } else {
        std::fill(index.begin(), index.end(), 0);
        // Plane k supplies bit k of the index, leftmost pixel in the top bit: a pixel set in
        // planes 0 and 2 gets colour 5.
        for (int32_t k = 0; k < 4; k++) {
          const uint8_t* plane = line.data() + size_t(k) * size_t(bytesPerLine);
          for (int32_t x = 0; x < width; x++)
            if (plane[x / 8] & (0x80 >> (x & 7))) index[size_t(x)] |= uint8_t(1 << k);
        }
        for (int32_t x = 0; x < width; x++) {
          const TIEColorTripleRec& c = header16[index[size_t(x)]];
          row[x * 3] = c.rgbtBlue, row[x * 3 + 1] = c.rgbtGreen, row[x * 3 + 2] = c.rgbtRed;
        }
      }
      Progress.Counter++;
    }
    // Data that ends before the last row: the rows so far stay, the rest is 0.
    if (!complete) IERefuseFile(Progress, "The file is truncated");
  } catch (const std::exception&) {
    // Exceptions from the steps above, such as a failed vector allocation, become a refusal and do
    // not reach the caller.
    IERefuseFile(Progress, "The compressed data is damaged");
  }
}

// Packs Count samples, taken Stride apart from Index on, and returns the bytes written. Dest needs
// room for 2 * Count + 1 bytes: a lone value of 192 or more takes two, and an odd Count adds a pad
// byte.
int32_t IEEncodePCXRLE(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t Stride, int32_t Index) {
  int32_t n = 0, i = 0;
  while (i < Count) {
    const uint8_t v = Source[Index + i * Stride];
    // A run stops at 63 because 192 + 63 = 255 fills the count byte; 100 equal samples become 255,
    // v, 229, v.
    int32_t run = 1;
    while (run < 63 && i + run < Count && Source[Index + (i + run) * Stride] == v) run++;
    // A lone value of 192 or more must be written as a run of one, or the decoder would take it
    // for a count: 200 becomes 193, 200.
    if (run >= 2 || v >= 192) {
      Dest[n++] = uint8_t(192 + run);
      Dest[n++] = v;
    } else {
      Dest[n++] = v;
    }
    i += run;
  }
  // This zero matches the writer's rounding of bytesPerLine to an even number, so the two must
  // change together.
  if (Count & 1) Dest[n++] = 0;
  return n;
}

void IEWritePCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace pcxfilt_cpp;
  bool& aborting = *Progress.Aborting;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The window fields hold 16 bits.
  if (Bitmap->IsEmpty() || w > 65536 || h > 65536) {
    aborting = true;
    return;
  }
  // Owns a converted copy, if one is made, until the function returns; b points at the bitmap
  // whose rows are written.
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* b = Bitmap;
  uint8_t head[kHeaderSize] = {};
  TIEColorTripleRec pal[256] = {};
  std::unique_ptr<TIEQuantizer> quantizer;
  int32_t depth;
  if (Params.BitsPerSample == 1) {
    depth = 1;
    // Black and white are the default. A picture that IETwoColorsTo1Bit can reduce keeps its own
    // two colours instead.
    pal[1] = TIEColorTripleRec{255, 255, 255};
    if (Bitmap->PixelFormat() != ie1g) {
      TIEColorTripleRec c0{}, c1{};
      if (TIEBitmap* two = IETwoColorsTo1Bit(Bitmap, c0, c1)) {
        holder.reset(two);
        b = two;
        pal[0] = c0, pal[1] = c1;
      } else {
        b = IEConvertedCopy(Bitmap, ie1g, holder);
      }
    }
  } else {
    const int32_t d = Params.BitsPerSample * Params.SamplesPerPixel;
    // Any other product is written as 24 bits, in three planes of 8.
    depth = d == 4 || d == 8 ? d : 24;
    if (Bitmap->PixelFormat() != ie24RGB) b = IEConvertedCopy(Bitmap, ie24RGB, holder);
    // Must come before the header is filled, because pal goes into it at depth 4.
    if (depth != 24) quantizer = std::make_unique<TIEQuantizer>(b, pal, 0, 1 << depth, -1, 0);
  }
  // Five pixels at 4 bits take 3 bytes, so count is 3 and bytesPerLine becomes 4.
  int32_t bytesPerLine = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
  const int32_t count = bytesPerLine;  // samples of a plane line before the pad byte
  bytesPerLine += bytesPerLine & 1;
  const int32_t planes = depth == 24 ? 3 : 1;
  const bool rle = Params.PCXCompression != 0;
  head[0] = 10;
  head[1] = uint8_t(Params.PCXVersion);
  head[2] = rle ? 1 : 0;
  head[3] = uint8_t(depth == 24 ? 8 : depth);
  // The window's left and top stay 0 from the cleared header, so the inclusive right and bottom
  // are one less than the size.
  Put16(head + 8, uint32_t(w - 1));
  Put16(head + 10, uint32_t(h - 1));
  Put16(head + 12, uint32_t(Params.DpiX));
  Put16(head + 14, uint32_t(Params.DpiY));
  if (depth <= 4)
    for (int i = 0; i < 16; i++)
      head[16 + i * 3] = pal[i].rgbtRed, head[17 + i * 3] = pal[i].rgbtGreen, head[18 + i * 3] = pal[i].rgbtBlue;
  head[65] = uint8_t(planes);
  Put16(head + 66, uint32_t(bytesPerLine));
  Put16(head + 68, depth == 24 ? 0 : 1);
  IESafeWrite(Stream, aborting, head, kHeaderSize);

  // The encoder's worst case, two bytes per sample and a pad byte, fits into out.
  std::vector<uint8_t> src(size_t(w) * 3 + 8), out(size_t(w) * 2 + 8);
  Progress.Counter = 0;
  Progress.Factor = 100.0 / h;
  for (int32_t r = 0; r < h; r++) {
    Report(Progress, r);
    if (aborting) break;
    const uint8_t* row = static_cast<const uint8_t*>(b->Scanline(r));
    // The plane lines of the row, each as Count samples at a stride.
    auto put = [&](const uint8_t* Samples, int32_t Stride, int32_t Index) {
      if (rle) {
        // Each plane line is packed by itself, so no run written here crosses a line, although the
        // reader accepts that.
        const int32_t n = IEEncodePCXRLE(out.data(), Samples, count, Stride, Index);
        IESafeWrite(Stream, aborting, out.data(), n);
      } else {
        for (int32_t i = 0; i < count; i++) out[size_t(i)] = Samples[Index + i * Stride];
        // Reaches the stream only when count is odd; otherwise bytesPerLine ends just before it.
        out[size_t(count)] = 0;
        IESafeWrite(Stream, aborting, out.data(), bytesPerLine);
      }
    };
    if (depth == 24) {
      // Offset 2 within a pixel is red, so counting down writes the planes in the order the reader
      // expects.
      for (int32_t c = 2; c >= 0; c--) put(row, 3, c);
    } else if (depth == 1) {
      put(row, 1, 0);
    } else {
      // At 4 bits the indices are merged in with OR, so the previous row must be cleared first.
      std::fill(src.begin(), src.end(), 0);
      for (int32_t x = 0; x < w; x++) {
        const uint32_t rgb = (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
        const uint8_t i = uint8_t(quantizer->RGBIndex(rgb));
        // At 4 bits the left pixel takes the high half: indices 3 and 10 give 0x3A.
        if (depth == 8) src[size_t(x)] = i;
        else src[size_t(x / 2)] |= uint8_t((x & 1) ? (i & 15) : (i & 15) << 4);
      }
      put(src.data(), 1, 0);
    }
    Progress.Counter++;
  }
  // Has to be the last thing written for the picture, since the reader looks for the colours in
  // the block's final 768 bytes.
  if (depth == 8 && !aborting) {
    uint8_t trailer[769];
    trailer[0] = 12;
    for (int i = 0; i < 256; i++)
      trailer[1 + i * 3] = pal[i].rgbtRed, trailer[2 + i * 3] = pal[i].rgbtGreen, trailer[3 + i * 3] = pal[i].rgbtBlue;
    IESafeWrite(Stream, aborting, trailer, 769);
  }
}

// ---------------------------------------------------------------------------
// DCX

std::vector<uint32_t> IEReadDCXOffsets(TStream* Stream) {
  // Expects the position just behind the magic number. The list ends at a zero entry, at the page
  // limit or at the end of the stream.
  std::vector<uint32_t> offsets;
  uint8_t b[4];
  while (int32_t(offsets.size()) < pcxfilt_cpp::kMaxDCXPages && pcxfilt_cpp::ReadAll(Stream, b, 4)) {
    const uint32_t v = IEGetU32LE(b);
    if (v == 0) break;
    offsets.push_back(v);
  }
  return offsets;
}

// A page reaches to the nearest higher offset, or to the end of the stream, so the table need not
// be sorted. Offsets 20 and 500 in a stream of 900 bytes give sizes 480 and 400.
std::vector<int64_t> IEGetDCXPageSizes(TStream* Stream, const std::vector<uint32_t>& Offsets) {
  const int64_t size = Stream->Size();
  std::vector<int64_t> sizes(Offsets.size());
  for (size_t i = 0; i < Offsets.size(); i++) {
    int64_t s = std::max<int64_t>(0, size - Offsets[i]);
    for (uint32_t o : Offsets)
      if (o > Offsets[i]) s = std::min<int64_t>(s, int64_t(o) - Offsets[i]);
    sizes[i] = s;
  }
  return sizes;
}

void IEReadDCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly) {
  bool& aborting = *Progress.Aborting;
  if (aborting) return;
  if (!IEIsDCXStream(Stream)) {
    IERefuseFile(Progress, "This is not a DCX file");
    return;
  }
  Stream->Seek(4, soCurrent);
  const std::vector<uint32_t> offsets = IEReadDCXOffsets(Stream);
  // A table without pages has nothing to read.
  if (offsets.empty()) {
    IERefuseFile(Progress, "The DCX file holds no pages");
    return;
  }
  // An index outside the table picks the nearest page: with 3 pages, 7 reads the last and -1 the
  // first. Params is told which one was used.
  const int32_t index = std::clamp(Params.DCXPageIndex, 0, int32_t(offsets.size()) - 1);
  Params.SetImageIndex(index);
  const std::vector<int64_t> sizes = IEGetDCXPageSizes(Stream, offsets);
  // Offsets count from the start of the stream, not from the table.
  Stream->SetPosition(offsets[size_t(index)]);
  IEReadPCXStream(Stream, Bitmap, Params, sizes[size_t(index)], Progress, ParamsOnly);
}

void IEInsertDCXPage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace pcxfilt_cpp;
  bool& aborting = *Progress.Aborting;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> sizes;
  // An empty stream skips this and starts a new container with no old pages.
  if (Stream->Size() > 0) {
    Stream->SetPosition(0);
    if (!IEIsDCXStream(Stream)) {
      aborting = true;
      return;
    }
    Stream->SetPosition(4);
    offsets = IEReadDCXOffsets(Stream);
    sizes = IEGetDCXPageSizes(Stream, offsets);
  }
  const int32_t count = int32_t(offsets.size());
  // One entry for each old page, one for the new page and a closing zero. With 2 old pages the
  // table takes 16 bytes and the first page starts at 20.
  const size_t entries = size_t(count) + 2;
  std::vector<uint8_t> table(entries * 4, 0);
  TMemoryStream built;
  uint8_t magic[4];
  Put32(magic, kDCXMagic);
  built.WriteBuffer(magic, 4);
  // Reserves the table's room with zeros; the real offsets are known only after the pages are
  // written, and go in at the end.
  built.WriteBuffer(table.data(), int64_t(table.size()));
  size_t next = 0;
  // The position of the next page goes into the next table entry; the
  // container's offsets are 32 bits.
  auto enter = [&]() {
    const int64_t at = built.Position();
    if (at > int64_t(UINT32_MAX)) aborting = true;
    Put32(&table[next++ * 4], uint32_t(at));
  };
  std::vector<uint8_t> buf;
  // Runs one step past the old pages, so an index equal to count appends; a smaller one puts the
  // new page before old page k.
  for (int32_t k = 0; k <= count && !aborting; k++) {
    if (k == Params.DCXPageIndex) {
      enter();
      IEWritePCXStream(&built, Bitmap, Params, Progress);
    }
    if (k < count && !aborting) {
      enter();
      // Old pages are copied byte for byte, without being decoded, and only their offsets change.
      buf.resize(size_t(sizes[size_t(k)]));
      Stream->SetPosition(offsets[size_t(k)]);
      if (!ReadAll(Stream, buf.data(), int64_t(buf.size()))) {
        aborting = true;
        break;
      }
      built.WriteBuffer(buf.data(), int64_t(buf.size()));
    }
  }
  // A failed page or a short read leaves the stream as it was.
  if (aborting) return;
  built.SetPosition(4);
  built.WriteBuffer(table.data(), int64_t(table.size()));
  // The old pages are read from Stream until the loop ends, so it may be emptied only now that the
  // whole container is in memory.
  Stream->SetPosition(0);
  Stream->SetSize(0);
  IEWriteAll(Stream, aborting, built.Memory(), built.Size());
}
