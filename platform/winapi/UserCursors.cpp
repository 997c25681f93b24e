// Cursors and resources. A cursor is a hot spot, a size and the cursor
// image it came from; the stock cursors are known by their numbers. The
// resource store keeps what the original program carried in its executable.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/winapi/UserInternal.h"

// Keeps named resources and cursor objects in one process-wide store and hands out their addresses
// as handles. RegisterResource fills the store; FindResource returns an entry, whose bytes
// LockResource and SizeofResource expose. Loading a cursor by name runs through that lookup into
// CreateCursorFromData, which parses the bytes into a new object. Loading by number instead
// creates a stock cursor on first use and shares it afterwards. The current cursor is held outside
// the store, in the state that user::S() returns.
struct ResourceEntry {
  int Type = 0;
  std::string Name;
  std::vector<uint8_t> Data;
};

namespace user_cursors {

struct CursorObject {
  int StockId = 0;
  POINT HotSpot;
  int Width = 32, Height = 32;
  std::vector<uint8_t> Image;  // the cursor file it was made from
};

// Stock and Resources own their objects, while Made holds raw pointers that DestroyCursor must
// delete. Being in Made is what marks a cursor as destroyable.
struct Store {
  std::map<int, std::unique_ptr<CursorObject>> Stock;
  std::set<CursorObject*> Made;
  std::map<std::pair<int, std::string>, std::unique_ptr<ResourceEntry>> Resources;
};

Store& St() {
  // Allocated once and never deleted, so handles still work while other static objects are being
  // destroyed at exit.
  static Store* s = new Store();
  return *s;
}

// Turns a handle into an object by comparing addresses only; the pointer is not dereferenced
// unless it is found in Made or Stock.
CursorObject* Obj(HCURSOR c) {
  auto* o = reinterpret_cast<CursorObject*>(c);
  Store& st = St();
  if (st.Made.count(o)) return o;
  for (auto& [id, p] : st.Stock)
    if (p.get() == o) return o;
  return nullptr;
}

std::string Upper(const std::string& s) {
  std::string u = s;
  // The unsigned char parameter matters: toupper is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return u;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

}  // namespace user_cursors


HCURSOR LoadCursor(HINSTANCE, int id) {
  user_cursors::Store& st = user_cursors::St();
  auto it = st.Stock.find(id);
  if (it == st.Stock.end()) {
    static const int known[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,   IDC_CROSS, IDC_UPARROW,
                                IDC_SIZE,     IDC_ICON,     IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE,
                                IDC_SIZENS,   IDC_SIZEALL,  IDC_NO,     IDC_HAND,  IDC_APPSTARTING,
                                IDC_HELP};
    // Only listed numbers get an object; any other id returns null and leaves the store unchanged.
    if (std::find(std::begin(known), std::end(known), id) == std::end(known)) return nullptr;
    auto o = std::make_unique<user_cursors::CursorObject>();
    o->StockId = id;
    if (id == IDC_IBEAM || id == IDC_CROSS || id == IDC_SIZEALL || id == IDC_SIZE || id == IDC_SIZENWSE ||
        id == IDC_SIZENESW || id == IDC_SIZEWE || id == IDC_SIZENS || id == IDC_WAIT || id == IDC_NO)
      o->HotSpot = POINT{15, 15};
    it = st.Stock.emplace(id, std::move(o)).first;
  }
  return reinterpret_cast<HCURSOR>(it->second.get());
}

HCURSOR LoadCursor(HINSTANCE instance, const std::string& name) {
  HRSRC r = FindResource(instance, name, RT_CURSOR);
  if (!r) return nullptr;
  return CreateCursorFromData(r->Data.data(), r->Data.size());
}

HCURSOR CreateCursorFromData(const uint8_t* data, size_t size) {
  // A cursor (or icon) file: a 6-byte header, 16-byte directory entries,
  // then the images. Every count and offset is checked against the size.
  if (!data || size < 6 + 16) return nullptr;
  if (user_cursors::U16(data) != 0) return nullptr;
  uint16_t type = user_cursors::U16(data + 2), count = user_cursors::U16(data + 4);
  if ((type != 1 && type != 2) || count == 0) return nullptr;
  // The whole directory must fit: two entries need 6 + 2 * 16 = 38 bytes. Only the first entry is
  // used below.
  if (size < 6 + size_t(count) * 16) return nullptr;
  const uint8_t* e = data + 6;
  uint32_t bytes = user_cursors::U32(e + 8), offset = user_cursors::U32(e + 12);
  // Testing offset > size first keeps size - offset from wrapping. The image must also start
  // behind the directory.
  if (offset < 6 + size_t(count) * 16 || offset > size || bytes > size - offset || bytes < 16) return nullptr;
  auto o = std::make_unique<user_cursors::CursorObject>();
  // The size is stored in one byte, which cannot hold 256, so 0 stands for it.
  o->Width = e[0] ? e[0] : 256;
  o->Height = e[1] ? e[1] : 256;
  // Only cursor files (type 2) keep a hot spot in these two fields; icon files use them for other
  // data, so the centre is taken instead.
  if (type == 2)
    o->HotSpot = POINT{user_cursors::U16(e + 4), user_cursors::U16(e + 6)};
  else
    o->HotSpot = POINT{o->Width / 2, o->Height / 2};
  if (o->HotSpot.X >= o->Width || o->HotSpot.Y >= o->Height) return nullptr;
  // The complete file is kept, directory included, not just the chosen image.
  o->Image.assign(data, data + size);
  user_cursors::CursorObject* raw = o.release();
  user_cursors::St().Made.insert(raw);
  return reinterpret_cast<HCURSOR>(raw);
}

BOOL DestroyCursor(HCURSOR c) {
  auto* o = reinterpret_cast<user_cursors::CursorObject*>(c);
  user_cursors::Store& st = user_cursors::St();
  // Stock cursors are not in Made, so they are refused and stay valid for their other users.
  if (!st.Made.count(o)) return FALSE;
  st.Made.erase(o);
  // The current cursor is cleared before the delete, or GetCursor would return a dangling handle.
  if (user::S().Cursor == c) user::S().Cursor = nullptr;
  delete o;
  return TRUE;
}

POINT GetCursorHotSpot(HCURSOR c) {
  user_cursors::CursorObject* o = user_cursors::Obj(c);
  return o ? o->HotSpot : POINT{0, 0};
}

HCURSOR SetCursor(HCURSOR c) {
  HCURSOR old = user::S().Cursor;
  user::S().Cursor = c;
  return old;
}

HCURSOR GetCursor() { return user::S().Cursor; }

void RegisterResource(int type, const std::string& name, const uint8_t* data, size_t size) {
  auto e = std::make_unique<ResourceEntry>();
  e->Type = type;
  e->Name = name;
  if (data && size) e->Data.assign(data, data + size);
  // Names ignore case, and the same name may exist once per type. Registering a pair again
  // destroys the former entry, so an HRSRC found earlier must no longer be used.
  user_cursors::St().Resources[{type, user_cursors::Upper(name)}] = std::move(e);
}

// Builds a cursor file in the layout that CreateCursorFromData reads. In the rows '#' is black,
// '.' is white and any other character leaves the screen visible.
std::vector<uint8_t> MonochromeCursorFile(const char* const rows[32], uint16_t hotX, uint16_t hotY) {
  std::vector<uint8_t> f;
  auto p16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i))); };
  // Header, two palette entries and two masks of 32 rows by 4 bytes: 40 + 8 + 256 = 304 bytes.
  // They start at offset 22, after the 6-byte header and one 16-byte entry.
  const uint32_t imageSize = 40 + 8 + 32 * 4 * 2;
  p16(0); p16(2); p16(1);
  f.insert(f.end(), {32, 32, 2, 0});
  p16(hotX); p16(hotY); p32(imageSize); p32(22);
  // The height is given as 64 because the colour mask and the transparency mask are stacked in one
  // image.
  p32(40); p32(32); p32(64); p16(1); p16(1); for (int i = 0; i < 6; ++i) p32(0);
  p32(0x000000); p32(0xFFFFFF);
  std::vector<uint8_t> xorRows(128, 0), andRows(128, 0xFF);
  for (int y = 0; y < 32; ++y) {
    // Row y = 0 goes to byte 124, the last row of the mask.
    const size_t row = size_t(31 - y) * 4;  // bottom-up
    // A short or null row ends early, and its remaining pixels stay transparent.
    for (int x = 0; x < 32 && rows[y] && rows[y][x]; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is byte 1, bit 0x80 >> 2 = 0x20.
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      // Clearing the AND bit makes the pixel opaque; its XOR bit then selects white, or black if
      // left at 0.
      if (rows[y][x] == '#' || rows[y][x] == '.') andRows[row + size_t(x / 8)] &= uint8_t(~bit);
      if (rows[y][x] == '.') xorRows[row + size_t(x / 8)] |= bit;
    }
  }
  f.insert(f.end(), xorRows.begin(), xorRows.end());
  f.insert(f.end(), andRows.begin(), andRows.end());
  return f;
}

HRSRC FindResource(HINSTANCE, const std::string& name, int type) {
  auto& rs = user_cursors::St().Resources;
  auto it = rs.find({type, user_cursors::Upper(name)});
  return it == rs.end() ? nullptr : it->second.get();
}

DWORD SizeofResource(HINSTANCE, HRSRC r) { return r ? DWORD(r->Data.size()) : 0; }

const uint8_t* LockResource(HRSRC r) { return r && !r->Data.empty() ? r->Data.data() : nullptr; }

// Each argument gives the same non-null handle, which stays distinct from the null instance that
// LoadBitmap takes for system bitmaps.
HINSTANCE GetModuleHandle(const char*) { return reinterpret_cast<HINSTANCE>(uintptr_t(0x400000)); }
