// PngSuite conformance: every good file decodes to libpng's samples (through
// the class's gamma table, 16-bit samples at full depth where the class keeps
// them); the corrupt files raise the class's errors.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pictures/pngpicture.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/Corpus.h"

namespace png_corpus_test {

// libpng's reading of the stored samples: RGBA, 8 or 16 bits per channel,
// palette and transparency expanded, no gamma.
struct PeerImage {
  int width = 0, height = 0, depth = 8;
  std::vector<uint16_t> rgba;  // 4 per pixel
  std::string error;
};

struct MemReader {
  const uint8_t* p;
  size_t size, pos;
};

void ReadFn(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
  if (r->pos + n > r->size) png_error(png, "read past end");
  std::memcpy(out, r->p + r->pos, n);
  r->pos += n;
}

bool PeerDecode(const std::vector<uint8_t>& bytes, PeerImage& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemReader reader{bytes.data(), bytes.size(), 0};
  std::vector<uint8_t> raw;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFn);
  png_read_info(png, info);
  const int ct = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  png_set_expand(png);
  if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  const int outDepth = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  raw.resize(rowBytes * size_t(h));
  rows.resize(size_t(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = raw.data() + rowBytes * size_t(y);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  out.width = w;
  out.height = h;
  out.depth = depth == 16 ? 16 : 8;
  out.rgba.resize(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < out.rgba.size(); ++i)
    out.rgba[i] = outDepth == 16 ? uint16_t((raw[2 * i] << 8) | raw[2 * i + 1]) : raw[i];
  return true;
}

// What the class shows for one pixel: display colour, low bytes where kept,
// and alpha by its transparency kind.
struct OurPixel {
  uint8_t r, g, b, a;
  uint8_t lr, lg, lb;
};

OurPixel ReadOurs(TPNGPicture& png, int x, int y) {
  TChunkIHDR* h = png.RequireHeader();
  const uint8_t* row = png.RowPointer(y);
  const unsigned bits = h->BitmapInfo.bmiHeader.biBitCount;
  OurPixel p{};
  unsigned index = 0;
  if (bits == 24) {
    p.b = row[3 * x];
    p.g = row[3 * x + 1];
    p.r = row[3 * x + 2];
  } else {
    index = bits == 8 ? row[x] : bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                           : (row[x >> 3] >> (7 - (x & 7))) & 1;
    const RGBQUAD& q = h->BitmapInfo.bmiColors[index];
    p.r = q.rgbRed;
    p.g = q.rgbGreen;
    p.b = q.rgbBlue;
  }
  if (const uint8_t* low = png.LowByteRowPointer(y)) {
    if (bits == 24) {
      p.lb = low[3 * x];
      p.lg = low[3 * x + 1];
      p.lr = low[3 * x + 2];
    } else {
      p.lr = p.lg = p.lb = low[x];
    }
  }
  switch (png.TransparencyKind()) {
    case 0: p.a = 255; break;
    case 1: p.a = TColor(RGB(p.r, p.g, p.b)) == png.TransparentKeyColor() ? 0 : 255; break;
    default:
      if (const uint8_t* a = png.AlphaRowPointer(y)) p.a = a[x];
      else p.a = png.Chunks->Find<TChunktRNS>()->AlphaValues[index];
      break;
  }
  return p;
}

std::string CompareWithPeer(TPNGPicture& png, const PeerImage& peer) {
  TChunkIHDR* h = png.RequireHeader();
  if (int(h->Width) != peer.width || int(h->Height) != peer.height) return "size differs";
  const uint8_t* g = png.GammaTable;
  const bool grey = h->ColorType == 0 || h->ColorType == 4;
  const bool keyed = png.TransparencyKind() == 1;
  for (int y = 0; y < peer.height; ++y) {
    for (int x = 0; x < peer.width; ++x) {
      const uint16_t* s = &peer.rgba[(size_t(y) * size_t(peer.width) + size_t(x)) * 4];
      OurPixel o = ReadOurs(png, x, y);
      auto hi = [&](uint16_t v) { return uint8_t(peer.depth == 16 ? v >> 8 : v); };
      const uint8_t er = g[hi(s[0])], eg = g[hi(s[1])], eb = g[hi(s[2])];
      std::ostringstream where;
      where << "pixel (" << x << "," << y << ")";
      if (o.r != er || o.g != eg || o.b != eb)
        return where.str() + " colour " + std::to_string(o.r) + "," + std::to_string(o.g) + "," +
               std::to_string(o.b) + " expected " + std::to_string(er) + "," + std::to_string(eg) + "," +
               std::to_string(eb);
      if (peer.depth == 16) {
        // Grey low bytes are kept as stored; colour low bytes through the gamma table.
        const uint8_t lr = grey ? uint8_t(s[0]) : g[uint8_t(s[0])];
        const uint8_t lg = grey ? uint8_t(s[1]) : g[uint8_t(s[1])];
        const uint8_t lb = grey ? uint8_t(s[2]) : g[uint8_t(s[2])];
        if (o.lr != lr || o.lg != lg || o.lb != lb) return where.str() + " low bytes differ";
      }
      // The key colour is matched on displayed colours, so a stored colour
      // that the gamma table (or the dropped low byte) shows as the key colour
      // is left out as well; every pixel the file makes transparent must be.
      const bool collides = keyed && hi(s[3]) != 0 && o.a == 0;
      const uint8_t ea = collides ? 0 : hi(s[3]);
      if (o.a != ea)
        return where.str() + " alpha " + std::to_string(o.a) + " expected " + std::to_string(ea);
    }
  }
  return "";
}

}  // namespace png_corpus_test

using namespace png_corpus_test;

TEST(PngConformance, SuiteDecodesLikeLibpngAndRejectsCorruptFiles) {
  VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
  // Corrupt files: our error, no crash and no hang (run in a child process).
  const std::vector<vtest::CorpusEntry> bad = suite->Select("bad", {".png"});
  for (const vtest::CorpusEntry& e : bad) {
    SCOPED_TRACE(e.RelPath);
    const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(
        [](const std::vector<uint8_t>& bytes, const std::string&) {
          TPNGPicture png;
          pictest::LoadFromBytes(png, bytes);
          return vtest::RgbaImage(1, 1);
        },
        vtest::ReadFileBytes(e.FullPath), e.FullPath);
    EXPECT_EQ(o.Result, vtest::DecodeOutcome::RaisedOurError) << vtest::KindName(o.Result) << " " << o.Message;
  }
  const std::vector<vtest::CorpusEntry> good = suite->Select("good", {".png"});
  for (const vtest::CorpusEntry& e : good) {
    SCOPED_TRACE(e.RelPath);
    std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    TPNGPicture png;
    std::string error;
    try {
      pictest::LoadFromBytes(png, bytes);
    } catch (const Exception& ex) {
      error = std::string(ex.ClassName()) + ": " + ex.Message;
    }
    ASSERT_TRUE(error.empty()) << error;
    PeerImage peer;
    ASSERT_TRUE(PeerDecode(bytes, peer)) << "libpng could not read a good file";
    EXPECT_EQ(CompareWithPeer(png, peer), "");
  }
  EXPECT_GT(good.size(), 100u);
  EXPECT_GT(bad.size(), 5u);
}
