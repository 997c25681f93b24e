// TIcon: ICO and CUR files. The whole file is kept so that it is written
// back unchanged; the entry shown is decoded to 32-bit blue, green, red,
// alpha pixels (alpha from the entry's own alpha channel, or from its AND
// mask when it has none). Entries are DIBs of 1, 4, 8, 24 or 32 bits with an
// AND mask, or PNG files (8-bit samples, decoded here over zlib).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include <zlib.h>

#include "platform/rtl/PngRows.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

// Entries locate images by offset into File, not by pointer, so a member-wise copy stays valid.
// Pixels, Width and Height describe only the entry named by Current.
struct TIconImage {
  std::vector<uint8_t> File;  // the whole ICO/CUR file
  uint16_t Type = 1;          // 1 icon, 2 cursor
  // Width, Height and BitCount serve to choose an entry. The size of the decoded picture comes
  // from the image data itself and may differ.
  struct Entry {
    int32_t Width = 0, Height = 0, BitCount = 0;
    uint32_t Offset = 0, Size = 0;
  };
  std::vector<Entry> Entries;
  // Stays -1 until Decode has finished an entry.
  int32_t Current = -1;
  int32_t Width = 0, Height = 0;
  // Each value reads 0xAARRGGBB, with colours not premultiplied by alpha; Draw and AssignTo rely
  // on that.
  std::vector<uint32_t> Pixels;  // BGRA, top row first
};

