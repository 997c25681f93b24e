// The PNG filter, over the system's PNG library.
//
// The library reports errors by jumping back (longjmp) into the function
// that set its jump buffer. RunRead is written in C style for that: no
// object with a destructor in its frame, and the stream callback keeps C++
// exceptions out of the library's frames.
//
// The library reads the signature, the header and the chunks before the
// image data. The image data of 8- and 16-bit RGB and RGBA files is then read
// here, inflated in one call and unfiltered with vector code (platform's
// PngRows), about three times as fast as the library's row reads, whenever
// the rest of the file is plainly sound; any doubt and the stream goes back
// to where the library left it and the library reads the rows, so that a
// damaged file meets the library's own checks.
#include "imagelib/filters/pngfilt.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/PngRows.h"
#include "platform/rtl/PngText.h"

bool IEPNGDirectImageData = true;

bool IEIsPNGStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 8);
  return b.size() == 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

namespace pngfilt_cpp {

// Largest image accepted, in bytes of 32-bit pixels: sizes come from the file.
constexpr int64_t kMaxImageBytes = int64_t(1) << 32;

constexpr const char* kTruncated = "The file is truncated";

// The most texts kept of one picture (the library's former bound on the
// ancillary chunks it keeps); their bytes are bound by pngtext::kMaxPictureText.
constexpr size_t kMaxTexts = 4096;

// One read: the library's structures (the job is their input, error and
// chunk pointer), the caller's objects and what the read found.
struct TReadJob {
  TStream* Stream = nullptr;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TIEBitmap* Bitmap = nullptr;
  TIOParamsVals* Params = nullptr;
  TIEProgressRec* Progress = nullptr;
  bool ParamsOnly = false;
  uint8_t* Image = nullptr;  // whole-image buffer of an interlaced file with alpha
  uint8_t* Row = nullptr;    // one row of 4-byte pixels
  bool TooLarge = false;
  bool Unbacked = false;  // the data present cannot hold the declared size
  // The file ended before the library had what it asked for, and how many
  // of the rows of all passes were read by then.
  bool CutShort = false;
  uint64_t RowsRead = 0, RowsAll = 0;
  // The picture's size and what its data can hold, for the refusal of an
  // unbacked picture.
  uint32_t Width = 0, Height = 0;
  uint64_t RowBytes = 0, DataLeft = 0;
  // A chunk whose declared length runs past the end of the file: the reason
  // for the failure that follows, in place of the library's own.
  std::string ShortChunk;
  // The keywords and texts of the text chunks before the image data, in file
  // order, and the room left for more; text chunks after the image data are
  // not kept.
  std::vector<std::pair<std::string, std::string>> Texts;
  pngtext::TTextRoom TextRoom;
  bool TextDone = false;
};

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A chunk name as the library writes it: letters as they are, other bytes
// as [XX].
std::string ChunkName(const uint8_t* Name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string n;
  for (int i = 0; i < 4; i++) {
    const uint8_t c = Name[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      n += char(c);
    } else {
      n += '[';
      n += hex[c >> 4];
      n += hex[c & 15];
      n += ']';
    }
  }
  return n;
}

void ReadData(png_structp Png, png_bytep Data, png_size_t Length) {
  TReadJob* J = static_cast<TReadJob*>(png_get_io_ptr(Png));
  TStream* s = J->Stream;
  // A chunk header: a length past the end of the file names the chunk and
  // the bytes missing, which the library's message would not (it reads on
  // into the next chunk, or runs out of memory).
  const bool header =
      Length == 8 && J->ShortChunk.empty() && png_get_io_state(Png) == (PNG_IO_READING | PNG_IO_CHUNK_HDR);
  int64_t got = 0;
  try {
    got = s->Read(Data, int64_t(Length));
    if (header && got == 8) {
      const int64_t left = s->Size() - s->Position();
      const uint32_t length = GetBE32(Data);
      if (int64_t(length) + 4 > left)
        J->ShortChunk = std::string(kTruncated) + " (the " + ChunkName(Data + 4) + " chunk declares " +
                        std::to_string(length) + " bytes of data, the file ends " + std::to_string(left) +
                        " bytes after its header)";
    }
  } catch (...) {
    got = 0;
  }
  if (got != int64_t(Length)) {
    J->CutShort = true;
    png_error(Png, kTruncated);
  }
}

// The library allocates the whole declared length of an ancillary chunk
// before reading it (and clears it), and no allocation of its needs more than
// the chunk limit below (rows stay far under it): a larger request comes from
// a length field of the file and is refused, which ends the read as a broken
// file. A read also keeps to what its file can hold: no chunk is longer than
// the bytes left, and nothing inflated from them (text, a profile, a row)
// passes deflate's largest expansion of those bytes, so a small file cannot
// make the library clear tens of megabytes for a length field.
constexpr png_alloc_size_t kMaxAllocation = (png_alloc_size_t(64) << 20) + 4096;

png_alloc_size_t AllocationLimit(TStream* Stream) {
  const int64_t left = Stream->Size() - Stream->Position();
  if (left <= 0) return kMaxAllocation;
  const png_alloc_size_t held = png_alloc_size_t(left) * 1032 + (png_alloc_size_t(1) << 20);
  return std::min(held, kMaxAllocation);
}

png_voidp Allocate(png_structp Png, png_alloc_size_t Size) {
  const auto* limit = static_cast<const png_alloc_size_t*>(png_get_mem_ptr(Png));
  return Size > (limit ? *limit : kMaxAllocation) ? nullptr : std::malloc(Size);
}
void Free(png_structp, png_voidp Block) { std::free(Block); }

// The library's message is the reason the file is refused (kept here, so
// that nothing of it is left to free when the read jumps out).
void NoteError(png_const_charp Message) {
  const std::string m = Message ? Message : "";
  IENoteRefusalReason(m == kTruncated ? kTruncated : ("The PNG data is damaged (" + m + ")").c_str());
}

void OnError(png_structp Png, png_const_charp Message) {
  const TReadJob* J = static_cast<const TReadJob*>(png_get_error_ptr(Png));
  if (J && !J->ShortChunk.empty()) IENoteRefusalReason(J->ShortChunk.c_str());
  else NoteError(Message);
  png_longjmp(Png, 1);
}

// The text chunks are read here rather than by the library, which inflates
// each compressed one up to its chunk limit (64 MB) before it drops it, and
// keeps any number of them. Parsed as the library would (a keyword of 1 to
// 79 bytes for zTXt and iTXt, compression method 0, texts up to their first
// zero byte), a chunk is charged to the picture's text room by the rule both
// PNG readers share (its keyword and all of its text, inflated, kept or
// not), so a text of zeros costs the bytes it made; only the part before
// the first zero is kept, in a string of its own size.
void TakeText(TReadJob& J, const char* Name, const uint8_t* Data, size_t Size) {
  if (J.Texts.size() >= kMaxTexts) return;
  const size_t keyLength = size_t(std::find(Data, Data + Size, 0) - Data);
  std::string text;
  // Plain text from From on: charged whole, kept up to its first zero.
  const auto plain = [&](size_t From) {
    if (!J.TextRoom.Take(keyLength + (Size - From))) return false;
    const uint8_t* zero = std::find(Data + From, Data + Size, 0);
    text.assign(reinterpret_cast<const char*>(Data) + From, reinterpret_cast<const char*>(zero));
    return true;
  };
  // Compressed text from From on.
  const auto inflate = [&](size_t From) {
    if (From >= Size ||
        J.TextRoom.TakeInflated(keyLength, Data + From, Size - From, text) != pngtext::TextInflate::Whole)
      return false;
    pngtext::KeepOnly(text, std::strlen(text.c_str()));
    return true;
  };
  if (std::memcmp(Name, "tEXt", 4) == 0) {
    if (!plain(std::min(keyLength + 1, Size))) return;
  } else {
    if (keyLength < 1 || keyLength > 79) return;
    if (std::memcmp(Name, "zTXt", 4) == 0) {
      if (keyLength + 3 > Size || Data[keyLength + 1] != 0 || !inflate(keyLength + 2)) return;
    } else {
      // iTXt: compression flag and method, language tag, translated keyword, text.
      if (keyLength + 5 > Size) return;
      const uint8_t flag = Data[keyLength + 1], method = Data[keyLength + 2];
      if (flag > 1 || (flag == 1 && method != 0)) return;
      size_t at = keyLength + 3;
      for (int field = 0; field < 2; field++) {
        while (at < Size && Data[at] != 0) at++;
        at++;
      }
      if (at > Size || !(flag == 0 ? plain(at) : inflate(at))) return;
    }
  }
  J.Texts.emplace_back(std::string(reinterpret_cast<const char*>(Data), keyLength), std::move(text));
}

bool IsTextChunk(const char* Name) {
  return std::memcmp(Name, "tEXt", 4) == 0 || std::memcmp(Name, "zTXt", 4) == 0 || std::memcmp(Name, "iTXt", 4) == 0;
}

// Every chunk the library does not read itself: the text chunks, handed
// here, and the unknown ones, which are passed over as the library would
// (an unknown critical chunk stays the library's to refuse).
int OnChunk(png_structp Png, png_unknown_chunkp Chunk) {
  TReadJob* J = static_cast<TReadJob*>(png_get_user_chunk_ptr(Png));
  const char* name = reinterpret_cast<const char*>(Chunk->name);
  if (!IsTextChunk(name)) return (Chunk->name[0] & 0x20) ? 1 : 0;
  if (png_get_image_width(Png, J->Info) == 0) png_chunk_error(Png, "missing IHDR");
  if (!J->TextDone) {
    try {
      TakeText(*J, name, Chunk->data, Chunk->size);
    } catch (...) {
      // (out of memory: the text is left out)
    }
  }
  return 1;
}
void OnWarning(png_structp, png_const_charp) {}

void Report(TIEProgressRec* P) {
  if (P->OnProgress) P->OnProgress(P->Sender, Trunc(P->Counter * P->Factor));
}

// ---------------------------------------------------------------------------
// The image data of 8- and 16-bit RGB and RGBA files without the library.

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Largest filtered image taken this way; larger ones go through the library.
constexpr size_t kMaxDirectBytes = size_t(1) << 30;
// Largest chunk the library reads (its chunk allocation limit, set below).
constexpr uint32_t kMaxChunk = uint32_t(64) << 20;

// Whether the chunks from the stream's position on are ones the library
// passes over without a word once the image data is read: ancillary chunks
// with sound names, lengths and checksums, then an empty end chunk. The
// stream is left after the end chunk.
bool PlainTrailer(TStream* S) {
  std::vector<uint8_t> block;
  for (;;) {
    uint8_t head[8];
    if (S->Read(head, 8) != 8) return false;
    const uint32_t length = GetBE32(head);
    if (length > kMaxChunk) return false;
    for (int i = 4; i < 8; i++)
      if (!IsLetter(head[i])) return false;
    const bool end = std::memcmp(head + 4, "IEND", 4) == 0;
    // Critical chunks other than the end, and the reserved bit, are the library's to judge.
    if ((!end && !(head[4] & 0x20)) || (head[6] & 0x20) || (end && length != 0)) return false;
    uint32_t crc = pngrows::UpdateCRC(0xFFFFFFFFu, head + 4, 4);
    block.resize(std::min<size_t>(length, 1 << 16));
    for (uint32_t left = length; left > 0;) {
      const uint32_t n = std::min<uint32_t>(left, uint32_t(block.size()));
      if (S->Read(block.data(), n) != n) return false;
      crc = pngrows::UpdateCRC(crc, block.data(), n);
      left -= n;
    }
    uint8_t stored[4];
    if (S->Read(stored, 4) != 4 || GetBE32(stored) != (crc ^ 0xFFFFFFFFu)) return false;
    if (end) return true;
  }
}

// The image's filtered rows, inflated, when the image data and the chunks
// after it are sound in every way the library checks: consecutive IDAT
// chunks with right checksums and lengths within the library's limit, one
// zlib stream with a 32K window that holds exactly the image's rows with
// filter types 0 to 4, then a plain trailer. Null otherwise, with the stream
// back at Start (where the library left it: just past the first IDAT
// chunk's length and name).
std::unique_ptr<uint8_t[]> InflateImageData(TStream* S, int64_t Start, size_t RawSize, uint32_t Width,
                                            uint32_t Height, int Depth, int Channels,
                                            const std::vector<pngrows::PassRows>& Passes) {
  std::unique_ptr<uint8_t[]> raw;
  auto sound = [&] {
    if (RawSize == 0 || RawSize > kMaxDirectBytes || Start < 8) return false;
    uint8_t head[8];
    S->SetPosition(Start - 8);
    if (S->Read(head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0) return false;
    std::vector<uint8_t> input;
    if (!pngrows::ReadIdatRun(S, GetBE32(head), input)) return false;
    // The library's limit of an IDAT chunk: the filtered rows with the
    // overhead of deflate's stored blocks, or its chunk limit when larger.
    const uint64_t rowFactor = uint64_t(Width) * Channels * (Depth > 8 ? 2 : 1) + 1 + (Passes.size() > 1 ? 6 : 0);
    uint64_t idatLimit = uint64_t(Height) * rowFactor;
    idatLimit += 6 + 5 * (idatLimit / std::min<uint64_t>(rowFactor, 32566) + 1);
    if (input.size() > std::max<uint64_t>(idatLimit, kMaxChunk)) return false;
    // A smaller window than 32K is one the library holds the stream to.
    if (input.size() < 2 || (input[0] >> 4) != 7) return false;
    if (!PlainTrailer(S)) return false;
    // Left uninitialised: a successful inflate writes every byte.
    raw.reset(new uint8_t[RawSize]);
    if (!pngrows::InflateExact(input.data(), input.size(), raw.get(), RawSize)) return false;
    const uint8_t* row = raw.get();
    for (const pngrows::PassRows& p : Passes) {
      if (p.len == 0) continue;
      for (uint32_t y = p.firstRow; y < Height; y += p.rowStep, row += p.len + 1)
        if (*row > 4) return false;
    }
    return true;
  };
  try {
    if (sound()) return raw;
  } catch (const std::bad_alloc&) {
  } catch (const Exception&) {
  }
  S->SetPosition(Start);
  return nullptr;
}

// One unfiltered row of a pass into the bitmap row (blue, green, red) and
// the alpha row: every Step-th pixel from First on. 16-bit samples keep
// their high byte.
void PutRow(const uint8_t* Src, uint8_t* Dest, uint8_t* Alpha, uint8_t* Low, int Depth, bool HasAlpha,
            uint32_t First, uint32_t Step, uint32_t Count) {
  if (Step == 1) {
    Dest += 3 * size_t(First);
    if (Depth == 8 && !HasAlpha) pngrows::RgbToBgr(Src, Dest, Count);
    else if (Depth == 8) pngrows::RgbaToBgrAlpha(Src, Dest, Alpha + First, Count);
    else if (!HasAlpha) pngrows::Rgb16ToBgr(Src, Dest, Low, Count);
    else pngrows::Rgba16ToBgrAlpha(Src, Dest, Low, Alpha + First, Count);
    return;
  }
  const size_t bytes = size_t(Depth / 8) * (HasAlpha ? 4 : 3), sample = size_t(Depth / 8);
  for (uint32_t i = 0; i < Count; i++, Src += bytes) {
    const size_t x = First + size_t(i) * Step;
    uint8_t* d = Dest + 3 * x;
    d[0] = Src[2 * sample];
    d[1] = Src[sample];
    d[2] = Src[0];
    if (HasAlpha) Alpha[x] = Src[3 * sample];
  }
}

// Reads the image data of an 8- or 16-bit RGB or RGBA file into the
// allocated bitmap (and alpha channel) as the library's row reads would:
// the same pixels, the same progress steps (every image row of every pass)
// and the same stop on the abort flag. False, with the stream where the
// library left it and nothing written, when the file is one for the library.
bool ReadImageDataDirect(TReadJob* J, uint32_t Width, uint32_t Height, int Depth, bool HasAlpha, bool Interlaced,
                         int Passes, TIEBitmap* AlphaChannel) {
  TStream* s = J->Stream;
  const uint8_t colorType = HasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  const std::vector<pngrows::PassRows> passes =
      pngrows::ImagePasses(Width, Height, colorType, uint8_t(Depth), Interlaced);
  const size_t rawSize = pngrows::FilteredImageBytes(Width, Height, colorType, uint8_t(Depth), Interlaced);
  const std::unique_ptr<uint8_t[]> raw =
      InflateImageData(s, s->Position(), rawSize, Width, Height, Depth, HasAlpha ? 4 : 3, passes);
  if (!raw) return false;
  const size_t dist = pngrows::FilterDistance(colorType, uint8_t(Depth));
  const size_t rowBytes = size_t(pngrows::BytesForPixels(Width, colorType, uint8_t(Depth)));
  // The row above the first of a pass, and the low bytes of 16-bit samples
  // (not kept).
  const std::vector<uint8_t> zero(rowBytes, 0);
  std::vector<uint8_t> low(Depth == 16 ? size_t(Width) * 3 : 0);
  bool* aborting = J->Progress->Aborting;
  J->Progress->Counter = 0;
  J->Progress->Factor = 100.0 / (double(Height) * Passes);
  uint8_t* row = raw.get();
  for (int pass = 0; pass < Passes && !*aborting; pass++) {
    const pngrows::PassRows& p = passes[size_t(pass)];
    const uint8_t* prior = zero.data();
    for (uint32_t y = 0; y < Height && !*aborting; y++) {
      if (p.len > 0 && y >= p.firstRow && (y - p.firstRow) % p.rowStep == 0) {
        pngrows::UnfilterRow(row[0], row + 1, prior, p.len, dist);
        uint8_t* dest = static_cast<uint8_t*>(J->Bitmap->Scanline(int32_t(y)));
        uint8_t* alpha = HasAlpha ? static_cast<uint8_t*>(AlphaChannel->Scanline(int32_t(y))) : nullptr;
        PutRow(row + 1, dest, alpha, low.data(), Depth, HasAlpha, p.firstCol, p.colStep, p.cols);
        prior = row + 1;
        row += p.len + 1;
      }
      J->Progress->Counter++;
      Report(J->Progress);
    }
  }
  return true;
}

// The texts found before the image data into the parameters; later text
// chunks are passed over.
void StoreTexts(TReadJob* J) {
  J->TextDone = true;
  J->Params->PNGTextKeys->Clear();
  J->Params->PNGTextValues->Clear();
  for (const auto& [key, text] : J->Texts) {
    J->Params->PNGTextKeys->Add(key);
    J->Params->PNGTextValues->Add(text);
  }
  J->Texts.clear();
  J->Texts.shrink_to_fit();
}

// 0 when the whole image was read; 1 after a library error.
int RunRead(TReadJob* J) {
  if (setjmp(png_jmpbuf(J->Png))) return 1;
  png_structp png = J->Png;
  png_infop info = J->Info;
  TIOParamsVals* p = J->Params;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  StoreTexts(J);
  p->Width = int32_t(width);
  p->Height = int32_t(height);
  p->BitsPerSample = depth;
  switch (type) {
    case PNG_COLOR_TYPE_RGB: p->SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: p->SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: p->SamplesPerPixel = 4; break;
    default: p->SamplesPerPixel = 1;
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  png_get_pHYs(png, info, &resX, &resY, &unit);
  const int32_t dpiX = unit == PNG_RESOLUTION_METER ? Round(resX / 100.0 * 2.54) : 0;
  const int32_t dpiY = unit == PNG_RESOLUTION_METER ? Round(resY / 100.0 * 2.54) : 0;
  p->SetDpiX(dpiX == 0 ? IEDefaultDpiX : dpiX);
  p->SetDpiY(dpiY == 0 ? IEDefaultDpiY : dpiY);
  p->FreeFilePalette();
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &paletteCount)) {
    TIEColorTripleRec entries[256];
    for (int i = 0; i < paletteCount && i < 256; i++) entries[i] = {palette[i].blue, palette[i].green, palette[i].red};
    p->SetFilePalette(entries, paletteCount < 256 ? paletteCount : 256);
  }
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background)) {
    if (type == PNG_COLOR_TYPE_PALETTE) {
      if (background->index < paletteCount) p->PNGBackground = p->FilePalette[background->index];
    } else if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      const uint8_t g = uint8_t(depth == 16 ? background->gray >> 8 : background->gray * 255 / ((1 << depth) - 1));
      p->PNGBackground = {g, g, g};
    } else {
      const int s = depth == 16 ? 8 : 0;
      p->PNGBackground = {uint8_t(background->blue >> s), uint8_t(background->green >> s), uint8_t(background->red >> s)};
    }
  }
  p->PNGInterlaced = interlaced;
  if (J->ParamsOnly) return 0;
  if (int64_t(width) * height * 4 > kMaxImageBytes) {
    J->TooLarge = true;
    return 0;
  }
  // The image data, from here to the end of the stream, must be able to
  // inflate to the rows before they are allocated (the library's row
  // buffers too).
  {
    const int64_t present = J->Stream->Size() - J->Stream->Position();
    const size_t filtered = pngrows::FilteredImageBytes(width, height, uint8_t(type), uint8_t(depth), interlaced);
    if (present < 0 || !pngrows::DataCanHold(filtered, uint64_t(present))) {
      J->Unbacked = true;
      J->Width = width;
      J->Height = height;
      J->RowBytes = filtered;
      J->DataLeft = uint64_t(std::max<int64_t>(present, 0));
      return 0;
    }
  }
  const bool native = p->NativePixelFormat && (depth == 8 || depth == 16) &&
                      (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE);
  const bool oneBit = depth == 1 && type == PNG_COLOR_TYPE_GRAY && !trns;
  if (native) {
    if (depth == 16) png_set_swap(png);
  } else if (!oneBit) {
    // Everything else becomes 8-bit blue, green, red, with alpha where the
    // file has an alpha channel or a transparency chunk.
    png_set_expand(png);
    if (trns) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const bool alpha = !native && !oneBit && png_get_channels(png, info) == 4;
  TIEPixelFormat format = ie24RGB;
  if (oneBit) format = ie1g;
  else if (native) format = type == PNG_COLOR_TYPE_PALETTE ? ie8p : depth == 16 ? ie16g : ie8g;
  J->Bitmap->Allocate(int32_t(width), int32_t(height), format);
  if (format == ie8p) {
    for (int i = 0; i < p->FilePaletteCount; i++) J->Bitmap->SetPaletteEntry(i, p->FilePalette[i]);
    J->Bitmap->UsedPaletteEntries = 1 << depth;
  }
  TIEBitmap* alphaChannel = nullptr;
  if (alpha) {
    alphaChannel = J->Bitmap->AlphaChannel();
    alphaChannel->Full = false;
  }
  if (IEPNGDirectImageData && !native && !oneBit && !trns && (depth == 8 || depth == 16) &&
      (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
      alpha == (type == PNG_COLOR_TYPE_RGB_ALPHA) &&
      ReadImageDataDirect(J, width, height, depth, alpha, interlaced, passes, alphaChannel))
    return 0;
  if (alpha) {
    if (interlaced) J->Image = static_cast<uint8_t*>(std::calloc(size_t(width) * height, 4));
    else J->Row = static_cast<uint8_t*>(std::malloc(size_t(width) * 4));
    if (!J->Image && !J->Row) {
      J->TooLarge = true;
      return 0;
    }
  }
  bool* aborting = J->Progress->Aborting;
  J->Progress->Counter = 0;
  J->Progress->Factor = 100.0 / (double(height) * passes);
  J->RowsAll = uint64_t(height) * uint64_t(passes);
  for (int pass = 0; pass < passes && !*aborting; pass++)
    for (png_uint_32 y = 0; y < height && !*aborting; y++) {
      uint8_t* dest = static_cast<uint8_t*>(J->Bitmap->Scanline(int32_t(y)));
      if (!alpha) {
        png_read_row(png, dest, nullptr);
      } else {
        uint8_t* src = J->Image ? J->Image + size_t(y) * width * 4 : J->Row;
        png_read_row(png, src, nullptr);
        uint8_t* a = static_cast<uint8_t*>(alphaChannel->Scanline(int32_t(y)));
        for (png_uint_32 x = 0; x < width; x++) {
          std::memcpy(dest + 3 * x, src + 4 * x, 3);
          a[x] = src[4 * x + 3];
        }
      }
      J->RowsRead++;
      J->Progress->Counter++;
      Report(J->Progress);
    }
  if (!*aborting) png_read_end(png, nullptr);
  return 0;
}

}  // namespace pngfilt_cpp

void IEReadPNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly) {
  using namespace pngfilt_cpp;
  bool& aborting = *Progress.Aborting;
  // The library reads a chunk a few bytes at a time (length and name, data,
  // checksum): read ahead in blocks, a file of many small chunks costs its
  // bytes and not calls on the stream for each chunk.
  TReadAheadStream ahead(Stream);
  const png_alloc_size_t allocationLimit = AllocationLimit(&ahead);
  TReadJob job;
  job.Stream = &ahead;
  job.Bitmap = Bitmap;
  job.Params = &Params;
  job.Progress = &Progress;
  job.ParamsOnly = ParamsOnly;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning,
                                             const_cast<png_alloc_size_t*>(&allocationLimit), Allocate, Free);
  if (!png) {
    aborting = true;
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    aborting = true;
    return;
  }
  job.Png = png;
  job.Info = info;
  png_set_read_fn(png, &job, ReadData);
  png_set_user_limits(png, 1 << 20, 1 << 20);
  // A chunk (a profile) may claim any size, and decompress to more: keep
  // what one may allocate within reason, and the number of ancillary chunks
  // too.
  png_set_chunk_malloc_max(png, 64 << 20);
  png_set_chunk_cache_max(png, 4096);
  // The text chunks come to OnChunk, which bounds the picture's text.
  static const png_byte textChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, textChunks, 3);
  png_set_read_user_chunk_fn(png, &job, OnChunk);
  int failed = 0;
  try {
    failed = RunRead(&job);
  } catch (...) {
    std::free(job.Image);
    std::free(job.Row);
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  std::free(job.Image);
  std::free(job.Row);
  png_destroy_read_struct(&png, &info, nullptr);
  if (job.TooLarge) IERefuseFile(Progress, "The picture is too large");
  else if (job.Unbacked)
    IERefuseFile(Progress, ("The picture is larger than the file can hold (its " + std::to_string(job.Width) + " x " +
                            std::to_string(job.Height) + " pixels take " + std::to_string(job.RowBytes) +
                            " bytes of rows, more than the " + std::to_string(job.DataLeft) +
                            " bytes left for its IDAT chunks can hold)")
                               .c_str());
  else if (failed && job.CutShort && job.RowsRead > 0)
    // A file cut short shows the rows it holds (those not reached stay
    // black), and says that it is incomplete.
    IEWarnIncomplete(Progress, job.RowsRead < job.RowsAll ? IEIncompleteBeforePictureEnd : IEIncompleteAfterPicture);
  else if (failed) IERefuseFile(Progress, "The PNG data is damaged");
}
