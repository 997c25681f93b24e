// Clipboard: global blocks, the clipboard calls and the clipboard object.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinBase.h"

namespace stock_clipboard_test {

class StockClipboard : public ::testing::Test {
 protected:
  void SetUp() override { ResetClipboard(); }
  void TearDown() override { ResetClipboard(); }
};

TEST_F(StockClipboard, GlobalBlocksLockResizeAndRefuseStaleHandles) {
  size_t before = GlobalBlockCount();
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "velmora", 7);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), nullptr) << "a locked block must not move";
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  ASSERT_EQ(GlobalReAlloc(h, 4, GMEM_MOVEABLE), h);
  std::vector<uint8_t> bytes = GlobalBytes(h);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "velm");
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h) << "a freed handle is refused";
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, size_t(1) << 40), nullptr);
  EXPECT_EQ(GlobalBlockCount(), before);
}

TEST_F(StockClipboard, CallsNeedTheClipboardOpenAndOwnTheirBlocks) {
  size_t before = GlobalBlockCount();
  HGLOBAL h = GlobalFromBytes("abc", 4);
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  HWND other = reinterpret_cast<HWND>(0x1234);
  EXPECT_FALSE(OpenClipboard(other)) << "held by another window";
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  // Replacing a format frees the block it replaces.
  HGLOBAL h2 = GlobalFromBytes("xyz", 4);
  SetClipboardData(CF_TEXT, h2);
  EXPECT_EQ(GlobalSize(h), 0u);
  UINT mine = RegisterClipboardFormat("Velmora Frame");
  SetClipboardData(mine, GlobalFromBytes("\x01\x02", 2));
  EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), mine);
  EXPECT_EQ(EnumClipboardFormats(mine), 0u);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "closed";
  EXPECT_TRUE(IsClipboardFormatAvailable(mine));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(GlobalBlockCount(), before) << "emptying frees every block";
}

TEST_F(StockClipboard, RegisteredNamesIgnoreCaseAndKeepTheirNumbers) {
  UINT a = RegisterClipboardFormat("Velmora Layer");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("VELMORA layer"), a);
  EXPECT_NE(RegisterClipboardFormat("Velmora Mask"), a);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  std::string name;
  EXPECT_EQ(GetClipboardFormatName(a, name), 13);
  EXPECT_EQ(name, "Velmora Layer");
  EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name), 0);
}

TEST_F(StockClipboard, RegisteredFormatCarriesItsBytesUnchanged) {
  UINT fmt = RegisterClipboardFormat("Velmora Test Block");
  std::vector<uint8_t> data(1000);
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
  GlobalUnlock(h);
  Clipboard()->Close();
}

TEST_F(StockClipboard, TextRoundTripsThroughWindows1252) {
  Clipboard()->SetAsText("Caf\xC3\xA9 \xE2\x82\xAC 5");  // "Café € 5"
  std::vector<uint8_t> raw = Clipboard()->GetAsBytes(CF_TEXT);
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
  src.SetSize(13, 7);  // odd width: rows are padded
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) src.Canvas()->SetPixels(x, y, RGB(x * 19, y * 33, (x * y) & 0xFF));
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

}  // namespace stock_clipboard_test
