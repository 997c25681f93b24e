// Writes emf_plus.emf with libEMF, an independent EMF writer, as a foreign
// fixture: shapes, a pen and brushes drawn by libEMF, then an EMF+ comment
// record (libEMF has no GdiComment) put in after the header by hand.
// Build and run by hand (not part of the build):
//   g++ -o /tmp/make_emf_fixture make_emf_fixture.cpp -lEMF && /tmp/make_emf_fixture
#include <libEMF/emf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main() {
  RECT frame = {0, 0, 5080, 3810};  // 2 x 1.5 inches in hundredths of a millimetre
  HDC dc = CreateEnhMetaFileA(0, "emf_plus.emf", &frame, "fixture\0emf plus\0");
  // A light background over the whole frame, as frame material has.
  HBRUSH back = CreateSolidBrush(RGB(224, 224, 200));
  SelectObject(dc, back);
  SelectObject(dc, GetStockObject(NULL_PEN));
  Rectangle(dc, 0, 0, 164, 124);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(dc, blue);
  SelectObject(dc, red);
  Rectangle(dc, 10, 10, 90, 70);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Ellipse(dc, 90, 20, 150, 110);
  POINT tri[3] = {{20, 110}, {80, 75}, {60, 120}};
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  SelectObject(dc, green);
  Polygon(dc, tri, 3);
  MoveToEx(dc, 5, 5, 0);
  LineTo(dc, 155, 115);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blue);
  DeleteObject(red);
  DeleteObject(green);
  DeleteObject(back);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  DeleteEnhMetaFile(emf);

  // The EMF+ header record in a comment right after the header.
  std::ifstream in("emf_plus.emf", std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const unsigned char plus[] = {'E', 'M', 'F', '+', 0x01, 0x40, 0x01, 0x00, 0x1C, 0, 0, 0, 0x10, 0, 0, 0,
                                0x02, 0x10, 0xC0, 0xDB, 0x01, 0, 0, 0, 0x60, 0, 0, 0, 0x60, 0, 0, 0};
  std::vector<unsigned char> rec(12);
  const uint32_t type = 70, size = 12 + sizeof plus, cb = sizeof plus;
  std::memcpy(&rec[0], &type, 4);
  std::memcpy(&rec[4], &size, 4);
  std::memcpy(&rec[8], &cb, 4);
  rec.insert(rec.end(), plus, plus + sizeof plus);
  uint32_t headerSize, bytes, records;
  std::memcpy(&headerSize, &b[4], 4);
  b.insert(b.begin() + headerSize, rec.begin(), rec.end());
  std::memcpy(&bytes, &b[48], 4);
  std::memcpy(&records, &b[52], 4);
  bytes += size;
  records += 1;
  std::memcpy(&b[48], &bytes, 4);
  std::memcpy(&b[52], &records, 4);
  std::ofstream out("emf_plus.emf", std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return 0;
}
