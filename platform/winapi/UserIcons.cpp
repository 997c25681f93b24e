// Icons: the system's error icon, drawn by this program at any asked size as
// an image and a mask, and DrawIconEx blending it with the two raster
// operations an icon uses (the mask ANDed in, the image XORed over it).
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

namespace user_icons_cpp {

struct IconObject {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Image;  // blue, green, red, top row first
  std::vector<uint8_t> Mask;   // per pixel: 255 keeps the destination, 0 lets the image in
  bool Shared = false;
};

struct Store {
  std::set<IconObject*> Made;
  std::map<std::tuple<uintptr_t, int, int>, std::unique_ptr<IconObject>> Shared;
};

Store& St() {
  static Store* s = new Store();
  return *s;
}

IconObject* Obj(HICON icon) {
  auto* o = reinterpret_cast<IconObject*>(icon);
  Store& st = St();
  if (st.Made.count(o)) return o;
  for (auto& [key, p] : st.Shared)
    if (p.get() == o) return o;
  return nullptr;
}

// The error icon: a red disc with a white diagonal cross; outside the disc
// the mask keeps what is under the icon.
std::unique_ptr<IconObject> ErrorIcon(int W, int H) {
  auto icon = std::make_unique<IconObject>();
  icon->Width = W, icon->Height = H;
  icon->Image.assign(size_t(W) * H * 3, 0);
  icon->Mask.assign(size_t(W) * H, 255);
  const double cx = W / 2.0, cy = H / 2.0;
  const double r = std::min(cx, cy) - 0.5;
  const double arm = r * 0.5, half = std::max(1.0, r * 0.12);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy > r * r) continue;
      const size_t i = size_t(y) * W + x;
      icon->Mask[i] = 0;
      const bool inArm = std::fabs(dx) <= arm && std::fabs(dy) <= arm;
      const bool cross = inArm && (std::fabs(dx - dy) <= half * std::numbers::sqrt2 ||
                                   std::fabs(dx + dy) <= half * std::numbers::sqrt2);
      uint8_t* p = &icon->Image[i * 3];
      if (cross)
        p[0] = p[1] = p[2] = 255;
      else
        p[0] = 0, p[1] = 0, p[2] = 204;
    }
  return icon;
}

// A W x H 24-bit section holding Bytes (3 per pixel, or 1 grey byte per
// pixel when Grey), selected into a new memory DC.
struct Section {
  HDC Dc{};
  HBITMAP Bitmap{};
  HGDIOBJ Old{};
  Section(HDC Like, int W, int H, const std::vector<uint8_t>& Bytes, bool Grey) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = -H;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Bitmap = CreateDIBSection(Like, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!Bitmap || !bits) return;
    const size_t stride = (size_t(W) * 3 + 3) & ~size_t(3);
    auto* d = static_cast<uint8_t*>(bits);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = d + y * stride + x * 3;
        if (Grey)
          p[0] = p[1] = p[2] = Bytes[size_t(y) * W + x];
        else
          std::copy_n(&Bytes[(size_t(y) * W + x) * 3], 3, p);
      }
    Dc = CreateCompatibleDC(Like);
    Old = SelectObject(Dc, Bitmap);
  }
  ~Section() {
    if (Dc) {
      SelectObject(Dc, Old);
      DeleteDC(Dc);
    }
    if (Bitmap) DeleteObject(Bitmap);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
};

}  // namespace user_icons_cpp

HANDLE LoadImage(HINSTANCE instance, uintptr_t name, UINT type, int cx, int cy, UINT flags) {
  // System icons only: no instance, an icon, and a name this system draws.
  if (instance || type != IMAGE_ICON || (name != uintptr_t(IDI_HAND) && name != uintptr_t(OIC_HAND))) return nullptr;
  if (cx < 0 || cy < 0 || cx > 4096 || cy > 4096) return nullptr;
  if (cx == 0) cx = GetSystemMetrics(SM_CXICON);
  if (cy == 0) cy = GetSystemMetrics(SM_CYICON);
  (void)(flags & LR_DEFAULTSIZE);  // the icon's own size is the system size
  user_icons_cpp::Store& st = user_icons_cpp::St();
  if (flags & LR_SHARED) {
    auto& slot = st.Shared[{uintptr_t(IDI_HAND), cx, cy}];
    if (!slot) {
      slot = user_icons_cpp::ErrorIcon(cx, cy);
      slot->Shared = true;
    }
    return slot.get();
  }
  user_icons_cpp::IconObject* o = user_icons_cpp::ErrorIcon(cx, cy).release();
  st.Made.insert(o);
  return o;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags) {
  (void)step, (void)flicker;  // no animated icons, no off-screen flicker brush
  user_icons_cpp::IconObject* o = user_icons_cpp::Obj(icon);
  if (!o || !hdc || !(flags & DI_NORMAL)) return FALSE;
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : o->Width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : o->Height;
  if (cx <= 0 || cy <= 0) return FALSE;
  BOOL ok = TRUE;
  if (flags & DI_MASK) {
    user_icons_cpp::Section mask(hdc, o->Width, o->Height, o->Mask, true);
    ok = ok && mask.Dc &&
         StretchBlt(hdc, x, y, cx, cy, mask.Dc, 0, 0, o->Width, o->Height, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
  }
  if (flags & DI_IMAGE) {
    user_icons_cpp::Section image(hdc, o->Width, o->Height, o->Image, false);
    ok = ok && image.Dc &&
         StretchBlt(hdc, x, y, cx, cy, image.Dc, 0, 0, o->Width, o->Height, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
  }
  return ok;
}

BOOL DestroyIcon(HICON icon) {
  user_icons_cpp::IconObject* o = user_icons_cpp::Obj(icon);
  if (!o) return FALSE;
  if (o->Shared) return TRUE;  // shared icons live as long as the program
  user_icons_cpp::St().Made.erase(o);
  delete o;
  return TRUE;
}
