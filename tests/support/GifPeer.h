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

}  // namespace vtest
