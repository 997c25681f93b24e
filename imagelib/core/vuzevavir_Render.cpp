// Rendering of an image buffer of any pixel format into a 24-bit image:
// the zooming renderer with its row renderers, the blend operations and the
// stretched copy that also writes the destination's alpha channel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/core/vuzevavir_RenderRows.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace vuzevavir_render_cpp {

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// S is the source channel and D the destination channel, both 0 to 255. Many of the formulas
// divide by 256 through a shift, which makes them slightly darker than exact arithmetic:
// multiplying 255 by 255 gives 254. The modes that divide by a channel treat its zero case first.
int32_t BlendChannel(int32_t S, int32_t D, TIEBlendOperation op) {
  switch (op) {
    case iboCopy: return S;
    case iboAdd: return std::min(255, D + S);
    case iboDifference: return std::abs(D - S);
    case iboDivide: return D / std::max(S, 1);
    case iboMultiply: return (S * D) >> 8;
    case iboOr: return D | S;
    case iboAnd: return D & S;
    case iboXor: return D ^ S;
    case iboLighten: return std::max(D, S);
    case iboDarken: return std::min(D, S);
    case iboAverage: return (D + S) >> 1;
    case iboScreen: return 255 - (((255 - D) * (255 - S)) >> 8);
    case iboNegation: return 255 - std::abs(255 - S - D);
    case iboExclusion: return S + D - ((S * D) >> 7);
    case iboOverlay: return D < 128 ? (S * D) >> 7 : 255 - (((255 - S) * (255 - D)) >> 7);
    case iboHardLight: return S < 128 ? (S * D) >> 7 : 255 - (((255 - S) * (255 - D)) >> 7);
    case iboSoftLight: {
      const double s = S / 255.0, d = D / 255.0;
      const double r = s >= 0.5 ? std::sqrt(d) * (2 * s - 1) + 2 * d * (1 - s) : d * d * (1 - 2 * s) + 2 * s * d;
      return Trunc(r * 255);
    }
    // m is the multiply result and c the distance from there to the screen result. D then decides
    // how far to go between the two, so dark destinations are multiplied and light ones screened.
    case iboSoftLightAlt: {
      const int32_t m = (S * D) >> 8;
      const int32_t c = 255 - (((255 - D) * (255 - S)) >> 8) - m;
      return m + ((D * c) >> 8);
    }
    // The closer S is to 255, the stronger the brightening: D 100 with S 55 gives 25600 / 200 =
    // 128, and with S 155 it gives 256, cut to 255.
    case iboColorDodge: return S == 255 ? 255 : std::min(255, (D * 256) / (255 - S));
    // The counterpart for darkening: D 200 with S 100 gives 255 - 14080 / 100 = 115.
    case iboColorBurn: return S == 0 ? 0 : std::max(0, 255 - ((255 - D) * 256) / S);
    case iboInverseColorDodge: return D == 255 ? 255 : std::min(255, (S * 256) / (255 - D));
    case iboInverseColorBurn: return D == 0 ? 0 : std::max(0, 255 - ((255 - S) * 256) / D);
    case iboSoftDodge:
      // While the sum is below 256 the divisor is 255 - S, which needs the guard for S 255. From
      // 256 on D is at least 1, so the second formula can divide by it without a test.
      if (S + D < 256) return S == 255 ? 255 : std::min(255, (D * 128) / (255 - S));
      return std::max(0, 255 - ((255 - S) * 128) / D);
    case iboSoftBurn:
      if (S + D < 256) return D == 255 ? 255 : std::min(255, (S * 128) / (255 - D));
      return std::max(0, 255 - ((255 - D) * 128) / S);
    case iboReflect: return S == 255 ? 255 : std::min(255, (D * D) / (255 - S));
    case iboGlow: return D == 255 ? 255 : std::min(255, (S * S) / (255 - D));
    case iboFreeze: return S == 0 ? 0 : std::max(0, 255 - ((255 - D) * (255 - D)) / S);
    case iboHeat: return D == 0 ? 0 : std::max(0, 255 - ((255 - S) * (255 - S)) / D);
    case iboLinearBurn: return std::max(0, D + S - 256);
    case iboInterpolation: return std::min(255, IECosineTable[S] + IECosineTable[D]);
    // Runs from -256 to 509 before the clamp, so it needs both limits.
    case iboStamp: return Clamp255(D + 2 * S - 256);
    // An operation without a formula here leaves the destination channel as it is.
    default: return D;
  }
}

// The contrast factor of the adjusted path.
double ContrastFactor(int32_t Contrast) {
  // Contrast 0 gives a factor of 1, 10 gives 2, -25 gives 0.5 and -100 gives 0, at which every
  // level falls on the middle grey.
  return Contrast >= 0 ? 1 + Contrast / 10.0 : 1 - std::sqrt(double(-Contrast)) / 10;
}

// Per-call state of a row renderer.
struct RowContext {
  // The context holds the table set by reference, so the caller's TRenderRows has to live as long
  // as the rendering loop.
  TIEBitmap* Source;
  const TIEBitmap::TRenderRows& R;
  bool Blended;
};

// One row's work for a row renderer's values.
struct RowWork {
  const uint8_t* Source;     // the source row
  const uint8_t* Dest;       // the drawn columns of the destination row
  uint8_t* Out;              // where the values go (the destination itself when opaque)
  const uint8_t* Next;       // the source row of the next computed row, or null
  uint8_t* Weights;          // blended: the weights, 3 bytes per pixel
  const uint8_t* AlphaRow;   // blended: when not null, the weights are to be gathered from it first
  const uint8_t* NextAlpha;  // the alpha row of the next computed row, or null
  uint8_t Cap;               // the opacity that caps every weight
};

