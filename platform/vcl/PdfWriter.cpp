// PDF and PNG writers for printed pages.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/Parallel.h"
#include "platform/vcl/Printers.h"

namespace PdfWriterImpl {

// PNG's row filters ahead of deflate: for each row the filter whose output
// has the smallest sum of absolute values (as signed bytes), the rule libpng
// uses. Photos enlarged onto a page are smooth, and the differences shrink
// them several times over plain deflate. Writes the filter byte and the
// filtered row into Out (Bpp bytes per pixel; Prev is null for the first row).
void FilterRow(const uint8_t* Prev, const uint8_t* Row, size_t N, size_t Bpp, std::vector<uint8_t>& Out) {
  Out.resize(5 * (N + 1));
  // Each filter in a loop of its own, free of branches, so that the
  // compiler can run it over many bytes at once; the first pixel (no left
  // neighbour) and the first row (no row above) read zeros.
  std::vector<uint8_t> none;
  if (!Prev) {
    none.assign(N, 0);
    Prev = none.data();
  }
  const size_t lead = std::min(Bpp, N);
  uint8_t* o[5];
  for (uint8_t f = 0; f < 5; ++f) {
    o[f] = Out.data() + f * (N + 1);
    *o[f]++ = f;
  }
  std::memcpy(o[0], Row, N);
  for (size_t i = 0; i < lead; ++i) {
    o[1][i] = Row[i];
    o[2][i] = static_cast<uint8_t>(Row[i] - Prev[i]);
    o[3][i] = static_cast<uint8_t>(Row[i] - (Prev[i] >> 1));
    o[4][i] = static_cast<uint8_t>(Row[i] - Prev[i]);  // Paeth with a = c = 0 predicts b
  }
  for (size_t i = lead; i < N; ++i) o[1][i] = static_cast<uint8_t>(Row[i] - Row[i - Bpp]);
  for (size_t i = lead; i < N; ++i) o[2][i] = static_cast<uint8_t>(Row[i] - Prev[i]);
  for (size_t i = lead; i < N; ++i) o[3][i] = static_cast<uint8_t>(Row[i] - ((Row[i - Bpp] + Prev[i]) >> 1));
  for (size_t i = lead; i < N; ++i) {
    const int a = Row[i - Bpp], b = Prev[i], c = Prev[i - Bpp];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    o[4][i] = static_cast<uint8_t>(Row[i] - pred);
  }
  // The filter whose bytes, read as signed, have the smallest sum of
  // absolute values; the first of equals.
  uint64_t best = UINT64_MAX;
  size_t chosen = 0;
  for (size_t f = 0; f < 5; ++f) {
    uint64_t cost = 0;
    for (size_t i = 0; i < N; ++i) {
      const int v = static_cast<int8_t>(o[f][i]);
      cost += static_cast<uint64_t>(v < 0 ? -v : v);
    }
    if (cost < best) best = cost, chosen = f;
  }
  if (chosen) std::copy_n(Out.data() + chosen * (N + 1), N + 1, Out.data());
  Out.resize(N + 1);
}

// The deflate strategy for RGB rows filtered as above. Filtered photographs
// are mostly small residuals with few long repeats: run-length matching
// with Huffman codes makes them smaller than lazy matching, in about half
// its time. A picture enlarged many times over repeats whole filtered rows,
// which only the lazy matcher finds. Both compress a sample of rows from
// the middle of the picture (a sixteenth of its rows, at least eight and no
// more than about 256 KB), and the smaller result (run-length on a tie)
// chooses.
int ChooseStrategy(const uint8_t* Rgb, int32_t Width, int32_t Height, int Level) {
  const size_t rowBytes = static_cast<size_t>(Width) * 3;
  const int32_t most = static_cast<int32_t>(std::max<size_t>(8, std::min<size_t>((size_t(256) << 10) / rowBytes, 1 << 20)));
  const int32_t rows = std::min({Height, most, std::max<int32_t>(8, Height / 16)});
  const int32_t first = (Height - rows) / 2;
  std::vector<uint8_t> sample, filtered;
  sample.reserve((rowBytes + 1) * static_cast<size_t>(rows));
  for (int32_t y = first; y < first + rows; ++y) {
    const uint8_t* row = Rgb + static_cast<size_t>(y) * rowBytes;
    FilterRow(y ? row - rowBytes : nullptr, row, rowBytes, 3, filtered);
    sample.insert(sample.end(), filtered.begin(), filtered.end());
  }
  auto size = [&](int Strategy) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Strategy) != Z_OK)
      throw EPrinter("Cannot start the page compressor");
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(sample.size())));
    z.next_in = sample.data();
    z.avail_in = static_cast<uInt>(sample.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const uLong n = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw EPrinter("Page compression failed");
    return n;
  };
  return size(Z_RLE) <= size(Z_DEFAULT_STRATEGY) ? Z_RLE : Z_DEFAULT_STRATEGY;
}

