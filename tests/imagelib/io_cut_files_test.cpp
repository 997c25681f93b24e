// Files cut short, one kind for each reader, through every load of the
// component that chooses the reader itself. A cut file never reads as a
// whole success: its reader either shows the rows it decoded and leaves the
// warning "The file is incomplete: ..." in AbortMessage with the flag down,
// or refuses it with the flag up and its reason, and the picture the
// component held stays. The whole files warn of nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/filters/jpegfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace io_cut_files_test_cpp {

const char* const kIncomplete = "The file is incomplete: it is cut short before the end of its picture";

// A picture whose rows do not compress much, so that each format's data
// lies evenly along its file and a cut at a part of the file falls at about
// that part of the rows.
void Noisy(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie24RGB);
  TestRng rng(11);
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < W; x++)
      B.SetPixel24(x, y, {uint8_t(x * 3 + rng.Byte() % 48), uint8_t(y * 5 + rng.Byte() % 48),
                          uint8_t((x ^ y) + rng.Byte() % 48)});
}

std::string Bytes(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size())); }

// The picture saved by the component's stream saver of Kind, after Setup
// has set the parameters.
std::string Saved(TIEFileFormatKind Kind, const std::function<void(TIOParamsVals&)>& Setup = {}) {
  TPictorIO io(nullptr);
  Noisy(*io.WorkBitmap(), 256, 160);
  if (Setup) Setup(*io.Params());
  TMemoryStream s;
  io.SaveToStream(&s, Kind);
  EXPECT_FALSE(io.Aborting) << io.AbortMessage;
  return Bytes(s);
}

void Put16(std::string& S, uint32_t V) { S += char(V & 0xFF), S += char(V >> 8 & 0xFF); }
void Put32(std::string& S, uint32_t V) { Put16(S, V & 0xFFFF), Put16(S, V >> 16); }

// PackBits of one row: literal runs of up to 128 bytes.
std::string PackBits(const std::string& Row) {
  std::string out;
  for (size_t i = 0; i < Row.size(); i += 128) {
    const size_t n = std::min<size_t>(128, Row.size() - i);
    out += char(n - 1);
    out += Row.substr(i, n);
  }
  return out;
}

enum class TStrips { Raw, PackBits, Jpeg };

// An RGB TIFF of the noisy picture, its directory first (so that a cut
// takes strips, not the directory): in strips of 8 rows, uncompressed or
// PackBits-coded a row at a time, or in one JPEG strip.
std::string StripTiff(TStrips Coding) {
  TIEBitmap b;
  Noisy(b, 256, 160);
  const int32_t w = b.Width(), h = b.Height(), rps = Coding == TStrips::Jpeg ? h : 8;
  const int32_t strips = (h + rps - 1) / rps;
  std::vector<std::string> data(static_cast<size_t>(strips));
  if (Coding == TStrips::Jpeg) data[0] = Saved(iefJPEG, [](TIOParamsVals& P) { P.JPEGQuality = 90; });
  for (int32_t y = 0; y < h && Coding != TStrips::Jpeg; y++) {
    std::string row;
    for (int32_t x = 0; x < w; x++) {
      const TIEColorTripleRec c = b.GetPixel24(x, y);
      row += char(c.rgbtRed), row += char(c.rgbtGreen), row += char(c.rgbtBlue);
    }
    data[size_t(y / rps)] += Coding == TStrips::PackBits ? PackBits(row) : row;
  }
  const uint32_t entries = 9, ifdEnd = 8 + 2 + entries * 12 + 4;
  const uint32_t bitsAt = ifdEnd, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * uint32_t(strips);
  uint32_t at = countsAt + 4 * uint32_t(strips);
  std::string f = "II";
  Put16(f, 42), Put32(f, 8), Put16(f, entries);
  const auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    Put16(f, Tag), Put16(f, Type), Put32(f, Count), Put32(f, Value);
  };
  entry(256, 4, 1, uint32_t(w));
  entry(257, 4, 1, uint32_t(h));
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, Coding == TStrips::Raw ? 1 : Coding == TStrips::PackBits ? 32773 : 7);
  entry(262, 3, 1, 2);
  // Lists of one value hold it in the entry; longer ones lie after it.
  entry(273, 4, uint32_t(strips), strips == 1 ? at : offsetsAt);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, uint32_t(rps));
  entry(279, 4, uint32_t(strips), strips == 1 ? uint32_t(data[0].size()) : countsAt);
  Put32(f, 0);
  Put16(f, 8), Put16(f, 8), Put16(f, 8);
  for (const std::string& d : data) Put32(f, at), at += uint32_t(d.size());
  for (const std::string& d : data) Put32(f, uint32_t(d.size()));
  for (const std::string& d : data) f += d;
  return f;
}

