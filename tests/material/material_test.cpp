// The shipped material: rules each tool relies on, checked over a freshly
// generated tree; determinism; the committed manifest; compiled resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "data/material/Material.h"
#include "components/Thumbview.h"
#include "data/resources/Resources.h"
#include "gfx32/Gfx32.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinUser.h"

namespace fs = std::filesystem;
using material::Pixels;

namespace material_test {

// The bytes go into the string as they are, so a comparison with "Empty\r\n" sees both line-end
// characters.
std::string Text(const fs::path& p) {
  const auto b = material::ReadFileBytes(p.string());
  return std::string(b.begin(), b.end());
}

// Values of every attribute that starts with `lead` (e.g. ` href="`).
std::vector<std::string> Attributes(const std::string& html, const std::string& lead) {
  // `lead` must end with the opening quote, because the value starts right after it. For `
  // href="#a"` the result is `#a`.
  std::vector<std::string> out;
  for (size_t at = html.find(lead); at != std::string::npos; at = html.find(lead, at + 1)) {
    const size_t from = at + lead.size(), to = html.find('"', from);
    // A value without a closing quote ends the scan; the values found before it are still
    // returned.
    if (to == std::string::npos) break;
    out.push_back(html.substr(from, to - from));
  }
  return out;
}

// Lists one level, files and folders alike. The order in which a directory is iterated is
// unspecified, so the names are sorted to make comparisons and messages repeatable.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Rows are stored one after another, top to bottom as indexed by y, with no bounds check. In a
// picture 4 wide, (1, 2) is element 2 * 4 + 1 = 9.
uint32_t At(const Pixels& p, int x, int y) { return p.px[size_t(y) * size_t(p.w) + size_t(x)]; }
int Diff(uint32_t a, uint32_t b) {
  int d = 0;
  // The largest difference over the three low bytes; the top byte is ignored. 0x102030 against
  // 0x132031 differs by 3, 0 and 1, so the result is 3.
  for (int s : {0, 8, 16}) d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
  return d;
}
// The largest step between horizontal neighbours inside the picture, and the
// step from the last column to the first.
std::pair<int, int> SeamX(const Pixels& p) {
  // Callers require wrap <= inside: the jump across the tile edge may be no larger than the
  // strongest step already in the picture. A picture one pixel wide gives 0 for both.
  int inside = 0, wrap = 0;
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x + 1 < p.w; ++x) inside = std::max(inside, Diff(At(p, x, y), At(p, x + 1, y)));
    wrap = std::max(wrap, Diff(At(p, p.w - 1, y), At(p, 0, y)));
  }
  return {inside, wrap};
}
// Swaps the axes so that SeamX, which walks rows, can measure the vertical seam too. In a 3 x 2
// picture, pixel (1, 0) moves from element 1 to element 1 * 2 + 0 = 2.
Pixels Transposed(const Pixels& p) {
  Pixels t{p.h, p.w, std::vector<uint32_t>(p.px.size())};
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) t.px[size_t(x) * size_t(p.h) + size_t(y)] = At(p, x, y);
  return t;
}

// The single 4-connected region of `key` pixels holding (cx, cy): its size
// and whether it reaches the border.
std::pair<size_t, bool> KeyRegion(const std::vector<uint32_t>& px, int w, int h, int cx, int cy, uint32_t key) {
  std::vector<uint8_t> seen(px.size(), 0);
  // Does no range check, so x and y must be inside the picture before it is called.
  auto open = [&](int x, int y) {
    const size_t k = size_t(y) * size_t(w) + size_t(x);
    return !seen[k] && px[k] == key;
  };
  // Span flood: fill a whole run of a row, then queue each run touching it
  // in the rows above and below.
  std::vector<std::pair<int, int>> stack = {{cx, cy}};
  size_t region = 0;
  bool border = false;
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // One run can be queued from the row above and again from the row below. The second visit ends
    // here, which keeps the count right. A start pixel of another colour also ends here and gives
    // a region of 0.
    if (!open(x, y)) continue;
    int x0 = x, x1 = x;
    while (x0 > 0 && open(x0 - 1, y)) --x0;
    while (x1 + 1 < w && open(x1 + 1, y)) ++x1;
    // The whole run is marked before its neighbours are queued, so no pixel is counted twice.
    std::fill(seen.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x0)), seen.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x1) + 1), 1);
    region += size_t(x1 - x0 + 1);
    border |= x0 == 0 || x1 == w - 1 || y == 0 || y == h - 1;
    for (int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= h) continue;
      // Queues just the first pixel of a run, since the fill finds the rest. With open pixels at
      // 3, 4 and 6, it pushes 3 and 6.
      for (int i = x0; i <= x1; ++i)
        if (open(i, ny) && (i == x0 || !open(i - 1, ny))) stack.push_back({i, ny});
    }
  }
  return {region, border};
}

