// The Targa filter.
#include "imagelib/filters/tgafilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

// Recognises, reads and writes Targa pictures. The format has no signature at its start, so
// recognition rests on plausible header fields. The reader first looks for the extension area
// through the footer at the stream's end, then returns to the start for header, image id and
// colour map, and decodes the rows through TBufferedIn and TPixelDecoder, with alpha going to a
// separate mask. The writer chooses the depth from the parameters, writes header, map and rows,
// compressed by EncodeRow where that applies, and ends with the extension area and footer that the
// reader looks for.
bool IEIsTGAStream(TStream* Stream) {
  const std::vector<uint8_t> h = IEPeekBytes(Stream, 18);
  if (h.size() < 18) return false;
  const uint8_t mapType = h[1], type = h[2], depth = h[16];
  const bool typeOk = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && depthOk && mapType <= 1 && IEGetU16LE(&h[12]) != 0 && IEGetU16LE(&h[14]) != 0;
}

namespace tgafilt_cpp {

// Upper limit for the picture's size, reckoned at three bytes per pixel whatever the depth.
constexpr int64_t kMaxImageBytes = int64_t(1) << 32;
const char kSignature[] = "TRUEVISION-XFILE.";  // with its zero byte: 18 bytes
constexpr int32_t kExtensionSize = 495;

// A short read counts as failure, though the buffer may then be partly filled.
bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) { return Stream->Read(Buffer, Count) == Count; }

// A 5-5-5 pixel as blue, green, red.
void Put555(uint16_t V, uint8_t* Out) {
  // Five bits move to the top of the byte, so 31 becomes 248, not 255. The pixel's top bit is
  // ignored.
  Out[0] = uint8_t((V & 31) << 3);
  Out[1] = uint8_t(((V >> 5) & 31) << 3);
  Out[2] = uint8_t(((V >> 10) & 31) << 3);
}

std::string FieldText(const uint8_t* P, size_t Max) {
  // The text ends at the first zero or at Max, so a field without a terminator is not read past
  // its end.
  size_t n = 0;
  while (n < Max && P[n]) n++;
  return std::string(reinterpret_cast<const char*>(P), n);
}

// Reads the stream through an 8 KB buffer.
class TBufferedIn {
 public:
  explicit TBufferedIn(TStream* Stream) : stream_(Stream) {}
  // False at the end of the data.
  bool Get(uint8_t* Out, int32_t Count) {
    for (int32_t i = 0; i < Count; i++) {
      // The buffer is refilled in the middle of a request, so a pixel may lie across two blocks.
      // When the data ends there, Out is left partly filled.
      if (pos_ == len_) {
        len_ = int32_t(std::max<int64_t>(0, stream_->Read(buf_, sizeof buf_)));
        pos_ = 0;
        if (len_ == 0) return false;
      }
      Out[i] = buf_[pos_++];
    }
    return true;
  }

 private:
  TStream* stream_;
  uint8_t buf_[8192];
  int32_t pos_ = 0, len_ = 0;
};

struct TPixelDecoder {
  int32_t Depth;
  bool Gray16;      // types 3 and 11 at depth 16: grey and alpha bytes
  bool MapAlpha;    // the colour map carries alpha
  // This and AlphaTable point to the reader's local tables of 256 entries, so any index byte is in
  // range.
  const TIEColorTripleRec* Palette;
  const uint8_t* AlphaTable;

  int32_t Bytes() const { return Depth == 15 ? 2 : (Depth + 7) / 8; }

  // One file pixel to blue, green, red and alpha.
  void Decode(const uint8_t* P, uint8_t* Bgr, uint8_t& Alpha) const {
    // Opaque unless the pixel or its map entry carries an alpha value.
    Alpha = 255;
    switch (Depth) {
      case 8: {
        const TIEColorTripleRec& c = Palette[P[0]];
        Bgr[0] = c.rgbtBlue, Bgr[1] = c.rgbtGreen, Bgr[2] = c.rgbtRed;
        if (MapAlpha) Alpha = AlphaTable[P[0]];
        break;
      }
      case 15: case 16:
        if (Gray16) {
          Bgr[0] = Bgr[1] = Bgr[2] = P[0];
          Alpha = P[1];
        } else {
          Put555(IEGetU16LE(P), Bgr);
        }
        break;
      case 24: Bgr[0] = P[0], Bgr[1] = P[1], Bgr[2] = P[2]; break;
      case 32: Bgr[0] = P[0], Bgr[1] = P[1], Bgr[2] = P[2], Alpha = P[3]; break;
    }
  }
};

}  // namespace tgafilt_cpp

void IEReadTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  using namespace tgafilt_cpp;
  bool& aborting = *Progress.Aborting;
  if (aborting) return;
  // The header and the extension offset count from here, so a picture may begin at a later point
  // in the stream. The footer is sought from the stream's end.
  const int64_t start = Stream->Position();
  const int64_t size = Stream->Size();

  // Extension area of a new-format file; an offset outside the file keeps
  // the defaults.
  Params.TGAAuthor.clear();
  Params.TGAJobName.clear();
  Params.TGADate = Now();
  Params.TGAKeyColor = TIEColorTripleRec{};
  Params.TGAAspectRatio = 1.0;
  Params.TGAGamma = 2.2;
  // A header and a footer are the least that can hold an extension area.
  if (size - start >= 18 + 26) {
    uint8_t footer[26];
    Stream->SetPosition(size - 26);
    if (ReadAll(Stream, footer, 26) && std::memcmp(footer + 8, kSignature, 18) == 0) {
      const uint32_t offset = IEGetU32LE(footer);
      uint8_t ext[kExtensionSize];
      // The area must lie behind the header and wholly before the footer. The 64-bit sum keeps a
      // large offset from wrapping around.
      if (offset >= 18 && int64_t(offset) + kExtensionSize <= size - 26 - start) {
        Stream->SetPosition(start + offset);
        if (ReadAll(Stream, ext, kExtensionSize)) {
          Params.TGAAuthor = FieldText(ext + 2, 41);
          const uint16_t mo = IEGetU16LE(ext + 367), d = IEGetU16LE(ext + 369), y = IEGetU16LE(ext + 371);
          const uint16_t hh = IEGetU16LE(ext + 373), mi = IEGetU16LE(ext + 375), ss = IEGetU16LE(ext + 377);
          TDateTime date, time;
          // A stamp with zero or impossible date fields leaves the current time set above.
          if (mo && d && y && y < 2500 && mo <= 12 && d <= 31 && hh < 24 && mi < 60 && ss < 60 &&
              TryEncodeDate(y, mo, d, date) && TryEncodeTime(hh, mi, ss, 0, time))
            Params.TGADate = date + time;
          Params.TGAJobName = FieldText(ext + 379, 41);
          // The file holds red, green, blue from byte 471, while the triple is filled blue first.
          Params.TGAKeyColor = TIEColorTripleRec{ext[473], ext[472], ext[471]};
          const uint16_t an = IEGetU16LE(ext + 474), ad = IEGetU16LE(ext + 476);
          const uint16_t gn = IEGetU16LE(ext + 478), gd = IEGetU16LE(ext + 480);
          // A zero in either part means no ratio is given, so the default stays and nothing is
          // divided by zero.
          if (an && ad) Params.TGAAspectRatio = double(an) / ad;
          if (gn && gd) Params.TGAGamma = double(gn) / gd;
        }
      }
    }
  }

  // The search for the footer moved the stream, so the header read starts with a seek back.
  Stream->SetPosition(start);
  uint8_t h[18];
  if (!ReadAll(Stream, h, 18)) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  const uint8_t idLen = h[0], mapType = h[1], type = h[2], mapEntryBits = h[7], depthByte = h[16], desc = h[17];
  const uint16_t mapFirst = IEGetU16LE(h + 3), mapLen = IEGetU16LE(h + 5);
  const int32_t w = IEGetU16LE(h + 12), hgt = IEGetU16LE(h + 14);
  Params.TGAXOrigin = IEGetU16LE(h + 8);
  Params.TGAYOrigin = IEGetU16LE(h + 10);
  const bool typeOk = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  const int32_t depth = depthByte;
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 15 || depth == 16 || depth == 24 ||
                       depth == 32;
  if (!typeOk || !depthOk || mapType > 1 || w == 0 || hgt == 0) {
    IERefuseFile(Progress, "This is not a TGA file, or its header is damaged");
    return;
  }
  // All idLen bytes are consumed to reach the colour map, even when the text ends earlier at a
  // zero.
  std::string id(idLen, '\0');
  if (!ReadAll(Stream, id.data(), idLen)) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  Params.TGAImageID = FieldText(reinterpret_cast<const uint8_t*>(id.data()), id.size());

  // Work palette: a colour cube, then the file's map from its first index;
  // entries past 256 are skipped.
  TIEColorTripleRec palette[256];
  uint8_t alphaTable[256];
  std::fill(alphaTable, alphaTable + 256, uint8_t(255));
  // The index is split into two bits of blue, three of green and three of red: index 0 gives blue
  // 60, green 28, red 28, and index 255 gives 252 for all three.
  for (int i = 0; i < 256; i++)
    palette[i] = TIEColorTripleRec{uint8_t((i & 3) * 64 + 60), uint8_t(((i >> 2) & 7) * 32 + 28),
                                   uint8_t((i >> 5) * 32 + 28)};
  bool mapAlpha = false;
  // Drops the run-length bit, so types 9, 10 and 11 become 1, 2 and 3.
  const int32_t baseType = type & 7;
  Params.FreeFilePalette();
  if (mapType == 1) {
    // Rounded up to whole bytes, so a 15-bit entry takes two.
    const int32_t entryBytes = (mapEntryBits + 7) / 8;
    std::vector<uint8_t> map(size_t(mapLen) * size_t(entryBytes));
    if (!ReadAll(Stream, map.data(), int64_t(map.size()))) {
      IERefuseFile(Progress, "The file is truncated");
      return;
    }
    // With an entry size of zero the map is empty, and the second condition keeps the loop from
    // indexing it.
    for (int32_t k = 0; k < mapLen && entryBytes > 0; k++) {
      const int32_t i = mapFirst + k;
      if (i >= 256) break;
      const uint8_t* e = &map[size_t(k) * size_t(entryBytes)];
      uint8_t bgr[3] = {0, 0, 0};
      if (entryBytes == 2) Put555(IEGetU16LE(e), bgr);
      else if (entryBytes >= 3) bgr[0] = e[0], bgr[1] = e[1], bgr[2] = e[2];
      palette[i] = TIEColorTripleRec{bgr[0], bgr[1], bgr[2]};
      // Four-byte entries alone bring alpha; with other sizes the table stays opaque and mapAlpha
      // false.
      if (entryBytes == 4) {
        alphaTable[i] = e[3];
        mapAlpha = true;
      }
    }
    Params.SetFilePalette(palette, std::min<int32_t>(mapLen, 256));
    Params.TGAGrayscale = false;
  } else if (depth == 8 || depth == 4) {
    // Without a map the index itself is the grey level.
    for (int i = 0; i < 256; i++) palette[i] = TIEColorTripleRec{uint8_t(i), uint8_t(i), uint8_t(i)};
    Params.TGAGrayscale = true;
  }
  if (depth == 4 && mapType == 0)
    for (int i = 0; i < 16; i++) palette[i] = TIEColorTripleRec{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)};
  const bool gray16 = baseType == 3 && depth == 16;
  Params.TGACompressed = type >= 9;
  Params.Width = w;
  Params.Height = hgt;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  switch (depth) {
    case 1: Params.BitsPerSample = 1, Params.SamplesPerPixel = 1; break;
    case 4: Params.BitsPerSample = 4, Params.SamplesPerPixel = 1; break;
    case 8: Params.BitsPerSample = 8, Params.SamplesPerPixel = 1; break;
    case 15: case 16:
      if (gray16) Params.BitsPerSample = 8, Params.SamplesPerPixel = 2;
      else Params.BitsPerSample = 5, Params.SamplesPerPixel = 3;
      break;
    case 24: Params.BitsPerSample = 8, Params.SamplesPerPixel = 3; break;
    default: Params.BitsPerSample = 8, Params.SamplesPerPixel = 4; break;
  }
  // By now the parameters are filled in and the header, id and map consumed; the bitmap and
  // AlphaMask are untouched.
  if (ParamsOnly) return;

  // Run-length 1- and 4-bit data is not a layout of the format's writers.
  const bool rle = type >= 9;
  if (rle && (depth == 1 || depth == 4)) {
    IERefuseFile(Progress, "Unsupported compression for this bit depth");
    return;
  }
  const int64_t remaining = size - Stream->Position();
  // Rows are padded to whole bytes: 5 pixels take one byte at depth 1 and three bytes at depth 4.
  const int64_t rowFileBytes = depth == 1 ? (int64_t(w) + 7) / 8 : depth == 4 ? (int64_t(w) + 1) / 2
                                                                              : int64_t(w) * ((depth + 7) / 8);
  const int32_t pixBytes = depth == 15 ? 2 : (depth + 7) / 8;
  // The least data that fills the picture: every row, or one run packet
  // for each 128 pixels.
  const int64_t need = rle ? (int64_t(w) * hgt + 127) / 128 * (1 + pixBytes) : rowFileBytes * hgt;
  // Tested before Allocate, so a damaged header does not lead to a large allocation for data that
  // is not there.
  if (need > remaining || int64_t(w) * hgt * 3 > kMaxImageBytes) {
    IERefuseFile(Progress, need > remaining ? "The file is truncated" : "The picture is too large");
    return;
  }

  Bitmap->Allocate(w, hgt, depth == 1 ? ie1g : ie24RGB);
  Progress.Counter = 0;
  Progress.Factor = 100.0 / hgt;
  // The top (attribute) bit of a 16-bit colour pixel is no transparency
  // here: such pictures read opaque, whatever the descriptor's alpha bits.
  const bool wantAlpha = !IgnoreAlpha && (depth == 32 || mapAlpha || gray16);
  std::unique_ptr<TIEMask> mask;
  if (wantAlpha) {
    // Ownership of the caller's mask, if there is one, passes to this pointer. The caller's
    // pointer is cleared so that the mask has one owner until it is handed back at the end.
    mask.reset(AlphaMask ? AlphaMask : new TIEMask());
    AlphaMask = nullptr;
    mask->AllocateBits(w, hgt, 8);
    // Rows that are not reached because the data ends early stay opaque.
    mask->Fill(255);
    mask->Full = false;
  }
  const bool topDown = desc & 0x20, rightToLeft = desc & 0x10;
  TPixelDecoder dec{depth, gray16, mapAlpha, palette, alphaTable};
  TBufferedIn in(Stream);
  std::vector<uint8_t> fileRow(static_cast<size_t>(rowFileBytes));
  std::vector<uint8_t> row(size_t(w) * 3), alpha(size_t(w), 255);
  int32_t runLeft = 0;
  bool runRepeat = false;
  uint8_t runPixel[4] = {0, 0, 0, 0};
  bool truncated = false;
  for (int32_t r = 0; r < hgt && !truncated; r++) {
    // Without the top-down bit the file begins with the bottom row, so file row 0 of 100 goes to
    // row 99.
    const int32_t y = topDown ? r : hgt - 1 - r;
    uint8_t* dest = static_cast<uint8_t*>(Bitmap->Scanline(y));
    if (depth == 1) {
      truncated = !in.Get(fileRow.data(), int32_t(rowFileBytes));
      std::memcpy(dest, fileRow.data(), size_t(rowFileBytes));
    } else {
      // Uncompressed rows are fetched whole; run-length data is taken pixel by pixel below, as its
      // length per row is unknown.
      if (!rle) truncated = !in.Get(fileRow.data(), int32_t(rowFileBytes));
      for (int32_t x = 0; x < w && !truncated; x++) {
        uint8_t px[4];
        const uint8_t* p;
        if (depth == 4) {
          const uint8_t b = fileRow[size_t(x / 2)];
          // The high half of the byte is the left pixel: 0xA3 gives index 10, then 3.
          const uint8_t index = (x & 1) ? b & 15 : b >> 4;
          const TIEColorTripleRec& c = palette[index];
          row[size_t(x) * 3] = c.rgbtBlue, row[size_t(x) * 3 + 1] = c.rgbtGreen, row[size_t(x) * 3 + 2] = c.rgbtRed;
          continue;
        }
        if (!rle) {
          p = &fileRow[size_t(x) * size_t(pixBytes)];
        } else {
          // Packets run on into the next row, and end with the last row.
          if (runLeft == 0) {
            uint8_t head;
            if (!in.Get(&head, 1)) {
              truncated = true;
              break;
            }
            // The low seven bits hold the count less one, the top bit marks a repeat: 0x83 repeats
            // one pixel 4 times, 0x03 announces 4 separate pixels.
            runLeft = (head & 127) + 1;
            runRepeat = head & 128;
            // A repeated pixel is read once and kept in runPixel, which lies outside the row loop
            // so that it survives a change of row.
            if (runRepeat && !in.Get(runPixel, pixBytes)) {
              truncated = true;
              break;
            }
          }
          if (!runRepeat && !in.Get(px, pixBytes)) {
            truncated = true;
            break;
          }
          p = runRepeat ? runPixel : px;
          runLeft--;
        }
        dec.Decode(p, &row[size_t(x) * 3], alpha[size_t(x)]);
      }
      if (rightToLeft) {
        // Pixels are exchanged from both ends inwards, with alpha in step; the middle pixel of an
        // odd width stays.
        for (int32_t a = 0, b = w - 1; a < b; a++, b--) {
          std::swap_ranges(&row[size_t(a) * 3], &row[size_t(a) * 3 + 3], &row[size_t(b) * 3]);
          std::swap(alpha[size_t(a)], alpha[size_t(b)]);
        }
      }
      // A row cut short is still copied, so the bitmap keeps what was decoded before the file is
      // refused.
      std::memcpy(dest, row.data(), row.size());
    }
    // Uses the same y as the picture, so the mask follows the flipped row order.
    if (mask) std::memcpy(mask->Scanline(y), alpha.data(), alpha.size());
    Progress.Counter++;
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(Progress.Counter * Progress.Factor));
    if (aborting) break;
  }
  if (truncated) IERefuseFile(Progress, "The file is truncated");
  if (mask) {
    // The rectangle is brought up to date before the emptiness test. An empty mask is freed here
    // and AlphaMask stays null.
    mask->SyncRect();
    if (!mask->IsEmpty()) AlphaMask = mask.release();
  }
}

