// The selection mask's polygon fill, its movement and its three ways of
// being drawn over a view: inverted area, grey dots outside, marching ants.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace vuzevavir_maskdraw_cpp {

// One polygon edge from its upper to its lower end. On the row K below its
// upper end the edge lies at the upper x plus K * dx / dy rounded to nearest,
// halves toward the upper x. With adx = |dx| the offset's magnitude is
// (2K * adx + dy - 1) div (2dy); the edge keeps that quotient and its
// remainder R (0 <= R < 2dy) and steps them exactly, one row at a time,
// without a division and without a branch.
struct Edge {
  int64_t X = 0;      // x on the current row
  int64_t R = 0;      // remainder of the offset's numerator, 0 <= R < TwoDY
  int64_t Q = 0;      // whole step per row, signed: sign(dx) * (adx div dy)
  int64_t RS = 0;     // growth of R per row: 2 * (adx mod dy)
  int64_t TwoDY = 0;  // 2 * dy
  int64_t S = 0;      // sign(dx): the carry's step (+1 or -1)
  int32_t YStart = 0, YEnd = 0;

  Edge() = default;
  Edge(const TPoint& Up, const TPoint& Lo) : YStart(Up.Y), YEnd(Lo.Y) {
    const int64_t dx = int64_t(Lo.X) - Up.X, dy = int64_t(Lo.Y) - Up.Y;
    const int64_t adx = dx < 0 ? -dx : dx;
    S = dx < 0 ? -1 : 1;
    Q = S * (adx / dy);
    RS = 2 * (adx % dy);
    TwoDY = 2 * dy;
    Start(Up.X, adx, dy, 0);
  }
  // The state K rows below the upper end (0 <= K <= dy).
  void Start(int64_t XUpper, int64_t Adx, int64_t Dy, int64_t K) {
    const __int128 num = __int128(2) * K * Adx + Dy - 1;
    X = XUpper + S * int64_t(num / TwoDY);
    R = int64_t(num % TwoDY);
  }
  void Step() {
    X += Q;
    R += RS;
    const bool carry = R >= TwoDY;
    R -= carry ? TwoDY : 0;
    X += carry ? S : 0;
  }
};

// Fixed-point step (14 bits) from destination to source pixels.
int64_t FixedStep(int32_t Src, int32_t Dst) {
  const int64_t s = Trunc(double(Src) / double(Dst) * 16384.0);
  return std::max<int64_t>(s, 1);
}

}  // namespace vuzevavir_maskdraw_cpp