// Deflates RGB rows (Width pixels each), each filtered as above, into one
// zlib stream. Large pictures are cut into bands of rows compressed on the
// cores at once: each band is raw deflate ending on a byte boundary (a sync
// flush), so the bands joined behind one header make a single stream, whose
// checksum is combined from the bands'. The filters of a band's first row
// look at the row above it as always, so the rows decode as before.
std::vector<uint8_t> DeflateFilteredRows(const uint8_t* Rgb, int32_t Width, int32_t Height) {
  // The fastest level that still does lazy matching; but see ChooseStrategy.
  constexpr int kLevel = 4;
  const int strategy = ChooseStrategy(Rgb, Width, Height, kLevel);
  const size_t rowBytes = static_cast<size_t>(Width) * 3;
  // Filtering and deflating a byte costs some ten times a plain pass over it.
  const int32_t bands = RowBandCount(Height, static_cast<int64_t>(rowBytes) * 10);
  struct Band {
    std::vector<uint8_t> Out;
    uLong Adler = 1;
    size_t Length = 0;
  };
  std::vector<Band> parts(static_cast<size_t>(bands));
  ForEachRowBand(bands, int64_t{1} << 40, [&](int32_t FirstBand, int32_t LastBand) {
    for (int32_t b = FirstBand; b < LastBand; ++b) {
      const int32_t first = int32_t(int64_t(Height) * b / bands), last = int32_t(int64_t(Height) * (b + 1) / bands);
      const bool final = b + 1 == bands;
      Band& part = parts[static_cast<size_t>(b)];
      z_stream z;
      std::memset(&z, 0, sizeof z);
      if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw EPrinter("Cannot start the page compressor");
      std::vector<uint8_t> filtered;
      uint8_t buf[65536];
      int rc = Z_OK;
      for (int32_t y = first; y < last; ++y) {
        const uint8_t* row = Rgb + static_cast<size_t>(y) * rowBytes;
        FilterRow(y ? row - rowBytes : nullptr, row, rowBytes, 3, filtered);
        part.Adler = adler32(part.Adler, filtered.data(), static_cast<uInt>(filtered.size()));
        part.Length += filtered.size();
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        const int flush = y + 1 < last ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH;
        do {
          z.next_out = buf;
          z.avail_out = sizeof buf;
          rc = deflate(&z, flush);
          if (rc == Z_STREAM_ERROR) break;
          part.Out.insert(part.Out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (rc == Z_STREAM_ERROR) break;
      }
      deflateEnd(&z);
      if (rc == Z_STREAM_ERROR) throw EPrinter("Page compression failed");
    }
  });
  // zlib header: deflate with a 32K window, a fast level.
  std::vector<uint8_t> out = {0x78, 0x5E};
  size_t total = 2 + 4;
  for (const Band& part : parts) total += part.Out.size();
  out.reserve(total);
  uLong adler = 1;
  for (const Band& part : parts) {
    out.insert(out.end(), part.Out.begin(), part.Out.end());
    adler = adler32_combine(adler, part.Adler, static_cast<z_off_t>(part.Length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

std::vector<uint8_t> DeflateFilteredRows(const TPrintedPage& Page) {
  return DeflateFilteredRows(Page.Rgb.data(), Page.Width, Page.Height);
}

bool ValidImage(const TPlacedImage& i, const TPrintedPage& p) {
  return i.Width > 0 && i.Height > 0 && i.Left >= 0 && i.Top >= 0 && i.Left <= p.Width - i.Width &&
         i.Top <= p.Height - i.Height && i.Rgb.size() == static_cast<size_t>(i.Width) * static_cast<size_t>(i.Height) * 3;
}

void CheckPage(const TPrintedPage& p) {
  if (p.Width <= 0 || p.Height <= 0 || p.Resolution <= 0) throw EPrinter("Printed page has no valid pixels");
  if (p.Rgb.empty()) {
    for (const TPlacedImage& i : p.Images)
      if (!ValidImage(i, p)) throw EPrinter("Printed page has a picture outside it");
    return;
  }
  if (p.Rgb.size() != static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height) * 3)
    throw EPrinter("Printed page has no valid pixels");
}

void Append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// A number of points with up to four decimals and no exponent.
std::string Points(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// A PDF literal string: parentheses and backslashes escaped, bytes outside
// printable ASCII written as octal escapes.
std::string PdfString(const std::string& s) {
  std::string r = "(";
  for (unsigned char c : s) {
    if (c == '(' || c == ')' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + ")";
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  PutBE32(out, static_cast<uint32_t>(n));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (n) out.insert(out.end(), data, data + n);
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(4 + n));
  PutBE32(out, static_cast<uint32_t>(crc));
}

}  // namespace PdfWriterImpl


void TPdfWriter::AddPage(const TPrintedPage& P) {
  PdfWriterImpl::CheckPage(P);
  Page page{P.Width, P.Height, P.Resolution, P.Rgb.empty(), {}};
  if (!page.Paper) {
    page.Images.push_back(Image{0, 0, P.Width, P.Height, PdfWriterImpl::DeflateFilteredRows(P)});
  } else {
    for (const TPlacedImage& i : P.Images)
      page.Images.push_back(
          Image{i.Left, i.Top, i.Width, i.Height, PdfWriterImpl::DeflateFilteredRows(i.Rgb.data(), i.Width, i.Height)});
  }
  FPages.push_back(std::move(page));
}

void TPrintedPage::Rasterize() {
  if (!Rgb.empty() || Width <= 0 || Height <= 0) return;
  PdfWriterImpl::CheckPage(*this);
  const size_t rowBytes = static_cast<size_t>(Width) * 3;
  Rgb.assign(rowBytes * static_cast<size_t>(Height), uint8_t{0xFF});
  for (const TPlacedImage& i : Images)
    for (int32_t y = 0; y < i.Height; ++y)
      std::memcpy(Rgb.data() + static_cast<size_t>(i.Top + y) * rowBytes + static_cast<size_t>(i.Left) * 3,
                  i.Rgb.data() + static_cast<size_t>(y) * i.Width * 3, static_cast<size_t>(i.Width) * 3);
  Images.clear();
}

std::vector<uint8_t> TPdfWriter::Build() const {
  // Objects: 1 catalog, 2 page tree, 3 document information, then per page
  // the page, its content stream and its images.
  std::vector<uint8_t> out;
  std::vector<size_t> offsets;
  // Each page's object number: the page, then its content stream, then its images.
  std::vector<size_t> pageObjects;
  size_t next = 4;
  for (const Page& p : FPages) {
    pageObjects.push_back(next);
    next += 2 + p.Images.size();
  }
  auto begin = [&](size_t number) {
    if (offsets.size() < number) offsets.resize(number);
    offsets[number - 1] = out.size();
    PdfWriterImpl::Append(out, std::to_string(number) + " 0 obj\n");
  };
  PdfWriterImpl::Append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  begin(1);
  PdfWriterImpl::Append(out, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  begin(2);
  std::string kids;
  for (size_t n : pageObjects) kids += std::to_string(n) + " 0 R ";
  PdfWriterImpl::Append(out, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(FPages.size()) + " >>\nendobj\n");
  begin(3);
  PdfWriterImpl::Append(out, "<< /Producer (Velmora) /Title " + PdfWriterImpl::PdfString(FTitle) + " >>\nendobj\n");
  for (size_t i = 0; i < FPages.size(); ++i) {
    const Page& p = FPages[i];
    const size_t pageObj = pageObjects[i], contentObj = pageObj + 1;
    const double pt = 72.0 / p.Resolution;
    const std::string w = PdfWriterImpl::Points(p.Width * pt), h = PdfWriterImpl::Points(p.Height * pt);
    std::string xobjects, content = p.Paper ? "1 g 0 0 " + w + " " + h + " re f\n" : std::string();
    for (size_t k = 0; k < p.Images.size(); ++k) {
      const Image& im = p.Images[k];
      const std::string name = "/Im" + std::to_string(k);
      xobjects += " " + name + " " + std::to_string(contentObj + 1 + k) + " 0 R";
      // PDF's y axis points up: the image's bottom edge from the page's bottom.
      content += "q " + PdfWriterImpl::Points(im.Width * pt) + " 0 0 " + PdfWriterImpl::Points(im.Height * pt) + " " +
                 PdfWriterImpl::Points(im.Left * pt) + " " + PdfWriterImpl::Points((p.Height - im.Top - im.Height) * pt) +
                 " cm " + name + " Do Q\n";
    }
    begin(pageObj);
    PdfWriterImpl::Append(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject <<" +
                    xobjects + " >> >> /Contents " + std::to_string(contentObj) + " 0 R >>\nendobj\n");
    begin(contentObj);
    PdfWriterImpl::Append(out, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    for (size_t k = 0; k < p.Images.size(); ++k) {
      const Image& im = p.Images[k];
      begin(contentObj + 1 + k);
      PdfWriterImpl::Append(out, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(im.Width) + " /Height " +
                      std::to_string(im.Height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" +
                      " /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns " + std::to_string(im.Width) +
                      " >> /Length " + std::to_string(im.Data.size()) + " >>\nstream\n");
      out.insert(out.end(), im.Data.begin(), im.Data.end());
      PdfWriterImpl::Append(out, "\nendstream\nendobj\n");
    }
  }
  const size_t xref = out.size();
  PdfWriterImpl::Append(out, "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (size_t off : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    PdfWriterImpl::Append(out, buf);
  }
  PdfWriterImpl::Append(out, "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
                  std::to_string(xref) + "\n%%EOF\n");
  return out;
}

void TPdfWriter::SaveToFile(const std::string& FileName) const {
  std::vector<uint8_t> bytes = Build();
  WriteFileAtomically(FileName, [&](TStream& s) { s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
}

void WritePngFile(const std::string& FileName, const TPrintedPage& Page) {
  PdfWriterImpl::CheckPage(Page);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PdfWriterImpl::PutBE32(ihdr, static_cast<uint32_t>(Page.Width));
  PdfWriterImpl::PutBE32(ihdr, static_cast<uint32_t>(Page.Height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PdfWriterImpl::PngChunk(out, "IHDR", ihdr.data(), ihdr.size());
  // Physical size: pixels per metre.
  std::vector<uint8_t> phys;
  const uint32_t ppm = static_cast<uint32_t>(Page.Resolution / 0.0254 + 0.5);
  PdfWriterImpl::PutBE32(phys, ppm);
  PdfWriterImpl::PutBE32(phys, ppm);
  phys.push_back(1);
  PdfWriterImpl::PngChunk(out, "pHYs", phys.data(), phys.size());
  const std::vector<uint8_t> data = PdfWriterImpl::DeflateFilteredRows(Page);
  for (size_t pos = 0; pos < data.size(); pos += 1 << 20)
    PdfWriterImpl::PngChunk(out, "IDAT", data.data() + pos, std::min<size_t>(size_t(1) << 20, data.size() - pos));
  PdfWriterImpl::PngChunk(out, "IEND", nullptr, 0);
  WriteFileAtomically(FileName, [&](TStream& s) { s.WriteBuffer(out.data(), static_cast<int64_t>(out.size())); });
}
