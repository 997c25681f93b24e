#pragma once
// The TIFF filter: the file structure (header, IFD chain, directory entries
// and the routines that fetch tag values), the table of tags with the
// parameter fields they fill or come from, the reader with its strip and tile
// decoding, and the format tests.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIETagsHandler;
class TIOParamsVals;
struct TIEProgressRec;
// The same hook type as the parameters' (see pictorio.h).
using TIETIFFLZWDecodeFunc = void* (*)(void* Source, int32_t RowSize, void*& State);

// ---------------------------------------------------------------------------
// Structure

// Field types of directory entries and their sizes in bytes.
enum : uint16_t {
  tiffBYTE = 1, tiffASCII = 2, tiffSHORT = 3, tiffLONG = 4, tiffRATIONAL = 5, tiffSBYTE = 6, tiffUNDEFINED = 7,
  tiffSSHORT = 8, tiffSLONG = 9, tiffSRATIONAL = 10, tiffFLOAT = 11, tiffDOUBLE = 12
};
// Size of one value of a field type; 0 for an unknown type.
int32_t IETIFFTypeSize(uint16_t Type);

// One directory entry in host order. A value that lies in the entry keeps its
// file-order position inside the 32-bit field: a SHORT of an "MM" file sits in
// the upper 16 bits, of an "II" file in the lower 16 bits.
struct TTIFFTagEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;
};

// The reading context of one IFD.
struct TTIFFIFDContext {
  bool LittleEndian = true;  // "II"
  TStream* Stream = nullptr;  // not owned
  // The loaded entries; empty until an IFD is loaded.
  std::vector<TTIFFTagEntry> IFD;
  uint16_t NumTags = 0;
  // Added to every offset before seeking.
  int64_t StartOffset = 0;
  // The stream's size, when the reader has taken it once for the whole
  // read; -1 asks the stream each time (asking may cost seeks).
  int64_t StreamSize = -1;
};

// What a walk of a chain found: the offsets of the IFDs it could load, in
// chain order, and the number of IFDs it counted (the last IFD loads but is
// not counted when its link cannot be read). A reader of many pages of one
// file keeps it, so that each further page is reached without walking the
// chain again; it holds only for the file as it was walked, and its keeper
// drops it when the file changes.
struct TIETIFFDirectoryIndex {
  bool Walked = false;
  std::vector<int64_t> Offsets;
  int32_t Pages = 0;
};

// Walks the IFD chain from FirstOffset and loads the entries of IFD number
// PageIndex (0-based) into Context; True when that IFD was loaded. PageCount
// receives the number of IFDs walked; PageIndex -1 (or any index past the end)
// only counts. The walk ends at a next-IFD link to any IFD already seen, at a
// link below the header or outside the stream, and at an entry count of 0.
// The entries loaded are cut to those the stream holds. With an Index that
// was walked, the IFD is loaded from its kept offset and PageCount is the
// kept count; with one not yet walked, the walk fills it.
bool IETIFFLoadIFD(int32_t PageIndex, int64_t FirstOffset, TTIFFIFDContext& Context, int32_t& PageCount,
                   TIETIFFDirectoryIndex* Index = nullptr);

