// The colour profile a JPEG file carries in its APP2 chunks, against
// libjpeg's and exiftool's reading of it; and colour-managed reading: with
// the switch on, JPEG and TIFF pixels come out as lcms2 converts the file's
// own values through the embedded profile to sRGB, and a TIFF or Photoshop file
// written after the load carries the profile only while the pixels are still in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/filters/jpegfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/JpegCompress.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

#include <tiffio.h>

#include "tests/imagelib/icc_fixture.h"

namespace icc_path_test_cpp {

using icc_fixture::Bytes;

// The switch for one scope; off again after it.
struct TColourManagement {
  explicit TColourManagement(bool On) { IEColorManagementEnabled = On; }
  ~TColourManagement() { IEColorManagementEnabled = false; }
};

// An APP2 segment: Id and its zero, the two bytes Seq and Count, then Data.
Bytes App2(const std::string& Id, int Seq, int Count, const Bytes& Data) {
  Bytes payload(Id.begin(), Id.end());
  payload.push_back(0);
  payload.push_back(uint8_t(Seq));
  payload.push_back(uint8_t(Count));
  payload.insert(payload.end(), Data.begin(), Data.end());
  const size_t len = payload.size() + 2;
  Bytes seg = {0xFF, 0xE2, uint8_t(len >> 8), uint8_t(len)};
  seg.insert(seg.end(), payload.begin(), payload.end());
  return seg;
}

// Profile in Parts pieces of about equal size.
std::vector<Bytes> Split(const Bytes& Profile, int Parts) {
  std::vector<Bytes> out;
  for (int i = 0; i < Parts; i++)
    out.emplace_back(Profile.begin() + long(Profile.size() * i / Parts),
                     Profile.begin() + long(Profile.size() * (i + 1) / Parts));
  return out;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Segments put into a JPEG just after its start, or after its frame header.
Bytes WithSegments(const Bytes& Jpeg, const std::vector<Bytes>& Segments, bool AfterFrame = false) {
  size_t at = 2;
  while (AfterFrame && at + 4 <= Jpeg.size() && Jpeg[at] == 0xFF) {
    const uint8_t marker = Jpeg[at + 1];
    at += 2 + size_t(Jpeg[at + 2] << 8 | Jpeg[at + 3]);
    if (marker == 0xC0) break;
  }
  Bytes out(Jpeg.begin(), Jpeg.begin() + long(at));
  for (const Bytes& s : Segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), Jpeg.begin() + long(at), Jpeg.end());
  return out;
}

// A colour JPEG of W x H pixels (R, G, B from Rgb), quality 100, chroma at full size.
Bytes ColourJpeg(int W, int H, const Bytes& Rgb) {
  return vtest::JpegCompress(
      W, H, 3, JCS_RGB,
      [](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 100, TRUE);
        for (int i = 0; i < 3; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
      },
      [&](int y) { return const_cast<JSAMPROW>(&Rgb[size_t(y) * W * 3]); });
}

// libjpeg's reading of the profile; empty when it finds none or refuses the chunks.
Bytes LibjpegProfile(const Bytes& Jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  err.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, Jpeg.data(), static_cast<unsigned long>(Jpeg.size()));
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JOCTET* data = nullptr;
  unsigned int n = 0;
  Bytes out;
  if (jpeg_read_icc_profile(&d, &data, &n)) out.assign(data, data + n);
  std::free(data);
  jpeg_destroy_decompress(&d);
  return out;
}

// A stream holding Data, at its start.
void Fill(TMemoryStream& S, const Bytes& Data) {
  S.WriteBuffer(Data.data(), int64_t(Data.size()));
  S.SetPosition(0);
}

std::string WriteTemp(const std::string& Name, const Bytes& Data) {
  std::filesystem::create_directories(ImagelibTestTempDir());
  const std::string path = ImagelibTestTempDir() + Name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), long(Data.size()));
  return path;
}