// Record types of an enhanced metafile, in file order.
std::vector<uint32_t> RecordTypes(const std::vector<uint8_t>& emf) {
  // Builds a little-endian value byte by byte, so `at` needs no alignment. The loop below makes
  // sure that eight bytes are left before it reads two values.
  auto u32 = [&](size_t at) { return uint32_t(emf[at]) | uint32_t(emf[at + 1]) << 8 | uint32_t(emf[at + 2]) << 16 | uint32_t(emf[at + 3]) << 24; };
  std::vector<uint32_t> types;
  for (size_t at = 0; at + 8 <= emf.size();) {
    const uint32_t type = u32(at), size = u32(at + 4);
    // The type is stored before the size is checked, so a broken record still appears as the last
    // one in the list.
    types.push_back(type);
    // The size includes the eight bytes of type and size. A value of 0 would keep the loop on the
    // same record forever, so sizes under 8 end the walk.
    if (size < 8 || size % 4 || at + size > emf.size()) break;
    at += size;
  }
  return types;
}

// A metafile drawn into a 32-bit bitmap: through Assign (fresh pixels), or
// over a background it fills first. Colours without alpha.
std::vector<uint32_t> Render(TMetafile& m, int w, int h, const TColor32* background) {
  TBitmap32 b;
  if (!background) {
    // The size is set on the metafile itself, so a caller that wants the file's own size has to
    // read it before rendering.
    m.SetWidth(w);
    m.SetHeight(h);
    b.Assign(&m);
  } else {
    b.SetSize(w, h);
    b.ClearWith(*background);
    TCanvas c;
    c.SetHandle(b.Handle());
    m.Draw(&c, TRect(0, 0, w, h));
    // The canvas just borrows the bitmap's device context, so it lets go of it before it is
    // destroyed at the end of this block.
    c.SetHandle(HDC{});
  }
  EXPECT_EQ(b.Width(), w);
  EXPECT_EQ(b.Height(), h);
  std::vector<uint32_t> px(b.Bits(), b.Bits() + size_t(w) * size_t(h));
  // Drawing may leave anything in the top byte. Clearing it lets two renderings, and the key
  // colour, be compared by colour alone.
  for (uint32_t& c : px) c &= 0xFFFFFF;
  return px;
}

