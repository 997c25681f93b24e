// The clipboard object.
#include "platform/vcl/Clipbrd.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/winapi/WinGdi.h"

namespace ClipbrdImpl {

std::unique_ptr<TClipboard>& ClipboardInstance() {
  static std::unique_ptr<TClipboard> c;
  return c;
}

std::function<void(bool)>& RefreshHook() {
  static std::function<void(bool)> h;
  return h;
}

// Clipboard formats that TPicture knows, in the order it prefers them.
bool LoadPicture(TPicture* p, TGraphic* g, UINT format, std::vector<uint8_t>& data) {
  if (p) {
    p->LoadFromClipboardFormat(static_cast<TClipboardFormat>(format), data, HPALETTE{});
  } else {
    g->LoadFromClipboardFormat(static_cast<TClipboardFormat>(format), data, HPALETTE{});
  }
  return true;
}

// The largest picture the clipboard takes (its blocks' limit).
constexpr uint64_t kLargestPicture = (uint64_t(1) << 30) - 40;

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Height rows of Row bytes, Stride apart in From, packed top row first into
// To. Rows that already lie packed go over in one copy: the C library moves
// one large block with streaming stores, which a loop of row-sized copies
// never reaches.
void CopyRows(uint8_t* To, const uint8_t* From, ptrdiff_t Stride, size_t Row, int32_t Height) {
  if (Stride == ptrdiff_t(Row)) {
    std::memcpy(To, From, Row * size_t(Height));
    return;
  }
  for (int32_t y = 0; y < Height; ++y) std::memcpy(To + size_t(y) * Row, From + ptrdiff_t(y) * Stride, Row);
}

// The packed DIB of a 32-bit picture in a new block: the 40-byte header and
// the rows bottom-up, as the bitmap writer gives them; nullptr when the
// block cannot be had.
HGLOBAL Dib32Block(int32_t W, int32_t H, const uint8_t* TopRow, ptrdiff_t Stride) {
  if (W <= 0 || H <= 0) return GlobalAlloc(GMEM_MOVEABLE, 0);
  const size_t row = size_t(W) * 4;
  const uint64_t image = uint64_t(row) * uint64_t(H);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size_t(40 + image));
  if (!h) return nullptr;
  auto* d = static_cast<uint8_t*>(GlobalLock(h));
  std::memset(d, 0, 40);
  Put32(d, 40);
  Put32(d + 4, uint32_t(W));
  Put32(d + 8, uint32_t(H));
  d[12] = 1;
  d[14] = 32;
  Put32(d + 20, image > 0xFFFFFFFFu ? 0u : uint32_t(image));
  uint8_t* bits = d + 40;
  for (int32_t y = 0; y < H; ++y) std::memcpy(bits + size_t(H - 1 - y) * row, TopRow + ptrdiff_t(y) * Stride, row);
  GlobalUnlock(h);
  return h;
}

}  // namespace ClipbrdImpl


