// The PNM and WBMP filters.
#include "imagelib/filters/pnmfilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

// Scans at most the first 4096 bytes, and accepts when the first token is P1 to P6 and the next
// two are decimal sizes above 0. The maxval is not looked at here; the reader checks it.
bool IEIsPNMStream(TStream* Stream) {
  // The header's first three tokens: magic, width, height. Comments run from
  // "#" to the end of the line.
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 4096);
  std::vector<std::string> tokens;
  size_t i = 0;
  int32_t scanned = 0;
  while (i < b.size() && tokens.size() < 3 && scanned < 501) {
    const uint8_t c = b[i];
    if (c == '#') {
      while (i < b.size() && b[i] != '\n' && b[i] != '\r') i++;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      i++;
    } else {
      // A control byte that is no whitespace gives an empty token and leaves i where it is. The
      // loop still ends, as three tokens are enough, and the checks below turn the empty token
      // down.
      std::string t;
      while (i < b.size() && b[i] > ' ' && b[i] != '#') t += char(b[i++]);
      // The third token may run up to the end of the buffer, so a bare header such as "P4 8 8"
      // still passes.
      if (i == b.size() && tokens.size() < 2) return false;  // a token cut off by the end of the buffer
      tokens.push_back(t);
      scanned++;
    }
  }
  if (tokens.size() < 3) return false;
  if (tokens[0].size() != 2 || tokens[0][0] != 'P' || tokens[0][1] < '1' || tokens[0][1] > '6') return false;
  for (int k = 1; k <= 2; k++) {
    const std::string& t = tokens[size_t(k)];
    // Nine digits at most keep std::stol in range even where long has 32 bits: 999999999 is below
    // 2147483647.
    if (t.empty() || t.size() > 9) return false;
    for (char ch : t)
      if (ch < '0' || ch > '9') return false;
    if (std::stol(t) <= 0) return false;
  }
  return true;
}

namespace pnmfilt_cpp {

// Pictures larger than this many bytes of pixels are refused before
// allocation: the sizes come from the file.
constexpr int64_t kMaxImageBytes = int64_t(1) << 32;

// Every byte other than a letter or digit separates words, signs and points included: "12.5" reads
// as 12 and then 5.
bool IsWordByte(int C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// The header tokenizer over any byte source; Next returns -1 at the end.
template <class NextByte>
void ReadToken(NextByte&& Next, std::string& Token) {
  // The byte that ends a word or comment is consumed with it, so after the last header number the
  // source stands on the first raw pixel byte. At the end of the data Token keeps its old value;
  // callers pass in an empty string and take an empty result as the end.
  for (;;) {
    int c = Next();
    if (c < 0) return;
    if (c == '#') {
      std::string text;
      while ((c = Next()) >= 0 && c != '\n' && c != '\r') text += char(c);
      // Appended, as g++ 12 misreads a literal put in front of a string as
      // an overlapping copy (-Wrestrict).
      Token.assign(1, '#');
      Token += Trim(text);
      return;
    }
    if (!IsWordByte(c)) continue;
    std::string word(1, char(c));
    while ((c = Next()) >= 0 && IsWordByte(c)) word += char(c);
    Token = word;
    return;
  }
}

// A read buffer over the stream for the header and the ASCII forms. Sync
// puts the stream right after the last byte taken.
class TByteReader {
 public:
  explicit TByteReader(TStream* Stream) : stream_(Stream) {}
  // Refills the buffer once it is used up. An empty or failed read gives -1 and leaves both
  // positions at 0, so a later call asks the stream again.
  int Next() {
    if (pos_ == len_) {
      len_ = int32_t(std::max<int64_t>(0, stream_->Read(buf_, sizeof buf_)));
      pos_ = 0;
      if (len_ == 0) return -1;
    }
    return buf_[pos_++];
  }
  // The buffer reads ahead of what the caller has taken. With 1000 bytes loaded and 11 taken, this
  // seeks back 989 and empties the buffer, so that direct stream reads and size checks start at
  // the right byte.
  void Sync() {
    if (len_ > pos_) stream_->Seek(-int64_t(len_ - pos_), soCurrent);
    len_ = pos_ = 0;
  }
  std::string Token() {
    std::string t;
    ReadToken([this] { return Next(); }, t);
    return t;
  }
  // The next number token (comments passed over); -1 when none is left.
  int64_t Number() {
    for (;;) {
      std::string t;
      ReadToken([this] { return Next(); }, t);
      if (t.empty()) return -1;
      if (t[0] == '#') continue;
      // A word that cannot be parsed counts as sample 0 and does not end the read.
      return StrToIntDef(t, 0);
    }
  }

 private:
  TStream* stream_;
  uint8_t buf_[65536];
  int32_t pos_ = 0, len_ = 0;
};

// A sample scaled from 0..MaxVal to 0..255; values above MaxVal count as MaxVal.
uint8_t Scale(int64_t V, int32_t MaxVal) {
  // The fraction is cut, not rounded: 50 of 100 gives 127.5 and so 127, while V equal to MaxVal
  // gives 255. MaxVal must be at least 1, which the reader makes sure of before any call.
  if (V < 0) V = 0;
  if (V > MaxVal) V = MaxVal;
  return uint8_t(Trunc(double(V) / MaxVal * 255));
}

// Count is in rows and Factor is 100 divided by the height, so the callback gets a whole
// percentage.
void Report(TIEProgressRec& Progress, int32_t Count) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(Count * Progress.Factor));
}

bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) { return Stream->Read(Buffer, Count) == Count; }

void Write(TStream* Stream, TIEProgressRec& Progress, const std::string& S) {
  IESafeWrite(Stream, *Progress.Aborting, S.data(), int32_t(S.size()));
}

}  // namespace pnmfilt_cpp

// Reads byte by byte with no buffer, so the stream is left right behind the token and its one
// separator. Token stays unchanged when the stream has ended.
void IEReadPNMToken(TStream* Stream, std::string& Token) {
  pnmfilt_cpp::ReadToken(
      [Stream]() -> int {
        uint8_t c;
        return Stream->Read(&c, 1) == 1 ? c : -1;
      },
      Token);
}

// Reads the header through the buffered reader, fills Params, and stops there for ParamsOnly.
// Otherwise the remaining size is checked before Bitmap is allocated. The ASCII forms P1 to P3 go
// on through the reader; the raw forms P4 to P6 take whole rows from the stream.
void IEReadPNMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly) {
  using namespace pnmfilt_cpp;
  bool& aborting = *Progress.Aborting;
  if (aborting) return;
  Params.PNMComments->Clear();
  std::unique_ptr<TByteReader> rd = std::make_unique<TByteReader>(Stream);
  std::string magic;
  int64_t width = -1, height = -1, maxVal = -1;
  // Header: magic, width, height and (except for P1 and P4) maxval; a value
  // token "0" is passed over and the next one taken.
  for (int field = 0; field < 4;) {
    const std::string t = rd->Token();
    if (t.empty()) break;
    if (t[0] == '#') {
      Params.PNMComments->Add(t.substr(1));
      continue;
    }
    if (field == 0) {
      magic = t;
      if (magic == "P1" || magic == "P4") maxVal = 1;
      field++;
      continue;
    }
    // Words of more than 10 characters and words that are no number become -1, which the range
    // check after the loop refuses.
    const int64_t v = t.size() > 10 ? -1 : StrToIntDef(t, -1);
    if (v == 0) continue;
    if (field == 1) width = v;
    else if (field == 2) height = v;
    else maxVal = v;
    field++;
    // P1 and P4 have no maxval. Without this stop the next token, which is already pixel data,
    // would be taken for one.
    if (field == 3 && maxVal == 1 && (magic == "P1" || magic == "P4")) break;
  }
  // The size check below and the raw row reads both use the stream's own position, so it must
  // first be moved back to the start of the pixels.
  rd->Sync();
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || maxVal < 1 || maxVal > 65535 ||
      magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    IERefuseFile(Progress, "This is not a PNM file, or its header is damaged");
    return;
  }
  const int32_t w = int32_t(width), h = int32_t(height), mv = int32_t(maxVal);
  Params.FreeFilePalette();
  Params.Width = w;
  Params.Height = h;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Progress.Factor = 100.0 / h;
  Progress.Counter = 0;
  const char kind = magic[1];
  const bool wide = mv > 255;
  const bool gray = kind == '2' || kind == '5';
  // P2 and P3 report 8 bits even with a maxval above 255, because their samples are scaled down to
  // bytes. P5 and P6 with a maxval of 1023, say, report 16.
  Params.BitsPerSample = kind == '1' || kind == '4' ? 1 : (kind == '5' || kind == '6') && wide ? 16 : 8;
  Params.SamplesPerPixel = kind == '3' || kind == '6' ? 3 : 1;
  if (ParamsOnly) return;

  // What the rest of the stream must hold, at the least: the raw rows, or
  // one character a sample for the ASCII forms.
  const int64_t samples = int64_t(w) * h * Params.SamplesPerPixel;
  // Ten pixels take 2 bytes in P4, with the last byte padded, 30 in P6, and 60 in P6 when maxval
  // is above 255 and each sample has two bytes.
  const int64_t rowBytes =
      kind == '4' ? (int64_t(w) + 7) / 8 : int64_t(w) * Params.SamplesPerPixel * (wide ? 2 : 1);
  const int64_t need = kind == '1' || kind == '2' || kind == '3' ? samples : rowBytes * h;
  const bool native48 = kind == '6' && wide && Params.NativePixelFormat;
  // Counted as 3 bytes a pixel even for 1-bit pictures. A 40000 by 40000 picture comes to 4.8
  // billion bytes and is refused.
  const int64_t bytes = int64_t(w) * h * (native48 ? 6 : 3);
  if (need > Stream->Size() - Stream->Position() || bytes > kMaxImageBytes) {
    IERefuseFile(Progress, need > Stream->Size() - Stream->Position() ? "The file is truncated" : "The picture is too large");
    return;
  }

  if (kind == '1') {
    Bitmap->Allocate(w, h, ie1g);
    int32_t x = 0, y = 0;
    uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(0));
    // Only white pixels set a bit below, so each row has to start out as zeros.
    std::memset(row, 0, size_t((w + 7) / 8));
    while (y < h) {
      // P1 is read by character, not by token, because its digits may stand together as in "0110".
      const int c = rd->Next();
      if (c < 0) break;
      // A comment may stand between the digits too: its text is no pixel.
      if (c == '#') {
        int e;
        while ((e = rd->Next()) >= 0 && e != '\n' && e != '\r') {
        }
        continue;
      }
      if (c != '0' && c != '1') continue;
      // In PNM 0 is white, while a set bit is white in ie1g, so the digit 0 sets the bit. The
      // leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (c == '0') row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      if (++x == w) {
        x = 0;
        if (++y < h) {
          Report(Progress, y);
          row = static_cast<uint8_t*>(Bitmap->Scanline(y));
          std::memset(row, 0, size_t((w + 7) / 8));
        }
      }
    }
    rd->Sync();
    if (y < h) IERefuseFile(Progress, "The file is truncated");
    return;
  }
  if (kind == '2' || kind == '3') {
    Bitmap->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; y++) {
      uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
      for (int32_t x = 0; x < w; x++) {
        uint8_t rgb[3];
        for (int k = 0; k < (gray ? 1 : 3); k++) {
          const int64_t v = rd->Number();
          if (v < 0) {
            rd->Sync();
            IERefuseFile(Progress, "A sample is not a number");
            return;
          }
          rgb[k] = Scale(v, mv);
        }
        if (gray) rgb[1] = rgb[2] = rgb[0];
        // Bitmap rows hold blue first: with maxval 255 the samples 255 0 0 are stored as 0 0 255.
        row[x * 3] = rgb[2], row[x * 3 + 1] = rgb[1], row[x * 3 + 2] = rgb[0];
      }
      Report(Progress, y + 1);
    }
    rd->Sync();
    return;
  }
  rd.reset();
  // A stream over memory (checked above to hold every row) is read in place,
  // saving a copy of each row.
  auto* mem = dynamic_cast<TCustomMemoryStream*>(Stream);
  if (mem && !mem->Memory()) mem = nullptr;
  std::vector<uint8_t> rowBuf(mem ? 0 : static_cast<size_t>(rowBytes));
  Bitmap->Allocate(w, h, kind == '4' ? ie1g : native48 ? ieRGB48 : ie24RGB);
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* buf;
    if (mem) {
      // The address is taken before the seek, since the seek moves Position on to the next row.
      buf = static_cast<const uint8_t*>(mem->Memory()) + mem->Position();
      mem->Seek(rowBytes, soCurrent);
    } else {
      if (!ReadAll(Stream, rowBuf.data(), rowBytes)) {
        IERefuseFile(Progress, "The file is truncated");
        return;
      }
      buf = rowBuf.data();
    }
    uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
    if (kind == '4') {
      std::memcpy(row, buf, size_t(rowBytes));
    } else if (kind == '5') {
      for (int32_t x = 0; x < w; x++) {
        const int32_t v = wide ? IEGetU16BE(&buf[size_t(x) * 2]) : buf[size_t(x)];
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = mv == 255 ? uint8_t(v) : Scale(v, mv);
      }
    } else if (!wide) {
      // Samples of P6 below 256 are taken as they stand, whatever maxval
      // says. The rows are stored through the cache even into a picture far
      // larger than it: stored past it they took longer on this processor.
      IECopySwapRB(row, buf, w);
    } else if (native48) {
      uint16_t* out = reinterpret_cast<uint16_t*>(row);
      // Turns the file's high-byte-first samples into the machine's order. Red stays first here,
      // unlike in the 24-bit rows.
      for (int32_t i = 0; i < w * 3; i++) out[i] = IEGetU16BE(&buf[size_t(i) * 2]);
    } else {
      for (int32_t x = 0; x < w; x++)
        for (int k = 0; k < 3; k++) row[x * 3 + 2 - k] = buf[size_t(x) * 6 + size_t(k) * 2];
    }
    Report(Progress, y + 1);
  }
  // P4 rows were copied with 1 as black, so the whole bitmap is inverted once at the end. P1 needs
  // no such step, as its loop already sets the bits the right way round.
  if (kind == '4') IEInvertBitmap(Bitmap);
}

void IEWritePNMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace pnmfilt_cpp;
  std::string comments;
  // Comments go between the magic and the width, each on a line of its own: "P6 ", "# text", then
  // "640 480 255". The reader collects them from there.
  for (int32_t i = 0; i < Params.PNMComments->Count(); i++) comments += "\n# " + Params.PNMComments->Get(i) + "\n";
  const TIEPixelFormat f = Bitmap->PixelFormat();
  const int32_t bps = Params.BitsPerSample, spp = Params.SamplesPerPixel;
  // The order of these values matters: form is the index into kMagic and kMax below.
  enum { P4, P5, P6x16, P6x48, P6 } form;
  // The order of the tests decides. An ie1g bitmap becomes P4 whatever Params asks for, and
  // ieRGB48 is tested before plain P6, so it keeps its 16 bits. A combination that no test takes
  // leaves the stream untouched.
  if ((bps == 1 && spp == 1) || f == ie1g) form = P4;
  else if (bps == 8 && spp == 1) form = P5;
  else if (bps == 16 && spp == 3 && f == ie24RGB) form = P6x16;
  else if (f == ieRGB48) form = P6x48;
  else if ((bps == 8 && spp == 3) || f == ie24RGB) form = P6;
  else return;
  // The rows are read in the layout of the form: other pixel formats are
  // written from a converted copy.
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* b = Bitmap;
  if (form == P4 && f != ie1g) b = IEConvertedCopy(Bitmap, ie1g, holder);
  else if ((form == P5 || form == P6) && f != ie24RGB && f != ie1g) b = IEConvertedCopy(Bitmap, ie24RGB, holder);
  const int32_t w = b->Width(), h = b->Height();
  static const char* const kMagic[] = {"P4 ", "P5 ", "P6 ", "P6 ", "P6 "};
  static const char* const kMax[] = {"", " 255", " 65535", " 65535", " 255"};
  Write(Stream, Progress, std::string(kMagic[form]) + comments + IntToStr(w) + " " + IntToStr(h) + kMax[form] + "\n");
  Progress.Factor = h > 0 ? 100.0 / h : 0;
  Progress.Counter = 0;
  const int32_t rowBytes = form == P4 ? (w + 7) / 8 : form == P5 ? w : form == P6 ? w * 3 : w * 6;
  std::vector<uint8_t> out(size_t(std::max(rowBytes, 0)));
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* row = static_cast<const uint8_t*>(b->Scanline(y));
    switch (form) {
      case P4:
        // Inverted into the row buffer, so the caller's bitmap is not changed.
        for (int32_t i = 0; i < rowBytes; i++) out[size_t(i)] = uint8_t(~row[i]);
        break;
      case P5:
        for (int32_t x = 0; x < w; x++)
          out[size_t(x)] = uint8_t(IEGrayLevel(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
        break;
      case P6:
        IECopySwapRB(out.data(), row, w);
        break;
      case P6x16:
        for (int32_t x = 0; x < w; x++)
          for (int k = 0; k < 3; k++) {
            // Multiplying by 257 repeats the byte in both halves, 0x80 becoming 0x8080, so 0 stays
            // 0 and 255 becomes 65535, the maxval written in the header.
            const uint16_t v = uint16_t(row[x * 3 + 2 - k] * 257);
            out[size_t(x) * 6 + size_t(k) * 2] = uint8_t(v >> 8);
            out[size_t(x) * 6 + size_t(k) * 2 + 1] = uint8_t(v);
          }
        break;
      case P6x48: {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(row);
        for (int32_t i = 0; i < w * 3; i++) {
          out[size_t(i) * 2] = uint8_t(s[i] >> 8);
          out[size_t(i) * 2 + 1] = uint8_t(s[i]);
        }
        break;
      }
    }
    IESafeWrite(Stream, *Progress.Aborting, out.data(), rowBytes);
    Progress.Counter++;
    Report(Progress, Progress.Counter);
  }
}

