#pragma once
// giflib as the peer of the GIF picture tests: a file in memory slurped into
// frames (descriptor, effective colour map, indices).
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gifpeer {

struct MemInput {
  const uint8_t* p;
  size_t size, pos;
};

inline int ReadGif(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<MemInput*>(gif->UserData);
  size_t k = std::min(size_t(n), in->size - in->pos);
  std::memcpy(out, in->p + in->pos, k);
  in->pos += k;
  return int(k);
}

struct PeerFrame {
  int left, top, width, height;
  std::vector<uint8_t> palette;  // rgb, the frame's colour map or else the global one
  std::vector<uint8_t> indices;  // top-down
};

// False when giflib refuses the file.
inline bool PeerDecode(const std::vector<uint8_t>& bytes, std::vector<PeerFrame>& frames) {
  MemInput in{bytes.data(), bytes.size(), 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, ReadGif, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& s = gif->SavedImages[i];
      PeerFrame f{s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height, {}, {}};
      const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
      if (map)
        for (int c = 0; c < map->ColorCount; ++c) {
          f.palette.push_back(map->Colors[c].Red);
          f.palette.push_back(map->Colors[c].Green);
          f.palette.push_back(map->Colors[c].Blue);
        }
      f.indices.assign(s.RasterBits, s.RasterBits + size_t(f.width) * size_t(f.height));
      frames.push_back(std::move(f));
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

}  // namespace gifpeer