namespace tgafilt_cpp {

// Low byte first: 495 is stored as EF 01. Out must already reach At + 1, since nothing is
// appended.
void Put16(std::vector<uint8_t>& Out, size_t At, uint16_t V) {
  Out[At] = uint8_t(V);
  Out[At + 1] = uint8_t(V >> 8);
}

// One row of Count pixels of Size bytes as run-length packets: runs of 2 to
// 128 equal pixels, and raw packets of at most 127 pixels (128 when they
// reach the row's end) that stop before two equal neighbours.
void EncodeRow(const uint8_t* Row, int32_t Count, int32_t Size, std::vector<uint8_t>& Out) {
  auto same = [&](int32_t a, int32_t b) { return std::memcmp(Row + a * Size, Row + b * Size, size_t(Size)) == 0; };
  int32_t i = 0;
  while (i < Count) {
    int32_t run = 1;
    while (i + run < Count && run < 128 && same(i, i + run)) run++;
    if (run >= 2) {
      // The count is stored less one under the top bit, so a run of 5 gives 0x84.
      Out.push_back(uint8_t(0x80 | (run - 1)));
      Out.insert(Out.end(), Row + i * Size, Row + (i + 1) * Size);
      i += run;
      continue;
    }
    const int32_t limit = Count - i == 128 ? 128 : 127;
    // The pixel at i differs from the next one, or it would have been a run, so n reaches at least
    // 1 and n - 1 below cannot wrap. For the pixels A B C C this gives 01 A B, then the run 81 C.
    int32_t n = 0;
    while (i + n < Count && n < limit && !(i + n + 1 < Count && same(i + n, i + n + 1))) n++;
    Out.push_back(uint8_t(n - 1));
    Out.insert(Out.end(), Row + i * Size, Row + (i + n) * Size);
    i += n;
  }
}

}  // namespace tgafilt_cpp

