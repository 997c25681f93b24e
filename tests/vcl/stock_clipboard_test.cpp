// Clipboard: global blocks, the clipboard calls and the clipboard object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinBase.h"

namespace stock_clipboard_test {

// Exercises the clipboard at three levels: global memory blocks, the open, empty, set and close
// calls, and the Clipboard() object with its text, bytes and pictures. The clipboard is one shared
// state, so it is reset before and after each test. A block that the clipboard accepts becomes its
// property, and the tests on blocks compare GlobalBlockCount with a starting value to show that
// nothing stays allocated. The later tests cover content made only when read: a renderer called
// for its format, and pixel rows from which a DIB is built on request.
class StockClipboard : public ::testing::Test {
 protected:
  void SetUp() override { ResetClipboard(); }
  void TearDown() override { ResetClipboard(); }
};

TEST_F(StockClipboard, GlobalBlocksLockResizeAndRefuseStaleHandles) {
  // The count is compared with this starting value, not with zero, so blocks that already exist do
  // not matter.
  size_t before = GlobalBlockCount();
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // GHND asks for a moveable block filled with zeros, so the 16 bytes must read 0 before anything
  // is written.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "velmora", 7);
  EXPECT_EQ(GlobalHandle(p), h);
  // The refused resize must leave the old block whole: p and its seven bytes stay valid, and the
  // shrink below still works on h.
  EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), nullptr) << "a locked block must not move";
  // GlobalUnlock gives FALSE when the lock count drops to zero, so FALSE is the good result here.
  // The block can be resized only after it.
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  // Shrinking keeps the handle and the leading bytes, so 4 of the 7 letters written survive.
  ASSERT_EQ(GlobalReAlloc(h, 4, GMEM_MOVEABLE), h);
  std::vector<uint8_t> bytes = GlobalBytes(h);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "velm");
  EXPECT_EQ(GlobalFree(h), nullptr);
  // GlobalFree reports success with null and failure by giving the handle back, which is why the
  // two calls expect opposite results.
  EXPECT_EQ(GlobalFree(h), h) << "a freed handle is refused";
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // 2^40 bytes is one tebibyte. The refusal must also leave no block behind, as the count on the
  // next line would show it.
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, size_t(1) << 40), nullptr);
  EXPECT_EQ(GlobalBlockCount(), before);
}

TEST_F(StockClipboard, CallsNeedTheClipboardOpenAndOwnTheirBlocks) {
  // Taken before the first block is made, so the final check covers h, its replacement and the
  // block of the registered format.
  size_t before = GlobalBlockCount();
  HGLOBAL h = GlobalFromBytes("abc", 4);
  // A refused call does not take the block over: h still belongs to the test and is put again once
  // the clipboard is open.
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The value only has to differ from the null window that opened the clipboard; it stands for no
  // real window.
  HWND other = reinterpret_cast<HWND>(0x1234);
  EXPECT_FALSE(OpenClipboard(other)) << "held by another window";
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  // Replacing a format frees the block it replaces.
  HGLOBAL h2 = GlobalFromBytes("xyz", 4);
  SetClipboardData(CF_TEXT, h2);
  // Size 0 is what a freed handle reports, so this shows that h went when h2 took its place.
  EXPECT_EQ(GlobalSize(h), 0u);
  UINT mine = RegisterClipboardFormat("Velmora Frame");
  SetClipboardData(mine, GlobalFromBytes("\x01\x02", 2));
  // Enumeration starts from 0, takes the previous format to find the next, and ends with 0.
  // Replacing the text block did not move CF_TEXT behind the format put after it.
  EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), mine);
  EXPECT_EQ(EnumClipboardFormats(mine), 0u);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "closed";
  // Asking whether a format is there works on a closed clipboard, while fetching its data, just
  // above, does not.
  EXPECT_TRUE(IsClipboardFormatAvailable(mine));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(GlobalBlockCount(), before) << "emptying frees every block";
}