void TIEMask::DrawPolygon(int32_t Value, const TPoint* Points, int32_t Count) {
  using vuzevavir_maskdraw_cpp::Edge;
  if (!Points || Count < 3 || !fBits || fWidth == 0 || fHeight == 0) return;
  const int32_t ox1 = X1, oy1 = Y1, ox2 = X2, oy2 = Y2;
  int32_t yMin = INT32_MAX, yMax = INT32_MIN;
  for (int32_t k = 0; k < Count; ++k) {
    yMin = std::min(yMin, Points[k].Y);
    yMax = std::max(yMax, Points[k].Y);
  }
  if (Value != 0) {
    for (int32_t k = 0; k < Count; ++k) {
      const TPoint& p = Points[k];
      X1 = std::min(X1, p.X);
      X2 = std::max(X2, int32_t(std::max<int64_t>(int64_t(p.X) - 1, INT32_MIN)));
    }
    Y1 = std::min(Y1, yMin);
    Y2 = std::max(Y2, int32_t(std::max<int64_t>(int64_t(yMax) - 1, INT32_MIN)));
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, fWidth - 1);
    Y2 = std::min(Y2, fHeight - 1);
  }
  // Only the rows inside the mask are scanned: the polygon covers rows
  // yMin .. yMax - 1.
  const int32_t first = std::max(yMin, 0);
  const int32_t last = int32_t(std::min(int64_t(yMax) - 1, int64_t(fHeight) - 1));
  bool written = false;
  if (first <= last) {
    // Edges that touch the scanned rows, horizontal ones left out; an edge
    // that begins above the mask enters at its first row in the state that
    // stepping would have given it.
    std::vector<Edge> edges;
    edges.reserve(size_t(Count));
    for (int32_t k = 0; k < Count; ++k) {
      const TPoint& a = Points[k];
      const TPoint& b = Points[k + 1 < Count ? k + 1 : 0];
      if (a.Y == b.Y) continue;
      const TPoint& up = a.Y < b.Y ? a : b;
      const TPoint& lo = a.Y < b.Y ? b : a;
      if (lo.Y <= first || up.Y > last) continue;
      Edge& e = edges.emplace_back(up, lo);
      if (up.Y < first) {
        const int64_t dx = int64_t(lo.X) - up.X;
        e.Start(up.X, dx < 0 ? -dx : dx, int64_t(lo.Y) - up.Y, int64_t(first) - up.Y);
        e.YStart = first;
      }
    }
    // Entry order: by first row, through small keys rather than whole edges.
    std::vector<uint64_t> order(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) order[i] = (uint64_t(uint32_t(edges[i].YStart - first)) << 32) | i;
    std::sort(order.begin(), order.end());

    // The active edges, kept sorted by x from row to row: stepping barely
    // changes the order, so an insertion sort puts it right in a few moves.
    std::vector<Edge> active;
    active.reserve(64);
    const bool bytes = fBitsPerPixel != 1;
    uint8_t* const bits = fBits.get();
    const int64_t rowLen = fRowLen, maxX = int64_t(fWidth) - 1;
    size_t next = 0;
    int32_t nextEnd = INT32_MAX;  // the first row on which an active edge ends
    for (int32_t y = first; y <= last; ++y) {
      // Edges ending on this row leave; the others step to it. Most rows
      // lose no edge and step them all in place.
      if (y < nextEnd) {
        for (Edge& e : active) e.Step();
      } else {
        size_t n = 0;
        nextEnd = INT32_MAX;
        for (size_t i = 0; i < active.size(); ++i) {
          if (active[i].YEnd == y) continue;
          if (n != i) active[n] = active[i];
          active[n].Step();
          nextEnd = std::min(nextEnd, active[n].YEnd);
          ++n;
        }
        active.resize(n);
      }
      while (next < order.size() && (order[next] >> 32) == uint64_t(y - first)) {
        active.push_back(edges[order[next++] & 0xFFFFFFFFu]);
        nextEnd = std::min(nextEnd, active.back().YEnd);
      }
      for (size_t i = 1; i < active.size(); ++i) {
        if (active[i - 1].X <= active[i].X) continue;
        const Edge e = active[i];
        size_t j = i;
        do {
          active[j] = active[j - 1];
          --j;
        } while (j > 0 && active[j - 1].X > e.X);
        active[j] = e;
      }
      // Even-odd pairs: the left end in, the right end out. A row marked
      // cleared is zeroed here, while it is written anyway.
      uint8_t* row = bits + int64_t(fHeight - 1 - y) * rowLen;
      SettleRow(y);
      for (size_t i = 0; i + 1 < active.size(); i += 2) {
        const int64_t l = std::max<int64_t>(active[i].X, 0);
        const int64_t r = std::min<int64_t>(active[i + 1].X - 1, maxX);
        if (r < l) continue;
        written = true;
        if (bytes)
          std::memset(row + l, uint8_t(Value), size_t(r - l + 1));
        else
          FillRow(Value, int32_t(l), int32_t(r), y);
      }
    }
  }
  if (!written) {
    // Nothing was written: the box of earlier content stays.
    X1 = ox1;
    Y1 = oy1;
    X2 = ox2;
    Y2 = oy2;
  } else if (fBitsPerPixel != 1 && Value != 255) {
    // As a row written with any other value, the mask is no longer full.
    Full = false;
  }
}

void TIEMask::DrawPolygons(int32_t Value, const TPoint* Points, int32_t Count) {
  if (!Points) Count = 0;
  int32_t start = 0;
  for (int32_t k = 0; k <= Count; ++k) {
    if (k == Count || Points[k].X == IESelectionSeparator) {
      DrawPolygon(Value, Points + start, k - start);
      start = k + 1;
    }
  }
  if (fBits) SyncFull();
}