// The ICC profile exiftool finds in the file at Path; empty without one.
Bytes ExiftoolProfileOf(const std::string& Path) {
  return vtest::RunCommand("exiftool -b -ICC_Profile " + vtest::ShellQuote(Path)).Stdout;
}

Bytes ExiftoolProfile(const Bytes& Jpeg) {
  const std::string path = WriteTemp("icc-peer.jpg", Jpeg);
  Bytes out = ExiftoolProfileOf(path);
  std::filesystem::remove(path);
  return out;
}

TEST(JpegICCProfile, ChunksJoinInSequenceOrder) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  const Bytes profile = icc_fixture::WideRGBProfile();
  const std::vector<Bytes> c = Split(profile, 3);
  const Bytes rgb(8 * 8 * 3, 128);
  const Bytes plain = ColourJpeg(8, 8, rgb);
  const Bytes imposter = App2("FPXR", 2, 3, Bytes(40, 0x33));
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    bool afterFrame;
    Bytes want;
    bool peersAgree;  // libjpeg and exiftool read the same profile
  } cases[] = {
      {"in order", {App2("ICC_PROFILE", 1, 3, c[0]), App2("ICC_PROFILE", 2, 3, c[1]), App2("ICC_PROFILE", 3, 3, c[2])},
       false, profile, true},
      {"stored 2, 1, 3",
       {App2("ICC_PROFILE", 2, 3, c[1]), App2("ICC_PROFILE", 1, 3, c[0]), App2("ICC_PROFILE", 3, 3, c[2])}, false,
       profile, true},
      {"another APP2 among them",
       {App2("ICC_PROFILE", 1, 3, c[0]), imposter, App2("ICC_PROFILE", 2, 3, c[1]), App2("ICC_PROFILE", 3, 3, c[2])},
       false, profile, true},
      // Without chunk 2 the others join as they are; libjpeg refuses them.
      {"a missing chunk", {App2("ICC_PROFILE", 3, 3, c[2]), App2("ICC_PROFILE", 1, 3, c[0])}, false,
       Join({c[0], c[2]}), false},
      // The scan ends when as many chunks were seen as the last one declares.
      {"chunks declaring different counts",
       {App2("ICC_PROFILE", 1, 3, c[0]), App2("ICC_PROFILE", 2, 2, c[1]), App2("ICC_PROFILE", 3, 3, c[2])}, false,
       Join({c[0], c[1]}), false},
      {"chunks after the frame header",
       {App2("ICC_PROFILE", 1, 2, c[0]), App2("ICC_PROFILE", 2, 2, Join({c[1], c[2]}))}, true, {}, false},
  };
  for (const Case& k : cases) {
    const Bytes jpeg = WithSegments(plain, k.segments, k.afterFrame);
    TMemoryStream s;
    Fill(s, jpeg);
    TIOParamsVals params(nullptr);
    IEReadJPEGICCProfile(&s, params);
    EXPECT_EQ(s.Position(), 0) << k.name;
    const Bytes ours =
        params.InputICCProfile ? Bytes(params.InputICCProfile->Raw(), params.InputICCProfile->Raw() +
                                                                          params.InputICCProfile->RawLength())
                               : Bytes();
    EXPECT_EQ(ours, k.want) << k.name;
    if (k.peersAgree) {
      EXPECT_EQ(LibjpegProfile(jpeg), k.want) << k.name;
      EXPECT_EQ(ExiftoolProfile(jpeg), k.want) << k.name;
      EXPECT_TRUE(params.InputICCProfile && params.InputICCProfile->IsValid()) << k.name;
    }
  }
}

// The ICC profile tag of a TIFF file as libtiff reads it; empty without one.
Bytes TiffProfile(const std::string& Path) {
  TIFF* t = TIFFOpen(Path.c_str(), "r");
  if (!t) return {};
  uint32_t n = 0;
  void* data = nullptr;
  Bytes out;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &data) == 1)
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  TIFFClose(t);
  return out;
}