// The common loop. RowValues(RowWork) writes the values V of the drawn
// columns (3 bytes each) to Out; it may read the destination for blend
// operations. The opaque renderers write the values straight into the
// destination. The blended ones mix them in with the weight
// a = min(Opacity, alpha) per pixel: each channel becomes
// D + floor(a * (V - D) / 256). When the work carries an AlphaRow the
// weights are gathered first (GatherWeights, or along with the values);
// values of pixels whose weight is 0 may then be left out, as they change
// nothing. SourceOnly tells that the values depend on the source row alone,
// so rows that show the same source row reuse values and weights. Rows in
// memory stay valid together, so the rows of the next computed row are
// handed along for fetching ahead.
template <class RowValues>
void RenderRowsLoop(RowContext& ctx, bool RowRepeat, bool SourceOnly, RowValues rowValues) {
  const TIEBitmap::TRenderRows& R = ctx.R;
  // Without a channel to use, the weights come from OpacityRow below, which is the same for each
  // row.
  TIEBitmap* alpha = ctx.R.UseAlpha ? ctx.Source->AlphaChannel() : nullptr;
  // Fetching ahead needs two rows of one buffer at once, which a file-backed buffer cannot give.
  const bool sourceAhead = ctx.Source->Location() != ieFile;
  const bool alphaAhead = alpha && alpha->Location() != ieFile;
  const int32_t rowLen = R.Dest->RowLen();
  const int32_t n = R.x2 - R.x1 + 1;
  // Weights are whole bytes: an opacity above 255 caps nothing and one below
  // 0 shows nothing.
  const uint8_t cap = uint8_t(std::clamp<int32_t>(R.Opacity, 0, 255));
  std::vector<uint8_t> values, weights;
  if (ctx.Blended) {
    values.resize(3 * size_t(n) + 1);
    weights.resize(3 * size_t(n) + 1);
  }
  auto row = [&](TIEBitmap* b, int32_t r) { return static_cast<const uint8_t*>(b->Scanline(r)); };
  // The source rows that the previous values and weights were made for; -1 means that none were
  // made yet.
  int32_t prev = -1, valuesOf = -1, weightsOf = -1;
  for (int32_t y = R.y1; y <= R.y2; ++y) {
    // YTable starts at the first drawn row, whereas DestRows is indexed by the destination row
    // itself.
    const int32_t r = R.YTable[y - R.y1];
    uint8_t* drow = R.DestRows[y];
    // An enlarged picture shows the same source row several times, and the row above is then
    // copied as it stands. The copy takes the full row length and not just x1 to x2, so RowRepeat
    // suits callers that draw complete rows.
    if (RowRepeat && y > R.y1 && r == prev) {
      std::memcpy(drow, R.DestRows[y - 1], size_t(rowLen));
      continue;
    }
    prev = r;
    // Set when the next destination row shows another source row. With the table 4, 4, 5 the first
    // row gets -1 and the second gets 5.
    const int32_t nextRow = y < R.y2 && R.YTable[y + 1 - R.y1] != r ? R.YTable[y + 1 - R.y1] : -1;
    uint8_t* d = drow + 3 * R.x1;
    RowWork w{nullptr, d, d, nullptr, nullptr, nullptr, nullptr, cap};
    if (ctx.Blended) {
      // With a fixed opacity the key stays at -2, so the weights are gathered once for the call;
      // -2 also differs from the -1 that stands for nothing gathered.
      const int32_t weightKey = alpha ? r : -2;
      // Values and weights can be used again, but the mixing cannot, since each destination row
      // has its own pixels underneath.
      if (SourceOnly && r == valuesOf && weightKey == weightsOf) {
        renderrows::MixRow(d, values.data(), weights.data(), 3 * size_t(n));
        continue;
      }
      w.Out = values.data();
      w.Weights = weights.data();
      // When the key is unchanged AlphaRow stays null, and the row renderer must then leave the
      // weights of the previous row alone.
      if (weightKey != weightsOf) {
        w.AlphaRow = alpha ? row(alpha, r) : R.OpacityRow;
        if (alphaAhead && nextRow >= 0) w.NextAlpha = row(alpha, nextRow);
        weightsOf = weightKey;
      }
      valuesOf = r;
    }
    if (sourceAhead && nextRow >= 0) w.Next = row(ctx.Source, nextRow);
    w.Source = row(ctx.Source, r);
    rowValues(w);
    // The values were computed beside the destination, and this is where they reach it. An opaque
    // renderer has written straight to d by now.
    if (ctx.Blended) renderrows::MixRow(d, values.data(), weights.data(), 3 * size_t(n));
  }
}

// The common loop with the values given pixel by pixel: Pixel(sourceRow,
// column, destPixel, out) gives the value V of one pixel.
template <class Pixel>
void RenderLoop(RowContext& ctx, bool RowRepeat, Pixel pixel) {
  const int32_t* xs = ctx.R.XTable;
  const int32_t n = ctx.R.x2 - ctx.R.x1 + 1;
  // SourceOnly is false because a pixel function may read the destination for a blend operation;
  // its values are then not good for another row showing the same source row.
  RenderRowsLoop(ctx, RowRepeat, false, [&](const RowWork& w) {
    if (w.AlphaRow) renderrows::GatherWeights(w.AlphaRow, xs, n, w.Cap, w.Weights, w.NextAlpha);
    // w.Dest and w.Out already begin at column x1, so both they and the column table are indexed
    // from 0.
    for (int32_t i = 0; i < n; ++i) pixel(w.Source, xs[i], w.Dest + 3 * i, w.Out + 3 * i);
  });
}

// A 24-bit source without adjustments: its values are its pixels, gathered
// through the column table.
void Render24Plain(RowContext& ctx, bool RowRepeat) {
  const int32_t* xs = ctx.R.XTable;
  const int32_t n = ctx.R.x2 - ctx.R.x1 + 1;
  // Depends on the column table and the source width alone, so it is worked out once for the whole
  // call.
  const int32_t wide = renderrows::WideGatherCount(xs, n, ctx.Source->Width());
  // The values are plain source pixels, so the loop may reuse them when a source row is shown more
  // than once.
  RenderRowsLoop(ctx, RowRepeat, true, [&](const RowWork& w) {
    if (w.AlphaRow)
      renderrows::GatherPixelsWeights24(w.Source, w.AlphaRow, xs, n, wide, w.Cap, w.Out, w.Weights, w.Next,
                                        w.NextAlpha);
    else
      renderrows::GatherPixels24(w.Source, xs, n, wide, w.Out, w.Next);
  });
}

