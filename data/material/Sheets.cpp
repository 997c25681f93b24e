// Contact sheets: every picture of a folder shown as it will be used, with
// its file name, so a person can judge the material at a glance.
#include <algorithm>
#include <filesystem>

#include "data/material/Material.h"
#include "data/material/Materials.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace material {

namespace sheets_cpp {

namespace fs = std::filesystem;

// Composes previews of the generated material and lays them out in labelled PNG sheets. Each block
// of WriteContactSheets builds one cell per picture and hands the cells to a Sheet, which arranges
// them in a grid, draws the names and saves the result. Apart from the glyphs, which come straight
// from Glyphs(), the pictures are read back from the folders under dir, so those must be written
// first; a missing folder yields a blank sheet. Frames and masks are combined with the sample
// photos pixel by pixel using a shared index, so their previews must have exactly the photos'
// sizes, 360 x 240 and 240 x 360.
constexpr int kSheetWidth = 2400;
const uint32_t kPaper = 0xE6E4DE;

std::vector<std::string> Files(const std::string& dir, const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With an error code the iterator does not throw for a missing folder; the loop simply has
  // nothing to visit.
  for (const auto& e : fs::directory_iterator(fs::path(dir) / folder, ec))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting keeps the cells in the same places from run to run, so
  // an unchanged sheet is not rewritten.
  std::sort(out.begin(), out.end());
  return out;
}

uint32_t At(const Pixels& p, int x, int y) { return p.px[size_t(y) * size_t(p.w) + size_t(x)]; }

// Nearest-neighbour scaling (and a quarter turn clockwise when asked).
Pixels Scaled(const Pixels& src, int w, int h, bool turn) {
  // Whole source pixels are picked, never averaged, so key white stays exact and Keyed can still
  // test for it by equality after scaling.
  Pixels out{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
  const int sw = turn ? src.h : src.w, sh = turn ? src.w : src.h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rounds down, so the last column stays inside the source: from 300 to 360 pixels, x = 359
      // reads 299. The product is formed in 64 bits to avoid overflow.
      const int tx = int(int64_t(x) * sw / w), ty = int(int64_t(y) * sh / h);
      // Turned clockwise: (tx, ty) of the turned picture is (ty, sh' - 1 - tx) of the source.
      const int sx = turn ? ty : tx, sy = turn ? src.h - 1 - tx : ty;
      out.px[size_t(y) * size_t(w) + size_t(x)] = src.px[size_t(sy) * size_t(src.w) + size_t(sx)];
    }
  return out;
}

Pixels FromImage(const Image& img) { return Quantize(img); }

// Gives a at t = 0 and b at t = 1. t must stay within 0..1, or a channel could leave its byte and
// disturb its neighbours.
uint32_t Blend(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int s) {
    const float va = float((a >> s) & 255), vb = float((b >> s) & 255);
    return uint32_t(va + (vb - va) * t + 0.5f) << s;
  };
  return ch(16) | ch(8) | ch(0);
}

// Cells fill the grid from left to right, then downwards, in the order they were added. cellW and
// cellH must be set before Write; pictures too large for the cell are cropped, not scaled.
struct Sheet {
  int cellW, cellH;
  std::vector<std::pair<Pixels, std::string>> cells;

