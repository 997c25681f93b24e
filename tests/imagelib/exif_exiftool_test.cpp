// The camera metadata of the corpus's JPEG and TIFF files as our reader
// takes it, against exiftool's reading of the same bytes: the maker-note
// entries that the tag handler holds, and the EXIF and GPS fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/tiff_fixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace exif_exiftool_test_cpp {

using Bytes = std::vector<uint8_t>;

// One maker-note entry: tag, field type, count and the bytes of its value
// in the file's order (count x size of the type of them).
struct NoteEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  Bytes Value;
  bool operator==(const NoteEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const NoteEntry& e) {
  os << "{tag 0x" << std::hex << e.Tag << std::dec << " type " << e.Type << " count " << e.Count << " value";
  for (size_t i = 0; i < e.Value.size() && i < 16; i++) os << ' ' << std::hex << int(e.Value[i]) << std::dec;
  if (e.Value.size() > 16) os << " ...";
  return os << '}';
}

int32_t TypeSize(uint16_t Type) {
  static const int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type < 13 ? sizes[Type] : 0;
}

uint32_t Get32(const uint8_t* p, bool LE) {
  return LE ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
            : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// The entries the handler holds. Its table is little-endian whatever the
// file's order; a value inside the entry is the file's four bytes read in
// the file's order, so writing it back in that order gives the file bytes.
std::vector<NoteEntry> HeldEntries(TIETagsHandler& Handler, bool FileLE) {
  std::vector<NoteEntry> out;
  const TIETIFFTagsContext& c = Handler.Context();
  const uint8_t* data = static_cast<const uint8_t*>(Handler.Data().Memory());
  const int64_t size = Handler.Data().Size();
  for (int i = 0; i < c.NumTags; i++) {
    const uint8_t* p = &c.IFD[size_t(i) * 12];
    NoteEntry e;
    e.Tag = uint16_t(p[0] | p[1] << 8);
    e.Type = uint16_t(p[2] | p[3] << 8);
    e.Count = Get32(p + 4, true);
    const uint32_t value = Get32(p + 8, true);
    const int64_t bytes = int64_t(e.Count) * TypeSize(e.Type);
    if (bytes <= 4) {
      uint8_t b[4];
      for (int k = 0; k < 4; k++) b[k] = uint8_t(FileLE ? value >> (8 * k) : value >> (24 - 8 * k));
      e.Value.assign(b, b + bytes);
    } else if (int64_t(value) + bytes <= size) {
      e.Value.assign(data + value, data + value + bytes);
    } else {
      ADD_FAILURE() << "entry " << i << " points outside the handler's data";
    }
    out.push_back(e);
  }
  return out;
}

uint16_t FormatType(const std::string& Name) {
  static const std::map<std::string, uint16_t> types = {
      {"int8u", 1}, {"string", 2},       {"int16u", 3},       {"int32u", 4}, {"rational64u", 5}, {"int8s", 6},
      {"undef", 7}, {"int16s", 8},       {"int32s", 9},       {"rational64s", 10}, {"float", 11}, {"double", 12}};
  const auto it = types.find(Name);
  return it == types.end() ? 0 : it->second;
}

// Lines of a verbose exiftool dump: "offset: hh hh ... [text]" -> offset, bytes.
bool DumpLine(const std::string& Line, int64_t& Offset, Bytes& Out) {
  const size_t colon = Line.find(": ");
  if (colon == std::string::npos) return false;
  size_t start = colon;
  while (start > 0 && std::isxdigit(uint8_t(Line[start - 1]))) start--;
  if (start == colon || (start > 0 && Line[start - 1] != ' ')) return false;
  Offset = int64_t(std::strtoll(Line.substr(start, colon - start).c_str(), nullptr, 16));
  const size_t bracket = Line.find(" [", colon);
  std::istringstream hex(Line.substr(colon + 2, bracket == std::string::npos ? std::string::npos : bracket - colon - 2));
  std::string byte;
  while (hex >> byte) {
    if (byte.size() != 2 || !std::isxdigit(uint8_t(byte[0])) || !std::isxdigit(uint8_t(byte[1]))) return false;
    Out.push_back(uint8_t(std::strtoul(byte.c_str(), nullptr, 16)));
  }
  return true;
}

// exiftool's reading of a file's maker note: the note's bytes as they lie
// in the file and, when exiftool took them as a directory, its entries.
struct ExiftoolNote {
  bool LittleEndian = true;
  int64_t TiffStart = 0;   // file position of the TIFF header the offsets count from
  int64_t StreamSize = 0;  // bytes of the TIFF structure (the EXIF block of a JPEG)
  int64_t NoteAt = -1;     // file position of the note, -1 when there is none
  Bytes Note;
  bool Directory = false;
  std::vector<NoteEntry> Entries;
  std::vector<int64_t> DataAt;  // file position of each entry's value
};

ExiftoolNote ReadWithExiftool(const std::string& Path, bool Jpeg) {
  ExiftoolNote n;
  const vtest::CommandResult r = vtest::RunCommand("exiftool -v5 " + vtest::ShellQuote(Path), 60000);
  EXPECT_TRUE(r.Ok()) << Path << ": " << std::string(r.Stderr.begin(), r.Stderr.end());
  std::istringstream in(std::string(r.Stdout.begin(), r.Stdout.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!Jpeg) n.StreamSize = int64_t(vtest::ReadFileBytes(Path).size());
  std::string dirPrefix;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    if (l.find("ExifByteOrder = ") != std::string::npos) n.LittleEndian = l.find("= II") != std::string::npos;
    if (Jpeg && n.StreamSize == 0 && l.rfind("JPEG APP1 (", 0) == 0 && i + 1 < lines.size()) {
      int64_t at = 0;
      Bytes head;
      if (DumpLine(lines[i + 1], at, head) && head.size() >= 6 && std::string(head.begin(), head.begin() + 6) ==
                                                                      std::string("Exif\0\0", 6)) {
        n.TiffStart = at + 6;
        n.StreamSize = std::atoll(l.c_str() + 11) - 6;
      }
    }
    if (n.NoteAt < 0 && l.find("MakerNote") != std::string::npos && l.find("(SubDirectory) -->") != std::string::npos &&
        i + 1 < lines.size() && lines[i + 1].find("- Tag 0x927c") != std::string::npos) {
      dirPrefix = l.substr(0, l.find_first_not_of(" |"));
      for (size_t k = i + 2; k < lines.size(); k++) {
        int64_t at = 0;
        Bytes b;
        if (!DumpLine(lines[k], at, b) || lines[k].find(')') < lines[k].find(':')) break;
        if (n.NoteAt < 0) n.NoteAt = at;
        n.Note.insert(n.Note.end(), b.begin(), b.end());
      }
      // The next directory at this depth is the note's when exiftool read it as one.
      for (size_t k = i + 2; k < lines.size(); k++) {
        if (lines[k].rfind(dirPrefix + "+ [", 0) != 0) continue;
        n.Directory = lines[k].rfind(dirPrefix + "+ [MakerNotes directory", 0) == 0;
        if (!n.Directory) break;
        const std::string entry = dirPrefix + "| ";
        for (size_t j = k + 1; j < lines.size() && lines[j].rfind(entry, 0) == 0; j++) {
          const std::string rest = lines[j].substr(entry.size());
          if (rest.empty() || !std::isdigit(uint8_t(rest[0])) || j + 1 >= lines.size()) continue;
          // "N) Name = value" then "    - Tag 0xTTTT (B bytes, format[count]...)" and the dump.
          const std::string& tagLine = lines[j + 1];
          const size_t t = tagLine.find("- Tag 0x");
          if (tagLine.rfind(entry, 0) != 0 || t == std::string::npos) continue;
          NoteEntry e;
          e.Tag = uint16_t(std::strtoul(tagLine.c_str() + t + 8, nullptr, 16));
          const size_t comma = tagLine.find(", ", t), open = tagLine.find('[', t);
          e.Type = FormatType(tagLine.substr(comma + 2, open - comma - 2));
          e.Count = uint32_t(std::strtoul(tagLine.c_str() + open + 1, nullptr, 10));
          int64_t dataAt = -1;
          for (size_t d = j + 2; d < lines.size() && lines[d].rfind(entry + "    ", 0) == 0; d++) {
            int64_t at = 0;
            if (!DumpLine(lines[d], at, e.Value)) break;
            if (dataAt < 0) dataAt = at;
          }
          n.Entries.push_back(e);
          n.DataAt.push_back(dataAt);
        }
        break;
      }
    }
  }
  return n;
}

// The entries of exiftool's directory that the handler keeps: it drops an
// entry whose value field, as a signed number, is not positive, whose count
// is not smaller than the EXIF structure, or whose data does not lie inside
// that structure. So an entry whose value in the entry is zero (a SHORT 0,
// common in camera notes) is listed by exiftool and not held by the handler.
// The value fields come from the note's bytes as exiftool dumped them.
std::vector<NoteEntry> EntriesTheHandlerKeeps(const ExiftoolNote& N, const std::string& Name) {
  std::vector<NoteEntry> kept;
  for (size_t i = 0; i < N.Entries.size(); i++) {
    const NoteEntry& e = N.Entries[i];
    EXPECT_GE(N.Note.size(), 2 + 12 * (i + 1)) << Name;
    if (N.Note.size() < 2 + 12 * (i + 1)) break;
    const int32_t field = int32_t(Get32(&N.Note[2 + 12 * i + 8], N.LittleEndian));
    const int64_t bytes = int64_t(e.Count) * TypeSize(e.Type);
    if (bytes > 4) {
      // A plain directory: its offsets count from the TIFF header.
      EXPECT_EQ(N.DataAt[i], N.TiffStart + field) << Name << " entry " << i << " is not where its offset points";
    }
    if (field <= 0 || int64_t(e.Count) >= N.StreamSize || (bytes > 4 && int64_t(field) + bytes > N.StreamSize))
      continue;
    kept.push_back(e);
  }
  return kept;
}

// The suite's JPEG or TIFF files that a reader should take.
std::vector<vtest::CorpusEntry> Files(const vtest::CorpusSuite& Suite, bool Jpeg) {
  std::vector<vtest::CorpusEntry> out;
  for (const vtest::CorpusEntry& e : Suite.Entries()) {
    const std::string ext = e.RelPath.substr(e.RelPath.rfind('.') + 1);
    if (e.Expect != "ref" && e.Expect != "bad" && (Jpeg ? ext == "jpg" : (ext == "tif" || ext == "tiff")))
      out.push_back(e);
  }
  return out;
}

// A file's parameters as our reader fills them, without the image.
struct OurParams {
  TIEBitmap Image;
  TPictorIO IO{nullptr};
  OurParams(const std::string& Path, bool Jpeg) {
    IO.SetAttachedIEBitmap(&Image);
    IO.ParamsFromFileFormat(Path, Jpeg ? iefJPEG : iefTIFF);
  }
};

// Maker notes that are not a directory at the tag's offset: the handler
// reads the note's first two bytes, in the EXIF block's byte order, as an
// entry count, so a note that opens with a maker's header (its letters make
// a count above 256) leaves the handler empty. The handler does not look for
// such headers, nor for offsets counted from the note.
const std::map<std::string, std::string>& NotPlainDirectories() {
  static const std::map<std::string, std::string> m = {
      {"exiftool-exif/Apple.jpg", "\"Apple iOS\" header, then its own TIFF header"},
      {"exiftool-exif/Casio2.jpg", "\"QVC\" header"},
      {"exiftool-exif/FujiFilm.jpg", "\"FUJIFILM\" header, offsets from the note"},
      {"exiftool-exif/GE.jpg", "\"GE\" header, then its own TIFF header"},
      {"exiftool-exif/GoPro.jpg", "not a directory: its first bytes make a count of 2816 (exiftool reads none either)"},
      {"exiftool-exif/JVC.jpg", "\"JVC \" header"},
      {"exiftool-exif/JVC2.jpg", "text, not a directory"},
      {"exiftool-exif/Kodak.jpg", "\"KDK\" binary record, not a directory"},
      {"exiftool-exif/Motorola.jpg", "\"MOT\" header"},
      {"exiftool-exif/NikonD2Hs.jpg", "\"Nikon\" header, then its own TIFF header"},
      {"exiftool-exif/NikonD70.jpg", "\"Nikon\" header, then its own TIFF header"},
      {"exiftool-exif/Olympus.jpg", "\"OLYMP\" header"},
      {"exiftool-exif/Olympus2.jpg", "\"OLYMPUS\" header and byte order, offsets from the note"},
      {"exiftool-exif/OlympusE1.jpg", "\"OLYMP\" header"},
      {"exiftool-exif/Panasonic.jpg", "\"Panasonic\" header"},
      {"exiftool-exif/Pentax.jpg", "\"AOC\" header and byte order"},
      {"exiftool-exif/Ricoh.jpg", "\"RICOH\" header"},
      {"exiftool-exif/Ricoh2.jpg", "\"Ricoh\" header"},
      {"exiftool-exif/Sanyo.jpg", "\"SANYO\" header"},
      {"exiftool-exif/Sigma.jpg", "\"SIGMA\" header"},
      {"exiftool-exif/Sony.jpg", "\"SONY DSC\" header"},
      {"exiftool-exif/Unknown.jpg", "\"Rollei\" text record"},
      {"libtiff/custom_dir_EXIF_GPS.tiff", "six bytes of test data, not a directory"},
  };
  return m;
}

void CheckMakerNotes(const std::string& SuiteName, bool Jpeg) {
  VELMORA_REQUIRE_CORPUS(suite, SuiteName);
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  int compared = 0;
  for (const vtest::CorpusEntry& e : Files(*suite, Jpeg)) {
    const ExiftoolNote note = ReadWithExiftool(e.FullPath, Jpeg);
    if (note.NoteAt < 0) continue;
    SCOPED_TRACE(e.RelPath);
    OurParams ours(e.FullPath, Jpeg);
    const std::vector<NoteEntry> held = HeldEntries(*ours.IO.Params()->EXIFMakerNote, note.LittleEndian);
    const auto plain = NotPlainDirectories().find(e.RelPath);
    if (plain != NotPlainDirectories().end()) {
      EXPECT_TRUE(held.empty()) << plain->second;
      continue;
    }
    ASSERT_TRUE(note.Directory) << "exiftool reads no directory in the maker note";
    ASSERT_FALSE(note.Entries.empty());
    EXPECT_EQ(held, EntriesTheHandlerKeeps(note, e.RelPath));
    compared++;
  }
  if (Jpeg) {
    EXPECT_GT(compared, 0) << "no maker note was compared";
  }
}

TEST(JpegConformance, MakerNoteEntriesMatchExiftool) { CheckMakerNotes("jpeg", true); }
TEST(TiffConformance, MakerNoteEntriesMatchExiftool) { CheckMakerNotes("tiff", false); }

// ---------------------------------------------------------------------------
// EXIF and GPS fields

using P = TIOParamsVals;

std::string Num(double V) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", V);
  return b;
}
template <typename Array>
std::string Nums(const Array& A) {
  std::string s;
  for (const auto& v : A) s += (s.empty() ? "" : " ") + Num(double(v));
  return s;
}
std::string Degrees(const IEDoubles3& A) { return Num(A[0] + A[1] / 60 + A[2] / 3600); }