// B, G, R of the work bitmap, row by row.
Bytes Pixels(TIEBitmap& B) {
  Bytes out;
  for (int y = 0; y < B.Height(); y++) {
    const uint8_t* r = static_cast<const uint8_t*>(B.Scanline(y));
    out.insert(out.end(), r, r + size_t(B.Width()) * 3);
  }
  return out;
}

int MaxDifference(const Bytes& A, const Bytes& B) {
  if (A.size() != B.size()) return 256;
  int m = 0;
  for (size_t i = 0; i < A.size(); i++) m = std::max(m, std::abs(int(A[i]) - int(B[i])));
  return m;
}

// The first bytes where A and B differ by more than 1, for a failure's message.
std::string FirstDifference(const Bytes& A, const Bytes& B) {
  for (size_t i = 0; i < std::min(A.size(), B.size()); i++)
    if (std::abs(int(A[i]) - int(B[i])) > 1)
      return "byte " + std::to_string(i) + ": " + std::to_string(A[i]) + " for " + std::to_string(B[i]);
  return "none";
}

// Saturated and middle colours over the whole cube.
Bytes ColourRows(int W, int H) {
  Bytes rgb;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      rgb.push_back(uint8_t(x * 255 / (W - 1)));
      rgb.push_back(uint8_t(y * 255 / (H - 1)));
      rgb.push_back(uint8_t(255 - (x + y) * 255 / (W + H - 2)));
    }
  return rgb;
}

TEST(ColourManagement, JpegPixelsGoThroughTheEmbeddedProfile) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  const int W = 16, H = 8;
  const Bytes profile = icc_fixture::WideRGBProfile();
  const std::vector<Bytes> c = Split(profile, 2);
  const Bytes jpeg = WithSegments(ColourJpeg(W, H, ColourRows(W, H)),
                                  {App2("ICC_PROFILE", 1, 2, c[0]), App2("ICC_PROFILE", 2, 2, c[1])});
  const Bytes raw = vtest::JpegDecompressBGR(jpeg).Bgr;
  const Bytes managed = icc_fixture::ToSRGB(profile, TYPE_BGR_8, raw, W * H);
  ASSERT_GT(MaxDifference(raw, managed), 20) << "the profile is far from sRGB";
  EXPECT_FALSE(IEColorManagementEnabled) << "off from start-up";
  for (const bool on : {false, true}) {
    TColourManagement cm(on);
    TPictorIO io(nullptr);
    TMemoryStream s;
    Fill(s, jpeg);
    io.LoadFromStreamJpeg(&s);
    ASSERT_FALSE(io.Aborting) << on;
    if (on) EXPECT_LE(MaxDifference(Pixels(*io.WorkBitmap()), managed), 1);
    else EXPECT_EQ(Pixels(*io.WorkBitmap()), raw);
    // The transform is released after the load, which marks the profile
    // applied, and its markers are dropped with it.
    TIEICC* icc = io.Params()->InputICCProfile.get();
    ASSERT_TRUE(icc && icc->IsValid()) << on;
    EXPECT_FALSE(icc->HasTransform()) << on;
    EXPECT_EQ(icc->Applied(), on);
    int app2 = 0;
    const TIEMarkerList& markers = *io.Params()->JPEGMarkers;
    for (int32_t i = 0; i < markers.Count(); i++) app2 += markers.MarkerType(i) == 0xE2;
    EXPECT_EQ(app2, on ? 0 : 2);
    // A TIFF or Photoshop file written now carries the profile only while
    // the pixels are in it.
    const std::string tiff = ImagelibTestTempDir() + "icc-after.tif";
    io.SaveToFileTIFF(tiff);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(TiffProfile(tiff), on ? Bytes() : profile) << on;
    std::filesystem::remove(tiff);
    const std::string psd = ImagelibTestTempDir() + "icc-after.psd";
    io.SaveToFilePSD(psd);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(ExiftoolProfileOf(psd), on ? Bytes() : profile) << on;
    std::filesystem::remove(psd);
  }
}