TEST_F(StockClipboard, RegisteredNamesIgnoreCaseAndKeepTheirNumbers) {
  UINT a = RegisterClipboardFormat("Velmora Layer");
  // Registered formats are numbered from 0xC000 up, which keeps them apart from predefined ones
  // such as CF_TEXT.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("VELMORA layer"), a);
  EXPECT_NE(RegisterClipboardFormat("Velmora Mask"), a);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  std::string name;
  // The result is the length of the name, 7 + 1 + 5 = 13. The spelling of the first registration
  // is kept, although a later call used other capitals.
  EXPECT_EQ(GetClipboardFormatName(a, name), 13);
  EXPECT_EQ(name, "Velmora Layer");
  // A predefined format has no registered name, so the length is 0.
  EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name), 0);
}

TEST_F(StockClipboard, RegisteredFormatCarriesItsBytesUnchanged) {
  UINT fmt = RegisterClipboardFormat("Velmora Test Block");
  std::vector<uint8_t> data(1000);
  // The shifted term stops the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
  // is 1792 + 32 = 1824, which is 32 in one byte. A block copied from the wrong offset would
  // therefore differ.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 3));
  data[10] = 0;  // zero bytes are data, not terminators
  Clipboard()->SetAsBytes(fmt, data);
  EXPECT_TRUE(Clipboard()->HasFormat(fmt));
  EXPECT_EQ(Clipboard()->GetAsBytes(fmt), data);
  // Through the handle calls as a caller with its own block would do.
  Clipboard()->Open();
  HGLOBAL h = static_cast<HGLOBAL>(Clipboard()->GetAsHandle(fmt));
  ASSERT_EQ(GlobalSize(h), data.size());
  auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, data.data(), data.size()), 0);
  // The handle is only borrowed. The test gives back its lock but must not free the block, which
  // the clipboard still owns.
  GlobalUnlock(h);
  Clipboard()->Close();
}

TEST_F(StockClipboard, TextRoundTripsThroughWindows1252) {
  Clipboard()->SetAsText("Caf\xC3\xA9 \xE2\x82\xAC 5");  // "Café € 5"
  std::vector<uint8_t> raw = Clipboard()->GetAsBytes(CF_TEXT);
  // Eight characters at one byte each plus the terminator make 9. The UTF-8 form needs 11 before
  // its terminator, since é takes two bytes and € three.
  ASSERT_EQ(raw.size(), 9u);
  EXPECT_EQ(raw[3], 0xE9);
  EXPECT_EQ(raw[5], 0x80);
  EXPECT_EQ(raw[8], 0);
  EXPECT_EQ(Clipboard()->AsText(), "Caf\xC3\xA9 \xE2\x82\xAC 5");
  Clipboard()->Clear();
  EXPECT_EQ(Clipboard()->AsText(), "");
}

TEST_F(StockClipboard, BitmapCopiedAndPastedBackIsIdentical) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  // A row holds 13 * 3 = 39 bytes and is padded to 40, so code that ignores the padding would
  // shift each row after the first.
  src.SetSize(13, 7);  // odd width: rows are padded
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) src.Canvas()->SetPixels(x, y, RGB(x * 19, y * 33, (x * y) & 0xFF));
  // The outer Open makes one session of the next two calls; the picture is then added to the text
  // instead of replacing it.
  Clipboard()->Open();
  Clipboard()->SetAsText("kept beside the picture");
  Clipboard()->Assign(&src);
  Clipboard()->Close();
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT)) << "formats put in one open session stay together";

  TBitmap dst;
  dst.Assign(Clipboard());
  ASSERT_EQ(dst.Width(), 13);
  ASSERT_EQ(dst.Height(), 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(dst.Canvas()->Pixels(x, y), src.Canvas()->Pixels(x, y)) << x << "," << y;

  TPicture pic;
  pic.Assign(Clipboard());
  // The picture starts empty and has to choose its graphic class from what the clipboard offers.
  ASSERT_NE(dynamic_cast<TBitmap*>(pic.Graphic()), nullptr);
  EXPECT_EQ(pic.Width(), 13);

  // The device-bitmap form is made on demand and stays with the clipboard.
  HANDLE hb = Clipboard()->GetAsHandle(CF_BITMAP);
  ASSERT_NE(hb, nullptr);
  EXPECT_EQ(Clipboard()->GetAsHandle(CF_BITMAP), hb);
}