// ---------------------------------------------------------------------------
// WBMP

int32_t IEReadWBMPInteger(TStream* Stream) {
  // Each byte carries 7 bits, highest group first, and a set top bit means that another follows:
  // 0x82 0x2C is 2 * 128 + 44 = 300. Four bytes give at most 28 bits, so the value cannot turn
  // negative and -1 always means that the stream ended.
  int32_t v = 0;
  for (int i = 0; i < 4; i++) {
    uint8_t c;
    if (Stream->Read(&c, 1) != 1) return -1;
    v = (v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return v;
  }
  return v;
}

void IEReadWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool ParamsOnly) {
  using namespace pnmfilt_cpp;
  const int32_t type = IEReadWBMPInteger(Stream);
  const int32_t fixed = IEReadWBMPInteger(Stream);
  const int32_t w = IEReadWBMPInteger(Stream);
  const int32_t h = IEReadWBMPInteger(Stream);
  // A header cut short makes the fields after the cut -1, so this one test also catches the end of
  // the stream.
  if (type != 0 || fixed != 0 || w <= 0 || h <= 0) {
    IERefuseFile(Progress, "This is not a WBMP file, or its header is damaged");
    return;
  }
  Params.BitsPerSample = 1;
  Params.SamplesPerPixel = 1;
  Params.Width = w;
  Params.Height = h;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.FreeFilePalette();
  if (ParamsOnly) return;
  const int64_t rowBytes = (int64_t(w) + 7) / 8;
  // Tested before the allocation; the row loop below counts on the stream holding every row.
  if (rowBytes * h > Stream->Size() - Stream->Position()) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  Progress.Factor = 100.0 / h;
  Bitmap->Allocate(w, h, ie1g);
  for (int32_t y = 0; y < h; y++) {
    Report(Progress, y);
    // WBMP has 1 as white, like ie1g, so the bits are stored as they come, with no inversion as in
    // P4.
    ReadAll(Stream, Bitmap->Scanline(y), rowBytes);
  }
}

void IEWriteWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace pnmfilt_cpp;
  (void)Params;
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* b = Bitmap;
  int32_t w = b->Width(), h = b->Height();
  if (w > 255 || h > 255) {
    const int32_t large = std::max(w, h);
    // The longer side becomes 255 and the other keeps the proportion: 1000 by 600 becomes 255 by
    // 153. The lower limit of 1 keeps a very thin picture, such as 1000 by 2, from losing its
    // short side.
    const int32_t nw = w >= h ? 255 : std::max(1, Trunc(double(w) * 255 / large));
    const int32_t nh = h > w ? 255 : std::max(1, Trunc(double(h) * 255 / large));
    holder = std::make_unique<TIEBitmap>(nw, nh, ie24RGB);
    IEResampleBitmap(Bitmap, holder.get(), rfFastLinear, nullptr, nullptr);
    if (holder->PixelFormat() != ie1g) holder->SetPixelFormat(ie1g);
    b = holder.get();
    w = nw, h = nh;
  } else if (b->PixelFormat() != ie1g) {
    b = IEConvertedCopy(Bitmap, ie1g, holder);
  }
  const uint8_t header[] = {0, 0};
  IESafeWrite(Stream, *Progress.Aborting, header, 2);
  for (int32_t v : {w, h}) {
    uint8_t enc[2];
    int32_t n = 0;
    // Both sides are at most 255 here, so two bytes are enough: 200 is written as 0x81 0x48, and
    // 100 as the single byte 0x64.
    if (v >= 128) enc[n++] = uint8_t(0x80 | (v >> 7));
    enc[n++] = uint8_t(v & 0x7F);
    IESafeWrite(Stream, *Progress.Aborting, enc, n);
  }
  Progress.Factor = 100.0 / h;
  const int32_t rowBytes = (w + 7) / 8;
  for (int32_t y = 0; y < h; y++) {
    Report(Progress, y);
    IESafeWrite(Stream, *Progress.Aborting, b->Scanline(y), rowBytes);
  }
}