// Grey level of the display range (ie8g and ie16g).
struct GreyRange {
  bool On = false;
  int32_t m = 0, M = 0;
  double Diff = 0;
  explicit GreyRange(TIEBitmap* b) {
    // A range of no width switches the mapping off. The call operator divides by Diff, so callers
    // must test On before using it.
    Diff = b->DisplayMax - b->DisplayMin;
    On = Diff != 0;
    m = Trunc(b->DisplayMin);
    M = Trunc(b->DisplayMax);
  }
  // Levels outside the range are brought to its ends, the rest is spread over 0 to 255. With the
  // range 50 to 150, level 100 gives 0.5 * 255 = 127 and level 20 gives 0.
  uint8_t operator()(int32_t v) const { return uint8_t(Trunc((std::min(std::max(v, m), M) - m) / Diff * 255)); }
};

inline void Grey(uint8_t* out, uint8_t g) { out[0] = out[1] = out[2] = g; }

// The adjusted path of the 24-bit and 48-bit renderers.
struct Adjusted {
  int32_t k = 65536;
  double f = 1;
  int32_t Off[3] = {0, 0, 0};  // blue, green, red
  TIEBlendOperation Op = iboCopy;
  Adjusted(TIEBitmap* b, TIEBlendOperation op) : Op(op) {
    f = ContrastFactor(b->Contrast);
    // The factor in 16-bit fixed point, which lets Channel8 do with integer arithmetic.
    k = Trunc(f * 65536);
    // ChannelOffset runs red, green, blue, while Off follows the byte order of a 24-bit pixel, so
    // the entries are swapped round.
    Off[2] = b->ChannelOffset[0];
    Off[1] = b->ChannelOffset[1];
    Off[0] = b->ChannelOffset[2];
  }
  uint8_t Channel8(int32_t v, int32_t i) const {
    // Contrast stretches the distance from the middle level 128: 148 with a factor of 2 and no
    // offset gives 20 * 2 + 128 = 168. The 64-bit product leaves room for large offsets and
    // factors.
    return uint8_t(Clamp255(int32_t((int64_t(v + Off[i] - 128) * k) / 65536) + 128));
  }
  uint8_t Channel16(int32_t w, int32_t i) const {
    // The same stretch around 32768, brought down to 8 bits at the end: 40000 with a factor of 2
    // gives 47232, and 47232 / 256 is floored to 184.
    const double t = double(Trunc((w + Off[i] - 32768) * f + 32768));
    return uint8_t(Clamp255(int32_t(std::floor(t / 256))));
  }
};

bool UsesAdjustedPath(TIEBitmap* b, TIEBlendOperation op) {
  return b->EnableChannelOffset || b->Contrast != 0 || op != iboCopy;
}

// Moves the bitmap's Access to read-only for the lifetime of the object.
struct ReadAccess {
  TIEBitmap* B;
  TIEDataAccess Old;
  explicit ReadAccess(TIEBitmap* b) : B(b), Old(b->Access) { b->Access = iedRead; }
  // Restoring in the destructor covers the early returns and exceptions of the rendering methods
  // as well as their normal end.
  ~ReadAccess() { B->Access = Old; }
};

// The renderers collect pointers to many destination rows and write through them later, which does
// not work with a buffer that holds one row at a time. The row loop also takes 3 bytes per pixel
// for granted.
void RequireMemoryRows(TIEBitmap* Dest) {
  if (Dest->Location() == ieFile)
    throw Exception("The destination of a rendering must keep its rows in memory, not in a temporary file");
  if (Dest->PixelFormat() != ie24RGB) throw Exception("The destination of a rendering must be a 24-bit image");
}

// The filtered road of the renderers: the source rectangle (x, y, w, h)
// resampled to dw x dh into a new temporary image. ie1g and ie24RGB keep
// their format in the copy, others are copied as 24 bits first. With
// WithAlpha the alpha channel goes along, resampled with the same filter.
// The grey branch (an ie1g source reduced without alpha or projection)
// gives the share of set bits per pixel.
std::unique_ptr<TIEBitmap> ResampleRect(TIEBitmap* Source, int32_t x, int32_t y, int32_t w, int32_t h, int32_t dw,
                                        int32_t dh, TResampleFilter Filter, bool WithAlpha, bool GreyBranch) {
  if (GreyBranch) {
    auto t = std::make_unique<TIEBitmap>(dw, dh, ie24RGB);
    // The corners are inclusive, hence the - 1. This branch returns before the alpha channel and
    // the colour settings are dealt with.
    IEResample1BitToGray(Source, x, y, x + w - 1, y + h - 1, t.get());
    return t;
  }
  const TIEPixelFormat pf = Source->PixelFormat();
  const bool keep = pf == ie1g || pf == ie24RGB;
  // The copy starts in the source's own format, because CopyRectTo does not convert between most
  // formats.
  auto t1 = std::make_unique<TIEBitmap>(w, h, pf);
  // The palette must be in place before SetPixelFormat below, which needs it to turn the indices
  // into colours.
  for (int32_t i = 0; i < Source->PaletteLength(); ++i) t1->SetPaletteEntry(i, Source->GetPaletteEntry(i));
  Source->CopyRectTo(t1.get(), x, y, 0, 0, w, h);
  if (!keep) t1->SetPixelFormat(ie24RGB);
  const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
  // The projection filters keep a 1-bit source at 1 bit; otherwise the result is a 24-bit image.
  auto t2 = std::make_unique<TIEBitmap>(dw, dh, pf == ie1g && project ? ie1g : ie24RGB);
  if (pf == ie1g)
    _Resample1BitEx(t1.get(), t2.get(), Filter);
  else
    _ResampleEx(t1.get(), t2.get(), Filter, nullptr, nullptr);
  if (WithAlpha) {
    TIEBitmap* a1 = t1->AlphaChannel();
    Source->AlphaChannel()->CopyRectTo(a1, x, y, 0, 0, w, h);
    // CopyRectTo moves pixels and does not carry the Full mark, so it is handed on by hand, here
    // and to the resampled channel. The renderers skip the alpha work when it is set.
    a1->Full = Source->AlphaChannel()->Full;
    TIEBitmap* a2 = t2->AlphaChannel();
    IEResample8Bit(a1, a2, Filter);
    a2->Full = a1->Full;
  }
  // Offsets and contrast have not been applied to the pixels yet. They travel with the copy so
  // that the renderer which draws it applies them once.
  std::copy(Source->ChannelOffset, Source->ChannelOffset + 4, t2->ChannelOffset);
  t2->EnableChannelOffset = Source->EnableChannelOffset;
  t2->Contrast = Source->Contrast;
  return t2;
}