// A W x H RGB TIFF written by libtiff with the profile, Bits per sample,
// in the byte order of Mode ("l" or "b").
Bytes LibtiffRgb(int W, int H, int Bits, const char* Mode, const Bytes& Samples, const Bytes& Profile) {
  const std::string path = ImagelibTestTempDir() + "icc-in.tif";
  std::filesystem::create_directories(ImagelibTestTempDir());
  TIFF* t = TIFFOpen(path.c_str(), (std::string("w") + Mode).c_str());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(W));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(H));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(Bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(H));
  TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(Profile.size()), Profile.data());
  const size_t row = size_t(W) * 3 * size_t(Bits / 8);
  // libtiff swaps 16-bit samples into the file's order in the buffer it is
  // given: it gets a copy.
  Bytes line(row);
  for (int y = 0; y < H; y++) {
    std::memcpy(line.data(), &Samples[row * size_t(y)], row);
    TIFFWriteScanline(t, line.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  std::ifstream f(path, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(f)), {});
  std::filesystem::remove(path);
  return out;
}

TEST(ColourManagement, TiffPixelsGoThroughTheEmbeddedProfile) {
  const int W = 16, H = 8;
  const Bytes profile = icc_fixture::WideRGBProfile();
  const Bytes rgb = ColourRows(W, H);
  // 16-bit samples in host order, as lcms2 and libtiff take them.
  Bytes rgb16;
  for (size_t i = 0; i < rgb.size(); i++) {
    const uint16_t v = uint16_t(rgb[i] * 256 + (i % 7) * 9);
    rgb16.resize(rgb16.size() + 2);
    std::memcpy(&rgb16[rgb16.size() - 2], &v, 2);
  }
  Bytes bgr;  // the file's values without a profile: the high bytes, B, G, R
  for (size_t i = 0; i < rgb.size(); i += 3) bgr.insert(bgr.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
  const struct {
    const char* name;
    int bits;
    const char* mode;
    const Bytes& samples;
    cmsUInt32Number type;
  } cases[] = {{"8 bits", 8, "l", rgb, TYPE_RGB_8}, {"16 bits, II", 16, "l", rgb16, TYPE_RGB_16},
                {"16 bits, MM", 16, "b", rgb16, TYPE_RGB_16}};
  for (const auto& c : cases) {
    const Bytes file = LibtiffRgb(W, H, c.bits, c.mode, c.samples, profile);
    const Bytes managed = icc_fixture::ToSRGB(profile, c.type, c.samples, W * H);
    for (const bool on : {false, true}) {
      TColourManagement cm(on);
      TPictorIO io(nullptr);
      TMemoryStream s;
      Fill(s, file);
      io.LoadFromStreamTIFF(&s);
      ASSERT_FALSE(io.Aborting) << c.name;
      if (on)
        EXPECT_LE(MaxDifference(Pixels(*io.WorkBitmap()), managed), 1)
            << c.name << ", " << FirstDifference(Pixels(*io.WorkBitmap()), managed);
      else EXPECT_EQ(Pixels(*io.WorkBitmap()), bgr) << c.name;
      TIEICC* icc = io.Params()->InputICCProfile.get();
      ASSERT_TRUE(icc && icc->IsValid()) << c.name;
      EXPECT_FALSE(icc->HasTransform()) << c.name;
      EXPECT_EQ(icc->Applied(), on) << c.name;
    }
  }
}

// The TIFF and Photoshop writers store the input profile back only when it
// is valid and not applied to the pixels.
TEST(ColourManagement, WritersStoreOnlyAValidProfileNotYetApplied) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  const Bytes wide = icc_fixture::WideRGBProfile(), junk(300, 7);
  const struct {
    const char* name;
    const Bytes& bytes;
    bool applied, stored;
  } cases[] = {{"valid", wide, false, true}, {"applied", wide, true, false}, {"not a profile", junk, false, false}};
  for (const auto& c : cases) {
    TIEBitmap picture(4, 3, ie24RGB);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&picture);
    TIEICC* icc = io.Params()->GetInputICCProfile();
    icc->LoadFromBuffer(c.bytes.data(), int32_t(c.bytes.size()));
    if (c.applied) {
      TIEICC srgb;
      srgb.LoadSRGB();
      Bytes in(3, 128), out(3);
      ASSERT_TRUE(icc->TransformColors(&srgb, 0, 1, 0, 0, in.data(), out.data(), 1));
      icc->FreeTransform();
    }
    for (const char* ext : {".tif", ".psd"}) {
      const std::string path = ImagelibTestTempDir() + "icc-writer" + ext;
      std::filesystem::create_directories(ImagelibTestTempDir());
      if (std::string(ext) == ".tif") io.SaveToFileTIFF(path);
      else io.SaveToFilePSD(path);
      ASSERT_FALSE(io.Aborting) << c.name << ext;
      EXPECT_EQ(ExiftoolProfileOf(path), c.stored ? c.bytes : Bytes()) << c.name << ext;
      std::filesystem::remove(path);
    }
  }
}