void TIEMask::MoveSelection(int32_t& DX, int32_t& DY, bool CutBorders) {
  if (!fBits) return;
  SettleRows();
  if (IsEmpty()) SyncRect();
  if (IsEmpty()) return;
  if (CutBorders) {
    if (int64_t(X1) + DX < 0) X1 = -DX;
    if (int64_t(Y1) + DY < 0) Y1 = -DY;
    if (int64_t(X2) + DX >= fWidth) X2 = int32_t(std::max<int64_t>(int64_t(fWidth) - 1 - DX, INT32_MIN));
    if (int64_t(Y2) + DY >= fHeight) Y2 = int32_t(std::max<int64_t>(int64_t(fHeight) - 1 - DY, INT32_MIN));
  } else {
    if (int64_t(X1) + DX < 0)
      DX = -X1;
    else if (int64_t(X2) + DX >= fWidth)
      DX = fWidth - 1 - X2;
    if (int64_t(Y1) + DY < 0)
      DY = -Y1;
    else if (int64_t(Y2) + DY >= fHeight)
      DY = fHeight - 1 - Y2;
  }
  if (DX == 0 && DY == 0) return;
  if (X2 < X1 || Y2 < Y1) {
    // Everything was cut away.
    Fill(0);
    EmptyBox();
    return;
  }
  const int32_t bw = X2 - X1 + 1, bh = Y2 - Y1 + 1;
  if (fBitsPerPixel == 1) {
    // The box's rows, bit for bit, then back at the new place.
    const int32_t blockLen = (bw + 7) / 8;
    std::vector<uint8_t> block(size_t(blockLen) * size_t(bh), 0);
    for (int32_t y = 0; y < bh; ++y) {
      const uint8_t* row = Scanline(Y1 + y);
      uint8_t* b = block.data() + size_t(y) * size_t(blockLen);
      for (int32_t x = 0; x < bw; ++x) IESetBit(b, x, IEGetBit(row, X1 + x));
    }
    Fill(0);
    for (int32_t y = 0; y < bh; ++y) {
      const int32_t ty = Y1 + DY + y;
      if (ty < 0 || ty >= fHeight) continue;
      uint8_t* row = Scanline(ty);
      const uint8_t* b = block.data() + size_t(y) * size_t(blockLen);
      for (int32_t x = 0; x < bw; ++x) {
        const int32_t tx = X1 + DX + x;
        if (tx >= 0 && tx < fWidth) IESetBit(row, tx, IEGetBit(b, x));
      }
    }
  } else {
    const size_t size = size_t(fRowLen) * size_t(fHeight);
    std::vector<uint8_t> old(fBits.get(), fBits.get() + size);
    Fill(0);
    for (int32_t y = Y1; y <= Y2; ++y) {
      const int32_t ty = y + DY;
      if (ty < 0 || ty >= fHeight) continue;
      const uint8_t* src = old.data() + size_t(fHeight - y - 1) * size_t(fRowLen);
      uint8_t* dst = Scanline(ty);
      for (int32_t x = X1; x <= X2; ++x) {
        const int32_t tx = x + DX;
        if (tx >= 0 && tx < fWidth) dst[tx] = src[x];
      }
    }
  }
  X1 = std::clamp(X1 + DX, 0, fWidth - 1);
  X2 = std::clamp(X2 + DX, 0, fWidth - 1);
  Y1 = std::clamp(Y1 + DY, 0, fHeight - 1);
  Y2 = std::clamp(Y2 + DY, 0, fHeight - 1);
}

// ---------------------------------------------------------------------------
// Drawing