// A field of ours as exiftool -n shows it: numbers joined by blanks, or the
// text. exiftool turns some raw values into their meaning even with -n (the
// APEX values into seconds and f-numbers, degrees, minutes and seconds into
// degrees); the same sums are done on our raw values here.
struct Field {
  const char* Name;  // exiftool's "group:tag"
  bool Numeric;
  std::string (*Ours)(const P&);
};

// Rows of the table: a text field, a number, several numbers, or degrees
// with minutes and seconds.
#define TEXT(Name, F) {Name, false, [](const P& p) { return p.F; }}
#define NUM(Name, F) {Name, true, [](const P& p) { return Num(p.F); }}
#define NUMS(Name, F) {Name, true, [](const P& p) { return Nums(p.F); }}
#define DEGREES(Name, F) {Name, true, [](const P& p) { return Degrees(p.F); }}

const std::vector<Field>& Fields() {
  static const std::vector<Field> f = {
      TEXT("IFD0:ImageDescription", EXIFImageDescription),
      TEXT("IFD0:Make", EXIFMake),
      TEXT("IFD0:Model", EXIFModel),
      NUM("IFD0:Orientation", EXIFOrientation),
      {"IFD0:XResolution", true,
       [](const P& p) { return Num(p.EXIFXResolution / (p.EXIFResolutionUnit == 3 ? 2.54 : 1)); }},
      {"IFD0:YResolution", true,
       [](const P& p) { return Num(p.EXIFYResolution / (p.EXIFResolutionUnit == 3 ? 2.54 : 1)); }},
      NUM("IFD0:ResolutionUnit", EXIFResolutionUnit),
      TEXT("IFD0:Software", EXIFSoftware),
      TEXT("IFD0:ModifyDate", EXIFDateTime),
      TEXT("IFD0:Artist", EXIFArtist),
      NUMS("IFD0:WhitePoint", EXIFWhitePoint),
      NUMS("IFD0:PrimaryChromaticities", EXIFPrimaryChromaticities),
      NUMS("IFD0:YCbCrCoefficients", EXIFYCbCrCoefficients),
      NUM("IFD0:YCbCrPositioning", EXIFYCbCrPositioning),
      NUMS("IFD0:ReferenceBlackWhite", EXIFReferenceBlackWhite),
      TEXT("IFD0:Copyright", EXIFRightsNotice),
      NUM("ExifIFD:ExposureTime", EXIFExposureTime),
      NUM("ExifIFD:FNumber", EXIFFNumber),
      NUM("ExifIFD:ExposureProgram", EXIFExposureProgram),
      NUMS("ExifIFD:ISO", EXIFISOSpeedRatings),
      TEXT("ExifIFD:ExifVersion", EXIFExifVersion),
      TEXT("ExifIFD:DateTimeOriginal", EXIFDateTimeOriginal),
      TEXT("ExifIFD:CreateDate", EXIFDateTimeDigitized),
      NUM("ExifIFD:CompressedBitsPerPixel", EXIFCompressedBitsPerPixel),
      {"ExifIFD:ShutterSpeedValue", true,
       [](const P& p) { return Num(std::abs(p.EXIFShutterSpeedValue) < 100 ? std::pow(2, -p.EXIFShutterSpeedValue) : 0); }},
      {"ExifIFD:ApertureValue", true, [](const P& p) { return Num(std::pow(2, p.EXIFApertureValue / 2)); }},
      NUM("ExifIFD:BrightnessValue", EXIFBrightnessValue),
      NUM("ExifIFD:ExposureCompensation", EXIFExposureBiasValue),
      {"ExifIFD:MaxApertureValue", true, [](const P& p) { return Num(std::pow(2, p.EXIFMaxApertureValue / 2)); }},
      NUM("ExifIFD:SubjectDistance", EXIFSubjectDistance),
      NUM("ExifIFD:MeteringMode", EXIFMeteringMode),
      NUM("ExifIFD:LightSource", EXIFLightSource),
      NUM("ExifIFD:Flash", EXIFFlash),
      NUM("ExifIFD:FocalLength", EXIFFocalLength),
      TEXT("ExifIFD:SubSecTime", EXIFSubsecTime),
      TEXT("ExifIFD:SubSecTimeOriginal", EXIFSubsecTimeOriginal),
      TEXT("ExifIFD:SubSecTimeDigitized", EXIFSubsecTimeDigitized),
      TEXT("ExifIFD:FlashpixVersion", EXIFFlashpixVersion),
      NUM("ExifIFD:ColorSpace", EXIFColorSpace),
      NUM("ExifIFD:ExifImageWidth", EXIFPixelXDimension),
      NUM("ExifIFD:ExifImageHeight", EXIFPixelYDimension),
      TEXT("ExifIFD:RelatedSoundFile", EXIFRelatedSoundFile),
      NUM("ExifIFD:FocalPlaneXResolution", EXIFFocalPlaneXResolution),
      NUM("ExifIFD:FocalPlaneYResolution", EXIFFocalPlaneYResolution),
      NUM("ExifIFD:FocalPlaneResolutionUnit", EXIFFocalPlaneResolutionUnit),
      NUM("ExifIFD:ExposureIndex", EXIFExposureIndex),
      NUM("ExifIFD:SensingMethod", EXIFSensingMethod),
      NUM("ExifIFD:FileSource", EXIFFileSource),
      NUM("ExifIFD:SceneType", EXIFSceneType),
      NUM("ExifIFD:ExposureMode", EXIFExposureMode),
      NUM("ExifIFD:WhiteBalance", EXIFWhiteBalance),
      NUM("ExifIFD:DigitalZoomRatio", EXIFDigitalZoomRatio),
      NUM("ExifIFD:FocalLengthIn35mmFormat", EXIFFocalLengthIn35mmFilm),
      NUM("ExifIFD:SceneCaptureType", EXIFSceneCaptureType),
      NUM("ExifIFD:GainControl", EXIFGainControl),
      NUM("ExifIFD:Contrast", EXIFContrast),
      NUM("ExifIFD:Saturation", EXIFSaturation),
      NUM("ExifIFD:Sharpness", EXIFSharpness),
      NUM("ExifIFD:SubjectDistanceRange", EXIFSubjectDistanceRange),
      TEXT("ExifIFD:ImageUniqueID", EXIFImageUniqueID),
      {"GPS:GPSVersionID", true,
       [](const P& p) {
         std::string s = p.EXIFGPSVersionID;
         std::replace(s.begin(), s.end(), '.', ' ');
         return s;
       }},
      TEXT("GPS:GPSLatitudeRef", EXIFGPSLatitudeRef),
      DEGREES("GPS:GPSLatitude", EXIFGPSLatitude),
      TEXT("GPS:GPSLongitudeRef", EXIFGPSLongitudeRef),
      DEGREES("GPS:GPSLongitude", EXIFGPSLongitude),
      {"GPS:GPSAltitudeRef", true,
       [](const P& p) { return Num(p.EXIFGPSAltitudeRef.empty() ? 0 : uint8_t(p.EXIFGPSAltitudeRef[0])); }},
      NUM("GPS:GPSAltitude", EXIFGPSAltitude),
      NUMS("GPS:GPSTimeStamp", EXIFGPSTimeStamp),
      TEXT("GPS:GPSSatellites", EXIFGPSSatellites),
      TEXT("GPS:GPSStatus", EXIFGPSStatus),
      TEXT("GPS:GPSMeasureMode", EXIFGPSMeasureMode),
      NUM("GPS:GPSDOP", EXIFGPSDOP),
      TEXT("GPS:GPSSpeedRef", EXIFGPSSpeedRef),
      NUM("GPS:GPSSpeed", EXIFGPSSpeed),
      TEXT("GPS:GPSTrackRef", EXIFGPSTrackRef),
      NUM("GPS:GPSTrack", EXIFGPSTrack),
      TEXT("GPS:GPSImgDirectionRef", EXIFGPSImgDirectionRef),
      NUM("GPS:GPSImgDirection", EXIFGPSImgDirection),
      TEXT("GPS:GPSMapDatum", EXIFGPSMapDatum),
      TEXT("GPS:GPSDestLatitudeRef", EXIFGPSDestLatitudeRef),
      DEGREES("GPS:GPSDestLatitude", EXIFGPSDestLatitude),
      TEXT("GPS:GPSDestLongitudeRef", EXIFGPSDestLongitudeRef),
      DEGREES("GPS:GPSDestLongitude", EXIFGPSDestLongitude),
      TEXT("GPS:GPSDestBearingRef", EXIFGPSDestBearingRef),
      NUM("GPS:GPSDestBearing", EXIFGPSDestBearing),
      TEXT("GPS:GPSDestDistanceRef", EXIFGPSDestDistanceRef),
      NUM("GPS:GPSDestDistance", EXIFGPSDestDistance),
      TEXT("GPS:GPSDateStamp", EXIFGPSDateStamp),
  };
  return f;
}
#undef TEXT
#undef NUM
#undef NUMS
#undef DEGREES