// Which profile converts a row: the input profile, unless there is an extra
// one and the input profile is missing or not valid; never an applied one.
TEST(ColourManagement, TheRowTakesTheInputProfileElseTheExtraOne) {
  const Bytes wide = icc_fixture::WideRGBProfile(), gray = icc_fixture::GrayProfile(), junk(300, 7);
  const int n = 64;
  const Bytes in = ColourRows(8, 8);
  const Bytes managed = icc_fixture::ToSRGB(wide, TYPE_RGB_8, in, n);
  Bytes plain;
  for (size_t i = 0; i < in.size(); i += 3) plain.insert(plain.end(), {in[i + 2], in[i + 1], in[i]});
  enum Kind { None, Wide, Gray, Junk, AppliedWide };
  const struct {
    const char* name;
    bool on, params;
    Kind input, extra;
    bool wantManaged;
  } cases[] = {
      {"switch off", false, true, Wide, None, false},
      {"no parameters", true, false, Wide, None, false},
      {"input profile", true, true, Wide, None, true},
      {"input before extra", true, true, Wide, Gray, true},
      {"extra for an invalid input", true, true, Junk, Wide, true},
      {"extra without input", true, true, None, Wide, true},
      {"applied input", true, true, AppliedWide, None, false},
      {"a profile of another colour space", true, true, Gray, None, false},
  };
  for (const auto& c : cases) {
    TColourManagement cm(c.on);
    TIOParamsVals params(nullptr);
    auto set = [&](TIEICC* Icc, Kind K) {
      const Bytes& b = K == Gray ? gray : K == Junk ? junk : wide;
      Icc->LoadFromBuffer(b.data(), int32_t(b.size()));
      if (K == AppliedWide) {
        TIEICC srgb;
        srgb.LoadSRGB();
        Bytes px = in, out(in.size());
        ASSERT_TRUE(Icc->TransformColors(&srgb, 0, 1, 0, 0, px.data(), out.data(), n));
        Icc->FreeTransform();
      }
    };
    if (c.input != None) set(params.GetInputICCProfile(), c.input);
    if (c.extra != None) set(params.GetExtraICCProfile(), c.extra);
    Bytes out(in.size(), 0);
    IEConvertColorRow(in.data(), 0, out.data(), 1, n, c.params ? &params : nullptr);
    if (c.wantManaged) EXPECT_LE(MaxDifference(out, managed), 1) << c.name;
    else EXPECT_EQ(out, plain) << c.name;
  }
}

}  // namespace icc_path_test_cpp
