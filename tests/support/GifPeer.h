#pragma once
// giflib as a peer decoder: every frame of a GIF held in memory, with its
// place, colour table and indexes. Header-only, so that only the test
// programs that include it link giflib.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vtest {

struct GifPeerFrame {
  int left, top, width, height;
  std::vector<uint8_t> palette;  // rgb
  std::vector<uint8_t> indices;  // top-down
  int transparent = -1;          // transparent index, -1 for none
  int disposal = 0;
};

inline int GifPeerRead(GifFileType* gif, GifByteType* out, int n) {
  struct MemInput {
    const uint8_t* p;
    size_t size, pos;
  };
  auto* in = static_cast<MemInput*>(gif->UserData);
  size_t k = std::min(size_t(n), in->size - in->pos);
  std::memcpy(out, in->p + in->pos, k);
  in->pos += k;
  return int(k);
}

// False when giflib refuses the file.
inline bool GifPeerDecode(const std::vector<uint8_t>& bytes, std::vector<GifPeerFrame>& frames) {
  struct MemInput {
    const uint8_t* p;
    size_t size, pos;
  } in{bytes.data(), bytes.size(), 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, GifPeerRead, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& s = gif->SavedImages[i];
      GifPeerFrame f{s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height, {}, {}, -1, 0};
      const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
      if (map)
        for (int c = 0; c < map->ColorCount; ++c) {
          f.palette.push_back(map->Colors[c].Red);
          f.palette.push_back(map->Colors[c].Green);
          f.palette.push_back(map->Colors[c].Blue);
        }
      f.indices.assign(s.RasterBits, s.RasterBits + size_t(f.width) * size_t(f.height));
      GraphicsControlBlock gcb;
      if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
        f.transparent = gcb.TransparentColor;
        f.disposal = gcb.DisposalMode;
      }
      frames.push_back(std::move(f));
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// A GIF of one W x H frame (W x H at least 3) over a global table of Colours
// entries (a power of two from 2 to 256) whose image data has the LZW
// minimum code size 11: the clear code is 2048, every code is 12 bits wide
// from the start and the table is full after 2046 entries. The data is one
// literal code a pixel, but for the last two pixels, which are the first
// table entry (the first two pixels again). Pixels receives the indexes the
// data stands for, Palette the table (rgb, every colour distinct).
inline std::vector<uint8_t> GifWideCodeFile(int W, int H, std::vector<uint8_t>& Pixels, std::vector<uint8_t>& Palette,
                                            int Colours = 16) {
  const size_t n = size_t(W) * size_t(H);
  Pixels.assign(n, 0);
  for (size_t i = 0; i + 2 < n; ++i) Pixels[i] = uint8_t((i * 7 + i / size_t(W)) % size_t(Colours));
  Pixels[n - 2] = Pixels[0];
  Pixels[n - 1] = Pixels[1];
  Palette.clear();
  for (int i = 0; i < Colours; ++i)
    Palette.insert(Palette.end(), {uint8_t(i % 16 * 16 + i / 16), uint8_t(255 - i * 16), uint8_t(i * 37)});
  int tableBits = 1;
  while ((1 << tableBits) < Colours) ++tableBits;
  std::vector<unsigned> codes = {2048};
  for (size_t i = 0; i + 2 < n; ++i) codes.push_back(Pixels[i]);
  codes.push_back(2050);
  codes.push_back(2049);
  std::vector<uint8_t> data;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned c : codes) {
    acc |= c << bits;
    for (bits += 12; bits >= 8; bits -= 8, acc >>= 8) data.push_back(uint8_t(acc));
  }
  if (bits > 0) data.push_back(uint8_t(acc));
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8),
                            uint8_t(0xB0 | (tableBits - 1)), 0, 0};
  f.insert(f.end(), Palette.begin(), Palette.end());
  f.insert(f.end(), {',', 0, 0, 0, 0, uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8), 0, 11});
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t len = std::min<size_t>(255, data.size() - at);
    f.push_back(uint8_t(len));
    f.insert(f.end(), data.begin() + long(at), data.begin() + long(at + len));
  }
  f.push_back(0);
  f.push_back(';');
  return f;
}

}  // namespace vtest