  void Write(const std::string& path) const {
    const int cols = std::max(1, kSheetWidth / cellW);
    // Rounds up so a part-filled last row counts: cells 930 wide give 2 columns, and 5 of them
    // need 3 rows.
    const int rows = (int(cells.size()) + cols - 1) / cols;
    // An empty sheet still gets one row of paper, so the encoder never receives a picture of zero
    // height.
    Pixels out{cols * cellW, std::max(1, rows) * cellH, {}};
    out.px.assign(size_t(out.w) * size_t(out.h), kPaper);
    std::vector<Label> labels;
    for (size_t i = 0; i < cells.size(); ++i) {
      const int cx = int(i) % cols * cellW, cy = int(i) / cols * cellH;
      const Pixels& p = cells[i].first;
      // The picture starts 4 pixels in and 6 down. Cropping at cellH - 24 rows makes it end just
      // above the label, which starts at cellH - 18.
      for (int y = 0; y < p.h && y < cellH - 24; ++y)
        for (int x = 0; x < p.w && x < cellW - 8; ++x)
          out.px[size_t(cy + 6 + y) * size_t(out.w) + size_t(cx + 4 + x)] = p.px[size_t(y) * size_t(p.w) + size_t(x)];
      labels.push_back({cx + 6, cy + cellH - 18, cells[i].second});
    }
    // Labels go on last and in one call, because each DrawLabels call copies the whole sheet to a
    // bitmap and back.
    DrawLabels(out, labels);
    WriteIfChanged(path, EncodePng(out));
  }
};

// A frame keyed over the photo: key pixels show the photo.
Pixels Keyed(const Pixels& frame, const Pixels& photo) {
  // Pixels are matched by index alone, so frame and photo must have the same width and height.
  Pixels out = photo;
  for (size_t i = 0; i < out.px.size(); ++i)
    if (frame.px[i] != kKeyWhite) out.px[i] = frame.px[i];
  return out;
}

// A metafile drawn at w x h over paper, as the program's bitmaps show it.
Pixels Rendered(const std::string& file, int w, int h) {
  TMetafile m;
  m.LoadFromFile(file);
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  // TColor keeps red in the low byte, so this is kPaper, 0xE6E4DE, with its bytes reversed. It
  // shows wherever the metafile paints nothing.
  b.Canvas()->Brush()->SetColor(static_cast<TColor>(0x00DEE4E6));
  b.Canvas()->FillRect(TRect(0, 0, w, h));
  b.Canvas()->StretchDraw(TRect(0, 0, w, h), &m);
  Pixels out{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint32_t*>(b.ScanLine(y));
    // A 32-bit pixel read as an integer already has the 0xRRGGBB order of Pixels; the mask drops
    // the unused top byte.
    for (int x = 0; x < w; ++x) out.px[size_t(y) * size_t(w) + size_t(x)] = row[x] & 0xFFFFFF;
  }
  return out;
}

}  // namespace sheets_cpp