// Two generations into two temporary folders, shared by every test.
class Material : public ::testing::Test {
 protected:
  // Runs once for the suite. The process id keeps parallel runs apart, and remove_all clears what
  // an earlier run with the same id left behind. Since the trees are shared, a test that changes a
  // file in them puts it back.
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("velmora-material-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // Tree "a" is the one the rule tests read; "b" is there for comparison and for the rewrite
    // test.
    for (const char* d : {"a", "b"}) material::GenerateTree((root_ / d).string(), std::string(VELMORA_SOURCE_DIR) + "/data/help");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path A() { return root_ / "a"; }
  static Pixels Load(const std::string& rel) { return material::DecodeAny((A() / rel).string()); }
  static inline fs::path root_;
};

TEST_F(Material, TwoRunsWriteIdenticalTrees) {
  std::vector<std::string> a, b;
  // Folders are listed along with files, so a missing empty folder fails the comparison as well.
  for (const auto& e : fs::recursive_directory_iterator(A())) a.push_back(fs::relative(e.path(), A()).generic_string());
  for (const auto& e : fs::recursive_directory_iterator(root_ / "b")) b.push_back(fs::relative(e.path(), root_ / "b").generic_string());
  std::sort(a.begin(), a.end()), std::sort(b.begin(), b.end());
  // Stops the test on a difference, because the loop below opens in "b" the names found in "a".
  ASSERT_EQ(a, b);
  for (const std::string& f : a) {
    if (!fs::is_regular_file(A() / f)) continue;
    EXPECT_EQ(material::ReadFileBytes((A() / f).string()), material::ReadFileBytes((root_ / "b" / f).string())) << f;
  }
}

TEST_F(Material, CommittedManifestMatches) {
  EXPECT_EQ(Text(std::string(VELMORA_SOURCE_DIR) + "/data/MANIFEST.tsv"), material::Manifest(A().string()))
      << "art changed: run scripts/refresh-material-manifest.sh if on purpose";
}

TEST_F(Material, UnchangedFilesAreNotRewritten) {
  // The items are produced again in memory, so a false result means that they match the files on
  // disk and nothing was written.
  for (const material::Item& it : material::Patterns())
    EXPECT_FALSE(material::WriteIfChanged((A() / it.path).string(), it.bytes)) << it.path;
  EXPECT_TRUE(material::WriteIfChanged((A() / "Patterns/pat1.bmp").string(), {1, 2, 3}));
  // Puts the real tile back for the tests that share this tree. This relies on the first item
  // being pat1.bmp.
  material::WriteIfChanged((A() / "Patterns/pat1.bmp").string(), material::Patterns()[0].bytes);
}

TEST_F(Material, FrameBrowserFolderListsSixPicturesInToolOrder) {
  // The Frame Browser's own browser, with its settings, lists the folder:
  // tile i must be tool i's picture, and every picture must load.
  CreateApplication();
  // The application owns the form and the form owns the view, so DestroyApplication ends both and
  // nothing is deleted here.
  auto* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(0, 0, 420, 320);
  auto* view = new TTHumbview(form);
  view->SetParent(form);
  view->SetBounds(8, 8, 393, 265);
  view->SetSize(60);
  view->SetScrollMode(SMVertical);
  view->SetAsButtons(true);
  view->SetTitlePlacement(T_Down);
  view->SetDirectory((A() / "MASTER").string());
  form->Show();
  // Handles the messages queued by showing the form before the tiles are examined.
  Application->ProcessMessages();
  const std::vector<std::string> tools = {"Simple Borders", "Relief Borders", "Simple Frames", "Mask Frames", "Vector Frames", "Artistic Frames"};
  EXPECT_EQ(Names(A() / "MASTER").size(), tools.size());
  // The loop below indexes the tiles by tool number, so a different count has to stop the test.
  ASSERT_EQ(view->Count(), tools.size());
  for (size_t i = 0; i < tools.size(); ++i) {
    Tthumbnail* tile = view->TileList()->GetThumbnail(int32_t(i));
    // The title just has to contain the tool's name, so other text around it is allowed.
    EXPECT_NE(tile->Title().find(tools[i]), std::string::npos) << tile->Title();
    EXPECT_FALSE(tile->Filename().empty()) << tile->Title() << " did not load";
  }
  DestroyApplication();
}

// A frame written under an older name goes when the tree is written again;
// what the user keeps there (the effect browser's pictures, the state files)
// stays.
TEST_F(Material, ARewrittenTreeDropsRetiredMaterialAndKeepsTheUsers) {
  // Uses tree "b", so the rewrite leaves the tree read by the rule tests alone.
  const fs::path b = root_ / "b";
  for (const char* retired : {"Lite/black-gallery-mat.png", "Super/gilt-acanthus.png"})
    std::ofstream(b / retired) << "x";
  std::ofstream(b / "EXAMPLES" / "BROWSER" / "Blur.bmp") << "x";
  std::ofstream(b / "View.atp") << "clNavy";
  // The streams above are temporaries and close at the end of their statements, so this call finds
  // complete files.
  material::GenerateTree(b.string(), std::string(VELMORA_SOURCE_DIR) + "/data/help");
  EXPECT_FALSE(fs::exists(b / "Lite/black-gallery-mat.png"));
  EXPECT_FALSE(fs::exists(b / "Super/gilt-acanthus.png"));
  EXPECT_TRUE(fs::exists(b / "EXAMPLES" / "BROWSER" / "Blur.bmp"));
  EXPECT_EQ(Text(b / "View.atp"), "clNavy");
  fs::remove(b / "EXAMPLES" / "BROWSER" / "Blur.bmp");
  // With the default text back and the picture removed, "b" equals "a" again, so the comparison
  // test passes in whatever order the tests run.
  std::ofstream(b / "View.atp") << "clGray";
}

TEST_F(Material, EffectBrowserFolderExistsEmptyAndWritable) {
  const fs::path d = A() / "EXAMPLES" / "BROWSER";
  ASSERT_TRUE(fs::is_directory(d));
  EXPECT_TRUE(fs::is_empty(d));
  { std::ofstream(d / "Blur.bmp") << "x"; }
  EXPECT_TRUE(fs::exists(d / "Blur.bmp"));
  // The folder has to be empty again, both for this test when repeated and for the comparison of
  // the two trees.
  fs::remove(d / "Blur.bmp");
}

TEST_F(Material, PatternsAreSquareSeamless24BitTiles) {
  // The numbering must run from 1 to 38 without a gap; the check after the loop makes sure that it
  // stops there.
  for (int n = 1; n <= 38; ++n) {
    const std::string rel = "Patterns/pat" + std::to_string(n) + ".bmp";
    const auto bytes = material::ReadFileBytes((A() / rel).string());
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes in all. The
    // check also makes it valid to read bytes 28 and 29.
    ASSERT_GT(bytes.size(), 54u) << rel;
    // The bit count sits 14 bytes into the info header, so at 14 + 14 = 28, low byte first.
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 24) << rel;
    const Pixels p = Load(rel);
    EXPECT_EQ(p.w, p.h) << rel;
    EXPECT_GE(p.w, 9) << rel;
    // If the strongest step inside the tile is 40, a step of 41 from the last column to the first
    // fails.
    const auto [in, wrap] = SeamX(p);
    const auto [inT, wrapT] = SeamX(Transposed(p));
    EXPECT_LE(wrap, in) << rel;
    EXPECT_LE(wrapT, inT) << rel;
  }
  EXPECT_FALSE(fs::exists(A() / "Patterns/pat39.bmp"));
}

