// Per-image parameters, the format registry and format detection.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace io_params_test_cpp {

// Gives every field of the list a value unlike its default.
template <class T>
void Bump(T& V) {
  // The bool branch has to stand before the arithmetic one, because bool is arithmetic too and
  // T(true + 7) is still true, so a field that defaults to true would not change. The final branch
  // takes what is left to be indexable, with at least two elements.
  if constexpr (std::is_same_v<T, bool>) V = !V;
  else if constexpr (std::is_arithmetic_v<T>) V = T(V + 7);
  else if constexpr (std::is_same_v<T, std::string>) V += "x";
  else if constexpr (std::is_same_v<T, std::u16string>) V += u"x";
  else if constexpr (std::is_same_v<T, TIEColorTripleRec>) V.rgbtRed = uint8_t(V.rgbtRed + 9);
  else if constexpr (std::is_same_v<T, TIEICOSizes>) V[3].Width += 5;
  else if constexpr (std::is_pointer_v<T>) V = nullptr;
  else V[1] += 3;
}

void BumpAll(TIOParamsVals& P) {
// The macro uses only the name from each row of the field tables, so a field added to a table is
// bumped here without an edit. Its type must fit one of the branches of Bump.
#define BUMP(Type, Name, Default, Save) Bump(P.Name);
  IE_PARAMS_FIELDS(BUMP)
  IE_EXIF_FIELDS(BUMP)
#undef BUMP
}

TEST(IOParams, DefaultsFollowTheFieldTable) {
  TIOParamsVals p(nullptr);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.JPEGQuality, 80);
  EXPECT_EQ(p.GIFVersion, "GIF89a");
  EXPECT_EQ(p.PSTitle, "No Title");
  EXPECT_EQ(p.TIFFPageNumber, -1);
  EXPECT_EQ(p.PNGCompressionLevel, 5);
  EXPECT_TRUE(p.TGACompressed);
  EXPECT_EQ(p.EXIFExposureMode, -1);
  EXPECT_DOUBLE_EQ(p.EXIFDigitalZoomRatio, -1.0);
  EXPECT_EQ(p.ICOSizes[0], (TIEICOSize{64, 64}));
  EXPECT_EQ(p.ICOBitCounts[0], 8);
  EXPECT_EQ(p.ICOBitCounts[1], 0);
  EXPECT_EQ(p.ICOBackground, (TIEColorTripleRec{255, 255, 255}));
  // Without an owner, size and resolution stay 0.
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.DpiX, 0);
  // SetDefaults brings every listed field back.
  TIOParamsVals fresh(nullptr);
  BumpAll(p);
  // Calling this on a bumped object, not a new one, is what shows that SetDefaults itself writes
  // the fields. A field it skipped would keep its bumped value and differ from fresh.
  p.SetDefaults();
#define SAME(Type, Name, Default, Save) EXPECT_TRUE(p.Name == fresh.Name) << #Name;
  IE_PARAMS_FIELDS(SAME)
  IE_EXIF_FIELDS(SAME)
#undef SAME
}

