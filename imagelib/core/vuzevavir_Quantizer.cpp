// The colour quantizer: exact colours for images with few of them, the own
// palette of palette images, a grey ramp for grey images, and otherwise the
// box split (below 128 colours) or the neural network.
#include <algorithm>
#include <cstring>

#include "imagelib/core/neurquant.h"
#include "imagelib/core/stdquant.h"
#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/Math.h"

namespace vuzevavir_quantizer {
constexpr uint32_t kHashSize = 1024;  // more than four times the largest palette
// Pictures of at least this many pixels get a table of every colour for the
// network's answers (32 MB), smaller ones a 512 KB cache.
constexpr int64_t kFullTablePixels = int64_t(4) << 20;
inline uint32_t Pack(const TIEColorTripleRec& c) {
  return (uint32_t(c.rgbtRed) << 16) | (uint32_t(c.rgbtGreen) << 8) | c.rgbtBlue;
}
inline uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 22; }
}  // namespace vuzevavir_quantizer

using namespace vuzevavir_quantizer;

TIEQuantizer::TIEQuantizer(TIEBitmap* Bitmap, TIEColorTripleRec* Palette, int32_t Reserved, int32_t NCol,
                           int32_t Quality, int32_t /*Method*/)
    : fNCol(std::clamp(NCol, 1, 256)), fBitmap(Bitmap) {
  fGray = Bitmap->IsGrayScale();
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  fPaletteImage = pf == ie8p;
  if (!fGray && pf == ie24RGB) {
    // Exact colours in first-seen order; a hash over the list keeps the
    // lookups short without changing which colours are found first.
    fExactHash.assign(kHashSize, 0);
    bool tooMany = false;
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    TIEAccessScope read(Bitmap, iedRead);
    for (int32_t y = 0; y < h && !tooMany; ++y) {
      const auto* p = static_cast<const TIEColorTripleRec*>(Bitmap->Scanline(y));
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t key = Pack(p[x]);
        uint32_t slot = Slot(key);
        bool found = false;
        while (fExactHash[slot] != 0) {
          if (Pack(fExactColors[size_t(fExactHash[slot] - 1)]) == key) {
            found = true;
            break;
          }
          slot = (slot + 1) & (kHashSize - 1);
        }
        if (found) continue;
        if (int32_t(fExactColors.size()) == fNCol) {
          tooMany = true;
          break;
        }
        fExactColors.push_back(p[x]);
        fExactHash[slot] = int32_t(fExactColors.size());
      }
    }
    if (!tooMany) {
      fHasExact = true;
      for (size_t i = 0; i < fExactColors.size(); ++i) Palette[i] = fExactColors[i];
      return;
    }
    fExactColors.clear();
    fExactHash.clear();
    if (fNCol < 128) {
      fMethod = 1;
      fBoxSplit = IEBoxSplitCreate(Bitmap, Palette, fNCol);
    } else {
      fMethod = 0;
      fNeuQuant = IENeuQuantCreate(Bitmap, Palette, Reserved, fNCol, Quality);
    }
  } else if (pf == ie8p) {
    for (int32_t i = 0; i < fNCol; ++i) Palette[i] = Bitmap->GetPaletteEntry(i);
  } else {
    for (int32_t i = 0; i < fNCol; ++i) {
      const uint8_t v = uint8_t(Trunc(256.0 / fNCol * i));
      Palette[i] = TIEColorTripleRec{v, v, v};
    }
  }
}

TIEQuantizer::~TIEQuantizer() {
  if (fBoxSplit) IEBoxSplitFree(fBoxSplit);
  if (fNeuQuant) IENeuQuantFree(fNeuQuant);
}

int32_t TIEQuantizer::RGBIndex(const TIEColorTripleRec& Color) const {
  if (fHasExact) {
    const uint32_t key = Pack(Color);
    uint32_t slot = Slot(key);
    while (fExactHash[slot] != 0) {
      if (Pack(fExactColors[size_t(fExactHash[slot] - 1)]) == key) return fExactHash[slot] - 1;
      slot = (slot + 1) & (kHashSize - 1);
    }
    return -1;
  }
  if (fPaletteImage) {
    const int32_t n = fBitmap->PaletteLength();
    for (int32_t i = 0; i < n; ++i)
      if (fBitmap->GetPaletteEntry(i) == Color) return i;
    return n;
  }
  if (fGray) return Color.rgbtRed * fNCol / 256;
  if (fNeuQuant && fMethod == 0) {
    const uint32_t key = Pack(Color);
    // For a large picture, a table of every colour (index + 1 in 16 bits,
    // four to an entry, 0 while unknown): each colour is searched once.
    if (fNeuQuantCache.empty() && fBitmap && int64_t(fBitmap->Width()) * fBitmap->Height() >= kFullTablePixels)
      fNeuQuantCache.assign(size_t(1) << 22, 0);
    if (fNeuQuantCache.size() == size_t(1) << 22) {
      uint64_t& word = fNeuQuantCache[key >> 2];
      const unsigned shift = (key & 3) * 16;
      const uint32_t known = uint32_t(word >> shift) & 0xFFFF;
      if (known) return int32_t(known - 1);
      const int32_t index = IENeuQuantIndex(fNeuQuant, Color.rgbtBlue, Color.rgbtGreen, Color.rgbtRed);
      if (index >= 0) word |= uint64_t(index + 1) << shift;
      return index;
    }
    // Otherwise a direct-mapped cache in front of the network search: each
    // entry holds colour + 1 in its high bits and the index in its low byte.
    if (fNeuQuantCache.empty()) fNeuQuantCache.assign(size_t(1) << 16, 0);
    uint64_t& entry = fNeuQuantCache[(key * 2654435761u) >> 16];
    if ((entry >> 8) == uint64_t(key) + 1) return int32_t(entry & 0xFF);
    const int32_t index = IENeuQuantIndex(fNeuQuant, Color.rgbtBlue, Color.rgbtGreen, Color.rgbtRed);
    if (index >= 0) entry = ((uint64_t(key) + 1) << 8) | uint64_t(index & 0xFF);
    return index;
  }
  if (fBoxSplit && fMethod == 1) return IEBoxSplitIndex(fBoxSplit, Color);
  return 0;
}

int32_t TIEQuantizer::RGBIndex(uint32_t Color) const {
  return RGBIndex(TIEColorTripleRec{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)});
}