// A table of Count source coordinates, each within 0..Limit-1. Returns
// Table itself when it already is, else a clamped copy kept in Store.
const int32_t* ClampedTable(const int32_t* Table, int32_t Count, int32_t Limit, std::vector<int32_t>& Store) {
  // The table is checked before anything is copied, so a good one costs a single pass. The pointer
  // returned leads into Table or into Store, and both must outlive its use. With Limit 100 an
  // entry of 100 becomes 99 and one of -1 becomes 0.
  for (int32_t i = 0; i < Count; ++i) {
    if (Table[i] < 0 || Table[i] >= Limit) {
      Store.assign(Table, Table + Count);
      for (int32_t& v : Store) v = std::clamp(v, 0, Limit - 1);
      return Store.data();
    }
  }
  return Table;
}

}  // namespace vuzevavir_render_cpp

void IEBlendPixel(const uint8_t* Source, uint8_t* Dest, TIEBlendOperation Operation) {
  using vuzevavir_render_cpp::BlendChannel;
  // Relies on the order of the enumeration: the operations up to iboStamp treat each channel by
  // itself, those after it need the whole pixel. A new operation has to be placed on the right
  // side of that line.
  if (Operation <= iboStamp) {
    for (int32_t i = 0; i < 3; ++i) Dest[i] = uint8_t(BlendChannel(Source[i], Dest[i], Operation));
    return;
  }
  switch (Operation) {
    // Pixel bytes run blue, green, red, so index 2 is red. The other two channels of the
    // destination stay.
    case iboRed: Dest[2] = Source[2]; return;
    case iboGreen: Dest[1] = Source[1]; return;
    case iboBlue: Dest[0] = Source[0]; return;
    case iboHue:
    case iboSaturation:
    case iboColor:
    case iboHueLightness: {
      double sh, ss, sl, dh, ds, dl;
      // Source and destination are split into hue, saturation and lightness, and the result takes
      // some of the three from each. iboHue, for instance, takes the hue of the source and keeps
      // the destination's saturation and lightness.
      IERGBToHSL(TIEColorTripleRec{Source[0], Source[1], Source[2]}, sh, ss, sl);
      IERGBToHSL(TIEColorTripleRec{Dest[0], Dest[1], Dest[2]}, dh, ds, dl);
      TIEColorTripleRec r;
      if (Operation == iboHue) r = IEHSLToRGB(sh, ds, dl);
      else if (Operation == iboSaturation) r = IEHSLToRGB(dh, ss, dl);
      else if (Operation == iboColor) r = IEHSLToRGB(sh, ss, dl);
      else r = IEHSLToRGB(sh, ds, sl);
      Dest[0] = r.rgbtBlue;
      Dest[1] = r.rgbtGreen;
      Dest[2] = r.rgbtRed;
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Row renderers

void TIEBitmap::Render24RGBRows(const TRenderRows& R) {
  using namespace vuzevavir_render_cpp;
  RowContext ctx{this, R, false};
  // The plain way gathers whole rows at a time; the adjusted one below calls a function for each
  // pixel.
  if (!UsesAdjustedPath(this, R.Operation)) {
    Render24Plain(ctx, R.RowRepeat);
    return;
  }
  const Adjusted adj(this, R.Operation);
  RenderLoop(ctx, R.RowRepeat, [&adj](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    const uint8_t* p = s + 3 * c;
    const uint8_t v[3] = {adj.Channel8(p[0], 0), adj.Channel8(p[1], 1), adj.Channel8(p[2], 2)};
    // In the opaque renderer out is the destination pixel, so it already holds the D that the
    // blend operation reads and replaces.
    IEBlendPixel(v, out, adj.Op);
  });
}

void TIEBitmap::Render24RGBRowsBlended(const TRenderRows& R) {
  using namespace vuzevavir_render_cpp;
  RowContext ctx{this, R, true};
  if (!UsesAdjustedPath(this, R.Operation)) {
    Render24Plain(ctx, R.RowRepeat);
    return;
  }
  const Adjusted adj(this, R.Operation);
  RenderLoop(ctx, R.RowRepeat, [&adj](const uint8_t* s, int32_t c, const uint8_t* d, uint8_t* out) {
    const uint8_t* p = s + 3 * c;
    const uint8_t v[3] = {adj.Channel8(p[0], 0), adj.Channel8(p[1], 1), adj.Channel8(p[2], 2)};
    // Here out is a separate buffer that still holds old values. The destination pixel is copied
    // in first so that the blend operation has its D; the weight is applied later by MixRow.
    std::memcpy(out, d, 3);
    IEBlendPixel(v, out, adj.Op);
  });
}

namespace vuzevavir_render_cpp {

void Render1g(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  RenderLoop(ctx, R.RowRepeat, [](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    // The leftmost pixel is the top bit: column 10 is tested in byte 1 with the mask 0x20.
    Grey(out, (s[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0);
  });
}

void Render8g(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  const GreyRange range(b);
  // The range is tested once outside the loops instead of at each pixel. RowRepeat is not passed
  // on, so repeated rows are computed anew.
  if (range.On)
    RenderLoop(ctx, false, [&](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) { Grey(out, range(s[c])); });
  else
    RenderLoop(ctx, false, [](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) { Grey(out, s[c]); });
}

void Render8p(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  const int32_t n = b->PaletteLength();
  // Without a palette the indices have no colours, and nothing is drawn.
  if (n == 0) return;
  // The table has 256 zeroed entries whatever the palette's length, so each byte is a valid index
  // and one beyond the palette shows black.
  std::vector<TIEColorTripleRec> pal(256);
  for (int32_t i = 0; i < std::min(n, 256); ++i) pal[size_t(i)] = b->GetPaletteEntry(i);
  RowContext ctx{b, R, blended};
  RenderLoop(ctx, false, [&pal](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    std::memcpy(out, &pal[s[c]], 3);
  });
}

void Render16g(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  const GreyRange range(b);
  RenderLoop(ctx, false, [&](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    const int32_t v = s[2 * c] | (s[2 * c + 1] << 8);
    // Without a display range the high byte serves as the grey level.
    Grey(out, range.On ? range(v) : uint8_t(v >> 8));
  });
}

void Render32f(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  const double lo = b->DisplayMin, hi = b->DisplayMax, diff = hi - lo;
  RenderLoop(ctx, false, [=](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    float f;
    std::memcpy(&f, s + 4 * c, 4);
    double v = f;
    // NaN is the one value that differs from itself. It must be replaced here, as neither min and
    // max nor clamp would bring it into the range, and the conversion to an integer needs an
    // ordinary number.
    if (!(v == v)) v = 0;  // NaN shows black
    // Both ways end in 0 to 1. With a range of -1 to 3 a sample of 1 gives 2 / 4 = 0.5 and is
    // shown as 127.
    if (diff != 0)
      v = (std::min(std::max(v, lo), hi) - lo) / diff;
    else
      v = std::clamp(v, 0.0, 1.0);  // samples outside 0..1 clamp
    Grey(out, uint8_t(Trunc(v * 255)));
  });
}

void RenderCMYK(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  RenderLoop(ctx, false, [](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    uint32_t v;
    // Copied through memcpy because the row pointer is a byte pointer with no promise of
    // alignment.
    std::memcpy(&v, s + 4 * c, 4);
    const TIEColorTripleRec t = IEConvertCMYKToRGB(v);
    std::memcpy(out, &t, 3);
  });
}

void RenderCIELab(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  RenderLoop(ctx, false, [](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
    const uint8_t* p = s + 3 * c;
    const TIEColorTripleRec t = IECIELab2RGB(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
    std::memcpy(out, &t, 3);
  });
}

void RenderRGB48(TIEBitmap* b, const TIEBitmap::TRenderRows& R, bool blended) {
  RowContext ctx{b, R, blended};
  auto word = [](const uint8_t* p, int32_t i) { return int32_t(p[2 * i] | (p[2 * i + 1] << 8)); };
  if (!UsesAdjustedPath(b, R.Operation)) {
    RenderLoop(ctx, false, [&](const uint8_t* s, int32_t c, const uint8_t*, uint8_t* out) {
      const uint8_t* p = s + 6 * c;
      // The stored words run red, green, blue and the output bytes blue, green, red; the high byte
      // of each word is kept.
      out[2] = uint8_t(word(p, 0) >> 8);
      out[1] = uint8_t(word(p, 1) >> 8);
      out[0] = uint8_t(word(p, 2) >> 8);
    });
    return;
  }
  const Adjusted adj(b, R.Operation);
  RenderLoop(ctx, false, [&](const uint8_t* s, int32_t c, const uint8_t* d, uint8_t* out) {
    const uint8_t* p = s + 6 * c;
    const uint8_t v[3] = {adj.Channel16(word(p, 2), 0), adj.Channel16(word(p, 1), 1), adj.Channel16(word(p, 0), 2)};
    // The blend operation needs the destination pixel in out. The opaque renderer writes in place
    // and has it there already, and memcpy must not be given the same memory twice.
    if (out != d) std::memcpy(out, d, 3);
    IEBlendPixel(v, out, adj.Op);
  });
}

}  // namespace vuzevavir_render_cpp

// The paired methods here and below differ in one flag: false lets the renderer write straight
// into the destination, true makes it compute values and weights aside and mix them in.
void TIEBitmap::Render1gRows(const TRenderRows& R) { vuzevavir_render_cpp::Render1g(this, R, false); }
void TIEBitmap::Render1gRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::Render1g(this, R, true); }
void TIEBitmap::Render8gRows(const TRenderRows& R) { vuzevavir_render_cpp::Render8g(this, R, false); }
void TIEBitmap::Render8gRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::Render8g(this, R, true); }
void TIEBitmap::Render8pRows(const TRenderRows& R) { vuzevavir_render_cpp::Render8p(this, R, false); }
void TIEBitmap::Render8pRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::Render8p(this, R, true); }
void TIEBitmap::Render16gRows(const TRenderRows& R) { vuzevavir_render_cpp::Render16g(this, R, false); }
void TIEBitmap::Render16gRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::Render16g(this, R, true); }
void TIEBitmap::Render32fRows(const TRenderRows& R) { vuzevavir_render_cpp::Render32f(this, R, false); }
void TIEBitmap::Render32fRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::Render32f(this, R, true); }
void TIEBitmap::RenderCMYKRows(const TRenderRows& R) { vuzevavir_render_cpp::RenderCMYK(this, R, false); }
void TIEBitmap::RenderCMYKRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::RenderCMYK(this, R, true); }
void TIEBitmap::RenderCIELabRows(const TRenderRows& R) { vuzevavir_render_cpp::RenderCIELab(this, R, false); }
void TIEBitmap::RenderCIELabRowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::RenderCIELab(this, R, true); }
void TIEBitmap::RenderRGB48Rows(const TRenderRows& R) { vuzevavir_render_cpp::RenderRGB48(this, R, false); }
void TIEBitmap::RenderRGB48RowsBlended(const TRenderRows& R) { vuzevavir_render_cpp::RenderRGB48(this, R, true); }