TEST_F(Material, TexturesAreSeamlessBothWays) {
  const auto names = Names(A() / "Textures");
  EXPECT_GE(names.size(), 12u);
  for (const std::string& n : names) {
    const Pixels p = Load("Textures/" + n);
    EXPECT_EQ(p.w, 256) << n;
    EXPECT_EQ(p.h, 256) << n;
    // Each direction is held to its own largest step, so strong contrast between rows does not
    // excuse a visible seam between columns.
    const auto [in, wrap] = SeamX(p);
    const auto [inT, wrapT] = SeamX(Transposed(p));
    EXPECT_LE(wrap, in) << n;
    EXPECT_LE(wrapT, inT) << n;
  }
}

TEST_F(Material, SimpleFramesHaveOneKeyWindowAroundTheCentre) {
  const auto names = Names(A() / "Lite");
  EXPECT_GE(names.size(), 10u);
  for (const std::string& n : names) {
    const Pixels p = Load("Lite/" + n);
    EXPECT_GT(p.w, p.h) << n;
    // For an odd size, Round may land one pixel away from the integer w / 2. The window has to
    // cover this point, since the flood starts here.
    const int cx = Round(p.w / 2.0), cy = Round(p.h / 2.0);
    const uint32_t key = At(p, cx, cy);
    EXPECT_EQ(key, material::kKeyWhite) << n;
    // The key region flooded from the centre must hold every key pixel and
    // stay off the border.
    const auto [region, border] = KeyRegion(p.px, p.w, p.h, cx, cy, key);
    EXPECT_FALSE(border) << n;
    // A stray key pixel elsewhere, or a second window, raises the count above the flooded region
    // and fails.
    EXPECT_EQ(size_t(std::count(p.px.begin(), p.px.end(), key)), region) << n;
  }
}

TEST_F(Material, MasksAreGreyWithWhiteCentreAndBlackCorners) {
  const auto names = Names(A() / "Masks");
  EXPECT_GE(names.size(), 12u);
  for (const std::string& n : names) {
    const Pixels p = Load("Masks/" + n);
    EXPECT_LE(p.w, 1024) << n;
    EXPECT_LE(p.h, 768) << n;
    // Collected into one flag so that a coloured mask gives one message rather than one for each
    // pixel.
    bool grey = true;
    for (uint32_t c : p.px) grey &= ((c >> 16) & 255) == ((c >> 8) & 255) && ((c >> 8) & 255) == (c & 255);
    EXPECT_TRUE(grey) << n;
    EXPECT_EQ(At(p, p.w / 2, p.h / 2), 0xFFFFFFu) << n;
    for (auto [x, y] : {std::pair{0, 0}, {p.w - 1, 0}, {0, p.h - 1}, {p.w - 1, p.h - 1}}) EXPECT_EQ(At(p, x, y), 0u) << n;
  }
}

TEST_F(Material, CornerTilesAreSquareAndSeamlessAlongTheirLength) {
  const auto names = Names(A() / "Super");
  EXPECT_GE(names.size(), 12u);
  for (const std::string& n : names) {
    const Pixels p = Load("Super/" + n);
    EXPECT_EQ(p.w, 256) << n;
    EXPECT_EQ(p.h, 256) << n;
    // Only the left and right edges have to join, because the tile repeats along its length. The
    // top and bottom edges may differ.
    const auto [in, wrap] = SeamX(p);
    EXPECT_LE(wrap, in) << n;
  }
}