// Index of the first entry with Tag, -1 when absent.
int32_t IETIFFFindTag(const TTIFFIFDContext& Context, uint16_t Tag);
// The integer value (the 16-bit value of a SHORT, the 32-bit field of every
// other type); Default when absent.
int32_t IETIFFGetTagValue(const TTIFFIFDContext& Context, uint16_t Tag, int32_t Default);
// Value Index of a SHORT or LONG tag; 0 when absent, of another type, past
// the tag's count or outside the stream.
int32_t IETIFFGetTagValueN(const TTIFFIFDContext& Context, uint16_t Tag, int32_t Index);
// Every value of the tag (SHORT and LONG); the count, 0 (and Values empty)
// when absent or when its data does not lie inside the stream.
int32_t IETIFFGetTagArray(const TTIFFIFDContext& Context, std::vector<int32_t>& Values, uint16_t Tag);
// Value Index of a tag as a number: a RATIONAL (two unsigned numbers) or
// SRATIONAL (two signed ones) as numerator / denominator, 0 (unknown) for a
// zero denominator; the other numeric types as their value (a resolution
// written as SHORT or LONG); an ASCII text that is a decimal number as that
// number. 0 when absent, past the count, not a number or outside the stream.
double IETIFFGetRational(const TTIFFIFDContext& Context, uint16_t Tag);
double IETIFFGetRationalN(const TTIFFIFDContext& Context, uint16_t Tag, int32_t Index);
// ASCII text, one final zero byte dropped; counts of 4 or less come from the
// entry itself. Empty when absent, over 1,048,575 bytes or outside the stream.
void IETIFFGetString(const TTIFFIFDContext& Context, uint16_t Tag, std::string& S);
// The 1 to 4 bytes held in the entry, in file order; empty otherwise.
void IETIFFGetShortString(const TTIFFIFDContext& Context, uint16_t Tag, std::string& S);
// UTF-16LE text of a BYTE tag (the Windows XP tags), a final zero character
// dropped.
void IETIFFGetWideString(const TTIFFIFDContext& Context, uint16_t Tag, std::u16string& W);
// The tag's raw bytes (count × size of its type, whatever the type); empty
// when absent or outside the stream.
std::vector<uint8_t> IETIFFGetTagData(const TTIFFIFDContext& Context, uint16_t Tag);
// Copies a tag whose data is itself a directory (the MakerNote) into Handler
// in the handler's little-endian layout, then has the handler parse it. The
// handler stays empty for data that is not such a directory.
void IETIFFLoadTagsHandler(const TTIFFIFDContext& Context, uint16_t Tag, TIETagsHandler* Handler);

// GPSVersionID bytes as text ("2.2.0.0") and back (each part through a string
// to integer conversion, 0 for bad text).
void IEVersionBytesToText(const std::string& Bytes, std::string& Text);
void IEVersionTextToBytes(const std::string& Text, std::string& Bytes);

// ---------------------------------------------------------------------------
// The tag table of the EXIF and GPS IFDs: each tag with the parameter field it
// fills on reading and is written from, the way it is read, and how and when
// the writer stores it.

enum class TIETIFFFieldKind : uint8_t {
  Integer,       // int32_t, integer rule, default 0
  Integers2,     // two int32_t, N-th rule
  Double,        // RATIONAL rule
  Doubles3,      // three RATIONALs
  String,        // ASCII rule
  ShortString,   // the bytes in the entry
  Version,       // GPSVersionID: four bytes as text
};

enum class TIETIFFWriteWhen : uint8_t {
  Always,
  NotEmpty,    // strings: when not empty
  NotMinus1,   // integers and doubles: when not -1
  Never,       // read only (the writer has its own code for it)
};

struct TIETIFFFieldTag {
  uint16_t Tag;
  const char* Name;
  TIETIFFFieldKind Kind;
  uint16_t WriteType;  // field type the writer uses
  TIETIFFWriteWhen When;
  // The field; only the one of Kind is set.
  int32_t TIOParamsVals::*IntField;
  std::array<int32_t, 2> TIOParamsVals::*Ints2Field;
  double TIOParamsVals::*DoubleField;
  std::array<double, 3> TIOParamsVals::*Doubles3Field;
  std::string TIOParamsVals::*StringField;
};

// The EXIF IFD (tag 34665) and GPS IFD (tag 34853) fields; the MakerNote and
// UserComment are handled apart.
const std::vector<TIETIFFFieldTag>& IETIFFExifTags();
const std::vector<TIETIFFFieldTag>& IETIFFGPSTags();
// Reads the fields of Table from Context into Params.
void IETIFFReadFieldTags(const TTIFFIFDContext& Context, const std::vector<TIETIFFFieldTag>& Table,
                         TIOParamsVals& Params);

// ---------------------------------------------------------------------------
// Reader