// ---------------------------------------------------------------------------
// The zooming renderer

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, uint8_t**& DestRows, int32_t*& XTable, int32_t*& YTable,
                                    const TRect* Clip, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                    int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                    bool RowRepeat, int32_t Opacity, TResampleFilter Filter, bool FreeTables,
                                    TIEBlendOperation Operation) {
  using namespace vuzevavir_render_cpp;
  // Held until the method returns, by whichever way that happens.
  const ReadAccess access(this);
  const int32_t DW = Dest->Width(), DH = Dest->Height();
  const int32_t SW = Width(), SH = Height();
  // The zero tests also protect the divisions by dxDst and dyDst that follow.
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0 || yDst > DH - 1 || xDst > DW - 1) return;
  if (SW == 0 || SH == 0 || PixelFormat() == ieNone) return;
  // The ratios are taken from the full rectangles before any cutting, so a picture that hangs over
  // an edge keeps its scale.
  const double rx = double(dxSrc) / dxDst, ry = double(dySrc) / dyDst;
  // Cut at the destination's edges.
  if (xDst < 0) {
    // The part cut off is taken from the source in proportion. With xDst -10, dxDst 100 and dxSrc
    // 50 the ratio is 0.5: ten columns go from the destination, leaving 90, and five from the
    // source, leaving 45 and a start five columns further on.
    const int32_t c = -xDst, s = Trunc(c * rx);
    dxDst -= c;
    xSrc += s;
    dxSrc -= s;
    xDst = 0;
  }
  if (yDst < 0) {
    const int32_t c = -yDst, s = Trunc(c * ry);
    dyDst -= c;
    ySrc += s;
    dySrc -= s;
    yDst = 0;
  }
  if (xDst + dxDst > DW) {
    // Must be worked out while dxDst still has its uncut value; the next line replaces it.
    dxSrc -= Trunc((xDst + dxDst - DW) * rx);
    dxDst = DW - xDst;
  }
  if (yDst + dyDst > DH) {
    dySrc -= Trunc((yDst + dyDst - DH) * ry);
    dyDst = DH - yDst;
  }
  xDst = std::clamp(xDst, 0, DW - 1);
  yDst = std::clamp(yDst, 0, DH - 1);
  // Negative extents become 0 here and are sorted out by the test below, so from then on both
  // rectangles have a positive size.
  dxDst = std::clamp(dxDst, 0, DW);
  dyDst = std::clamp(dyDst, 0, DH);
  xSrc = std::clamp(xSrc, 0, SW - 1);
  ySrc = std::clamp(ySrc, 0, SH - 1);
  dxSrc = std::clamp(dxSrc, 0, SW);
  dySrc = std::clamp(dySrc, 0, SH);
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  const TIEPixelFormat pf = PixelFormat();
  if (Filter != rfNone && (dxDst != dxSrc || dyDst != dySrc) && (pf == ie1g || pf == ie24RGB)) {
    const bool alpha = EnableAlpha && HasAlphaChannel();
    // The grey shortcut needs a 1-bit source that is not being widened, has no alpha to carry and
    // is not meant to stay at 1 bit through a projection filter.
    const bool grey = pf == ie1g && dxSrc >= dxDst && !alpha && Filter != rfProjectBW && Filter != rfProjectWB;
    auto t = ResampleRect(this, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst, Filter, alpha, grey);
    int32_t* xt = nullptr;
    int32_t* yt = nullptr;
    // Draws the resampled image at its own size with rfNone, so the recursion goes one level deep.
    // It gets tables of its own because the caller's refer to coordinates of the original source
    // and not of the resampled copy.
    t->RenderToTIEBitmapEx(Dest, DestRows, xt, yt, Clip, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, EnableAlpha,
                           RowRepeat, Opacity, rfNone, true, Operation);
    return;
  }

  RequireMemoryRows(Dest);
  uint8_t** rows = DestRows;
  // Remembers who made the row pointers: those given by the caller are neither freed nor replaced
  // at the end.
  const bool builtRows = rows == nullptr;
  if (builtRows) {
    rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(DH)));
    for (int32_t y = 0; y < DH; ++y) rows[y] = static_cast<uint8_t*>(Dest->Scanline(y));
  }
  std::vector<uint8_t> opacityRow;
  // The weights are gathered through the source column table, so this row needs one entry for each
  // source column, not for each destination column.
  if (Opacity < 255) opacityRow.assign(size_t(SW), uint8_t(std::max(Opacity, 0)));
  // Steps in units of 1/16384 of a source pixel: 16384 is actual size, and enlarging 50 columns to
  // 100 gives 8192.
  const int32_t xStep = Trunc(double(dxSrc) / dxDst * 16384), yStep = Trunc(double(dySrc) / dyDst * 16384);
  const int32_t lastX = std::min(xDst + dxDst - 1, DW - 1), lastY = std::min(yDst + dyDst - 1, DH - 1);
  // A missing clip is replaced by one far larger than any image. Right and Bottom count as the
  // last column and row drawn.
  const TRect clip = Clip ? *Clip : TRect(-2147483646, -2147483646, 2147483646, 2147483646);
  int32_t x1 = std::clamp(std::max(clip.Left, xDst), 0, DW - 1), x2 = std::clamp(std::min(clip.Right, lastX), 0, DW - 1);
  int32_t y1 = std::clamp(std::max(clip.Top, yDst), 0, DH - 1), y2 = std::clamp(std::min(clip.Bottom, lastY), 0, DH - 1);
  // Rows at the end whose table entry lies below the source are left out instead of repeating its
  // last row. Given tables are indexed from yDst, not from the first row drawn.
  if (YTable)
    while (y2 >= y1 && YTable[y2 - yDst] >= SH) --y2;
  if (XTable)
    while (x2 >= x1 && XTable[x2 - xDst] >= SW) --x2;
  // A channel marked Full would change nothing, and leaving it out opens the way to the quicker
  // opaque drawing.
  const bool useAlpha = EnableAlpha && HasAlphaChannel() && !AlphaChannel()->Full;
  int32_t* xt = nullptr;
  int32_t* yt = nullptr;
  try {
    if (x1 <= x2 && y1 <= y2) {
      // At actual size, with no adjustment, transparency or operation, the rows can be moved as
      // they are.
      const bool straight = xStep == 16384 && yStep == 16384 && pf == ie24RGB && Opacity >= 255 && !useAlpha &&
                            !EnableChannelOffset && Contrast == 0 && Operation == iboCopy;
      if (straight) {
        // Whole row runs; the range stays inside the source.
        x2 = std::min(x2, SW - 1 - xSrc + xDst);
        // Keeps the source row y + ySrc - yDst at SH - 1 or less. With ySrc 10, yDst 0 and a
        // source of 50 rows, y2 is brought down to 39.
        y2 = std::min(y2, SH - 1 - ySrc + yDst);
        for (int32_t y = y1; y <= y2; ++y) {
          const uint8_t* s = static_cast<const uint8_t*>(Scanline(y + ySrc - yDst)) + 3 * (x1 + xSrc - xDst);
          if (x2 >= x1) std::memmove(rows[y] + 3 * x1, s, 3 * size_t(x2 - x1 + 1));
        }
      } else {
        // Source coordinates by column and row, kept inside the source once
        // per call.
        std::vector<int32_t> xStore, yStore;
        const int32_t* xs;
        const int32_t* ys;
        if (XTable) {
          // Moved on so that entry 0 belongs to x1, which is how the row renderers index it.
          xs = ClampedTable(XTable + (x1 - xDst), x2 - x1 + 1, SW, xStore);
        } else {
          xt = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(x2 - x1 + 1)));
          // With xDst 0, xSrc 10 and a ratio of 0.5, column 7 shows source column Trunc(13.5) =
          // 13. The upper limit catches what the cutting and clamping above may have left beyond
          // the last column.
          for (int32_t x = x1; x <= x2; ++x) xt[x - x1] = std::min(Trunc((x - xDst) * rx + xSrc), SW - 1);
          xs = xt;
        }
        if (YTable) {
          ys = ClampedTable(YTable + (y1 - yDst), y2 - y1 + 1, SH, yStore);
        } else {
          yt = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(y2 - y1 + 1)));
          for (int32_t y = y1; y <= y2; ++y) yt[y - y1] = std::min(Trunc((y - yDst) * ry + ySrc), SH - 1);
          ys = yt;
        }
        const TRenderRows R{rows, Dest, xs, ys, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xStep, yStep, RowRepeat,
                      Operation, Opacity, useAlpha, opacityRow.empty() ? nullptr : opacityRow.data()};
        // An opacity below 255 or a channel that is not full calls for mixing; otherwise the
        // values can go straight into the destination.
        const bool blended = Opacity < 255 || useAlpha;
        switch (pf) {
          case ie24RGB: blended ? Render24RGBRowsBlended(R) : Render24RGBRows(R); break;
          case ie1g: blended ? Render1gRowsBlended(R) : Render1gRows(R); break;
          case ie8g: blended ? Render8gRowsBlended(R) : Render8gRows(R); break;
          case ie8p: blended ? Render8pRowsBlended(R) : Render8pRows(R); break;
          case ie16g: blended ? Render16gRowsBlended(R) : Render16gRows(R); break;
          case ie32f: blended ? Render32fRowsBlended(R) : Render32fRows(R); break;
          case ieCMYK: blended ? RenderCMYKRowsBlended(R) : RenderCMYKRows(R); break;
          case ieCIELab: blended ? RenderCIELabRowsBlended(R) : RenderCIELabRows(R); break;
          case ieRGB48: blended ? RenderRGB48RowsBlended(R) : RenderRGB48Rows(R); break;
          default: break;
        }
      }
    }
  } catch (...) {
    // A failure while drawing leaves the destination partly drawn.
  }
  // Tables made here are freed or, without FreeTables, passed to the caller, who then owns memory
  // that came from malloc. This runs after the catch, so a failed drawing does not leak them. A
  // pointer that is still null means no table was made, and the caller's variable is left alone.
  auto handBack = [FreeTables](auto*& built, auto*& var) {
    if (!built) return;
    if (FreeTables)
      std::free(built);
    else
      var = built;
    built = nullptr;
  };
  // A table that came from the caller remains the caller's and is not touched.
  if (!XTable) handBack(xt, XTable);
  if (!YTable) handBack(yt, YTable);
  if (builtRows) {
    if (FreeTables)
      std::free(rows);
    else
      DestRows = rows;
  }
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Opacity,
                                  TResampleFilter Filter, TIEBlendOperation Operation) {
  uint8_t** rows = nullptr;
  int32_t* xt = nullptr;
  int32_t* yt = nullptr;
  // The simple form: no clip, alpha enabled, rows not repeated, and null tables that are built for
  // this call and freed at its end.
  RenderToTIEBitmapEx(Dest, rows, xt, yt, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                      Opacity, Filter, true, Operation);
}