namespace VclGraphicsIcon {

// Being noreturn lets callers use it as the default of a switch without leaving variables such as
// channels unset afterwards.
[[noreturn]] void Fail(const std::string& Why) { throw EInvalidGraphic("Invalid icon: " + Why); }

// These readers assemble values byte by byte, so p needs no alignment. They check no bounds; the
// caller must have done so.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before shifting, because a top byte of 0x80 or more would not fit a
  // signed int after a shift by 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Big-endian counterpart of U32, for PNG lengths and sizes.
uint32_t B32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Limits both sides so that later size products stay small: the largest PNG buffer is (4096 * 4 +
// 1) * 4096 = 67112960 bytes, which fits the uInt counts of zlib.
constexpr uint32_t kMaxSide = 4096;
constexpr const char* kShortEntry = "an image needs more bytes than its directory entry gives";

// A PNG entry: 8-bit grey, grey+alpha, RGB, RGBA or palette (1/2/4/8 bits),
// not interlaced. Anything else is refused with a clear error.
void DecodePng(const uint8_t* p, size_t n, TIconImage& out) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n < 8 || std::memcmp(p, sig, 8) != 0) Fail("bad PNG signature");
  size_t i = 8;
  uint32_t w = 0, h = 0;
  int depth = 0, ctype = -1, interlace = 0;
  std::vector<uint8_t> idat, plte, trns;
  bool seenEnd = false;
  // Every chunk has 12 bytes around its data: length, type and checksum, 4 each. This condition
  // also keeps n - i - 12 below from wrapping. Bytes after IEND are ignored, which matters because
  // EntryRoom may hand over more than the image.
  while (i + 12 <= n && !seenEnd) {
    uint32_t len = B32(p + i);
    if (len > n - i - 12) Fail("PNG chunk larger than the entry");
    const uint8_t* type = p + i + 4;
    const uint8_t* data = p + i + 8;
    if (!std::memcmp(type, "IHDR", 4)) {
      if (len < 13) Fail("short PNG header");
      w = B32(data);
      h = B32(data + 4);
      depth = data[8];
      ctype = data[9];
      interlace = data[12];
    } else if (!std::memcmp(type, "PLTE", 4)) {
      plte.assign(data, data + len);
    } else if (!std::memcmp(type, "tRNS", 4)) {
      trns.assign(data, data + len);
    } else if (!std::memcmp(type, "IDAT", 4)) {
      // The IDAT chunks together form one zlib stream, so they are joined before inflating.
      idat.insert(idat.end(), data, data + len);
    } else if (!std::memcmp(type, "IEND", 4)) {
      seenEnd = true;
    }
    i += 12 + static_cast<size_t>(len);
  }
  // Also catches an entry without IHDR, as w and h are then still 0.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) Fail("PNG size out of range");
  if (interlace != 0) Fail("interlaced PNG entries are not supported");
  int channels;
  switch (ctype) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: Fail("unknown PNG colour type");
  }
  bool depthOk = depth == 8 || (ctype == 3 && (depth == 1 || depth == 2 || depth == 4)) ||
                 (ctype == 0 && (depth == 1 || depth == 2 || depth == 4));
  if (!depthOk) Fail("unsupported PNG bit depth");
  if (ctype == 3 && (plte.empty() || plte.size() % 3)) Fail("PNG palette missing");
  // Distance in bytes to the left neighbour used by the row filters. Pixels smaller than a byte
  // use 1: one channel of 4 bits gives 4 / 8 = 0, raised to 1.
  const size_t bpp = static_cast<size_t>(std::max(1, channels * depth / 8));
  // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. The extra byte per row in
  // total is the filter number.
  const size_t rowBytes = (static_cast<size_t>(w) * channels * depth + 7) / 8;
  const size_t total = (rowBytes + 1) * h;
  // Tested before raw is allocated, so a header claiming a large picture over too little data is
  // refused without that allocation.
  if (!pngrows::DataCanHold(total, idat.size())) Fail("the PNG data is too short for its picture");
  std::vector<uint8_t> raw(total);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) Fail("cannot start decompression");
  zs.next_in = idat.data();
  zs.avail_in = static_cast<uInt>(idat.size());
  zs.next_out = raw.data();
  zs.avail_out = static_cast<uInt>(raw.size());
  // Z_BUF_ERROR is tolerated because zlib can report it once the output is full; the comparison of
  // got with total decides whether the picture is complete. inflateEnd runs before any Fail so
  // that the zlib state is freed.
  int rc = inflate(&zs, Z_FINISH);
  size_t got = raw.size() - zs.avail_out;
  inflateEnd(&zs);
  if ((rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) || got != total) Fail("PNG data is damaged");
  // Undo the row filters.
  std::vector<uint8_t> prev(rowBytes, 0);
  // Rows are restored in place from the top down, since each filter predicts from bytes already
  // restored. prev starts as zeros, standing in for the row above the first.
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = raw.data() + y * (rowBytes + 1);
    uint8_t f = row[0];
    uint8_t* c = row + 1;
    for (size_t x = 0; x < rowBytes; ++x) {
      // a is the byte to the left, b the one above, cc the one above left; those left of the row
      // count as 0.
      int a = x >= bpp ? c[x - bpp] : 0, b = prev[x], cc = x >= bpp ? prev[x - bpp] : 0;
      int v = c[x];
      switch (f) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          // Picks the neighbour closest to a + b - cc, preferring a, then b, on ties. With a = 10,
          // b = 20, cc = 15 the estimate is 15, the distances are 5, 5 and 0, and cc is added.
          int pp = a + b - cc, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - cc);
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : cc);
          break;
        }
        default: Fail("unknown PNG filter");
      }
      // Filter sums wrap modulo 256: 200 + 100 is stored as 44.
      c[x] = static_cast<uint8_t>(v);
    }
    std::memcpy(prev.data(), c, rowBytes);
  }
  out.Width = static_cast<int32_t>(w);
  out.Height = static_cast<int32_t>(h);
  out.Pixels.assign(static_cast<size_t>(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* c = raw.data() + y * (rowBytes + 1) + 1;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t r, g, b, a = 255;
      if (ctype == 3 || (ctype == 0 && depth < 8)) {
        // Samples are packed from the high bit down. With depth 2 and x = 5 the sample starts at
        // bit 10, so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3. At depth 8 the
        // shift is 0.
        unsigned idx = (c[(x * depth) / 8] >> (8 - depth - (x * depth) % 8)) & ((1u << depth) - 1);
        if (ctype == 0) {
          // Stretches the sample to 0..255: at depth 2, a 2 becomes 2 * 255 / 3 = 170.
          r = g = b = static_cast<uint8_t>(idx * 255 / ((1u << depth) - 1));
        } else {
          // Checks the last of the three bytes: index 5 reads bytes 15 to 17, so the palette must
          // hold at least 18.
          if (idx * 3 + 2 >= plte.size()) Fail("PNG pixel outside the palette");
          r = plte[idx * 3];
          g = plte[idx * 3 + 1];
          b = plte[idx * 3 + 2];
          // tRNS may be shorter than the palette; colours beyond its end stay opaque.
          if (idx < trns.size()) a = trns[idx];
        }
      } else if (ctype == 0) {
        r = g = b = c[x];
      } else if (ctype == 4) {
        r = g = b = c[2 * x];
        a = c[2 * x + 1];
      } else if (ctype == 2) {
        r = c[3 * x];
        g = c[3 * x + 1];
        b = c[3 * x + 2];
      } else {
        r = c[4 * x];
        g = c[4 * x + 1];
        b = c[4 * x + 2];
        a = c[4 * x + 3];
      }
      out.Pixels[static_cast<size_t>(y) * w + x] = b | (g << 8) | (r << 16) | (static_cast<uint32_t>(a) << 24);
    }
  }
}