TEST(IOParams, AssignCopiesEveryFieldAndSaveParamsOnlyTheWriterSettings) {
  TIOParamsVals src(nullptr), all(nullptr), save(nullptr);
  BumpAll(src);
  const TIEColorTripleRec pal[2] = {{1, 2, 3}, {4, 5, 6}};
  src.SetFilePalette(pal, 2);
  src.PNGTextKeys->Add("Title");
  src.GetInputICCProfile()->LoadFromBuffer("abcd", 4);
  src.SetImageIndex(2);
  // Set directly, after SetImageIndex has put 2 in the other indexes, so that the source holds two
  // different values. The 5 expected in the target's indexes below can then come only from this
  // field.
  src.CURImageIndex = 5;
  // Gives the target a profile of its own beforehand, so Assign has to deal with one that is
  // already there.
  all.GetInputICCProfile();
  all.Assign(&src);
  save.AssignSaveParams(&src);
  TIOParamsVals fresh(nullptr);
  // The settings that writers use, and nothing else, go with AssignSaveParams.
  const std::set<std::string> saved = {
      "BitsPerSample", "SamplesPerPixel", "TIFFCompression", "TIFFPhotometric", "TIFFPlanarConfig", "TIFFLZWDecoder",
      "TIFFLZWEncoder", "TIFFAutoOrient", "TIFFJPEGQuality", "TIFFJPEGColorSpace", "TIFFFillOrder", "TIFFDeflateLevel",
      "GIFInterlaced", "GIFLZWDecoder", "GIFLZWEncoder", "JPEGColorSpace", "JPEGQuality", "JPEGDCTMethod",
      "JPEGOptimalHuffman", "JPEGSmoothing", "JPEGProgressive", "J2000ColorSpace", "J2000Rate", "J2000Progression",
      "PCXVersion", "PCXCompression", "BMPHeaderKind", "BMPCompression", "BMPAlpha", "PNGInterlaced", "PNGFilter",
      "PNGCompressionLevel", "TGACompressed", "TGAGrayscale"};
// Because src was bumped away from the defaults, a field copied by mistake and a field left out
// both fail. JPEGQuality is 87 in src and 80 in fresh, and save must hold 87; GIFVersion is
// "GIF89ax" in src, and save must still hold "GIF89a".
#define CHECK(Type, Name, Default, Save)     \
  EXPECT_TRUE(all.Name == src.Name) << #Name; \
  EXPECT_TRUE(save.Name == (saved.count(#Name) ? src.Name : fresh.Name)) << #Name;
  IE_PARAMS_FIELDS(CHECK)
#undef CHECK
  // The resolutions and the orientation follow the setters Assign calls.
  const std::set<std::string> followSetters = {"EXIFXResolution", "EXIFYResolution", "EXIFOrientation"};
// The three names in followSetters pass whatever value they hold, so this check says nothing about
// them.
#define CHECK_EXIF(Type, Name, Default, Save) \
  EXPECT_TRUE(followSetters.count(#Name) > 0 || all.Name == src.Name) << #Name;
  IE_EXIF_FIELDS(CHECK_EXIF)
#undef CHECK_EXIF
  ASSERT_EQ(all.FilePaletteCount, 2);
  EXPECT_EQ(all.FilePalette[1], pal[1]);
  // The palettes must be separate arrays with equal colours, so that changing or freeing one
  // object's palette leaves the other's alone.
  EXPECT_NE(all.FilePalette.get(), src.FilePalette.get());
  EXPECT_EQ(all.PNGTextKeys->Count(), 1);
  ASSERT_TRUE(all.InputICCProfile);
  EXPECT_EQ(all.InputICCProfile->RawLength(), 4);
  // Page indexes are copied through SetImageIndex, the cursor's index last.
  EXPECT_EQ(all.TIFFPageIndex, 5);
  EXPECT_EQ(all.GIFFrameIndex, 5);
  EXPECT_EQ(all.ImageIndex, 5);
  // A source without an input profile frees the target's.
  TIOParamsVals none(nullptr);
  all.Assign(&none);
  EXPECT_FALSE(all.InputICCProfile);
}

TEST(IOParams, SettersKeepTheirCompanionsInStep) {
  TIOParamsVals p(nullptr);
  p.SetImageIndex(3);
  for (int32_t v : {p.ImageIndex, p.TIFFPageIndex, p.DCXPageIndex, p.GIFFrameIndex, p.ICOImageIndex, p.CURImageIndex})
    EXPECT_EQ(v, 3);
  p.SetEXIFXResolution(299.9);
  // The whole-number resolution is cut, not rounded: 299.9 gives 299, while the EXIF field keeps
  // the fraction.
  EXPECT_EQ(p.DpiX, 299);
  EXPECT_DOUBLE_EQ(p.EXIFXResolution, 299.9);
  p.SetEXIFOrientation(6);
  EXPECT_EQ(p.TIFFOrientation, 6);
  p.JPEGQuality = 95;
  p.TIFFCompression = 5;
  p.PNGBackground = {1, 2, 3};
  p.XMPPacket = "<x/>";
  p.EXIFMake = "cam";
  // Clearing drops what describes one particular picture, here the XMP packet and the camera make,
  // and must leave the compression, quality and background settings as they were set.
  p.ClearImageInfo();
  EXPECT_EQ(p.JPEGQuality, 95);
  EXPECT_EQ(p.TIFFCompression, 5);
  EXPECT_EQ(p.PNGBackground, (TIEColorTripleRec{1, 2, 3}));
  EXPECT_EQ(p.XMPPacket, "");
  EXPECT_EQ(p.EXIFMake, "");
}

TEST(IOParams, AnOwnerWithABitmapGivesSizeAndLibraryResolution) {
  TBitmap vcl;
  vcl.SetPixelFormat(pf24bit);
  vcl.SetSize(640, 480);
  TPictorIO io(nullptr);
  io.SetAttachedBitmap(&vcl);
  // Runs after the bitmap is attached, since the size is taken through the owner at the time of
  // the call.
  io.Params()->SetDefaults();
  EXPECT_EQ(io.Params()->Width, 640);
  EXPECT_EQ(io.Params()->Height, 480);
  EXPECT_EQ(io.Params()->DpiX, 300);
  EXPECT_EQ(io.Params()->DpiY, 300);
}

TEST(FormatRegistry, ExtensionsAndIds) {
  EXPECT_EQ(IEFileFormatCount(), 21);
  for (const char* e : {"tif", ".TIF", "Tif"}) EXPECT_EQ(IEFileFormatOfExtension(e), iefTIFF) << e;
  // The lookup wants a bare extension, with or without its dot and in either case, and does not
  // pick one out of a file name.
  EXPECT_EQ(IEFindFileFormatByExtension("photo.tif"), nullptr);
  EXPECT_EQ(IEFindFileFormatByExtension(""), nullptr);
  EXPECT_EQ(IEGetFileFormatExtensionCount(iefRAW), 14);
  std::string ext;
  IEGetFileFormatExtension(iefRAW, 12, ext);
  EXPECT_EQ(ext, "SR2");
  IEGetFileFormatExtension(iefRAW, 13, ext);
  EXPECT_EQ(ext, "DNG");
  // Valid indexes run from 0 to 13. As ext still holds "DNG" here, the empty result shows that an
  // index past the end clears the string.
  IEGetFileFormatExtension(iefRAW, 14, ext);
  EXPECT_EQ(ext, "");
  EXPECT_EQ(IEGetFileFormatExtensionCount(iefAVI), 0);
  EXPECT_FALSE(IEFindFileFormatById(iefCUR)->WriteProc);
  EXPECT_FALSE(IEFindFileFormatById(iefPS)->ReadProc);
  EXPECT_EQ(IEFindFileFormatById(iefPNG)->PreviewPages, 128);
  // A later registration with the same id is found only after the first goes.
  TIEFileFormatRec r;
  r.FormatId = iefPNG;
  r.Extensions = "QQQ";
  IERegisterFileFormat(r);
  EXPECT_EQ(IEFindFileFormatById(iefPNG)->Extensions, "PNG");
  IEUnregisterFileFormat(iefPNG);
  EXPECT_EQ(IEFindFileFormatById(iefPNG)->Extensions, "QQQ");
  // Puts the built-in table back and drops the "QQQ" entry. The registry outlives this test, so
  // without this step later tests in the process would look up PNG wrongly.
  IERegisterBuiltInFileFormats();
  EXPECT_EQ(IEFindFileFormatById(iefPNG)->Extensions, "PNG");
}

// Takes ints so that values above 127 can be listed without a narrowing error, and appends them
// one by one so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s += char(b);
  return s;
}

std::string Pad(std::string S, size_t Size) {
  // A Size below the current length cuts the string instead of padding it.
  S.resize(Size, '\0');
  return S;
}

// A minimal TIFF header with one IFD holding the given tags (short values).
std::string Tiff(std::initializer_list<std::pair<int, int>> Tags) {
  // Little-endian header whose last four bytes place the IFD at offset 8, right behind it. Each
  // tag then takes 12 bytes: id, type 3 (short), count 1 and the value, low byte first, so tag
  // 50706 is written as 18, 198. The four zero bytes at the end say that no further IFD follows.
  std::string s = Bytes({'I', 'I', 42, 0, 8, 0, 0, 0});
  s += char(Tags.size()), s += '\0';
  for (auto [tag, value] : Tags) s += Bytes({tag & 255, tag >> 8, 3, 0, 1, 0, 0, 0, value & 255, value >> 8, 0, 0});
  return s + std::string(4, '\0');
}

TEST(FormatDetection, StreamSnifferRows) {
  const std::string jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0}) + std::string(40, 'j');
  // Several rows come in pairs around a limit: "BM" is taken at 15 bytes but not at 14, and PCX
  // with version byte 5 but not 6. A TIFF needs both tags 256 and 257, and tag 50706 turns it down
  // again. The P6 row carries 18 data bytes, 3 x 2 pixels of 3 bytes.
  const struct {
    std::string Data;
    TIEFileFormatKind Want;
  } cases[] = {
      {Pad("GIF89a", 20), iefGIF},
      {Pad("BM", 15), iefBMP},
      {Pad("BM", 14), iefUnknown},
      {Pad(Bytes({0x0A, 5}), 129), iefPCX},
      {Pad(Bytes({0x0A, 6}), 129), iefUnknown},
      {std::string(20, 'g') + jpeg, iefJPEG},
      {Pad("JFIF", 13), iefJPEG},
      {Pad("PCX2", 13), iefPCX},
      {Pad("TIFF", 13), iefTIFF},
      {Tiff({{256, 10}, {257, 10}}), iefTIFF},
      {Tiff({{256, 10}}), iefUnknown},
      {Tiff({{256, 10}, {257, 10}, {50706, 1}}), iefUnknown},
      {Pad(Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), 9), iefPNG},
      {Pad(Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0}), 30), iefTGA},
      {Pad(Bytes({0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0}), 30), iefUnknown},
      {"P6\n# c\n3 2\n255\n" + std::string(18, '\0'), iefPXM},
      {"P6 0 2 255 ", iefUnknown},
      {Pad(Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}), 16), iefJ2000},
      {Pad(Bytes({0xFF, 0x4F, 0xFF, 0x51}), 16), iefJ2000Stream},
      {Pad("RIFF....AVI ", 16), iefAVI},
      {Pad(Bytes({0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0}), 20), iefDCX},
      {Pad(Bytes({0xB1, 0x68, 0xDE, 0x3A, 99, 0, 0, 0}), 20), iefUnknown},
      {Pad(Bytes({1, 0, 9, 0, 0, 3}), 40), iefWMF},
      {Pad("8BPS" + Bytes({0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 4, 0, 8, 0, 3}), 30), iefPSD},
      {"", iefUnknown},
  };
  for (const auto& c : cases) {
    TMemoryStream m;
    m.Write(c.Data.data(), int64_t(c.Data.size()));
    // Writing leaves the position at the end, so the stream is rewound before detection. Detection
    // must also put it back at 0, so that a reader can start on the same stream.
    m.SetPosition(0);
    EXPECT_EQ(IEDetectStreamFormat(&m), c.Want) << c.Data.substr(0, 12);
    EXPECT_EQ(m.Position(), 0);
  }
  // Icons: a directory entry pointing inside the stream.
  std::string ico = Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0});
  // The entry gives 8 bytes of data at offset 22, which is the 6-byte header plus one 16-byte
  // entry, so the data ends exactly at the stream's 30 bytes.
  TMemoryStream m;
  std::string full = ico + std::string(8, 'i');
  m.Write(full.data(), int64_t(full.size()));
  m.SetPosition(0);
  EXPECT_EQ(IEDetectStreamFormat(&m), iefICO);
  // Byte 2 is the low byte of the type field, 1 for icons and 2 for cursors. The rest stays the
  // same, so this field alone decides between the two.
  full[2] = 2;
  m.SetPosition(0);
  m.Write(full.data(), int64_t(full.size()));
  m.SetPosition(0);
  EXPECT_EQ(IEDetectStreamFormat(&m), iefCUR);
}