void TIEBitmap::RenderToTBitmapEx(TBitmap* Dest, uint8_t**& DestRows, int32_t*& XTable, int32_t*& YTable,
                                  const TRect* Clip, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                  bool RowRepeat, int32_t Opacity, TResampleFilter Filter, bool FreeTables,
                                  TIEBlendOperation Operation) {
  TIEBitmap wrap;
  // Nothing is copied back after the drawing, so the wrapper has to work on the rows of Dest
  // itself.
  wrap.EncapsulateTBitmap(Dest, false);
  RenderToTIEBitmapEx(&wrap, DestRows, XTable, YTable, Clip, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                      EnableAlpha, RowRepeat, Opacity, Filter, FreeTables, Operation);
}

void TIEBitmap::RenderToTBitmap(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Opacity,
                                TResampleFilter Filter, TIEBlendOperation Operation) {
  TIEBitmap wrap;
  wrap.EncapsulateTBitmap(Dest, false);
  RenderToTIEBitmap(&wrap, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Opacity, Filter, Operation);
}

// ---------------------------------------------------------------------------
// Stretched copy with the alpha channel

void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                              int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, TResampleFilter Filter,
                              int32_t Alpha) {
  using namespace vuzevavir_render_cpp;
  // With equal sizes there is nothing to resample, and the filter is passed over.
  if (Filter != rfNone && (SrcWidth != DstWidth || SrcHeight != DstHeight)) {
    const TIEPixelFormat pf = PixelFormat();
    const bool grey = pf == ie1g && SrcWidth >= DstWidth && !HasAlphaChannel();
    if (DstWidth < 1 || DstHeight < 1 || SrcWidth < 1 || SrcHeight < 1 || IsEmpty()) return;
    auto t = ResampleRect(this, SrcX, SrcY, SrcWidth, SrcHeight, DstWidth, DstHeight, Filter, HasAlphaChannel(), grey);
    // The resampled image has exactly the destination size and goes in with rfNone, so this call
    // takes the unfiltered way below and does not resample again.
    t->StretchRectTo(Dest, DstX, DstY, DstWidth, DstHeight, 0, 0, DstWidth, DstHeight, rfNone, Alpha);
    return;
  }
  if (DstWidth == 0 || DstHeight == 0) return;
  const int32_t SW = Width(), SH = Height(), DW = Dest->Width(), DH = Dest->Height();
  if (SW == 0 || SH == 0) return;
  const int32_t yStep = Trunc(double(SrcHeight) / DstHeight * 16384), xStep = Trunc(double(SrcWidth) / DstWidth * 16384);
  // The visible part of the destination rectangle; the loops and tables below cover just this.
  const int32_t x1 = std::max(DstX, 0), x2 = std::min(DstX + DstWidth - 1, DW - 1);
  const int32_t y1 = std::max(DstY, 0), y2 = std::min(DstY + DstHeight - 1, DH - 1);
  if (x1 > x2 || y1 > y2) return;
  const TIEPixelFormat pf = PixelFormat();
  const bool partialAlpha = HasAlphaChannel() && !AlphaChannel()->Full;
  // Source coordinates, kept inside the source once per call.
  std::vector<int32_t> XT(size_t(x2 - x1 + 1)), YT(size_t(y2 - y1 + 1));
  // Measured from DstX and not from x1, so a picture cut at the left edge keeps its place. The
  // step is truncated: 30 columns onto 100 give 4915, and destination column 50 shows source
  // column 245750 >> 14 = 14. The product is formed in 64 bits, as it can outgrow 32.
  for (int32_t x = x1; x <= x2; ++x)
    XT[size_t(x - x1)] = std::clamp(SrcX + int32_t((int64_t(x - DstX) * xStep) >> 14), 0, SW - 1);
  for (int32_t y = y1; y <= y2; ++y)
    YT[size_t(y - y1)] = std::clamp(SrcY + int32_t((int64_t(y - DstY) * yStep) >> 14), 0, SH - 1);
  try {
    TIEBitmap* da = Dest->AlphaChannel();
    if (partialAlpha) {
      TIEBitmap* sa = AlphaChannel();
      const uint8_t cap = uint8_t(std::clamp(Alpha, 0, 255));
      for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(sa->Scanline(YT[size_t(y - y1)]));
        uint8_t* d = static_cast<uint8_t*>(da->Scanline(y));
        // The alpha is replaced, not mixed with what was there, and Alpha acts as a ceiling: with
        // 128 a source value of 200 is stored as 128 and one of 50 stays 50.
        for (int32_t x = x1; x <= x2; ++x) d[x] = std::min(cap, s[XT[size_t(x - x1)]]);
      }
    } else {
      // A source without partial alpha gives the whole area the one value.
      da->FillRect(x1, y1, x2, y2, Alpha);
    }
    RequireMemoryRows(Dest);
    if (pf != ie24RGB && pf != ie1g) {
      // Every other format shows what the zooming renderer shows for it (the
      // palette's colours, the grey levels, ...), copied without blending.
      std::vector<uint8_t*> rows(size_t(DH), nullptr);
      // Just the rows to be drawn get a pointer. That is enough, since the row loop stays within
      // y1 to y2 and looks at the row above only when RowRepeat is on, which it is not here.
      for (int32_t y = y1; y <= y2; ++y) rows[size_t(y)] = static_cast<uint8_t*>(Dest->Scanline(y));
      // Full opacity, no alpha and iboCopy select plain writing. The source's alpha has gone into
      // the destination's channel above and must not be applied to the colours as well.
      const TRenderRows R{rows.data(), Dest, XT.data(), YT.data(), SrcX, SrcY, DstX, DstY, x1, y1, x2, y2, xStep,
                          yStep, false, iboCopy, 255, false, nullptr};
      const ReadAccess access(this);
      switch (pf) {
        case ie8g: Render8gRows(R); break;
        case ie8p: Render8pRows(R); break;
        case ie16g: Render16gRows(R); break;
        case ie32f: Render32fRows(R); break;
        case ieCMYK: RenderCMYKRows(R); break;
        case ieCIELab: RenderCIELabRows(R); break;
        case ieRGB48: RenderRGB48Rows(R); break;
        default: break;
      }
    } else {
      for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(Scanline(YT[size_t(y - y1)]));
        uint8_t* d = static_cast<uint8_t*>(Dest->Scanline(y)) + 3 * x1;
        if (pf == ie24RGB) {
          // These pixels are copied as stored: unlike the zooming renderer, this branch does not
          // apply contrast or channel offsets.
          for (int32_t x = x1; x <= x2; ++x, d += 3) std::memcpy(d, s + 3 * XT[size_t(x - x1)], 3);
        } else {
          for (int32_t x = x1; x <= x2; ++x, d += 3) {
            const int32_t c = XT[size_t(x - x1)];
            Grey(d, (s[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0);
          }
        }
      }
    }
  } catch (...) {
    // A failure while copying leaves the destination partly drawn.
  }
}

// ---------------------------------------------------------------------------
// Whole-image tests

void TIEBitmap::SyncFull() {
  // Cleared first, so that the early return at the first byte other than 255 leaves the right
  // answer behind.
  Full = false;
  // The test covers the full row length, including bytes after the last pixel, so these must be
  // 255 too for the mark to be set. An image without rows counts as full.
  const int32_t h = Height(), len = RowLen();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* r = static_cast<const uint8_t*>(Scanline(y));
    for (int32_t i = 0; i < len; ++i)
      if (r[i] != 255) return;
  }
  Full = true;
}

// Stops at the first byte that is not 0. Like SyncFull it looks at raw bytes over the full row
// length, whatever the pixel format, and an image without rows gives true.
bool TIEBitmap::IsAllZero() {
  const int32_t h = Height(), len = RowLen();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* r = static_cast<const uint8_t*>(Scanline(y));
    for (int32_t i = 0; i < len; ++i)
      if (r[i] != 0) return false;
  }
  return true;
}