// A DIB entry: header, colour table, XOR rows, AND mask rows.
void DecodeDib(const uint8_t* p, size_t n, TIconImage& out) {
  // The fields read below end at byte 36, so this check must precede them. hs then tells where the
  // colour table starts.
  if (n < 40) Fail(kShortEntry);
  uint32_t hs = U32(p);
  if (hs != 40 && hs != 108 && hs != 124) Fail("unknown entry header");
  if (hs > n) Fail(kShortEntry);
  int32_t w = static_cast<int32_t>(U32(p + 4));
  int32_t h2 = static_cast<int32_t>(U32(p + 8));
  uint16_t planes = U16(p + 12);
  uint16_t bits = U16(p + 14);
  uint32_t comp = U32(p + 16);
  uint32_t clrUsed = U32(p + 32);
  if (planes > 1) Fail("bad plane count");
  // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon says
  // 64. Odd, zero and negative heights are refused.
  if (w <= 0 || h2 <= 0 || (h2 & 1) || static_cast<uint32_t>(w) > kMaxSide || static_cast<uint32_t>(h2 / 2) > kMaxSide)
    Fail("entry size out of range");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) Fail("unsupported bit count");
  if (comp != BI_RGB) Fail("compressed entries are not supported");
  int32_t h = h2 / 2;
  size_t colors = 0;
  if (bits <= 8) {
    // A count of 0 means a full table, such as 16 colours for 4 bits.
    colors = clrUsed ? clrUsed : (size_t(1) << bits);
    if (colors > (size_t(1) << bits)) Fail("colour table too large");
  }
  size_t off = hs;
  // Each block is compared with n - off before off moves past it. That keeps off at or below n, so
  // the subtraction cannot wrap.
  if (colors * 4 > n - off) Fail(kShortEntry);
  const uint8_t* table = p + off;
  off += colors * 4;
  size_t xorStride = static_cast<size_t>(VclGraphics::BytesPerRow(w, bits));
  size_t andStride = static_cast<size_t>(VclGraphics::BytesPerRow(w, 1));
  if (xorStride * h > n - off) Fail(kShortEntry);
  const uint8_t* xorBits = p + off;
  off += xorStride * h;
  // Some writers leave out the AND mask of 32-bit entries.
  const uint8_t* andBits = andStride * h <= n - off ? p + off : nullptr;
  // Past this point andBits can be null only for a 32-bit entry.
  if (!andBits && bits != 32) Fail(kShortEntry);
  out.Width = w;
  out.Height = h;
  out.Pixels.assign(static_cast<size_t>(w) * h, 0);
  bool anyAlpha = false;
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stored bottom up: with h = 32, output row 0 reads stored row 31.
    const uint8_t* row = xorBits + static_cast<size_t>(h - 1 - y) * xorStride;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t px;
      if (bits <= 8) {
        // The leftmost pixel sits in the high bits: at 4 bits an even x takes the upper half of
        // the byte, and at 1 bit x = 0 takes bit 7.
        unsigned idx = bits == 8 ? row[x] : bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                                      : (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Needed because the table may hold fewer colours than the bit count can address.
        if (idx >= colors) Fail("a pixel refers to a colour outside the colour table");
        const uint8_t* c = table + 4 * idx;
        px = c[0] | (c[1] << 8) | (c[2] << 16);
      } else if (bits == 24) {
        px = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      } else {
        px = U32(row + 4 * x);
        // One non-zero alpha byte is enough to treat the alpha channel as real. If all are zero,
        // the mask decides instead, as the icon would otherwise be invisible.
        if (px >> 24) anyAlpha = true;
      }
      out.Pixels[static_cast<size_t>(y) * w + x] = px;
    }
  }
  // A second pass, because anyAlpha is known only after every pixel has been read.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* mrow = andBits ? andBits + static_cast<size_t>(h - 1 - y) * andStride : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& px = out.Pixels[static_cast<size_t>(y) * w + x];
      if (bits == 32 && anyAlpha) continue;
      // A set mask bit means transparent. Without a mask each pixel becomes opaque.
      bool transparent = mrow && ((mrow[x >> 3] >> (7 - (x & 7))) & 1);
      px = (px & 0xFFFFFFu) | (transparent ? 0u : 0xFF000000u);
    }
  }
}