// exiftool -n -G1 as "group:tag" -> value, the first of repeated tags.
std::map<std::string, std::string> ExiftoolFields(const std::string& Path) {
  const vtest::CommandResult r = vtest::RunCommand(
      "exiftool -n -a -s -s -G1 -IFD0:all -ExifIFD:all -GPS:all " + vtest::ShellQuote(Path), 60000);
  EXPECT_TRUE(r.Ok()) << Path;
  std::map<std::string, std::string> out;
  std::istringstream in(std::string(r.Stdout.begin(), r.Stdout.end()));
  for (std::string line; std::getline(in, line);) {
    const size_t close = line.find("] "), colon = line.find(": ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos || close > colon)
      continue;
    out.emplace(line.substr(1, close - 1) + ":" + line.substr(close + 2, colon - close - 2), line.substr(colon + 2));
  }
  return out;
}

std::vector<double> Numbers(std::string Text) {
  std::replace(Text.begin(), Text.end(), ':', ' ');
  std::istringstream in(Text);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

// Fields where our value differs from exiftool's by a rule of our reader,
// or where exiftool shows something other than the value.
const std::map<std::string, std::string>& FieldRules() {
  static const char* textWithControl =
      "the resolution is text whose digits end in a control character: not a number, so unknown (0); exiftool "
      "shows the text";
  static const char* split = "the EXIF block goes on in a second APP1 segment; we read the first block alone";
  static const std::map<std::string, std::string> m = {
      {"pillow/broken_exif_dpi.jpg IFD0:XResolution", textWithControl},
      {"pillow/broken_exif_dpi.jpg IFD0:YResolution", textWithControl},
      {"pillow/jfif_unit_cm.jpg IFD0:ImageDescription", split},
      {"pillow/multiple_exif.jpg IFD0:ImageDescription", split},
      {"exiftool-exif/Sigma.jpg ExifIFD:FileSource",
       "a four-byte UNDEFINED value: exiftool shows its bytes as text, we read the first byte"},
      {"libtiff/custom_dir_EXIF_GPS.tiff ExifIFD:GainControl",
       "a RATIONAL where a SHORT belongs: the integer rule gives the entry's value field"},
  };
  return m;
}

// exiftool's text: control characters shown as dots, trailing blanks dropped.
std::string AsExiftoolShowsText(std::string S) {
  for (char& c : S)
    if (uint8_t(c) < 0x20 || c == 0x7f) c = '.';
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return S;
}

// A zero denominator: exiftool shows "undef" or "inf" (and nothing for
// degrees made of them), we read 0 (unknown).
bool ZeroDenominator(const std::string& V) {
  return V.empty() || V.find("undef") != std::string::npos || V.find("inf") != std::string::npos ||
         V.find("Inf") != std::string::npos;
}

// Our fields of the file at Path against exiftool's: one line for each
// field that differs, named by Key and the field. Compared counts the
// fields looked at.
std::vector<std::string> FieldDifferences(const std::string& Key, const std::string& Path, const P& p,
                                          int& Compared) {
  std::vector<std::string> out;
  const std::map<std::string, std::string> want = ExiftoolFields(Path);
  for (const Field& f : Fields()) {
    const auto w = want.find(f.Name);
    if (w == want.end()) continue;
    const std::string key = Key + " " + f.Name;
    if (FieldRules().count(key)) continue;
    const std::string ours = f.Ours(p);
    const std::string line = key + ": ours \"" + ours + "\", exiftool \"" + w->second + "\"";
    Compared++;
    if (!f.Numeric) {
      if (AsExiftoolShowsText(ours) != w->second) out.push_back(line);
      continue;
    }
    const std::vector<double> a = Numbers(ours), x = Numbers(w->second);
    // A zero denominator: every value of ours is 0 where exiftool shows no
    // number at all; where it shows some (a lens's range with unknown
    // ends), as many as it shows agree below.
    if (ZeroDenominator(w->second) && x.empty()) {
      if (!std::all_of(a.begin(), a.end(), [](double v) { return v == 0; })) out.push_back(line);
      continue;
    }
    // As many values as both hold: a field holds a fixed number (two ISO
    // speeds), a file may hold one or more.
    bool same = !x.empty() && !a.empty();
    for (size_t i = 0; same && i < std::min(a.size(), x.size()); i++)
      same = std::abs(a[i] - x[i]) <= std::abs(x[i]) * 1e-9 + 1e-9;
    if (!same) out.push_back(line);
  }
  return out;
}

// Every file of the suite with EXIF data against exiftool; one failure at
// the end names each field of each file that differs.
void CheckFields(const std::string& SuiteName, bool Jpeg) {
  VELMORA_REQUIRE_CORPUS(suite, SuiteName);
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  int compared = 0, files = 0;
  std::vector<std::string> differ;
  for (const vtest::CorpusEntry& e : Files(*suite, Jpeg)) {
    OurParams ours(e.FullPath, Jpeg);
    const P& p = *ours.IO.Params();
    if (!p.EXIFPresent) continue;
    files++;
    for (std::string& d : FieldDifferences(e.RelPath, e.FullPath, p, compared)) differ.push_back(std::move(d));
  }
  std::string all;
  for (const std::string& d : differ) all += "\n  " + d;
  EXPECT_TRUE(differ.empty()) << differ.size() << " fields of " << files << " files differ:" << all;
  EXPECT_GT(compared, 0) << "no field was compared";
}

TEST(JpegConformance, ExifAndGpsFieldsMatchExiftool) { CheckFields("jpeg", true); }
TEST(TiffConformance, ExifAndGpsFieldsMatchExiftool) { CheckFields("tiff", false); }

// Values that camera files store in ways our corpus files showed being read
// wrong: a one-byte UNDEFINED value of a big-endian file (FileSource 3 read
// as 3 << 24), signed bytes and shorts, and ASCII fields padded with zeros.
TEST(ExifFieldValues, SmallValuesAndPaddedTextReadAsExiftoolShowsThem) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    tiff_fixture::TiffBuilder b(le);
    const std::string padded("GoPro\0\0\0\0\0\0", 11);
    b.AddIFD({b.Raw(41728, 7, 1, {3, 0, 0, 0}), b.Raw(41729, 1, 1, {1, 0, 0, 0}), b.Raw(41730, 6, 1, {0xfe, 0, 0, 0}),
              b.Raw(41731, 8, 1, b.U16s({0xfffd, 0})), b.Raw(271, 2, uint32_t(padded.size()),
              std::vector<uint8_t>(padded.begin(), padded.end())), b.Raw(272, 2, 4, {'a', 0, 'b', 0}),
              b.Raw(37510, 7, 12, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', '!', 0})});
    const std::string bytes = b.Str();
    TIEMemStream stream(bytes.data(), int32_t(bytes.size()));
    TTIFFIFDContext c;
    c.LittleEndian = le;
    c.Stream = &stream;
    int32_t pages = 0;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(bytes.data()) + 4;
    const uint32_t first = le ? Get32(h, true) : Get32(h, false);
    ASSERT_TRUE(IETIFFLoadIFD(0, first, c, pages));
    EXPECT_EQ(IETIFFGetTagValue(c, 41728, 0), 3);
    EXPECT_EQ(IETIFFGetTagValue(c, 41729, 0), 1);
    EXPECT_EQ(IETIFFGetTagValue(c, 41730, 0), -2);
    EXPECT_EQ(IETIFFGetTagValue(c, 41731, 0), -3);
    std::string s;
    IETIFFGetString(c, 271, s);
    EXPECT_EQ(s, "GoPro");
    IETIFFGetString(c, 272, s);
    EXPECT_EQ(s, "a");
    // The comment's character code keeps its zeros.
    IETIFFGetString(c, 37510, s);
    EXPECT_EQ(s, std::string("ASCII\0\0\0hi!", 11));
  }
}

// The tag layouts public TIFF files hold for the description and the EXIF
// sizes, each in a file made here and read beside exiftool: text short
// enough to sit in the entry (with and without its zero), text at an
// offset, sizes as SHORT or LONG, and sizes of more values than the entry
// holds (the first value is the size, not the offset of the values).
TEST(TiffConformance, TagLayoutsReadAsExiftoolReadsThem) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  using tiff_fixture::Entry;
  using tiff_fixture::TiffBuilder;
  struct TLayout {
    const char* Name;
    std::function<Entry(const TiffBuilder&)> Description, Width, Height;
  };
  auto ascii = [](std::string Text, bool Zero) {
    return [=](const TiffBuilder& b) { return b.Ascii(270, Text, Zero); };
  };
  auto sizes = [](uint16_t Tag, uint16_t Type, std::vector<uint32_t> V) {
    return [=](const TiffBuilder& b) {
      std::vector<uint8_t> d;
      for (uint32_t x : V) {
        const std::vector<uint8_t> one = Type == 3 ? b.U16s({x}) : b.U32s({x});
        d.insert(d.end(), one.begin(), one.end());
      }
      return b.Raw(Tag, Type, uint32_t(V.size()), d);
    };
  };
  const TLayout layouts[] = {
      {"three characters in the entry", ascii("abc", true), sizes(40962, 3, {640}), sizes(40963, 3, {480})},
      {"four characters, no zero", ascii("abcd", false), sizes(40962, 4, {640}), sizes(40963, 4, {480})},
      {"one character", ascii("x", true), sizes(40962, 4, {70000}), sizes(40963, 3, {65535})},
      {"text at an offset", ascii("A harbour at dusk", true), sizes(40962, 4, {640, 1}), sizes(40963, 4, {480, 1})},
      {"three SHORT sizes", ascii("Harbour", true), sizes(40962, 3, {641, 2, 3}), sizes(40963, 3, {481, 2, 3})},
  };
  const std::string dir = testing::TempDir();
  std::vector<std::string> differ;
  int compared = 0;
  for (const TLayout& l : layouts)
    for (bool le : {true, false}) {
      const std::string name = std::string(l.Name) + (le ? " II" : " MM");
      TiffBuilder b(le);
      const uint32_t ifd0 = b.AddIFD({b.Short(256, {4}), b.Short(257, {3}), b.Short(258, {8}), b.Short(262, {1}),
                                      l.Description(b), b.Long(34665, {0})});
      const size_t ifd0Link = b.lastLink;
      const uint32_t exif = b.AddIFD({l.Width(b), l.Height(b)});
      b.Patch32(ifd0Link, 0);                         // one page: the EXIF IFD is no page of the chain
      b.Patch32(ifd0 + 2 + 5 * 12 + 8, exif);         // the EXIF pointer
      const std::string path = dir + "exif_layout.tif";
      std::ofstream(path, std::ios::binary).write(b.Str().data(), std::streamsize(b.Str().size()));
      OurParams ours(path, false);
      const P& p = *ours.IO.Params();
      if (!p.EXIFPresent) {
        differ.push_back(name + ": no EXIF data read");
        continue;
      }
      int before = compared;
      for (std::string& d : FieldDifferences(name, path, p, compared)) differ.push_back(std::move(d));
      if (compared - before < 3) differ.push_back(name + ": exiftool did not show the three fields");
      std::remove(path.c_str());
    }
  std::string all;
  for (const std::string& d : differ) all += "\n  " + d;
  EXPECT_TRUE(differ.empty()) << all;
}

}  // namespace exif_exiftool_test_cpp