// The reader's per-call state: the page's tags and what the decoding needs.
struct TTIFFVars {
  TStream* Stream = nullptr;
  int64_t StreamSize = 0;  // taken once by the reader, which only reads
  int64_t Base = 0;  // added to strip and tile offsets
  bool LittleEndian = true;
  int32_t ImageWidth = 0, ImageLength = 0, SamplesPerPixel = 1, BitsPerSample = 1, RowsPerStrip = 0;
  int32_t TileWidth = -1, TileLength = -1;
  int32_t Photometric = 2, PlanarConfiguration = 1, Orientation = 1, Compression = 1;
  int32_t SampleFormat = 1;
  std::vector<int32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TIEColorTripleRec> Palette;  // 2^BitsPerSample entries, or empty
  int32_t ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0, XPosition = 0, YPosition = 0;
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int32_t T4Options = 0, T6Options = 0, FillOrder = 1;
  std::string Software;
  int32_t YCbCrSubsampling[2] = {2, 2};
  int32_t JPEGProc = 0, JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  int32_t ExtraSamples = 0;
  TIETIFFLZWDecodeFunc LZWDecoder = nullptr;
  TIOParamsVals* Params = nullptr;
  TIEMask* AlphaMask = nullptr;
  bool IgnoreAlpha = false;
  bool GreyAs8Bit = false;  // see IEReadTIFFStream
};

// Bytes of one decoded row of Width pixels (of one plane when planar).
int64_t IETIFFRowBytes(const TTIFFVars& State, int32_t Width);
// Bytes strip or tile I can supply: its count, or up to the stream's end when
// the count is 0, missing or larger; 0 when it starts outside the stream.
int64_t IETIFFBlockBytes(const TTIFFVars& State, const std::vector<int32_t>& Offsets,
                         const std::vector<int32_t>& Counts, size_t I);
// Whether the page's samples are signed 8- or 16-bit grey, RGB or CMYK
// values, which are read as unsigned ones of the same order.
bool IETIFFSignedSamples(const TTIFFVars& State);
// Whether the strip and tile decoding places a page of this layout.
bool IETIFFLayoutSupported(const TTIFFVars& State);
// Decodes the page's strips, or its tiles (TileOffsets, else StripOffsets),
// into the allocated Bitmap. Failures and short data set the abort flag.
void IETIFFReadStrips(TTIFFVars& State, TIEBitmap* Bitmap, TIEProgressRec& Progress);
void IETIFFReadTiles(TTIFFVars& State, TIEBitmap* Bitmap, TIEProgressRec& Progress, bool FromStrips);
// The old-style JPEG path (compression 6); allocates the bitmap itself.
void IETIFFReadOldJPEG(TTIFFVars& State, TIEBitmap* Bitmap, TIEProgressRec& Progress);

// Reads page TIFFPageIndex (sub-IFD TIFFSubIFDIndex) of the TIFF structure at
// the stream's position into Bitmap, with its tags, EXIF and GPS fields and
// metadata blocks into Params. Params nil only counts pages. A 4-sample or
// grey-and-alpha page gives an 8-bit AlphaMask (created when nil) unless
// IgnoreAlpha. RelativeToStart makes the main chain's offsets count from the
// position at entry. IsThumbnail lets a page without size pass and refuses one
// above 400 pixels. Bad or unsupported input sets *Progress.Aborting.
// Directories, when given, is the main chain's kept index (see
// IETIFFLoadIFD). GreyAs8Bit gives a grey page of one 8-bit sample a pixel
// as ie8g, with the grey levels the ie24RGB picture would hold in each
// channel, whatever NativePixelFormat says; every other page is read as
// without it.
void IEReadTIFFStream(TIEBitmap* Bitmap, TStream* Stream, int32_t& PageCount, TIOParamsVals* Params,
                      TIEProgressRec& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool RelativeToStart,
                      bool IgnoreAlpha, bool IsThumbnail, TIETIFFDirectoryIndex* Directories = nullptr,
                      bool GreyAs8Bit = false);

// ---------------------------------------------------------------------------
// Format tests

// A TIFF whose first IFD lies inside the stream and has width and height.
bool IEIsTIFFStream(TStream* Stream);
// A TIFF that is a camera raw file (DNG, colour-filter or linear raw data, or
// a TIFF/EP file whose main image is a small preview).
bool IEIsCameraRawTIFFStream(TStream* Stream);