// Fills Type and Entries from File without decoding pixels. Afterwards each entry is non-empty,
// lies within File and starts past the directory, which EntryRoom and Decode depend on.
void Parse(TIconImage& img) {
  const std::vector<uint8_t>& f = img.File;
  if (f.size() < 6) Fail("the file is truncated");
  if (U16(f.data()) != 0) Fail("not an icon file");
  img.Type = U16(f.data() + 2);
  if (img.Type != 1 && img.Type != 2) Fail("not an icon or cursor file");
  uint16_t count = U16(f.data() + 4);
  if (count == 0) Fail("the file holds no images");
  const size_t dirEnd = 6 + static_cast<size_t>(count) * 16;
  if (dirEnd > f.size()) Fail("the directory is truncated");
  img.Entries.clear();
  for (uint16_t k = 0; k < count; ++k) {
    const uint8_t* d = f.data() + 6 + k * 16;
    TIconImage::Entry e;
    // The directory has one byte per side, so 256 is stored as 0.
    e.Width = d[0] ? d[0] : 256;
    e.Height = d[1] ? d[1] : 256;
    // In a cursor these bytes hold the hotspot, not a bit count, so it is left at 0 and taken from
    // the image below.
    e.BitCount = img.Type == 1 ? U16(d + 6) : 0;
    e.Size = U32(d + 8);
    e.Offset = U32(d + 12);
    // The offset is tested first so that f.size() - e.Offset cannot wrap.
    if (e.Offset > f.size() || e.Size > f.size() - e.Offset || e.Size == 0) Fail("an image lies outside the file");
    if (e.Offset < dirEnd) Fail("an image overlaps the directory");
    // Supplies a depth for Choose: a DIB gives it at byte 14 of its header, and a PNG counts as
    // 32.
    if (e.BitCount == 0) {
      const uint8_t* p = f.data() + e.Offset;
      if (e.Size >= 16 && U32(p) == 40) e.BitCount = U16(p + 14);
      if (e.Size >= 8 && p[0] == 0x89 && p[1] == 'P') e.BitCount = 32;
    }
    img.Entries.push_back(e);
  }
}

// The bytes an entry may use: its declared size, or more when some writer
// put too small a size in the directory and the image goes on into bytes that
// no other entry claims (up to the next entry's start or the end of the file).
size_t EntryRoom(const TIconImage& img, const TIconImage::Entry& e) {
  size_t end = img.File.size();
  for (const auto& other : img.Entries)
    if (other.Offset > e.Offset) end = std::min<size_t>(end, other.Offset);
  // An entry at 1000 of declared size 500, with the next one at 2000, gets 1000 bytes. If the
  // declared size runs past the next start, the declared size wins.
  return std::max<size_t>(e.Size, end - e.Offset);
}