void WriteContactSheets(const std::string& dir, const std::string& out) {
  using namespace sheets_cpp;
  const std::string base = (fs::path(dir)).string();
  auto load = [&](const std::string& folder, const std::string& name) { return DecodeAny(base + "/" + folder + "/" + name); };
  // The folder name becomes part of the file name, so each sheet needs a different one.
  auto sheetPath = [&](const std::string& folder) { return (fs::path(out) / ("contact-sheet-" + folder + ".png")).string(); };
  const Pixels photoL = FromImage(Landscape(360, 240)), photoP = FromImage(Landscape(240, 360));

  {  // Simple Frames over the photo, landscape and portrait, and a corner at full size.
    Sheet s{930, 390, {}};
    for (const std::string& f : Files(dir, "Lite")) {
      const Pixels frame = load("Lite", f);
      // From left to right: the landscape preview at 0..359, the portrait one at 365..604 and the
      // corner at 610..909, with 5 pixels of paper between them.
      Pixels both{910, 360, std::vector<uint32_t>(910 * 360, kPaper)};
      // Copies the frame's top left 300 x 300 pixels unscaled, so a frame must be at least that
      // large both ways.
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) both.px[size_t(y) * 910 + 610 + size_t(x)] = At(frame, x, y);
      // The portrait preview uses the same frame turned a quarter clockwise, then scaled to the
      // portrait photo's size.
      const Pixels a = Keyed(Scaled(frame, 360, 240, false), photoL), b = Keyed(Scaled(frame, 240, 360, true), photoP);
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) both.px[size_t(y) * 910 + size_t(x)] = a.px[size_t(y) * 360 + size_t(x)];
      for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 240; ++x) both.px[size_t(y) * 910 + 365 + size_t(x)] = b.px[size_t(y) * 240 + size_t(x)];
      s.cells.push_back({both, f});
    }
    s.Write(sheetPath("Lite"));
  }
  {  // Vector frames keyed over the photo, landscape and portrait.
    Sheet s{640, 400, {}};
    // The kinds are listed by hand, which fixes their order on the sheet; files in any other
    // subfolder of Vector are not shown.
    for (const char* kind : {"Simple", "Horiz", "Vert", "Oval", "Huge", "Other"})
      for (const std::string& f : Files(dir, std::string("Vector/") + kind)) {
        const std::string file = base + "/Vector/" + kind + "/" + f;
        Pixels both{610, 360, std::vector<uint32_t>(610 * 360, kPaper)};
        // The metafile is drawn afresh at each size, so the portrait version is stretched to fit,
        // not turned as the Lite frames are.
        const Pixels a = Keyed(Rendered(file, 360, 240), photoL), b = Keyed(Rendered(file, 240, 360), photoP);
        for (int y = 0; y < 240; ++y)
          for (int x = 0; x < 360; ++x) both.px[size_t(y) * 610 + size_t(x)] = a.px[size_t(y) * 360 + size_t(x)];
        for (int y = 0; y < 360; ++y)
          for (int x = 0; x < 240; ++x) both.px[size_t(y) * 610 + 370 + size_t(x)] = b.px[size_t(y) * 240 + size_t(x)];
        s.cells.push_back({both, std::string(kind) + "/" + f});
      }
    s.Write(sheetPath("Vector"));
  }
  {  // Masks over the photo with a wood fill.
    Sheet s{380, 270, {}};
    const WoodKind oak{Hex(0xC8995E), Hex(0x7E542E), Hex(0x3F2814), 26, 1.0f, 0.55f, 21};
    Image woodImg(360, 240);
    // Stepping the wood coordinates by 2 shows a 720 x 480 stretch of it in a 360 x 240 preview.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 360; ++x) woodImg.at(x, y) = Wood(oak, float(x) * 2, float(y) * 2, {});
    const Pixels wood = FromImage(woodImg);
    for (const std::string& f : Files(dir, "Masks")) {
      const Pixels m = Scaled(load("Masks", f), 360, 240, false);
      Pixels p = photoL;
      // The mask's low byte is the photo's share: 0 shows only wood, 255 only the photo, and
      // values between mix the two. Wood, mask and photo all have 360 x 240 pixels, so one index
      // serves them all.
      for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = Blend(wood.px[i], photoL.px[i], float(m.px[i] & 255) / 255.0f);
      s.cells.push_back({p, f});
    }
    s.Write(sheetPath("Masks"));
  }
  // Shows each tile repeated 3 x 3 so that seams become visible. The zoom is a fraction, and cell
  // should be three times the zoomed tile or the edges are cropped: a 32 pixel tile at 3/1 fills
  // 288 exactly, a 256 pixel one at 1/2 fills 384.
  auto tiled = [&](const std::string& folder, int zoomNum, int zoomDen, int cell) {
    Sheet s{cell + 16, cell + 30, {}};
    for (const std::string& f : Files(dir, folder)) {
      const Pixels t = load(folder, f);
      const int tw = t.w * zoomNum / zoomDen, th = t.h * zoomNum / zoomDen;
      const Pixels z = Scaled(t, tw, th, false);
      Pixels p{3 * tw, 3 * th, std::vector<uint32_t>(size_t(9) * size_t(tw) * size_t(th))};
      // The remainders restart the zoomed tile every tw columns and th rows.
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) p.px[size_t(y) * size_t(p.w) + size_t(x)] = z.px[size_t(y % th) * size_t(tw) + size_t(x % tw)];
      s.cells.push_back({p, f});
    }
    s.Write(sheetPath(folder));
  };
  tiled("Patterns", 3, 1, 288);
  tiled("Textures", 1, 2, 384);
  {  // Corner tiles alone and as a strip of three.
    Sheet s{560, 160, {}};
    for (const std::string& f : Files(dir, "Super")) {
      const Pixels t = Scaled(load("Super", f), 128, 128, false);
      // 528 is one tile of 128, a gap of 16 and three tiles of 128 side by side.
      Pixels p{528, 128, std::vector<uint32_t>(528 * 128, kPaper)};
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
          p.px[size_t(y) * 528 + size_t(x)] = t.px[size_t(y) * 128 + size_t(x)];
          for (int k = 0; k < 3; ++k) p.px[size_t(y) * 528 + 144 + size_t(k) * 128 + size_t(x)] = t.px[size_t(y) * 128 + size_t(x)];
        }
      s.cells.push_back({p, f});
    }
    s.Write(sheetPath("Super"));
  }
  {
    // These pictures are shown unscaled; Write leaves room for 222 x 166 pixels and crops anything
    // beyond.
    Sheet s{230, 190, {}};
    for (const std::string& f : Files(dir, "MASTER")) s.cells.push_back({load("MASTER", f), f});
    s.Write(sheetPath("MASTER"));
  }
  {  // Glyphs on the button face, at 1x and 4x.
    // The height is unknown until every glyph has been laid out, so it starts at 0 and is set just
    // before Write. At this width the sheet has a single column.
    Sheet s{2380, 0, {}};
    const uint32_t face = 0xF0F0F0;
    int tallest = 0;
    for (const Resource& r : Glyphs()) {
      Pixels g;
      if (r.type == 2) {
        // DecodeAny reads only from a file, so the bytes pass through a temporary one in the
        // output folder, removed straight after decoding.
        const std::string tmp = (fs::path(out) / ("glyph-" + r.name + ".bmp")).string();
        WriteIfChanged(tmp, r.bytes);
        g = DecodeAny(tmp);
        fs::remove(tmp);
        // Pixels of exactly 0xFF00FF are replaced by the button face, so they look transparent.
        for (uint32_t& c : g.px)
          if (c == 0xFF00FF) c = face;
      } else {
        // The icon's 48 x 48 entry over the button face.
        TMemoryStream s;
        s.WriteBuffer(r.bytes.data(), int64_t(r.bytes.size()));
        // Writing left the position at the end; loading has to start from the first byte.
        s.SetPosition(0);
        TIcon icon;
        icon.SetSize(48, 48);
        icon.LoadFromStream(&s);
        g = {icon.Width(), icon.Height(), {}};
        for (uint32_t bgra : icon.Pixels()) {
          // The top byte is the opacity: 0 leaves the button face, 255 gives the icon's own
          // colour.
          const float a = float(bgra >> 24) / 255.0f;
          g.px.push_back(Blend(face, bgra & 0xFFFFFF, a));
        }
      }
      // Limits the enlarged copy so that both copies and the gap fit the cell. A glyph 32 wide
      // gets the full 128, while one 600 wide gets 1700 instead of 2400. The glyph must be
      // narrower than 2300.
      const int w4 = std::min(g.w * 4, 2300 - g.w);
      // The height shrinks by the same ratio as the width, so a limited copy keeps its
      // proportions: 40 rows at 1700/2400 of 4x become 113.
      const Pixels big = Scaled(g, w4, g.h * 4 * w4 / (g.w * 4), false);
      Pixels p{g.w + 16 + big.w, std::max(g.h, big.h), {}};
      p.px.assign(size_t(p.w) * size_t(p.h), face);
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) p.px[size_t(y) * size_t(p.w) + size_t(x)] = g.px[size_t(y) * size_t(g.w) + size_t(x)];
      for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) p.px[size_t(y) * size_t(p.w) + size_t(g.w + 16 + x)] = big.px[size_t(y) * size_t(big.w) + size_t(x)];
      tallest = std::max(tallest, p.h);
      s.cells.push_back({p, r.name});
    }
    // Write shows cellH - 24 rows of a picture, so 30 extra leave the tallest glyph uncropped
    // above its label.
    s.cellH = tallest + 30;
    s.Write(sheetPath("glyphs"));
  }
}

}  // namespace material