TEST_F(Material, NoArtIsPureWhiteOutsideFrameWindowsAndMasks) {
  // Lite, Masks and Vector are left out because their own tests require white at the centre.
  for (const char* folder : {"Patterns", "Textures", "Super", "MASTER"})
    for (const std::string& n : Names(A() / folder)) {
      const Pixels p = Load(std::string(folder) + "/" + n);
      EXPECT_EQ(std::count(p.px.begin(), p.px.end(), material::kKeyWhite), 0) << folder << "/" << n;
    }
}

TEST_F(Material, VectorFramesKeepOneKeyWindowAtEverySize) {
  const std::vector<std::string> kinds = {"Simple", "Horiz", "Vert", "Oval", "Huge", "Other"};
  // The names come back sorted, hence the alphabetical order here. An extra folder fails as well
  // as a missing one.
  EXPECT_EQ(Names(A() / "Vector"), (std::vector<std::string>{"Horiz", "Huge", "Other", "Oval", "Simple", "Vert"}));
  bool huge = false;
  for (const std::string& kind : kinds) {
    const auto names = Names(A() / "Vector" / kind);
    EXPECT_GE(names.size(), 2u) << kind;
    for (const std::string& n : names) {
      const std::string rel = "Vector/" + kind + "/" + n;
      EXPECT_EQ(ExtractFileExt(n), ".emf") << rel;
      // Shapes, paths and gradients only: no bitmap or bitmap-brush records.
      const std::vector<uint32_t> types = RecordTypes(material::ReadFileBytes((A() / rel).string()));
      ASSERT_FALSE(types.empty()) << rel;
      // Type 1 is the header record and type 14 the end record. A walk cut short by a bad size
      // would normally leave some other type at the end.
      EXPECT_EQ(types.front(), 1u) << rel;
      EXPECT_EQ(types.back(), 14u) << rel;
      // 76 to 81 copy bitmaps, 93 and 94 create bitmap brushes, and 114 and 116 draw blended or
      // transparent bitmaps. The gradient record, 118, passes.
      for (uint32_t t : types)
        EXPECT_TRUE((t < 76 || t > 81) && t != 93 && t != 94 && t != 114 && t != 116) << rel << " record " << t;
      TMetafile m;
      m.LoadFromFile((A() / rel).string());
      // The file's own size is checked here, before Render changes the size of the metafile.
      if (kind == "Horiz") {
        EXPECT_GT(m.Width(), m.Height()) << rel;
      } else if (kind == "Vert") {
        EXPECT_GT(m.Height(), m.Width()) << rel;
      } else {
        EXPECT_GE(m.Width(), 800) << rel;
        EXPECT_GE(m.Height(), 600) << rel;
      }
      std::vector<std::pair<int, int>> sizes = {{97, 61}, {400, 300}, {300, 400}, {1000, 750}, {1920, 1080}};
      // The costly 6000 x 4000 size is added for one file in the whole test, the first one in
      // "Simple".
      if (!huge) sizes.push_back({6000, 4000}), huge = true;
      for (auto [w, h] : sizes) {
        const std::string at = rel + " at " + std::to_string(w) + "x" + std::to_string(h);
        // Assign draws on fresh (black) pixels; the same frame over grey
        // must not differ anywhere, so it paints its whole rectangle (the
        // largest sizes rely on the black check alone, to keep the run short).
        const std::vector<uint32_t> px = Render(m, w, h, nullptr);
        const TColor32 grey = 0xFF808080;
        // 1000 x 750 is still compared over grey; 1920 x 1080, with 2073600 pixels, is not.
        if (w * h <= 1000 * 750) {
          EXPECT_TRUE(px == Render(m, w, h, &grey)) << at;
        }
        // Black stands for an unpainted pixel here, so a frame may not use pure black in its own
        // drawing.
        EXPECT_EQ(std::count(px.begin(), px.end(), 0u), 0) << at;
        const int cx = w / 2, cy = h / 2;
        // The flood needs a key pixel to start from, so a different centre stops the test.
        ASSERT_EQ(px[size_t(cy) * size_t(w) + size_t(cx)], material::kKeyWhite) << at;
        const auto [region, border] = KeyRegion(px, w, h, cx, cy, material::kKeyWhite);
        EXPECT_FALSE(border) << at;
        EXPECT_EQ(size_t(std::count(px.begin(), px.end(), material::kKeyWhite)), region) << at;
      }
    }
  }
}

