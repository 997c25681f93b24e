#pragma once
// The framework's JPEG picture over libjpeg-turbo. The compressed bytes are
// kept as loaded (or as last compressed) and decoded into a bitmap when the
// picture is drawn or its pixels are needed (DIBNeeded); an assigned bitmap
// is compressed when the picture is saved (JPEGNeeded).
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"

// Errors of the JPEG library carry its own message.
VELMORA_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic)

// The JPEG library's decompressor and compressor (jpeglib.h), for the
// helpers below.
struct jpeg_decompress_struct;
struct jpeg_compress_struct;

namespace VclJpeg {

// The memory the JPEG library itself takes to decode the picture whose
// header Info has read, once jpeg_calc_output_dimensions has run: a
// multi-scan (progressive) file, or buffered-image mode, keeps the
// coefficients of every component for the whole picture, and two-pass
// colour quantisation keeps the whole picture's samples. A single-scan
// decode works a band of rows at a time and needs none of that. Both JPEG
// readers add it to the decoded bitmap and hold the sum to
// PictureMemoryLimit() before anything is decoded, and give the library the
// same limit (max_memory_to_use) for anything this count would miss.
uint64_t LibraryMemory(jpeg_decompress_struct* Info);

// Whether BytesPresent bytes of compressed data can back the size the
// header Info has read declares, for a Huffman-coded file whose coefficients
// the library keeps for the whole picture (a multi-scan file): each block of
// each component is coded in a DC scan by a Huffman code of at least one bit,
// so data of fewer bits than blocks is a damaged or cut file whose buffers
// would be allocated and cleared for nothing. A single-scan file decodes a
// band of rows at a time and a cut one is shown as far as its data goes, so
// it is held to a far looser bound: a complete scan spends two bits a block
// at the very least, and a file with less than one bit for every 64 blocks
// is a header with next to nothing behind it, whose picture would cost the
// whole allocation and decode only to come out grey. Arithmetic coding has
// no least cost a block (a flat picture of any size codes in a few bytes),
// so arithmetic-coded files, single- or multi-scan, are held to that same
// loose bound: past it a picture is one the file does not back, however it
// came about. Both JPEG readers refuse a file this is false for, after the
// memory check and before jpeg_start_decompress.
bool DataBacksSize(jpeg_decompress_struct* Info, uint64_t BytesPresent);

// Whether any coded data follows the header of the first scan, which
// jpeg_read_header has just read: false when the data ends, or an end of
// image comes, straight after it (fill bytes aside), so that the file holds
// no picture at all. Looks at the next bytes through Info's source, filling
// its buffer as the library would, without consuming them. Both JPEG readers
// refuse such a file with the size checks, before jpeg_start_decompress.
bool ScanDataFollows(jpeg_decompress_struct* Info);

// The encoders' own planes: rows of blue, green, red made into the Y, Cb
// and Cr planes the library codes, with the library's own arithmetic to the
// bit (its colour conversion and its 2x2 chroma means with alternating
// rounding bias), so that the file is the one its own conversion gives.
// Both JPEG writers use them where OwnPlanes allows, the compressor set to
// raw data input (raw_data_in) before jpeg_start_compress.

// Whether the library, given blue, green, red rows, would convert them to
// Y, Cb, Cr and halve the chroma both ways with nothing else (no smoothing,
// 8-bit samples), once the compressor's parameters are set.
bool OwnPlanes(const jpeg_compress_struct* Info);

// Picture row Y (blue, green, red, from the top). Slot is 0 for the first
// row of a pair and 1 for the second: a source whose row pointers do not
// stay valid keeps the first one where the second does not overwrite it.
using TPlaneRows = const uint8_t* (*)(void* User, int32_t Y, int Slot);

// One band's planes, from the compressor's image pool.
struct TPlanes {
  uint8_t** Rows[3] = {nullptr, nullptr, nullptr};  // 16 rows of luma, 8 of Cb, 8 of Cr
  int32_t Width = 0, Height = 0, YWidth = 0, CWidth = 0;
};

// After jpeg_start_compress: the planes for Info's picture.
void StartPlanes(jpeg_compress_struct* Info, TPlanes& Planes);

// Makes the band of 16 picture rows from Top and hands it to the library
// (jpeg_write_raw_data); Vector uses the processor's AVX2 instructions,
// which the caller has checked. Rows past the picture's foot repeat its
// last row, as the library pads them.
void WritePlaneBand(jpeg_compress_struct* Info, TPlanes& Planes, int32_t Top, TPlaneRows Rows, void* User,
                    bool Vector);

// Compressed bytes in one block from malloc, so that the encoder's output
// block becomes the picture's bytes without a copy.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes& Other) { Assign(Other.data(), Other.size()); }
  Bytes(Bytes&& Other) noexcept : p_(Other.p_), n_(Other.n_) { 
    Other.p_ = nullptr;
    Other.n_ = 0;
  }
  Bytes& operator=(const Bytes& Other) {
    if (this != &Other) Assign(Other.data(), Other.size());
    return *this;
  }
  Bytes& operator=(Bytes&& Other) noexcept {
    std::swap(p_, Other.p_);
    std::swap(n_, Other.n_);
    return *this;
  }
  ~Bytes() { std::free(p_); }
  const uint8_t* data() const { return p_; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  void clear() { Adopt(nullptr, 0); }
  // Takes over a block from malloc or realloc holding Size bytes.
  void Adopt(uint8_t* Block, size_t Size) {
    std::free(p_);
    p_ = Block;
    n_ = Size;
  }
  // Size bytes, unset (std::bad_alloc when there is no memory).
  uint8_t* Allocate(size_t Size);
  void Assign(const uint8_t* Data, size_t Size);

 private:
  uint8_t* p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace VclJpeg

using TJPEGQualityRange = int32_t;  // 1..100
enum TJPEGPerformance : uint8_t { jpBestQuality, jpBestSpeed };
enum TJPEGScale : uint8_t { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  // From another TJPEGImage (shares the compressed bytes and settings) or
  // from a TBitmap (compressed on the next save).
  void Assign(TPersistent* Source) override;
  // To a TBitmap: the decoded pixels.
  void AssignTo(TPersistent* Dest) override;

  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool Empty() const override;
  // The decoded size: the file's size divided by Scale, rounded up.
  int32_t Width() const override;
  int32_t Height() const override;
  // A JPEG picture cannot be resized: EInvalidGraphicOperation.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  HPALETTE Palette() override;

  // Raises EInvalidGraphic/EJPEG for a stream that is not a readable JPEG.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;

  // Encodes the current bitmap into the compressed bytes.
  void Compress();
  // Decodes the compressed bytes into the bitmap if not done yet. A picture
  // whose bitmap would take more than PictureMemoryLimit() raises EJPEG
  // before any decoding.
  void DIBNeeded();
  // Compresses the bitmap if the compressed bytes are missing.
  void JPEGNeeded();
  // The decoded pixels (pf24bit, or pf8bit with a grey palette for a
  // grayscale decode or jf8Bit).
  TBitmap* Bitmap();

  TJPEGQualityRange CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(TJPEGQualityRange Value);
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool Value);
  bool ProgressiveEncoding() const { return FProgressiveEncoding; }
  void SetProgressiveEncoding(bool Value) { FProgressiveEncoding = Value; }
  bool ProgressiveDisplay = false;
  bool Smoothing = true;
  TJPEGScale Scale() const { return FScale; }
  void SetScale(TJPEGScale Value);
  TJPEGPerformance Performance() const { return FPerformance; }
  void SetPerformance(TJPEGPerformance Value);
  TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TJPEGPixelFormat Value);
  // True for a file whose frame has one component.
  bool GrayscaleFile() const { return FFileComponents == 1; }
  // True for a progressive (multi-scan) file.
  bool ProgressiveFile() const { return FFileProgressive; }

 private:
  void FreeBitmap();
  void ReadHeader();
  VclJpeg::Bytes FData;  // compressed bytes
  std::unique_ptr<TBitmap> FBitmap;
  int32_t FFileWidth = 0;
  int32_t FFileHeight = 0;
  int32_t FFileComponents = 0;
  bool FFileProgressive = false;
  TJPEGQualityRange FQuality = 90;
  bool FGrayscale = false;
  bool FProgressiveEncoding = false;
  TJPEGScale FScale = jsFullSize;
  TJPEGPerformance FPerformance = jpBestQuality;
  TJPEGPixelFormat FPixelFormat = jf24Bit;
};
