// PDF and PNG writers for printed pages.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vcl/Printers.h"

namespace PdfWriterImpl {

// Deflates rows of bytes, each row optionally led by a filter byte (PNG).
class Deflater {
 public:
  Deflater() {
    std::memset(&z_, 0, sizeof z_);
    if (deflateInit(&z_, 6) != Z_OK) throw EPrinter("Cannot start the page compressor");
  }
  ~Deflater() { deflateEnd(&z_); }
  void Put(const uint8_t* data, size_t n, bool finish) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    uint8_t buf[65536];
    int rc;
    do {
      z_.next_out = buf;
      z_.avail_out = sizeof buf;
      rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) throw EPrinter("Page compression failed");
      Out.insert(Out.end(), buf, buf + (sizeof buf - z_.avail_out));
    } while (z_.avail_out == 0 || (finish && rc != Z_STREAM_END));
  }
  std::vector<uint8_t> Out;

 private:
  z_stream z_;
};

// PNG's row filters ahead of deflate: for each row the filter whose output
// has the smallest sum of absolute values (as signed bytes), the rule libpng
// uses. Photos enlarged onto a page are smooth, and the differences shrink
// them several times over plain deflate. Writes the filter byte and the
// filtered row into Out (Bpp bytes per pixel; Prev is null for the first row).
void FilterRow(const uint8_t* Prev, const uint8_t* Row, size_t N, size_t Bpp, std::vector<uint8_t>& Out) {
  auto at = [](const uint8_t* r, size_t i, size_t bpp) -> int { return i >= bpp ? r[i - bpp] : 0; };
  auto paeth = [](int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  Out.resize(5 * (N + 1));
  uint64_t best = UINT64_MAX;
  size_t chosen = 0;
  for (uint8_t f = 0; f < 5; ++f) {
    uint8_t* o = Out.data() + f * (N + 1);
    o[0] = f;
    uint64_t cost = 0;
    for (size_t i = 0; i < N; ++i) {
      const int a = at(Row, i, Bpp), b = Prev ? Prev[i] : 0, c = Prev ? at(Prev, i, Bpp) : 0;
      const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
      const uint8_t v = static_cast<uint8_t>(Row[i] - pred);
      o[i + 1] = v;
      cost += v < 128 ? v : 256 - v;
    }
    if (cost < best) best = cost, chosen = f;
  }
  if (chosen) std::copy_n(Out.data() + chosen * (N + 1), N + 1, Out.data());
  Out.resize(N + 1);
}

// Deflates the rows of a page, each filtered as above.
std::vector<uint8_t> DeflateFilteredRows(const TPrintedPage& Page) {
  Deflater d;
  const size_t rowBytes = static_cast<size_t>(Page.Width) * 3;
  std::vector<uint8_t> filtered;
  for (int32_t y = 0; y < Page.Height; ++y) {
    const uint8_t* row = Page.Rgb.data() + y * rowBytes;
    FilterRow(y ? row - rowBytes : nullptr, row, rowBytes, 3, filtered);
    d.Put(filtered.data(), filtered.size(), y + 1 == Page.Height);
  }
  return std::move(d.Out);
}

void CheckPage(const TPrintedPage& p) {
  if (p.Width <= 0 || p.Height <= 0 || p.Resolution <= 0 ||
      p.Rgb.size() != static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height) * 3)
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
  FPages.push_back(Page{P.Width, P.Height, P.Resolution, PdfWriterImpl::DeflateFilteredRows(P)});
}

std::vector<uint8_t> TPdfWriter::Build() const {
  // Objects: 1 catalog, 2 page tree, 3 document information, then three per
  // page (page, content stream, image).
  std::vector<uint8_t> out;
  std::vector<size_t> offsets;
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
  for (size_t i = 0; i < FPages.size(); ++i) kids += std::to_string(4 + 3 * i) + " 0 R ";
  PdfWriterImpl::Append(out, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(FPages.size()) + " >>\nendobj\n");
  begin(3);
  PdfWriterImpl::Append(out, "<< /Producer (Velmora) /Title " + PdfWriterImpl::PdfString(FTitle) + " >>\nendobj\n");
  for (size_t i = 0; i < FPages.size(); ++i) {
    const Page& p = FPages[i];
    const size_t pageObj = 4 + 3 * i, contentObj = pageObj + 1, imageObj = pageObj + 2;
    const std::string w = PdfWriterImpl::Points(p.Width * 72.0 / p.Resolution), h = PdfWriterImpl::Points(p.Height * 72.0 / p.Resolution);
    begin(pageObj);
    PdfWriterImpl::Append(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
                    std::to_string(imageObj) + " 0 R >> >> /Contents " + std::to_string(contentObj) +
                    " 0 R >>\nendobj\n");
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    begin(contentObj);
    PdfWriterImpl::Append(out, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    begin(imageObj);
    PdfWriterImpl::Append(out, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.Width) + " /Height " +
                    std::to_string(p.Height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" +
                    " /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns " + std::to_string(p.Width) + " >>" +
                    " /Length " + std::to_string(p.Data.size()) + " >>\nstream\n");
    out.insert(out.end(), p.Data.begin(), p.Data.end());
    PdfWriterImpl::Append(out, "\nendstream\nendobj\n");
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