// Returns without writing or setting the abort flag for formats other than ie24RGB and ie1g.
// Params is changed as well as read: the file palette may be replaced and TGACompressed cleared
// where the chosen depth is written uncompressed.
void IEWriteTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      TIEMask* AlphaMask) {
  using namespace tgafilt_cpp;
  const TIEPixelFormat f = Bitmap->PixelFormat();
  if (f != ie24RGB && f != ie1g) return;
  bool& aborting = *Progress.Aborting;
  const int64_t start = Stream->Position();
  // Owns the converted copy, if one is made; b points to it or to the caller's bitmap, which is
  // left as it is.
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* b = Bitmap;
  std::vector<TIEColorTripleRec> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  int32_t depth;
  const int32_t spp = Params.SamplesPerPixel, bps = Params.BitsPerSample;
  if (spp == 1 && bps == 1) {
    depth = 1;
    if (f != ie1g) b = IEConvertedCopy(Bitmap, ie1g, holder);
    Params.TGACompressed = false;
  } else {
    if (f == ie1g) b = IEConvertedCopy(Bitmap, ie24RGB, holder);
    if (spp == 1 && (bps == 4 || bps == 8)) {
      depth = bps;
      palette.resize(size_t(1) << depth);
      // Built before the header, because the colour map written there comes from the palette.
      // RGBIndex later maps each pixel to it.
      quantizer = std::make_unique<TIEQuantizer>(b, palette.data(), 0, int32_t(palette.size()), -1, 0);
      Params.SetFilePalette(palette.data(), int32_t(palette.size()));
      if (depth == 4) Params.TGACompressed = false;
    } else if (AlphaMask && !AlphaMask->Full) {
      depth = 32;
      Params.TGACompressed = false;
    } else {
      depth = 24;
    }
  }
  const bool gray = depth == 8 && Params.TGAGrayscale;
  const bool hasMap = (depth == 4 || depth == 8) && !gray;
  const bool rle = Params.TGACompressed && (depth == 8 || depth == 24);
  const int32_t w = b->Width(), h = b->Height();
  // With the zero byte added below, 254 characters make 255, the most the length byte can hold.
  const std::string id = Params.TGAImageID.substr(0, 254);

  std::vector<uint8_t> head(18, 0);
  head[0] = uint8_t(id.size() + 1);
  head[1] = hasMap ? 1 : 0;
  // The run-length forms are the plain types plus 8: a compressed grey picture is 3 + 8 = 11, a
  // compressed 24-bit one 2 + 8 = 10.
  head[2] = uint8_t((depth == 1 || gray ? 3 : hasMap ? 1 : 2) + (rle ? 8 : 0));
  if (hasMap) {
    Put16(head, 5, uint16_t(palette.size()));
    head[7] = 24;
  }
  Put16(head, 8, uint16_t(Params.TGAXOrigin));
  Put16(head, 10, uint16_t(Params.TGAYOrigin));
  Put16(head, 12, uint16_t(w));
  Put16(head, 14, uint16_t(h));
  head[16] = uint8_t(depth);
  // Bit 0x20 declares the top row first, matching the loop below that writes from y = 0. The low
  // bits give the number of alpha bits.
  head[17] = uint8_t(0x20 | (depth == 32 ? 8 : 0));
  head.insert(head.end(), id.begin(), id.end());
  head.push_back(0);
  if (hasMap)
    for (const TIEColorTripleRec& c : palette) head.insert(head.end(), {c.rgbtBlue, c.rgbtGreen, c.rgbtRed});
  IESafeWrite(Stream, aborting, head.data(), int32_t(head.size()));

  Progress.Counter = 0;
  Progress.Factor = h > 0 ? 100.0 / h : 0;
  const int32_t pixBytes = depth / 8;
  std::vector<uint8_t> raw, out;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* src = static_cast<const uint8_t*>(b->Scanline(y));
    raw.clear();
    if (depth == 1) {
      raw.assign(src, src + (w + 7) / 8);
    } else if (depth == 24) {
      raw.assign(src, src + size_t(w) * 3);
    } else if (depth == 32) {
      const uint8_t* a = AlphaMask->Scanline(y);
      for (int32_t x = 0; x < w; x++) raw.insert(raw.end(), {src[x * 3], src[x * 3 + 1], src[x * 3 + 2], a[x]});
    } else {
      // The zeros matter at depth 4, where two pixels are combined into each byte by OR. Five
      // pixels take three bytes.
      raw.assign(depth == 4 ? size_t(w + 1) / 2 : size_t(w), 0);
      for (int32_t x = 0; x < w; x++) {
        const TIEColorTripleRec c{src[x * 3], src[x * 3 + 1], src[x * 3 + 2]};
        int32_t index = quantizer->RGBIndex(c);
        if (gray) {
          const TIEColorTripleRec& p = palette[size_t(index)];
          // A grey file has no map, so the palette index is replaced by the brightness of its
          // colour.
          index = IEGrayLevel(p.rgbtRed, p.rgbtGreen, p.rgbtBlue);
        }
        if (depth == 8) raw[size_t(x)] = uint8_t(index);
        else raw[size_t(x / 2)] |= uint8_t((x & 1) ? index & 15 : (index & 15) << 4);
      }
    }
    if (rle) {
      out.clear();
      // Each row is encoded by itself, so packets written here do not cross rows, although the
      // reader accepts those that do.
      EncodeRow(raw.data(), w, pixBytes, out);
      IESafeWrite(Stream, aborting, out.data(), int32_t(out.size()));
    } else {
      IESafeWrite(Stream, aborting, raw.data(), int32_t(raw.size()));
    }
    Progress.Counter++;
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(Progress.Counter * Progress.Factor));
  }

  // Fields not set below stay zero.
  std::vector<uint8_t> ext(kExtensionSize, 0);
  Put16(ext, 0, kExtensionSize);
  // At most 40 characters go into the 41-byte field, so its last byte remains a terminating zero.
  std::memcpy(&ext[2], Params.TGAAuthor.data(), std::min<size_t>(40, Params.TGAAuthor.size()));
  std::memcpy(&ext[379], Params.TGAJobName.data(), std::min<size_t>(40, Params.TGAJobName.size()));
  Word yy, mo, dd, hh, mi, ss, ms;
  DecodeDate(Params.TGADate, yy, mo, dd);
  DecodeTime(Params.TGADate, hh, mi, ss, ms);
  // The order is month, day, year, hour, minute, second, in two-byte fields from 367 to 377, as
  // the reader expects.
  const Word stamp[] = {mo, dd, yy, hh, mi, ss};
  for (int i = 0; i < 6; i++) Put16(ext, size_t(367 + 2 * i), stamp[i]);
  ext[471] = Params.TGAKeyColor.rgbtRed;
  ext[472] = Params.TGAKeyColor.rgbtGreen;
  ext[473] = Params.TGAKeyColor.rgbtBlue;
  // Stored as a fraction over 10000: a ratio of 1.0 gives 10000 / 10000. The clamp limits what can
  // be stored to 6.5535.
  Put16(ext, 474, uint16_t(std::clamp<int64_t>(Round(Params.TGAAspectRatio * 10000), 0, 65535)));
  Put16(ext, 476, 10000);
  Put16(ext, 478, uint16_t(std::clamp<int64_t>(Round(Params.TGAGamma * 10000), 0, 65535)));
  Put16(ext, 480, 10000);
  // Taken before the extension area is written and counted from the picture's start, since the
  // reader adds its own start position.
  const uint32_t extOffset = uint32_t(Stream->Position() - start);
  IESafeWrite(Stream, aborting, ext.data(), kExtensionSize);
  // The other bytes start as zero, so the second offset, in bytes 4 to 7, says that there is no
  // such area.
  uint8_t footer[26] = {uint8_t(extOffset), uint8_t(extOffset >> 8), uint8_t(extOffset >> 16),
                        uint8_t(extOffset >> 24)};
  // Copies the terminating zero too, which the reader includes in its comparison of 18 bytes.
  std::memcpy(footer + 8, kSignature, 18);
  IESafeWrite(Stream, aborting, footer, 26);
}