TClipboard::~TClipboard() {
  if (FOpenRefCount > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (FOpenRefCount == 0) {
    if (!OpenClipboard(nullptr)) throw EClipboardException("Cannot open clipboard");
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close() {
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

void TClipboard::Clear() {
  FOffer = TPixels32();
  FCopy.reset();
  Open();
  try {
    EmptyClipboard();
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::Adding() {
  // The first format put there in one open session replaces the old content.
  if (FOpenRefCount > 0 && !FEmptied) {
    EmptyClipboard();
    FEmptied = true;
    FOffer = TPixels32();
    FCopy.reset();
  }
}

bool TClipboard::HasFormat(UINT Format) { return IsClipboardFormatAvailable(Format) != FALSE; }

int32_t TClipboard::FormatCount() { return CountClipboardFormats(); }

UINT TClipboard::Formats(int32_t Index) {
  if (Index < 0 || Index >= FormatCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  Open();
  UINT f = 0;
  for (int32_t i = 0; i <= Index; ++i) f = EnumClipboardFormats(f);
  Close();
  return f;
}

void TClipboard::Assign(TPersistent* Source) {
  TGraphic* g = nullptr;
  if (auto* p = dynamic_cast<TPicture*>(Source))
    g = p->Graphic();
  else
    g = dynamic_cast<TGraphic*>(Source);
  if (!g) {
    TPersistent::Assign(Source);
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(g); b && b->PixelFormat() == pf32bit && !b->Empty()) {
    // A 32-bit bitmap's rows go straight into the DIB.
    const auto* top = static_cast<const uint8_t*>(b->ScanLine(0));
    const ptrdiff_t stride = b->Height() > 1 ? static_cast<const uint8_t*>(b->ScanLine(1)) - top : 0;
    AssignPixels32(b->Width(), b->Height(), top, stride);
    return;
  }
  // The picture writes its clipboard form while the clipboard is open and
  // emptied: a picture class may put further formats there itself.
  Open();
  try {
    Adding();
    TClipboardFormat fmt = 0;
    std::vector<uint8_t> data;
    HPALETTE pal{};
    g->SaveToClipboardFormat(fmt, data, pal);
    if (fmt != 0) {
      HGLOBAL h = GlobalFromBytes(data.data(), data.size());
      if (!h) throw EClipboardException("Picture too large for the clipboard");
      SetClipboardData(fmt, h);
    }
    if (pal) SetClipboardData(CF_PALETTE, pal);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::AssignPixels32(int32_t Width, int32_t Height, const void* TopRow, ptrdiff_t Stride) {
  if (Width <= 0 || Height <= 0) {
    Open();
    try {
      Adding();
      SetClipboardData(CF_DIB, ClipbrdImpl::Dib32Block(0, 0, nullptr, 0));
    } catch (...) {
      Close();
      throw;
    }
    Close();
    return;
  }
  // The clipboard keeps its own copy, top row first: the document may
  // change, and a reader of the rows takes them as they are.
  const size_t row = size_t(Width) * 4;
  const uint64_t bytes = uint64_t(row) * uint64_t(Height);
  if (bytes > ClipbrdImpl::kLargestPicture) throw EClipboardException("Picture too large for the clipboard");
  Open();
  try {
    std::shared_ptr<uint8_t[]> copy = std::move(FCopy);
    Adding();
    // The previous copy's memory serves again when no reader holds it any
    // more (fresh memory costs more than the copy itself).
    if (!copy || copy.use_count() != 1 || FCopyBytes != bytes) copy.reset(new uint8_t[size_t(bytes)]);
    ClipbrdImpl::CopyRows(copy.get(), static_cast<const uint8_t*>(TopRow), Stride, row, Height);
    OfferPixels32(TPixels32{Width, Height, copy.get(), ptrdiff_t(row), copy});
    FCopy = std::move(copy);
    FCopyBytes = bytes;
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::OfferPixels32(TPixels32 Pixels) {
  if (Pixels.Width <= 0 || Pixels.Height <= 0 || !Pixels.TopRow) throw EClipboardException("No picture to offer");
  Open();
  try {
    Adding();
    // The DIB, when asked for, is the one a 32-bit framework bitmap gives.
    SetClipboardRenderer(CF_DIB, [p = Pixels] {
      HGLOBAL h = ClipbrdImpl::Dib32Block(p.Width, p.Height, p.TopRow, p.Stride);
      return static_cast<HANDLE>(h);
    });
    FOffer = std::move(Pixels);
    FOfferSeq = GetClipboardSequenceNumber();
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

TClipboard::TPixels32 TClipboard::Pixels32() {
  if (FOffer.TopRow && FOfferSeq != GetClipboardSequenceNumber()) {
    FOffer = TPixels32();
    FCopy.reset();
  }
  return FOffer;
}

void TClipboard::AssignTo(TPersistent* Dest) {
  auto* p = dynamic_cast<TPicture*>(Dest);
  auto* g = dynamic_cast<TGraphic*>(Dest);
  if (!p && !g) {
    TPersistent::AssignTo(Dest);
    return;
  }
  Open();
  try {
    bool done = false;
    // The registered formats first, then the DIB of a device bitmap.
    for (UINT f = EnumClipboardFormats(0); f && !done; f = EnumClipboardFormats(f)) {
      if (f == CF_BITMAP || f == CF_PALETTE || !TPicture::SupportsClipboardFormat(static_cast<TClipboardFormat>(f)))
        continue;
      std::vector<uint8_t> data = GlobalBytes(static_cast<HGLOBAL>(GetClipboardData(f)));
      done = ClipbrdImpl::LoadPicture(p, g, f, data);
    }
    if (!done) {
      if (HBITMAP hb = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
        TBitmap tmp;
        tmp.SetHandle(hb);
        std::unique_ptr<TBitmap> copy = std::make_unique<TBitmap>();
        copy->Assign(&tmp);
        tmp.ReleaseHandle();
        if (p)
          p->SetGraphic(copy.get());
        else
          g->Assign(copy.get());
        done = true;
      }
    }
    if (!done) throw EConvertError("Cannot assign a " + std::string("TClipboard") + " to a " + Dest->ClassName());
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

std::string TClipboard::AsText() {
  Open();
  std::vector<uint8_t> bytes = GlobalBytes(static_cast<HGLOBAL>(GetClipboardData(CF_TEXT)));
  Close();
  // The block ends at its first zero byte.
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

void TClipboard::SetAsText(const std::string& Value) {
  std::string bytes = Utf8ToCp1252(Value);
  Open();
  try {
    Adding();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size() + 1);
    if (!h) throw EClipboardException("Text too large for the clipboard");
    if (!bytes.empty()) {
      std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
      GlobalUnlock(h);
    }
    SetClipboardData(CF_TEXT, h);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

HANDLE TClipboard::GetAsHandle(UINT Format) {
  Open();
  HANDLE h = nullptr;
  try {
    h = GetClipboardData(Format);
    if (!h && Format == CF_BITMAP) {
      // Make the device bitmap from the DIB and keep it with the clipboard.
      if (HANDLE dib = GetClipboardData(CF_DIB)) {
        std::vector<uint8_t> data = GlobalBytes(static_cast<HGLOBAL>(dib));
        TBitmap b;
        b.LoadFromClipboardFormat(static_cast<TClipboardFormat>(CF_DIB), data, HPALETTE{});
        h = b.ReleaseHandle();
        SetClipboardData(CF_BITMAP, h);
      }
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
  return h;
}

void TClipboard::SetAsHandle(UINT Format, HANDLE Value) {
  Open();
  try {
    Adding();
    SetClipboardData(Format, Value);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

std::vector<uint8_t> TClipboard::GetAsBytes(UINT Format) {
  Open();
  std::vector<uint8_t> bytes = GlobalBytes(static_cast<HGLOBAL>(GetClipboardData(Format)));
  Close();
  return bytes;
}

void TClipboard::SetAsBytes(UINT Format, const std::vector<uint8_t>& Data) {
  HGLOBAL h = GlobalFromBytes(Data.data(), Data.size());
  if (!h) throw EClipboardException("Block too large for the clipboard");
  SetAsHandle(Format, h);
}

void TClipboard::MarkNotAnswering() {
  FNotAnswering = true;
  FNotAnsweringSeq = GetClipboardSequenceNumber();
}

bool TClipboard::NotAnswering() { return FNotAnswering && FNotAnsweringSeq == GetClipboardSequenceNumber(); }

void TClipboard::Refresh() {
  // A copy: the hook may be replaced while it runs.
  if (std::function<void(bool)> hook = ClipbrdImpl::RefreshHook()) hook(true);
}

void TClipboard::CatchUp() {
  if (std::function<void(bool)> hook = ClipbrdImpl::RefreshHook()) hook(false);
}

void SetClipboardRefreshHook(std::function<void(bool Again)> Hook) { ClipbrdImpl::RefreshHook() = std::move(Hook); }

TClipboard* Clipboard() {
  auto& c = ClipbrdImpl::ClipboardInstance();
  if (!c) c = std::make_unique<TClipboard>();
  return c.get();
}

TClipboard* SetClipboard(TClipboard* NewClipboard) {
  auto& c = ClipbrdImpl::ClipboardInstance();
  TClipboard* old = c.release();
  c.reset(NewClipboard);
  return old;
}