void IEStretchMaskBits(int32_t BitsPerPixel, uint8_t* DestBits, int32_t DestWidth, int32_t DestHeight, int32_t SrcX,
                       int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, const uint8_t* MaskBits, int32_t MaskWidth,
                       int32_t MaskHeight, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!DestBits || DestWidth <= 0 || DestHeight <= 0) return;
  const int32_t destLen = IEBitmapRowLen(DestWidth, BitsPerPixel, 32);
  std::memset(DestBits, 0, size_t(destLen) * size_t(DestHeight));
  if (!MaskBits || SrcWidth <= 0 || SrcHeight <= 0) return;
  const int32_t maskLen = IEBitmapRowLen(MaskWidth, BitsPerPixel, 32);
  const int64_t xStep = vuzevavir_maskdraw_cpp::FixedStep(SrcWidth, DestWidth);
  const int64_t yStep = vuzevavir_maskdraw_cpp::FixedStep(SrcHeight, DestHeight);
  const int32_t r0 = std::max(Trunc(double(Y1 - SrcY) * DestHeight / SrcHeight), 0);
  const int32_t r1 = std::min(Trunc(double(Y2 - SrcY + 1) * DestHeight / SrcHeight), DestHeight - 1);
  const int32_t c0 = std::max(Trunc(double(X1 - SrcX) * DestWidth / SrcWidth), 0);
  const int32_t c1 = std::min(Trunc(double(X2 - SrcX + 1) * DestWidth / SrcWidth), DestWidth - 1);
  for (int32_t r = r0; r <= r1; ++r) {
    const int64_t my = SrcY + ((r * yStep) >> 14);
    if (my < 0 || my >= MaskHeight) continue;
    const uint8_t* src = MaskBits + size_t(MaskHeight - my - 1) * size_t(maskLen);
    uint8_t* dst = DestBits + size_t(DestHeight - r - 1) * size_t(destLen);
    for (int32_t j = c0; j <= c1; ++j) {
      const int64_t mx = SrcX + ((j * xStep) >> 14);
      if (mx < 0 || mx >= MaskWidth) continue;
      if (BitsPerPixel == 1) {
        if ((src[mx >> 3] >> (7 - (mx & 7))) & 1) dst[j >> 3] |= uint8_t(0x80 >> (j & 7));
      } else {
        dst[j] = src[mx];
      }
    }
  }
}

bool TIEMask::FillOutlineBuffer(int32_t Width, int32_t Height, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                                int32_t SrcHeight) {
  if (!fBits || Width <= 0 || Height <= 0) return false;
  SettleRows();
  if (fOutlineWidth != Width || fOutlineHeight != Height) {
    fOutlineRowLen = IEBitmapRowLen(Width, fBitsPerPixel, 32);
    fOutlineBits.assign(size_t(fOutlineRowLen) * size_t(Height), 0);
    fOutlineWidth = Width;
    fOutlineHeight = Height;
  }
  IEStretchMaskBits(fBitsPerPixel, fOutlineBits.data(), Width, Height, SrcX, SrcY, SrcWidth, SrcHeight, fBits.get(),
                    fWidth, fHeight, X1, Y1, X2, Y2);
  return true;
}

bool TIEMask::OutlineSelected(int32_t Row, int32_t Col) const {
  const uint8_t* r = fOutlineBits.data() + size_t(fOutlineHeight - Row - 1) * size_t(fOutlineRowLen);
  return fBitsPerPixel == 1 ? ((r[Col >> 3] >> (7 - (Col & 7))) & 1) != 0 : r[Col] != 0;
}