// Needs a parsed image and a valid index. A throw can leave img partly filled with Current
// unchanged, so callers should decode into an object they can discard, as LoadFromStream does.
void Decode(TIconImage& img, int32_t index) {
  const auto& e = img.Entries[static_cast<size_t>(index)];
  const uint8_t* p = img.File.data() + e.Offset;
  const size_t n = EntryRoom(img, e);
  // Two bytes settle the format here, since no DIB header size accepted by DecodeDib begins with
  // them; DecodePng then checks the full signature.
  if (n >= 8 && p[0] == 0x89 && p[1] == 'P')
    DecodePng(p, n, img);
  else
    DecodeDib(p, n, img);
  img.Current = index;
}

// Takes the smallest sum of width and height differences, then the greater depth, then the earlier
// entry. For a request of 32x32, entries of 16x16 and 48x48 both score 32, so the deeper one wins.
int32_t Choose(const TIconImage& img, int32_t w, int32_t h) {
  int32_t best = 0;
  int64_t bestD = INT64_MAX;
  int32_t bestBits = -1;
  for (size_t k = 0; k < img.Entries.size(); ++k) {
    const auto& e = img.Entries[k];
    int64_t d = std::abs(e.Width - w) + std::abs(e.Height - h);
    if (d < bestD || (d == bestD && e.BitCount > bestBits)) {
      best = static_cast<int32_t>(k);
      bestD = d;
      bestBits = e.BitCount;
    }
  }
  return best;
}

// Icon handles: the drawing layer has no icon objects, so a handle names a
// decoded icon kept in this table until it is destroyed.
std::mutex gHandleLock;
// Guarded by gHandleLock. The images are const and shared, so one obtained from FindHandle
// outlives a DropHandle on another thread.
std::map<uintptr_t, std::shared_ptr<const TIconImage>> gHandles;
// Starts above zero, because a zero handle means no icon.
std::atomic<uintptr_t> gNextHandle{0x1C00};

// Copies the image in full, so the handle keeps its picture when the TIcon later loads another.
HICON NewHandle(const TIconImage& img) {
  auto copy = std::make_shared<TIconImage>();
  copy->File = img.File;
  copy->Type = img.Type;
  copy->Entries = img.Entries;
  copy->Current = img.Current;
  copy->Width = img.Width;
  copy->Height = img.Height;
  copy->Pixels = img.Pixels;
  uintptr_t id = gNextHandle.fetch_add(4);
  std::lock_guard<std::mutex> g(gHandleLock);
  gHandles[id] = std::move(copy);
  return reinterpret_cast<HICON>(id);
}

// Returns null for an unknown or already dropped handle.
std::shared_ptr<const TIconImage> FindHandle(HICON h) {
  std::lock_guard<std::mutex> g(gHandleLock);
  auto it = gHandles.find(reinterpret_cast<uintptr_t>(h));
  return it == gHandles.end() ? nullptr : it->second;
}

void DropHandle(HICON h) {
  std::lock_guard<std::mutex> g(gHandleLock);
  gHandles.erase(reinterpret_cast<uintptr_t>(h));
}

}  // namespace VclGraphicsIcon

// The TIcon's own handle lives beside its image.
namespace VclGraphicsIcon {
std::mutex gOwnedLock;
// Guarded by gOwnedLock and keyed by address, so the destructor must remove its entry; a later
// icon at the same address would otherwise inherit the handle.
std::map<const TIcon*, HICON> gOwned;

// Destroys the handle an icon owns (its image is about to change).
void DestroyOwned(const TIcon* icon) {
  // The inner block releases gOwnedLock before DropHandle takes gHandleLock. Where both are held,
  // in Handle, gOwnedLock comes first; keep that order to avoid a deadlock.
  HICON h{};
  {
    std::lock_guard<std::mutex> g(gOwnedLock);
    auto it = gOwned.find(icon);
    if (it == gOwned.end()) return;
    h = it->second;
    gOwned.erase(it);
  }
  DropHandle(h);
}
}  // namespace VclGraphicsIcon