std::string CorpusFile(const vtest::CorpusSuite& Suite, const std::string& RelPath) {
  const std::vector<uint8_t> b = vtest::ReadFileBytes(Suite.Dir() + "/" + RelPath);
  return std::string(b.begin(), b.end());
}

// The loads that choose the reader themselves: by the file's extension, by
// its content, from a stream and from memory by content, and by the format
// named.
enum class TEntry { File, FileAuto, Stream, Buffer, FileFormat };
constexpr TEntry kEntries[] = {TEntry::File, TEntry::FileAuto, TEntry::Stream, TEntry::Buffer, TEntry::FileFormat};

const char* EntryName(TEntry E) {
  switch (E) {
    case TEntry::File: return "LoadFromFile";
    case TEntry::FileAuto: return "LoadFromFileAuto";
    case TEntry::Stream: return "LoadFromStream";
    case TEntry::Buffer: return "LoadFromBuffer";
    default: return "LoadFromFileFormat";
  }
}

struct TFile {
  const char* Name;
  const char* Ext;
  TIEFileFormatKind Kind;
  std::string Bytes;
  // Why a cut file is refused; none when it is shown with the warning.
  const char* Refusal;
  // The rows shown before the cut are the whole file's (not so where the
  // whole picture is refined scan by scan).
  bool RowsInOrder;
};

void Load(TPictorIO& IO, TEntry E, const TFile& F, const std::string& Bytes) {
  const TTestFile file(std::string("cut.") + F.Ext, Bytes);
  switch (E) {
    case TEntry::File: IO.LoadFromFile(file.Path()); break;
    case TEntry::FileAuto: IO.LoadFromFileAuto(file.Path()); break;
    case TEntry::Stream: {
      TStringStream s(Bytes);
      IO.LoadFromStream(&s);
      break;
    }
    case TEntry::Buffer: IO.LoadFromBuffer(Bytes.data(), int32_t(Bytes.size()), 0); break;
    case TEntry::FileFormat: IO.LoadFromFileFormat(file.Path(), F.Kind); break;
  }
}

bool SameRow(TIEBitmap& A, TIEBitmap& B, int32_t Y) { return RowBytes(A, Y) == RowBytes(B, Y); }

bool SamePicture(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  for (int32_t y = 0; y < A.Height(); y++)
    if (!SameRow(A, B, y)) return false;
  return true;
}

TEST(IOCutFiles, EveryReaderShowsItsRowsWithTheWarningOrRefusesTheFile) {
  VELMORA_REQUIRE_CORPUS(jpegSuite, "jpeg");
  const char* const shown = nullptr;
  const char* const cut = "The file is truncated";
  const char* const damaged = "The compressed data is damaged or truncated";
  const std::vector<TFile> files = {
      {"JPEG baseline", "jpg", iefJPEG, Saved(iefJPEG, [](TIOParamsVals& P) { P.JPEGQuality = 90; }), shown, true},
      {"JPEG progressive", "jpg", iefJPEG,
       Saved(iefJPEG, [](TIOParamsVals& P) { P.JPEGQuality = 90, P.JPEGProgressive = true; }), shown, false},
      {"JPEG of another encoder", "jpg", iefJPEG, CorpusFile(*jpegSuite, "libjpeg-turbo/testorig.jpg"), shown, true},
      {"JPEG arithmetic-coded", "jpg", iefJPEG, CorpusFile(*jpegSuite, "libjpeg-turbo/testimgari.jpg"), shown, true},
      {"TIFF strips", "tif", iefTIFF, StripTiff(TStrips::Raw), cut, true},
      {"TIFF PackBits strips", "tif", iefTIFF, StripTiff(TStrips::PackBits), cut, true},
      {"TIFF JPEG strip", "tif", iefTIFF, StripTiff(TStrips::Jpeg), cut, true},
      {"PSD", "psd", iefPSD, Saved(iefPSD), cut, true},
      {"PCX true colour", "pcx", iefPCX, Saved(iefPCX), cut, true},
      {"PCX 256 colours", "pcx", iefPCX,
       Saved(iefPCX, [](TIOParamsVals& P) { P.BitsPerSample = 8, P.SamplesPerPixel = 1; }), cut, true},
      {"BMP", "bmp", iefBMP, Saved(iefBMP), cut, true},
      {"BMP RLE8", "bmp", iefBMP,
       Saved(iefBMP, [](TIOParamsVals& P) { P.BitsPerSample = 8, P.SamplesPerPixel = 1, P.BMPCompression = 1; }),
       damaged, true},
      {"JPEG 2000 code stream", "j2k", iefJ2000Stream, Saved(iefJ2000Stream), damaged, false},
      {"JPEG 2000 file", "jp2", iefJ2000, Saved(iefJ2000), damaged, false},
      {"TGA RLE", "tga", iefTGA, Saved(iefTGA), cut, true},
      {"PNM", "ppm", iefPXM, Saved(iefPXM), cut, true},
  };
  for (const TFile& f : files) {
    for (const TEntry e : kEntries) {
      SCOPED_TRACE(std::string(f.Name) + " through " + EntryName(e));
      TIEBitmap whole;
      TPictorIO io(nullptr);
      io.SetAttachedIEBitmap(&whole);
      Load(io, e, f, f.Bytes);
      ASSERT_FALSE(io.Aborting) << io.AbortMessage;
      ASSERT_EQ(io.AbortMessage, "");
      ASSERT_GT(whole.Height(), 20);
      for (const int percent : {20, 50, 90}) {
        SCOPED_TRACE("cut at " + std::to_string(percent) + " %");
        TIEBitmap b;
        b.Assign(&whole);
        TPictorIO cut(nullptr);
        cut.SetAttachedIEBitmap(&b);
        Load(cut, e, f, f.Bytes.substr(0, f.Bytes.size() * size_t(percent) / 100));
        if (f.Refusal) {
          EXPECT_TRUE(cut.Aborting);
          EXPECT_EQ(cut.AbortMessage, f.Refusal);
          // The picture held before stays.
          EXPECT_TRUE(SamePicture(b, whole));
          continue;
        }
        EXPECT_FALSE(cut.Aborting) << cut.AbortMessage;
        EXPECT_EQ(cut.AbortMessage, kIncomplete);
        ASSERT_EQ(b.Width(), whole.Width());
        ASSERT_EQ(b.Height(), whole.Height());
        // Not the whole picture; and where the rows come in order, the top
        // one is the file's.
        EXPECT_FALSE(SamePicture(b, whole));
        if (f.RowsInOrder) {
          EXPECT_TRUE(SameRow(b, whole, 0));
        }
        // The warning goes with the load that gave it.
        Load(cut, e, f, f.Bytes);
        EXPECT_FALSE(cut.Aborting);
        EXPECT_EQ(cut.AbortMessage, "");
        EXPECT_TRUE(SamePicture(b, whole));
      }
    }
  }
}

