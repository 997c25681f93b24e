// AnimGIF: error-diffusion ditherers. Each walks the rows in serpentine
// order and keeps weighted error sums per channel in row arrays with margins;
// sums are divided only when read.
#include <algorithm>
#include <array>

#include "pictures/AnimGIFColor.h"

namespace AnimGIF {

// Maps pixels to the colours of a lookup and, in the diffusing classes, carries the difference
// between wanted and chosen colour on to neighbouring pixels. CreateDitherer picks the engine; its
// caller feeds a line pixel by pixel through Dither or Skip in walking order and calls NextLine
// once the line is done. The base engine does the lookup and keeps column and direction. The
// derived classes correct the colour first, call the base for the match and then store the error.
// Their row position has to move in step with the pixels, so leaving one out without Skip would
// shift the errors.
uint8_t TDitherEngine::Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  const uint8_t index = FLookup->Lookup(Red, Green, Blue, R, G, B);
  FColumn += FDirection;
  return index;
}

// Flips the direction and puts the column on the first pixel of the new walk. With a width of 5, a
// line walked from 0 to 4 is followed by one walked from 4 to 0.
void TDitherEngine::NextLine() {
  FDirection = -FDirection;
  FColumn = FDirection == 1 ? 0 : FWidth - 1;
}

namespace animgif_dither {

// A correction can push a channel out of the byte range; 250 + 12 becomes 255 here, where a plain
// cast would wrap to 6.
inline uint8_t Clamp255(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// A ditherer with error rows and a position in them.
class TErrorRowDitherer : public TDitherEngine {
 protected:
  using TDitherEngine::TDitherEngine;
  // Hands the chosen colour out and moves the row positions on.
  uint8_t Done(uint8_t Index, const uint8_t* Chosen, uint8_t& R, uint8_t& G, uint8_t& B) {
    R = Chosen[0];
    G = Chosen[1];
    B = Chosen[2];
    pos += FDirection;
    return Index;
  }
  // Index into the error rows, not the pixel column: the derived classes add an offset for their
  // margins and set it anew in NextLine.
  int32_t pos = 0;
};

// Floyd-Steinberg with one error row per channel and three running values.
class TFloydSteinbergDitherer : public TErrorRowDitherer {
 public:
  TFloydSteinbergDitherer(int32_t AWidth, TColorLookup* ALookup) : TErrorRowDitherer(AWidth, ALookup) {
    // Column x has its pending error in cell x + 1. The extra cell at either end takes what the
    // first and last pixels spread past the edge.
    for (auto& r : rows) r.assign(size_t(AWidth) + 2, 0);
  }

  uint8_t Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override {
    const uint8_t in[3] = {Red, Green, Blue};
    int32_t corrected[3];
    for (int c = 0; c < 3; ++c) {
      // The sum that the line above left for this pixel. The cell is overwritten one step later,
      // so a single row can hold the old and the new line at once.
      const int32_t a = rows[c][size_t(pos + FDirection)];
      // Sums are in sixteenths and the 8 rounds them: a row sum of 20 and a carry of 14 give (34 +
      // 8) / 16 = 2, so an input of 100 becomes 102.
      corrected[c] = Clamp255(in[c] + (a + C[c] + 8) / 16);
      C[c] = corrected[c];
    }
    uint8_t chosen[3];
    const uint8_t index = TDitherEngine::Dither(uint8_t(corrected[0]), uint8_t(corrected[1]),
                                                uint8_t(corrected[2]), chosen[0], chosen[1], chosen[2]);
    for (int c = 0; c < 3; ++c) {
      // With e = 4 the cell below and behind gets 12, the one below 20, the one below and ahead 4,
      // and the next pixel 28: together 64, which is 16 * e. The order counts, since P must be
      // stored before it takes Bl, and Bl must be read before it becomes e.
      const int32_t e = C[c] - chosen[c];
      rows[c][size_t(pos)] = P[c] + 3 * e;
      P[c] = Bl[c] + 5 * e;
      Bl[c] = e;
      C[c] = 7 * e;
    }
    return Done(index, chosen, R, G, B);
  }

  // Moves the running sums on as if this pixel had an error of zero. The error waiting for the
  // pixel itself is dropped, and no carry reaches the next one.
  void Skip() override {
    for (int c = 0; c < 3; ++c) {
      rows[c][size_t(pos)] = P[c];
      P[c] = Bl[c];
      Bl[c] = C[c] = 0;
    }
    TDitherEngine::Skip();
    pos += FDirection;
  }

  void NextLine() override {
    for (int c = 0; c < 3; ++c) {
      // After the last pixel P still holds the sum for the cell below it, so it is stored before
      // the direction and pos change.
      rows[c][size_t(pos)] = P[c];
      C[c] = Bl[c] = P[c] = 0;
    }
    TDitherEngine::NextLine();
    // Going left, the first read is at pos - 1 = FWidth, the cell of the last column.
    pos = FDirection == 1 ? 0 : FWidth + 1;
  }

 private:
  std::array<std::vector<int32_t>, 3> rows;
  int32_t C[3] = {}, Bl[3] = {}, P[3] = {};
};

// One weight of a kernel: row below the current one (0 = current) and the
// offset in walking direction.
struct TWeight {
  int row, offset, weight;
};

// The kernel ditherers: error rows per channel, weights spread by a table,
// the row-0 sum turned into a correction by (S + Divisor div 2) div Divisor.
class TKernelDitherer : public TErrorRowDitherer {
 public:
  TKernelDitherer(int32_t AWidth, TColorLookup* ALookup, int32_t ADivisor, int32_t ARows, int32_t AMargin,
                  std::vector<TWeight> AWeights)
      : TErrorRowDitherer(AWidth, ALookup), divisor(ADivisor), margin(AMargin), weights(std::move(AWeights)) {
    for (auto& channel : rows) {
      channel.resize(size_t(ARows));
      // The margin must be at least the largest offset in the weights, as the spreading loop does
      // no range check.
      for (auto& r : channel) r.assign(size_t(AWidth + 2 * AMargin), 0);
    }
    pos = margin;
  }

  uint8_t Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override {
    const uint8_t in[3] = {Red, Green, Blue};
    int32_t corrected[3];
    for (int c = 0; c < 3; ++c)
      corrected[c] = Clamp255(in[c] + (rows[c][0][size_t(pos)] + divisor / 2) / divisor);
    uint8_t chosen[3];
    const uint8_t index = TDitherEngine::Dither(uint8_t(corrected[0]), uint8_t(corrected[1]),
                                                uint8_t(corrected[2]), chosen[0], chosen[1], chosen[2]);
    for (int c = 0; c < 3; ++c) {
      const int32_t e = corrected[c] - chosen[c];
      // An exact match spreads nothing, so the walk over the weights can be left out.
      if (e == 0) continue;
      // Offsets are given for walking right; FDirection mirrors them on the way back. The sums
      // stay undivided, so small errors add up instead of being rounded away.
      for (const TWeight& w : weights) rows[c][size_t(w.row)][size_t(pos + w.offset * FDirection)] += w.weight * e;
    }
    return Done(index, chosen, R, G, B);
  }

  void Skip() override {
    TDitherEngine::Skip();
    pos += FDirection;
  }

  void NextLine() override {
    for (auto& channel : rows) {
      // The finished row is cleared first and then rotated to the end, where it serves as the
      // empty lowest row, while row 1 becomes the current one.
      std::fill(channel[0].begin(), channel[0].end(), 0);
      std::rotate(channel.begin(), channel.begin() + 1, channel.end());
    }
    TDitherEngine::NextLine();
    pos = FDirection == 1 ? margin : FWidth - 1 + margin;
  }

 private:
  int32_t divisor, margin;
  std::vector<TWeight> weights;
  std::array<std::vector<std::vector<int32_t>>, 3> rows;
};

}  // namespace animgif_dither

using namespace animgif_dither;

// In each kernel the weights add up to the divisor, the row count is the highest row plus one and
// the margin equals the largest offset; a new kernel has to keep to this. Burkes, for example, has
// 12 in row 0 and 20 in row 1, which makes 32. A kind not listed gives null.
std::unique_ptr<TDitherEngine> CreateDitherer(TGIFDitherKind Kind, int32_t Width, TColorLookup* Lookup) {
  switch (Kind) {
    case dtkNearest: return std::make_unique<TDitherEngine>(Width, Lookup);
    case dtkFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(Width, Lookup);
    case dtkStucki:
      return std::make_unique<TKernelDitherer>(Width, Lookup, 42, 3, 2,
                                               std::vector<TWeight>{{0, 1, 8}, {0, 2, 4},
                                                                    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                                                                    {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}});
    case dtkSierra:
      return std::make_unique<TKernelDitherer>(Width, Lookup, 32, 3, 2,
                                               std::vector<TWeight>{{0, 1, 5}, {0, 2, 3},
                                                                    {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                                                                    {2, -1, 2}, {2, 0, 3}, {2, 1, 2}});
    case dtkJarvisJudiceNinke:
      return std::make_unique<TKernelDitherer>(Width, Lookup, 48, 3, 2,
                                               std::vector<TWeight>{{0, 1, 7}, {0, 2, 5},
                                                                    {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
                                                                    {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}});
    case dtkStevensonArce:
      return std::make_unique<TKernelDitherer>(
          Width, Lookup, 200, 4, 3,
          std::vector<TWeight>{{0, 2, 32},
                               {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
                               {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
                               {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}});
    case dtkBurkes:
      return std::make_unique<TKernelDitherer>(Width, Lookup, 32, 2, 2,
                                               std::vector<TWeight>{{0, 1, 8}, {0, 2, 4},
                                                                    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}});
    default: return nullptr;
  }
}

}  // namespace AnimGIF