TIcon::TIcon() = default;

TIcon::~TIcon() { VclGraphicsIcon::DestroyOwned(this); }

bool TIcon::Empty() const { return !FImage || FImage->Pixels.empty(); }
int32_t TIcon::Width() const { return FImage ? FImage->Width : 0; }
int32_t TIcon::Height() const { return FImage ? FImage->Height : 0; }

void TIcon::SetWidth(int32_t Value) { SetSize(Value, FRequestedHeight); }
void TIcon::SetHeight(int32_t Value) { SetSize(FRequestedWidth, Value); }

// Only records the wish. It takes effect in the next LoadFromStream, where it steers Choose; the
// current picture and Width() stay as they are.
void TIcon::SetSize(int32_t AWidth, int32_t AHeight) {
  FRequestedWidth = AWidth;
  FRequestedHeight = AHeight;
}

// Reads from the current position to the end of the stream. The new image is parsed and decoded
// completely before the old handle and FImage are touched, so a failure leaves the icon as it was.
void TIcon::LoadFromStream(TStream* Stream) {
  auto img = std::make_unique<TIconImage>();
  int64_t avail = Stream->Size() - Stream->Position();
  if (avail < 6) throw EInvalidGraphic("Invalid icon: the file is truncated");
  if (avail > (int64_t(1) << 30)) throw EInvalidGraphic("Invalid icon: the file is too large");
  img->File.resize(static_cast<size_t>(avail));
  Stream->ReadBuffer(img->File.data(), avail);
  VclGraphicsIcon::Parse(*img);
  VclGraphicsIcon::Decode(*img, VclGraphicsIcon::Choose(*img, FRequestedWidth, FRequestedHeight));
  VclGraphicsIcon::DestroyOwned(this);
  FImage = std::move(img);
  Changed(this);
}

// Writes the whole file with all its entries, whichever one is shown. An empty icon writes
// nothing.
void TIcon::SaveToStream(TStream* Stream) {
  if (!FImage || FImage->File.empty()) return;
  Stream->WriteBuffer(FImage->File.data(), static_cast<int64_t>(FImage->File.size()));
}

// Creates the handle on first use and returns the same one until the image changes or the handle
// is released. The icon keeps ownership. The lock stays held throughout, so two threads cannot
// each create one.
HICON TIcon::Handle() {
  if (Empty()) return HICON{};
  std::lock_guard<std::mutex> g(VclGraphicsIcon::gOwnedLock);
  auto it = VclGraphicsIcon::gOwned.find(this);
  if (it != VclGraphicsIcon::gOwned.end()) return it->second;
  HICON h = VclGraphicsIcon::NewHandle(*FImage);
  VclGraphicsIcon::gOwned[this] = h;
  return h;
}

// Takes ownership of Value, which is dropped when this icon changes or dies. A zero Value clears
// the icon, and an unknown one throws before anything is altered.
void TIcon::SetHandle(HICON Value) {
  // Setting the handle already owned must stop here, or DestroyOwned would drop the very handle
  // being set.
  if (Value && HandleAllocated() && Handle() == Value) return;
  auto src = VclGraphicsIcon::FindHandle(Value);
  if (Value && !src) throw EInvalidGraphic("Invalid icon handle");
  VclGraphicsIcon::DestroyOwned(this);
  if (!src) {
    FImage.reset();
  } else {
    auto img = std::make_unique<TIconImage>();
    img->File = src->File;
    img->Type = src->Type;
    img->Entries = src->Entries;
    img->Current = src->Current;
    img->Width = src->Width;
    img->Height = src->Height;
    img->Pixels = src->Pixels;
    FImage = std::move(img);
    // Locked only now because DestroyOwned takes the same non-recursive mutex itself.
    std::lock_guard<std::mutex> g(VclGraphicsIcon::gOwnedLock);
    VclGraphicsIcon::gOwned[this] = Value;
  }
  Changed(this);
}