TEST_F(StockClipboard, PastingWithoutAPictureRaises) {
  Clipboard()->SetAsText("text only");
  TBitmap dst;
  EXPECT_THROW(dst.Assign(Clipboard()), EConvertError);
  EXPECT_THROW(Clipboard()->Formats(5), EListError);
}

TEST_F(StockClipboard, ADelayedFormatIsMadeOnceWhenFirstAskedFor) {
  const size_t before = GlobalBlockCount();
  auto held = std::make_shared<int>(7);
  // The renderer captures held by value, so the number lives as long as some copy of the renderer
  // does. This weak pointer tells when the last copy is gone.
  std::weak_ptr<int> watch = held;
  int made = 0;
  auto render = [&made, held] {
    ++made;
    return static_cast<HANDLE>(GlobalFromBytes("made", 5));
  };
  // Passed as a copy because it is needed again. A refused renderer must not be stored, or watch
  // could not expire later.
  EXPECT_FALSE(SetClipboardRenderer(CF_DIB, render)) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // Read after the emptying, so that the rise checked below comes from the offer alone.
  const DWORD empty = GetClipboardSequenceNumber();
  ASSERT_TRUE(SetClipboardRenderer(CF_DIB, std::move(render)));
  // With the renderer moved and this reference dropped, the clipboard holds the only one left.
  held.reset();
  const DWORD offered = GetClipboardSequenceNumber();
  EXPECT_GT(offered, empty);
  // An offered DIB also counts as a bitmap, and asking about either must not call the renderer.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_EQ(EnumClipboardFormats(0), CF_DIB);
  EXPECT_EQ(made, 0) << "made ahead of a reader";
  // Asked twice: made once, the same block both times, and the content
  // counts as unchanged.
  HANDLE first = GetClipboardData(CF_DIB);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetClipboardData(CF_DIB), first);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(GlobalBytes(static_cast<HGLOBAL>(first)), (std::vector<uint8_t>{'m', 'a', 'd', 'e', 0}));
  EXPECT_EQ(GetClipboardSequenceNumber(), offered);
  EXPECT_TRUE(watch.expired()) << "the maker is kept after it made the block";
  // A maker that is never asked goes with the emptied clipboard, never called.
  auto again = std::make_shared<int>(8);
  watch = again;
  SetClipboardRenderer(CF_TEXT, [&made, again] {
    ++made;
    return static_cast<HANDLE>(nullptr);
  });
  again.reset();
  // This also frees the block made for CF_DIB, which brings the block count back to its start.
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(GlobalBlockCount(), before);
}