TEST(FormatDetection, FileMatrix) {
  const std::string dir = ImagelibTestTempDir();
  auto write = [&](const std::string& Name, const std::string& Data) {
    // The stream is a temporary, closed at the end of this statement, so the data is on disk
    // before the path is used.
    std::ofstream(dir + Name, std::ios::binary) << Data;
    return dir + Name;
  };
  const std::string png = Pad(Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), 20);
  const std::string ico = Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0}) + std::string(8, 'i');
  const std::string jpeg = Pad(Bytes({0xFF, 0xD8, 0xFF, 0xE0}), 30);
  const std::string tiff = Tiff({{256, 10}, {257, 10}});
  // With the check on, content that contradicts the extension gives unknown; with it off, the
  // content wins. An icon named .cur is the exception, accepted as a cursor when checked. The .nef
  // row has the same bytes the stream test calls TIFF, so there the extension decides in both
  // modes.
  const struct {
    std::string Name, Data;
    TIEFileFormatKind Checked, Unchecked;
  } cases[] = {
      {"a.jpg", png, iefUnknown, iefPNG},
      {"b.cur", ico, iefCUR, iefICO},
      {"c.xyz", jpeg, iefUnknown, iefJPEG},
      {"d.png", png, iefPNG, iefPNG},
      {"e.nef", tiff, iefRAW, iefRAW},
  };
  for (const auto& c : cases) {
    const std::string f = write(c.Name, c.Data);
    EXPECT_EQ(IEDetectFileFormat(f, true), c.Checked) << c.Name;
    EXPECT_EQ(IEDetectFileFormat(f, false), c.Unchecked) << c.Name;
    std::remove(f.c_str());
  }
  // A missing file and an empty name are answered with unknown; an exception would fail the test.
  EXPECT_EQ(IEDetectFileFormat(dir + "missing.png", false), iefUnknown);
  EXPECT_EQ(IEDetectFileFormat("", false), iefUnknown);
}

}  // namespace io_params_test_cpp