TEST_F(Material, StateFilesHoldDefaultsAndSurviveARebuild) {
  EXPECT_EQ(Text(A() / "View.atp"), "clGray");
  EXPECT_EQ(Text(A() / "Dirs.lst"), "Empty\r\n");
  EXPECT_FALSE(fs::exists(A() / "CForm.atp"));
  // A folder of its own under the shared root, so the user's text does not disturb tree "a" and
  // teardown still removes it.
  const fs::path d = root_ / "state";
  fs::create_directories(d);
  { std::ofstream(d / "View.atp") << "CHESS"; }
  // View.atp exists and has to keep its text; Dirs.lst is missing and has to be created with its
  // default.
  material::WriteStateFiles(d.string());
  EXPECT_EQ(Text(d / "View.atp"), "CHESS");
  EXPECT_EQ(Text(d / "Dirs.lst"), "Empty\r\n");
}

TEST_F(Material, EveryHelpLinkAndPictureResolves) {
  const std::string html = Text(A() / "Help.html");
  ASSERT_FALSE(html.empty());
  // The leading space makes sure that a whole attribute name is matched, so `data-id="` does not
  // count as an id.
  const std::vector<std::string> ids = Attributes(html, " id=\""), refs = Attributes(html, " href=\""),
                                 pictures = Attributes(html, " src=\"");
  for (const std::string& r : refs) {
    // "#start" needs an element with the id "start". Any other link has to name a file in the
    // tree, so a web address would fail here.
    if (r.rfind("#", 0) == 0) {
      EXPECT_NE(std::find(ids.begin(), ids.end(), r.substr(1)), ids.end()) << r;
    } else {
      EXPECT_TRUE(fs::is_regular_file(A() / r)) << r;
    }
  }
  for (const std::string& s : pictures) {
    EXPECT_TRUE(fs::is_regular_file(A() / s)) << s;
    EXPECT_NO_THROW(material::DecodeAny((A() / s).string())) << s;
  }
  // Guards against an empty result, with which the loops above would pass without checking
  // anything.
  EXPECT_GT(refs.size(), 10u);
  EXPECT_EQ(pictures.size(), 6u);
}

TEST(MaterialResources, EachCompiledResourceDecodes) {
  // The resources have to be registered before FindResource can return them.
  RegisterVelmoraResources();
  const std::vector<std::pair<std::string, int>> bitmaps = {
      {"PFLIST16", 16}, {"PFLIST24", 24}, {"STEPS_OPEN", 32}, {"STEPS_FRAMES", 32},
      {"STEPS_EFFECTS", 32}, {"STEPS_SAVE", 32}, {"STEPS_PRINT", 32}};
  for (const auto& [name, size] : bitmaps) {
    HRSRC r = FindResource(GetModuleHandle(nullptr), name, RT_BITMAP);
    ASSERT_NE(r, nullptr) << name;
    TMemoryStream s;
    s.WriteBuffer(LockResource(r), SizeofResource(GetModuleHandle(nullptr), r));
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    s.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(&s);
    EXPECT_EQ(b.Height(), size) << name;
    // The two PFLIST bitmaps are strips of 25 square pictures: 25 * 16 = 400 and 25 * 24 = 600
    // pixels wide. The others are single squares.
    EXPECT_EQ(b.Width(), name.rfind("PFLIST", 0) == 0 ? 25 * size : size) << name;
    // The bottom-left pixel is the transparent colour.
    b.SetPixelFormat(pf24bit);
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(size - 1));
    // Rows hold blue before red, but in this colour both are 255, so the order of the bytes makes
    // no difference.
    EXPECT_EQ(row[0] << 16 | row[1] << 8 | row[2], 0xFF00FF) << name;
  }
  HRSRC r = FindResource(GetModuleHandle(nullptr), "MAINICON", RT_ICON);
  ASSERT_NE(r, nullptr);
  for (int size : {16, 32, 48, 256}) {
    TMemoryStream s;
    s.WriteBuffer(LockResource(r), SizeofResource(GetModuleHandle(nullptr), r));
    s.SetPosition(0);
    TIcon icon;
    // The wanted size is set before loading, and the loaded icon has to come out at that size. The
    // entry count stays 4 whichever size was asked for.
    icon.SetSize(size, size);
    icon.LoadFromStream(&s);
    EXPECT_EQ(icon.EntryCount(), 4);
    EXPECT_EQ(icon.Width(), size);
  }
}

}  // namespace material_test