// Passes ownership to the caller: the handle stays in gHandles, but this icon no longer drops it.
// It never creates one, and a later Handle() makes a new one.
HICON TIcon::ReleaseHandle() {
  std::lock_guard<std::mutex> g(VclGraphicsIcon::gOwnedLock);
  auto it = VclGraphicsIcon::gOwned.find(this);
  if (it == VclGraphicsIcon::gOwned.end()) return HICON{};
  HICON h = it->second;
  VclGraphicsIcon::gOwned.erase(it);
  return h;
}

bool TIcon::HandleAllocated() const {
  std::lock_guard<std::mutex> g(VclGraphicsIcon::gOwnedLock);
  return VclGraphicsIcon::gOwned.count(this) != 0;
}

bool TIcon::IsCursor() const { return FImage && FImage->Type == 2; }
int32_t TIcon::EntryCount() const { return FImage ? static_cast<int32_t>(FImage->Entries.size()) : 0; }
int32_t TIcon::CurrentEntry() const { return FImage ? FImage->Current : -1; }

// The reference is valid only until the icon's image is replaced or cleared; an empty icon yields
// a shared empty vector.
const std::vector<uint32_t>& TIcon::Pixels() const {
  static const std::vector<uint32_t> none;
  return FImage ? FImage->Pixels : none;
}

// Copies the image and the requested size but not the handle; the copy makes its own on demand. A
// null Source clears the icon.
void TIcon::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    VclGraphicsIcon::DestroyOwned(this);
    FImage.reset();
    Changed(this);
    return;
  }
  if (auto* i = dynamic_cast<TIcon*>(Source)) {
    VclGraphicsIcon::DestroyOwned(this);
    if (!i->FImage) {
      FImage.reset();
    } else {
      auto img = std::make_unique<TIconImage>();
      *img = *i->FImage;
      FImage = std::move(img);
    }
    FRequestedWidth = i->FRequestedWidth;
    FRequestedHeight = i->FRequestedHeight;
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TIcon::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    // The icon over white, as it shows on a plain background.
    b->SetPixelFormat(pf32bit);
    b->SetSize(0, 0);
    b->SetSize(Width(), Height());
    // For an empty icon Height() is 0, so the loop never reaches the null FImage.
    for (int32_t y = 0; y < Height(); ++y) {
      auto* row = static_cast<uint32_t*>(b->ScanLine(y));
      for (int32_t x = 0; x < Width(); ++x) {
        uint32_t px = FImage->Pixels[static_cast<size_t>(y) * Width() + x];
        uint32_t a = px >> 24, out = 0;
        for (int s = 0; s < 24; s += 8) {
          uint32_t c = (px >> s) & 255;
          // Blends each channel over 255, with 127 added for rounding: c = 0 and a = 128 give
          // (32385 + 127) / 255 = 127. The top byte of the result stays 0.
          out |= ((c * a + 255 * (255 - a) + 127) / 255) << s;
        }
        row[x] = out;
      }
    }
    b->Changed(b);
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty() || !ACanvas) return;
  // Premultiplied 32-bit copy, blended through the drawing layer.
  TBitmap work;
  work.SetPixelFormat(pf32bit);
  work.SetSize(Width(), Height());
  for (int32_t y = 0; y < Height(); ++y) {
    auto* row = static_cast<uint32_t*>(work.ScanLine(y));
    for (int32_t x = 0; x < Width(); ++x) {
      uint32_t px = FImage->Pixels[static_cast<size_t>(y) * Width() + x];
      uint32_t a = px >> 24, out = a << 24;
      // AlphaBlend expects colours already multiplied by alpha: 200 at alpha 128 becomes (25600 +
      // 127) / 255 = 100.
      for (int s = 0; s < 24; s += 8) out |= ((((px >> s) & 255) * a + 127) / 255) << s;
      row[x] = out;
    }
  }
  BLENDFUNCTION bf;
  bf.BlendOp = AC_SRC_OVER;
  // Full constant alpha leaves the blending to the per-pixel alpha alone. The call below scales
  // the picture to fill Rect.
  bf.SourceConstantAlpha = 255;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(ACanvas->Handle(), Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), work.Canvas()->Handle(), 0, 0,
             Width(), Height(), bf);
}