void TIEMask::DrawOutline(TCanvas* Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                          int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight) {
  if (!Canvas || IsEmpty() || fBitsPerPixel != 1 || !fBits) return;
  SettleRows();
  struct {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[2];
  } info{};
  info.Header.biSize = 40;
  info.Header.biWidth = fWidth;
  info.Header.biHeight = fHeight;
  info.Header.biPlanes = 1;
  info.Header.biBitCount = 1;
  info.Header.biCompression = BI_RGB;
  info.Colors[1] = RGBQUAD{255, 255, 255, 0};
  StretchDIBits(Canvas->Handle(), DstX, DstY, DstWidth, DstHeight, SrcX, fHeight - SrcY - SrcHeight, SrcWidth,
                SrcHeight, fBits.get(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCINVERT);
}

void TIEMask::MarkOuter(TBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight, int32_t SrcX,
                        int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight) {
  if (!Bitmap || DstWidth <= 0 || DstHeight <= 0 || IsEmpty()) return;
  if (Bitmap->PixelFormat() != pf24bit) throw EInvalidOperation("The outer marking needs a 24-bit bitmap");
  // An origin left of or above the bitmap starts at 0, the source moved by
  // the same distance on its own scale.
  if (DstX < 0) {
    const int32_t cut = Round(double(-DstX) * SrcWidth / DstWidth);
    SrcX += cut;
    SrcWidth -= cut;
    DstWidth += DstX;
    DstX = 0;
  }
  if (DstY < 0) {
    const int32_t cut = Round(double(-DstY) * SrcHeight / DstHeight);
    SrcY += cut;
    SrcHeight -= cut;
    DstHeight += DstY;
    DstY = 0;
  }
  if (DstWidth <= 0 || DstHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  if (!FillOutlineBuffer(DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight)) return;
  const int64_t xStep = vuzevavir_maskdraw_cpp::FixedStep(SrcWidth, DstWidth);
  const int64_t yStep = vuzevavir_maskdraw_cpp::FixedStep(SrcHeight, DstHeight);
  const int32_t bw = Bitmap->Width(), bh = Bitmap->Height();
  const int64_t i0 = std::max<int64_t>((int64_t(-SrcY) * 16384) / yStep, 0);
  const int64_t i1 = std::min<int64_t>({((int64_t(fHeight) - SrcY) * 16384) / yStep + 1, DstHeight - 1, bh - 1});
  const int64_t j0 = std::max<int64_t>((int64_t(-SrcX) * 16384) / xStep, 0);
  const int64_t j1 = std::min<int64_t>({((int64_t(fWidth) - SrcX) * 16384) / xStep + 1, DstWidth - 1, bw - 1});
  for (int64_t i = i0; i <= i1; ++i) {
    const int64_t y = DstY + i;
    if (y >= bh) break;
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(int32_t(y)));
    for (int64_t j = j0; j <= j1; ++j) {
      const int64_t x = DstX + j;
      if (x >= bw) break;
      if (((i + j) & 1) != 0 || OutlineSelected(int32_t(i), int32_t(j))) continue;
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 97;
    }
  }
}

void TIEMask::DrawMarchingAnts(TCanvas* Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                               int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Phase,
                               TColor Color1, TColor Color2) {
  if (!Canvas || DstWidth < 1 || DstHeight < 1 || IsEmpty()) return;
  const COLORREF c1 = COLORREF(ColorToRGB(Color1)), c2 = COLORREF(ColorToRGB(Color2));
  if (!FillOutlineBuffer(DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight)) return;
  const int64_t xStep = vuzevavir_maskdraw_cpp::FixedStep(SrcWidth, DstWidth);
  const int64_t yStep = vuzevavir_maskdraw_cpp::FixedStep(SrcHeight, DstHeight);
  const int32_t i0 = int32_t(std::max<int64_t>((int64_t(Y1 - SrcY) * 16384) / yStep, 0));
  const int32_t i1 = int32_t(std::min<int64_t>((int64_t(Y2 - SrcY + 1) * 16384) / yStep + 1, DstHeight - 1));
  const int32_t j0 = int32_t(std::max<int64_t>((int64_t(X1 - SrcX) * 16384) / xStep, 0));
  const int32_t j1 = int32_t(std::min<int64_t>((int64_t(X2 - SrcX + 1) * 16384) / xStep + 1, DstWidth - 1));
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  HDC dc = Canvas->Handle();
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      if (!OutlineSelected(i, j)) continue;
      bool boundary;
      if (j == 0) {
        boundary = SrcX <= X1;
      } else if (j == j1) {
        boundary = SrcX + ((j * xStep) >> 14) >= X2 || SrcWidth == fWidth;
      } else if (i == 0) {
        boundary = SrcY <= Y1;
      } else if (i == i1) {
        boundary = SrcY + ((i * yStep) >> 14) >= Y2 || SrcHeight == fHeight;
      } else {
        boundary = false;
        for (int32_t r = std::max(i - 1, 0); r <= std::min(i + 1, DstHeight - 1) && !boundary; ++r)
          for (int32_t c = j - 1; c <= j + 1; ++c)
            if (!OutlineSelected(r, c)) {
              boundary = true;
              break;
            }
      }
      if (!boundary) continue;
      const int32_t sx = DstX + j, sy = DstY + i;
      SetPixelV(dc, sx, sy, ((uint32_t(sx) + uint32_t(sy) + uint32_t(Phase)) & 7) < 4 ? c2 : c1);
    }
  }
}