// A JPEG that lacks only its end-of-image marker has its whole picture: it
// says that it is cut short after it. One cut inside its last bytes of data
// says that it is cut short before the end of its picture, the sequential
// and the progressive file alike.
TEST(IOCutFiles, AJpegWithoutItsEndSaysItIsCutAfterItsPicture) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const std::string whole =
        Saved(iefJPEG, [&](TIOParamsVals& P) { P.JPEGQuality = 90, P.JPEGProgressive = progressive; });
    ASSERT_EQ(whole.substr(whole.size() - 2), "\xFF\xD9");
    TIEBitmap full;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&full);
    TStringStream all(whole);
    io.LoadFromStream(&all);
    ASSERT_EQ(io.AbortMessage, "");
    const struct {
      size_t Dropped;
      const char* Warning;
    } cases[] = {{2, "The file is incomplete: it is cut short after its picture"}, {40, kIncomplete}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.Dropped) + " bytes dropped");
      TIEBitmap b;
      TPictorIO cut(nullptr);
      cut.SetAttachedIEBitmap(&b);
      TStringStream s(whole.substr(0, whole.size() - c.Dropped));
      cut.LoadFromStream(&s);
      EXPECT_FALSE(cut.Aborting);
      EXPECT_EQ(cut.AbortMessage, c.Warning);
      EXPECT_EQ(SamePicture(b, full), c.Dropped == 2);
    }
  }
}

// A format registered beside the built-in ones keeps its reader's warning
// too, loaded by name, by format and from a stream.
TEST(IOCutFiles, ARegisteredReadersWarningReachesTheCaller) {
  TIEFileFormatRec r;
  r.FormatId = 32;
  r.Description = "JPEG through a reader of the caller's";
  r.Extensions = "JQQ";
  r.ReadProc = [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& Progress, bool ParamsOnly) {
    IEReadJPEGStream(S, nullptr, B, P, Progress, ParamsOnly, false, true, false, true, true, -1);
  };
  IERegisterFileFormat(r);
  const std::string whole = Saved(iefJPEG);
  const std::string half = whole.substr(0, whole.size() / 2);
  const TTestFile file("cut.jqq", half);
  for (int way = 0; way < 3; way++) {
    SCOPED_TRACE(way);
    TIEBitmap b;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    TStringStream s(half);
    if (way == 0) io.LoadFromFile(file.Path());
    else if (way == 1) io.LoadFromFileFormat(file.Path(), 32);
    else io.LoadFromStreamFormat(&s, 32);
    EXPECT_FALSE(io.Aborting) << io.AbortMessage;
    EXPECT_EQ(io.AbortMessage, kIncomplete);
    EXPECT_EQ(b.Width(), 256);
  }
  IEUnregisterFileFormat(32);
}

}  // namespace io_cut_files_test_cpp