TEST_F(StockClipboard, APictureIsKeptAsRowsOfferedOrCopiedOnce) {
  struct Row {
    const char* Name;
    int32_t W, H;
    int32_t Pad;  // bytes after each row
    bool BottomUp;
  };
  for (const Row& r : {Row{"packed", 3, 2, 0, false}, Row{"padded", 2, 3, 8, false}, Row{"bottom-up", 4, 2, 4, true},
                       Row{"one pixel", 1, 1, 0, false}}) {
    SCOPED_TRACE(r.Name);
    // For the padded case this is 2 * 4 + 8 = 16 bytes a row, 48 for its three rows.
    const ptrdiff_t rowBytes = ptrdiff_t(r.W) * 4 + r.Pad;
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(rowBytes) * r.H);
    for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = uint8_t(i * 37 + 11);
    // Bottom-up rows begin with the last row in memory. With 4 pixels and 4 spare bytes a row
    // takes 20 bytes, so of two rows the top one starts at offset 20 and a stride of -20 leads to
    // the other at 0.
    const uint8_t* top = pixels->data() + (r.BottomUp ? rowBytes * (r.H - 1) : 0);
    const ptrdiff_t stride = r.BottomUp ? -rowBytes : rowBytes;
    // Compares the pixels and leaves out the padding. A failed ASSERT in here leaves only this
    // lambda, and the test goes on.
    auto sameRows = [&](const TClipboard::TPixels32& px) {
      ASSERT_NE(px.TopRow, nullptr);
      ASSERT_EQ(px.Width, r.W);
      ASSERT_EQ(px.Height, r.H);
      for (int32_t y = 0; y < r.H; ++y)
        EXPECT_EQ(std::memcmp(px.TopRow + y * px.Stride, top + y * stride, size_t(r.W) * 4), 0) << "row " << y;
    };
    // Copied: the clipboard keeps its own rows, top first, and the DIB made
    // from them when asked is the one a 32-bit framework bitmap gives.
    Clipboard()->AssignPixels32(r.W, r.H, top, stride);
    const TClipboard::TPixels32 copied = Clipboard()->Pixels32();
    sameRows(copied);
    EXPECT_NE(copied.TopRow, top);
    // The copy is packed: the padded case goes from 16 bytes a row to 8.
    EXPECT_EQ(copied.Stride, r.W * 4);
    TBitmap bmp;
    bmp.SetHandleType(bmDIB);
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(r.W, r.H);
    for (int32_t y = 0; y < r.H; ++y) std::memcpy(bmp.ScanLine(y), top + y * stride, size_t(r.W) * 4);
    TClipboardFormat format = 0;
    std::vector<uint8_t> written;
    HPALETTE palette{};
    bmp.SaveToClipboardFormat(format, written, palette);
    EXPECT_EQ(Clipboard()->GetAsBytes(CF_DIB), written);

    // Offered: its own rows, beside what the session put, for as long as
    // the clipboard holds them.
    std::weak_ptr<const void> watch = pixels;
    Clipboard()->Open();
    Clipboard()->SetAsText("beside it");
    // Only the shared pointer moves, not the vector, so top still points at the same rows. The
    // clipboard is now their sole owner, and watch follows their life.
    Clipboard()->OfferPixels32({r.W, r.H, top, stride, std::move(pixels)});
    Clipboard()->Close();
    EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
    EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
    // Building the DIB on the first pass must not end the offer or replace its rows, so the second
    // pass repeats the checks.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "before the DIB is made" : "after");
      const TClipboard::TPixels32 px = Clipboard()->Pixels32();
      EXPECT_EQ(px.TopRow, top) << "the rows were copied";
      EXPECT_EQ(px.Stride, stride);
      sameRows(px);
      if (pass == 0) {
        EXPECT_EQ(Clipboard()->GetAsBytes(CF_DIB), written);
      }
    }
    // Anything put on the clipboard afterwards, by the clipboard object or
    // straight through the clipboard calls, ends the offer and lets the rows go.
    ASSERT_TRUE(OpenClipboard(nullptr));
    SetClipboardData(CF_TEXT, GlobalFromBytes("x", 2));
    CloseClipboard();
    EXPECT_EQ(Clipboard()->Pixels32().TopRow, nullptr);
    Clipboard()->SetAsText("after");
    EXPECT_EQ(Clipboard()->Pixels32().TopRow, nullptr);
    EXPECT_TRUE(watch.expired());
  }
  // Rows a reader holds stay as they were through the next copy of that size.
  const uint32_t first[2] = {0xFF010203u, 0xFF040506u}, second[2] = {0xFF0A0B0Cu, 0xFF0D0E0Fu};
  Clipboard()->AssignPixels32(2, 1, first, 8);
  const TClipboard::TPixels32 held = Clipboard()->Pixels32();
  Clipboard()->AssignPixels32(2, 1, second, 8);
  EXPECT_EQ(std::memcmp(held.TopRow, first, 8), 0);
  EXPECT_EQ(std::memcmp(Clipboard()->Pixels32().TopRow, second, 8), 0);
  // A DIB put as a block is no rows; an empty picture an empty DIB.
  Clipboard()->SetAsBytes(CF_DIB, std::vector<uint8_t>(44, 0));
  EXPECT_EQ(Clipboard()->Pixels32().TopRow, nullptr);
  Clipboard()->AssignPixels32(0, 0, nullptr, 0);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
  EXPECT_TRUE(Clipboard()->GetAsBytes(CF_DIB).empty());
  const uint32_t px = 0xFF102030u;
  // An offer of width 0 without an owner raises, while the empty copy above was accepted.
  EXPECT_THROW(Clipboard()->OfferPixels32({0, 3, reinterpret_cast<const uint8_t*>(&px), 4, nullptr}),
               EClipboardException);
}

}  // namespace stock_clipboard_test
