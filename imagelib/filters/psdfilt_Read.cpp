// The Photoshop reader: header, colour table, image resources, layers with
// their masks, and the merged image.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/iemarkers.h"
#include "imagelib/core/ieicc.h"
#include "imagelib/core/ierefuse.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/io/pictorio.h"

namespace psdfilt_read_cpp {

// Largest width or height accepted, for documents and layers alike.
constexpr int64_t kMaxSide = 300000;
// A byte of PackBits data expands to at most 128 bytes: no plane may need
// more than this many bytes per byte present in the stream.
constexpr int64_t kMaxExpansion = 128;

// Where a channel of a mode goes: a colour channel (its index in the pixel)
// or the alpha channel.
enum TChannelRole { crNone, crColour, crAlpha };

TIEPixelFormat FormatOf(int32_t Depth, int32_t Mode) {
  if (Depth == 1) return Mode == 0 ? ie1g : ieNone;
  if (Depth != 8 && Depth != 16) return ieNone;
  switch (Mode) {
    case 1: case 8: return Depth == 8 ? ie8g : ie16g;
    case 2: return Depth == 8 ? ie8p : ieNone;
    case 3: return Depth == 8 ? ie24RGB : ieRGB48;
    case 4: return ieCMYK;
    case 9: return ieCIELab;
    default: return ieNone;
  }
}

// Colour channels of a mode, and whether channels past them carry alpha.
int32_t ColourChannels(int32_t Mode) {
  switch (Mode) {
    case 3: case 9: return 3;
    case 4: return 4;
    default: return 1;
  }
}

// ExtraIsAlpha: the first channel past the colours is the alpha channel.
// Layers always take it so; the merged image only when the document marks
// it (a negative layer count), since an unmarked extra channel is a saved
// selection or a spot colour.
TChannelRole RoleOf(int32_t Mode, int32_t Channel, bool ExtraIsAlpha = true) {
  if (Channel >= 0 && Channel < ColourChannels(Mode)) return crColour;
  const bool hasAlpha = Mode != 0 && Mode != 2;
  if (hasAlpha && (Channel == -1 || (ExtraIsAlpha && Channel == ColourChannels(Mode)))) return crAlpha;
  return crNone;
}

struct TChannelInfo {
  int32_t Id = 0;
  uint32_t Length = 0;
};

struct TLayerRecord {
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TChannelInfo> Channels;
  int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  TIELayer* Layer = nullptr;
};

class TPSDReader {
 public:
  TPSDReader(TStream* Stream, TIOParamsVals& Params, TIEProgressRec& Progress, bool LoadLayers, TList* Layers)
      : fStream(Stream), fParams(Params), fProgress(Progress),
        fLoadLayers(LoadLayers), fLayers(Layers), fStreamSize(Stream->Size()) {}

  void Run(TIEBitmap* Bitmap);

 private:
  TStream* fStream;
  TIOParamsVals& fParams;
  TIEProgressRec fProgress;
  bool fLoadLayers;
  TList* fLayers;
  int64_t fStreamSize;
  int32_t fChannels = 0, fDepth = 0, fMode = 0;
  int32_t fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fColourTable;  // 768 bytes, or empty
  int32_t fTransparentIndex = -1;
  // The layer count was negative: the merged image's first extra channel is
  // its transparency.
  bool fMergedAlpha = false;
  TIEBitmap* fWork = nullptr;
  bool fThumbnailLoaded = false;
  // Set when the data ends early or a section is broken: nothing more is
  // read.
  bool fStopped = false;
  std::vector<uint8_t> fPacked;
  std::vector<uint8_t> fRow;

  void Fail(const char* Reason) {
    IERefuseFile(fProgress, Reason);
    fStopped = true;
  }
  bool Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return true;
    if (fStream->Read(Buffer, Count) == Count) return true;
    Fail("The file is truncated");
    return false;
  }
  uint32_t U32() {
    uint8_t b[4] = {};
    Read(b, 4);
    return IEGetU32BE(b);
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Read(b, 2);
    return IEGetU16BE(b);
  }
  uint8_t U8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
  }
  int64_t Remaining() { return std::max<int64_t>(0, fStreamSize - fStream->Position()); }
  // A plane of Width x Height samples at Depth bits must be reachable from
  // the bytes left in the stream.
  bool PlaneFits(int64_t Width, int64_t Height, int32_t Depth) {
    if (Width > kMaxSide || Height > kMaxSide) return false;
    return (Width * Depth + 7) / 8 * Height <= kMaxExpansion * std::max<int64_t>(Remaining(), 1);
  }

  void ReadResources();
  void HandleResource(uint16_t Id, const std::vector<uint8_t>& Data);
  void ReadThumbnail(const std::vector<uint8_t>& Data);
  void ReadLayers();
  bool ReadRecords(int32_t Count, std::vector<TLayerRecord>& Records, bool Create);
  void ReadLayerChannels(std::vector<TLayerRecord>& Records);
  void RemoveEmptyLayers();
  bool ReadRowTable(int32_t Compression, int64_t Rows, int32_t RowLen, std::vector<uint16_t>& Table);
  bool ReadRow(int32_t Compression, uint16_t Count, int32_t RowLen);
  bool ReadChannel(TIEBitmap* Bitmap, int32_t Width, int32_t Height, int32_t Depth, int32_t Mode, bool Mask,
                   int32_t Compression, const std::vector<uint16_t>& Table, size_t& Counter, int32_t Channel,
                   bool ExtraIsAlpha = true);
  void ReadMerged();
};

// ---------------------------------------------------------------------------
// Image resources

void TPSDReader::ReadResources() {
  const int64_t length = U32();
  const int64_t start = fStream->Position();
  const int64_t end = start + length;
  if (fStopped) return;
  int64_t r = length;
  while (r > 0) {
    if (fStream->Position() & 1) {
      fStream->Seek(1, soCurrent);
      if (--r <= 0) break;
    }
    uint8_t sig[4] = {};
    if (fStream->Read(sig, 4) != 4) break;
    r -= 4;
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const uint16_t id = U16();
    const uint8_t nameLen = U8();
    const int32_t nameField = (nameLen + 2) & ~1;  // length byte and characters, even total
    fStream->Seek(nameField - 1, soCurrent);
    const uint32_t size = U32();
    if (fStopped) return;
    // The data must lie inside what is left of the section and the stream.
    const int64_t left = r - nameField - 6;
    if (size == 0 || int64_t(size) > left || int64_t(size) > Remaining()) break;
    std::vector<uint8_t> data(size);
    if (!Read(data.data(), size)) return;
    HandleResource(id, data);
    r -= nameField + int64_t(size) + 6;
  }
  fStream->SetPosition(end);
}

void TPSDReader::HandleResource(uint16_t Id, const std::vector<uint8_t>& Data) {
  const int32_t n = int32_t(Data.size());
  switch (Id) {
    case 1005:
      if (n >= 12) {
        fParams.SetDpiX(int32_t(IEGetU32BE(&Data[0]) / 65536));
        fParams.SetDpiY(int32_t(IEGetU32BE(&Data[8]) / 65536));
      }
      break;
    case 1028: fParams.IPTCList->LoadFromBuffer(Data.data(), n); break;
    case 1036: ReadThumbnail(Data); break;
    case 1039: fParams.GetInputICCProfile()->LoadFromBuffer(Data.data(), n); break;
    case 1047:
      if (n >= 2) fTransparentIndex = IEGetU16BE(&Data[0]);
      break;
    case 1060: fParams.XMPPacket.assign(reinterpret_cast<const char*>(Data.data()), Data.size()); break;
    default: break;
  }
}

void TPSDReader::ReadThumbnail(const std::vector<uint8_t>& Data) {
  if (Data.size() <= 28) return;
  TIEMemStream jpeg(Data.data() + 28, int32_t(Data.size() - 28));
  if (!fParams.EXIFThumbnail) fParams.EXIFThumbnail = std::make_unique<TIEBitmap>();
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  IEReadJPEGStream(&jpeg, nullptr, fParams.EXIFThumbnail.get(), params, progress, false, false, false, false, true,
                   true, -1);
  // A thumbnail that does not decode does not stand in for the image.
  if (fParams.ThumbnailOnly && fWork && !aborting) {
    fLoadLayers = false;
    fWork->Assign(fParams.EXIFThumbnail.get());
    fThumbnailLoaded = true;
  }
}

// ---------------------------------------------------------------------------
// Rows and channels

bool TPSDReader::ReadRowTable(int32_t Compression, int64_t Rows, int32_t RowLen, std::vector<uint16_t>& Table) {
  // Only raw and PackBits data can be decoded: anything else would give a
  // picture of nothing reported as read.
  if (Compression != 0 && Compression != 1) {
    Fail("Unsupported compression");
    return false;
  }
  Table.assign(size_t(Rows), uint16_t(RowLen));
  if (Compression != 1) return true;
  if (Rows * 2 > Remaining()) {
    Fail("The file is truncated");
    return false;
  }
  std::vector<uint8_t> raw(size_t(Rows) * 2);
  if (!Read(raw.data(), int64_t(raw.size()))) return false;
  for (size_t i = 0; i < Table.size(); i++) Table[i] = IEGetU16BE(&raw[i * 2]);
  return true;
}

// One row into fRow: raw or PackBits; other codes leave the row as it was.
bool TPSDReader::ReadRow(int32_t Compression, uint16_t Count, int32_t RowLen) {
  if (Compression == 0) return Read(fRow.data(), std::min<int32_t>(Count, RowLen)) &&
                               (Count <= RowLen || fStream->Seek(Count - RowLen, soCurrent) >= 0);
  if (Compression != 1) return true;
  fPacked.resize(Count);
  if (!Read(fPacked.data(), Count)) return false;
  IEPSDUnpackBits(fPacked.data(), Count, fRow.data(), RowLen);
  return true;
}

// Reads one channel into Bitmap by the mode's table. Mask: the channel is a
// layer mask, kept as an ie8g bitmap whatever the document's depth (16-bit
// samples by their high bytes). False when the data ended.
bool TPSDReader::ReadChannel(TIEBitmap* Bitmap, int32_t Width, int32_t Height, int32_t Depth, int32_t Mode,
                             bool Mask, int32_t Compression, const std::vector<uint16_t>& Table, size_t& Counter,
                             int32_t Channel, bool ExtraIsAlpha) {
  const TIEPixelFormat format = Mask ? ie8g : FormatOf(Depth, Mode);
  if (format == ieNone || Width <= 0 || Height <= 0) return true;
  const TChannelRole role = Mask ? (Channel == 0 ? crColour : crNone) : RoleOf(Mode, Channel, ExtraIsAlpha);
  if (role == crNone) return true;
  if (Bitmap->Width() != Width || Bitmap->Height() != Height || Bitmap->PixelFormat() != format) {
    if (!PlaneFits(Width, Height, IEPixelFormatBits[format])) {
      Fail("The picture is too large");
      return false;
    }
    Bitmap->Allocate(Width, Height, format);
  }
  const int32_t rowLen = IEBitmapRowLen(Width, Depth, 8);
  fRow.assign(size_t(rowLen), 0);
  const bool wide = Depth == 16;
  TIEBitmap* target = Bitmap;
  if (role == crAlpha) {
    target = Bitmap->AlphaChannel();
    target->Full = false;
  }
  const int32_t bpp = IEPixelFormatBits[target->PixelFormat()] / 8;
  int32_t offset = 0;
  if (role == crColour && !Mask) {
    switch (format) {
      case ie24RGB: offset = 2 - Channel; break;
      case ieRGB48: offset = Channel * 2; break;
      case ieCMYK: case ieCIELab: offset = Channel; break;
      default: offset = 0; break;
    }
  }
  const bool lab = role == crColour && format == ieCIELab && Channel > 0;
  const bool indexed = role == crColour && format == ie8p;
  if (indexed) {
    for (int32_t i = 0; i < 256; i++) {
      TIEColorTripleRec c;
      if (fColourTable.size() == 768) {
        c.rgbtRed = fColourTable[size_t(i)];
        c.rgbtGreen = fColourTable[size_t(256 + i)];
        c.rgbtBlue = fColourTable[size_t(512 + i)];
      } else {
        // Without a colour table the indices read as grey levels.
        c.rgbtRed = c.rgbtGreen = c.rgbtBlue = uint8_t(i);
      }
      Bitmap->SetPaletteEntry(i, c);
    }
  }
  TIEBitmap* alpha = indexed && fTransparentIndex >= 0 ? Bitmap->AlphaChannel() : nullptr;
  if (alpha) alpha->Full = false;
  for (int32_t y = 0; y < Height; y++) {
    const uint16_t count = Counter < Table.size() ? Table[Counter] : 0;
    Counter++;
    if (!ReadRow(Compression, count, rowLen)) return false;
    uint8_t* out = static_cast<uint8_t*>(target->Scanline(y));
    const uint8_t* in = fRow.data();
    if (format == ie1g) {
      for (int32_t i = 0; i < rowLen; i++) out[i] = uint8_t(~in[i]);
    } else if (role == crColour && (format == ie16g || format == ieRGB48)) {
      uint8_t* o = out + offset;
      for (int32_t x = 0; x < Width; x++, o += bpp) {
        const uint16_t v = uint16_t((in[x * 2] << 8) | in[x * 2 + 1]);
        std::memcpy(o, &v, 2);
      }
    } else {
      uint8_t* o = out + offset;
      const int32_t step = wide ? 2 : 1;
      const uint8_t* s = in;
      if (lab) {
        for (int32_t x = 0; x < Width; x++, o += bpp, s += step) *o = uint8_t(*s - 128);
      } else if (bpp == 1 && step == 1) {
        std::memcpy(o, s, size_t(Width));
      } else {
        for (int32_t x = 0; x < Width; x++, o += bpp, s += step) *o = *s;
      }
    }
    if (alpha) {
      uint8_t* a = static_cast<uint8_t*>(alpha->Scanline(y));
      for (int32_t x = 0; x < Width; x++) a[x] = in[x] == fTransparentIndex ? 0 : 255;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Layers

bool TPSDReader::ReadRecords(int32_t Count, std::vector<TLayerRecord>& Records, bool Create) {
  for (int32_t i = 0; i < Count && !fStopped; i++) {
    TLayerRecord rec;
    rec.Top = int32_t(U32()), rec.Left = int32_t(U32()), rec.Bottom = int32_t(U32()), rec.Right = int32_t(U32());
    const uint16_t channels = U16();
    if (fStopped || int64_t(channels) * 6 > Remaining()) {
      Fail("The file is truncated");
      return false;
    }
    // A rectangle turned inside out (an empty fill layer) holds nothing: the
    // layer is empty and dropped like a zero-size one. One too large is a
    // broken document.
    const int64_t w = int64_t(rec.Right) - rec.Left, h = int64_t(rec.Bottom) - rec.Top;
    if (w > kMaxSide || h > kMaxSide) {
      Fail("A layer is too large");
      return false;
    }
    if (w < 0 || h < 0) rec.Bottom = rec.Top, rec.Right = rec.Left;
    rec.Channels.resize(channels);
    for (auto& c : rec.Channels) {
      c.Id = int16_t(U16());
      c.Length = U32();
    }
    uint8_t blend[8];
    Read(blend, 8);
    const uint8_t opacity = U8(), clipping = U8(), flags = U8();
    U8();
    const int64_t extra = U32();
    const int64_t extraStart = fStream->Position();
    // The mask data, blending ranges and name lie inside the extra data; a
    // record whose extra data is too short for them has none (the bytes
    // after it are the next record's).
    const int64_t extraEnd = extraStart + extra;
    auto holds = [&](int64_t Bytes) { return fStream->Position() + Bytes <= extraEnd; };
    const int64_t maskLen = holds(4) ? int64_t(U32()) : 0;
    if (maskLen > 0) {
      const int64_t maskStart = fStream->Position();
      rec.MaskTop = int32_t(U32()), rec.MaskLeft = int32_t(U32());
      rec.MaskBottom = int32_t(U32()), rec.MaskRight = int32_t(U32());
      U8(), U8();
      fStream->SetPosition(maskStart + maskLen);
      const int64_t mw = int64_t(rec.MaskRight) - rec.MaskLeft, mh = int64_t(rec.MaskBottom) - rec.MaskTop;
      if (mw > kMaxSide || mh > kMaxSide) {
        Fail("A layer mask is too large");
        return false;
      }
      if (mw < 0 || mh < 0) rec.MaskBottom = rec.MaskTop, rec.MaskRight = rec.MaskLeft;
    }
    const int64_t blendLen = holds(4) ? int64_t(U32()) : 0;
    fStream->Seek(blendLen, soCurrent);
    const uint8_t nameLen = holds(1) ? U8() : 0;
    std::string name(nameLen, '\0');
    Read(name.data(), nameLen);
    if (fStopped) return false;
    fStream->SetPosition(extraStart + extra);
    if (fStream->Position() > fStreamSize) {
      Fail("The file is truncated");
      return false;
    }
    if (!Create) continue;
    auto* layer = new TIELayer(nullptr, false, nullptr);
    fLayers->Add(layer);
    layer->PosX = rec.Left;
    layer->PosY = rec.Top;
    layer->Transparency = opacity;
    layer->Name = name;
    layer->Visible = (flags & 2) == 0;
    layer->Cropped = clipping == 0;
    rec.Layer = layer;
    Records.push_back(std::move(rec));
  }
  return !fStopped;
}

void TPSDReader::ReadLayerChannels(std::vector<TLayerRecord>& Records) {
  std::vector<uint16_t> table;
  for (size_t i = 0; i < Records.size() && !fStopped; i++) {
    TLayerRecord& rec = Records[i];
    for (const TChannelInfo& ch : rec.Channels) {
      const int64_t start = fStream->Position();
      const bool mask = ch.Id == -2;
      TIEBitmap* bitmap = rec.Layer->Bitmap;
      int32_t width = rec.Right - rec.Left, height = rec.Bottom - rec.Top;
      if (mask) {
        auto* m = new TIELayer(nullptr, false, nullptr);
        fLayers->Insert(fLayers->IndexOf(rec.Layer) + 1, m);
        m->PosX = rec.MaskLeft;
        m->PosY = rec.MaskTop;
        m->IsMask = true;
        m->Visible = false;
        bitmap = m->Bitmap;
        width = rec.MaskRight - rec.MaskLeft, height = rec.MaskBottom - rec.MaskTop;
      }
      // The channels of an empty layer (or mask) are passed over by length.
      const bool decodes = width > 0 && height > 0 &&
                           (mask ? FormatOf(fDepth, fMode) != ieNone
                                 : (FormatOf(fDepth, fMode) != ieNone && RoleOf(fMode, ch.Id) != crNone));
      bool read = false;
      // A layer channel in a compression this reader does not decode (zip)
      // is passed over: the layer goes without it.
      const int32_t compression = decodes && ch.Length >= 2 ? U16() : -1;
      if (compression == 0 || compression == 1) {
        // Masks hold a byte per pixel, or a word in 16-bit documents.
        const int32_t depth = mask && fDepth != 16 ? 8 : fDepth;
        const int32_t rowLen = IEBitmapRowLen(width, depth, 8);
        if (!ReadRowTable(compression, height, rowLen, table)) return;
        size_t counter = 0;
        if (!ReadChannel(bitmap, width, height, depth, fMode, mask, compression, table, counter, mask ? 0 : ch.Id))
          return;
        read = true;
      }
      // A channel not decoded is passed over by its data length, so that the
      // next one is read from its own start.
      if (!read) fStream->SetPosition(start + ch.Length);
      if (fStream->Position() > fStreamSize) {
        Fail("The file is truncated");
        return;
      }
    }
    if (fProgress.OnProgress)
      fProgress.OnProgress(fProgress.Sender, int32_t(double(i) / double(Records.size()) * 100));
  }
}

void TPSDReader::RemoveEmptyLayers() {
  for (int32_t i = 0; i < fLayers->Count();) {
    auto* layer = static_cast<TIELayer*>(fLayers->Items(i));
    if (layer->Bitmap->Width() > 0 && layer->Bitmap->Height() > 0) {
      i++;
      continue;
    }
    const bool wasMask = layer->IsMask;
    fLayers->Delete(i);
    delete layer;
    if (!wasMask && i < fLayers->Count() && static_cast<TIELayer*>(fLayers->Items(i))->IsMask) {
      delete static_cast<TIELayer*>(fLayers->Items(i));
      fLayers->Delete(i);
    }
  }
}

void TPSDReader::ReadLayers() {
  const int64_t length = U32();
  const int64_t p = fStream->Position();
  if (fStopped) return;
  if (length > 0) {
    const int64_t infoLen = U32();
    const int32_t signedCount = infoLen >= 2 ? int32_t(int16_t(U16())) : 0;
    const int32_t count = std::abs(signedCount);
    fMergedAlpha = signedCount < 0;
    if (fStopped) return;
    std::vector<TLayerRecord> records;
    if ((count > 1 && !fLoadLayers) || !fLayers) {
      // The records are still checked: a broken layer section is a broken
      // document even when its layers are not wanted.
      if (ReadRecords(count, records, false)) fStream->SetPosition(p + length);
      return;
    }
    if (!ReadRecords(count, records, true)) return;
    ReadLayerChannels(records);
    if (fStopped) return;
    fStream->SetPosition(p + 4 + infoLen);
    fStream->SetPosition(p + length);
  }
  if (fLayers) RemoveEmptyLayers();
}

// ---------------------------------------------------------------------------
// The merged image

void TPSDReader::ReadMerged() {
  const int32_t compression = U16();
  if (fStopped) return;
  std::vector<uint16_t> table;
  const int32_t rowLen = IEBitmapRowLen(fWidth, fDepth, 8);
  if (!ReadRowTable(compression, int64_t(fChannels) * fHeight, rowLen, table)) return;
  if (FormatOf(fDepth, fMode) != ieNone && !PlaneFits(fWidth, fHeight, IEPixelFormatBits[FormatOf(fDepth, fMode)])) {
    Fail("The picture is too large");
    return;
  }
  size_t counter = 0;
  for (int32_t c = 0; c < fChannels; c++)
    if (!ReadChannel(fWork, fWidth, fHeight, fDepth, fMode, false, compression, table, counter, c, fMergedAlpha))
      return;
}

void TPSDReader::Run(TIEBitmap* Bitmap) {
  if (fProgress.OnProgress) fProgress.OnProgress(fProgress.Sender, 0);
  uint8_t h[26] = {};
  const bool whole = fStream->Read(h, 26) == 26;
  if (!whole || std::memcmp(h, "8BPS", 4) != 0 || IEGetU16BE(&h[4]) != 1) {
    IERefuseFile(fProgress, std::memcmp(h, "8BPS", 4) != 0 ? "This is not a PSD file"
                            : !whole                        ? "The file is truncated"
                                                            : "Unsupported PSD version");
    return;
  }
  fChannels = IEGetU16BE(&h[12]);
  const uint32_t height = IEGetU32BE(&h[14]), width = IEGetU32BE(&h[18]);
  fDepth = IEGetU16BE(&h[22]);
  fMode = IEGetU16BE(&h[24]);
  if (fChannels < 1 || fChannels > 24 || fDepth < 1 || fDepth > 16 || fMode >= 10 || width < 1 || height < 1 ||
      width > kMaxSide || height > kMaxSide) {
    IERefuseFile(fProgress, "Unsupported PSD header values");
    return;
  }
  fWidth = int32_t(width), fHeight = int32_t(height);
  std::unique_ptr<TIEBitmap> temporary;
  fWork = Bitmap;
  if (Bitmap && Bitmap->Location() == ieTBitmap) {
    temporary = std::make_unique<TIEBitmap>();
    fWork = temporary.get();
  }
  fParams.Width = fWidth;
  fParams.Height = fHeight;
  fParams.BitsPerSample = fDepth;
  fParams.SamplesPerPixel = fChannels;
  fParams.SetDpiX(96);
  fParams.SetDpiY(96);

  const int64_t modeLen = U32();
  if (!fStopped && modeLen == 768) {
    fColourTable.resize(768);
    if (!Read(fColourTable.data(), 768)) fColourTable.clear();
  } else if (!fStopped) {
    fStream->Seek(modeLen, soCurrent);
  }
  if (!fStopped) ReadResources();
  if (!fStopped) ReadLayers();
  const bool layersLoaded = fLoadLayers && fLayers && fLayers->Count() >= 1;
  const bool merged = fWork && !layersLoaded && !(fParams.ThumbnailOnly && fThumbnailLoaded);
  // A mode and depth that decode nothing (multichannel among them) would
  // give an empty picture reported as read.
  if (!fStopped && merged && FormatOf(fDepth, fMode) == ieNone) Fail("Unsupported colour mode or bit depth");
  if (!fStopped && merged) ReadMerged();
  fColourTable.clear();

  if (!fParams.NativePixelFormat) {
    auto to24 = [](TIEBitmap* B) {
      if (B->PixelFormat() != ie24RGB && B->PixelFormat() != ie1g && B->PixelFormat() != ieNone)
        B->SetPixelFormat(ie24RGB);
    };
    if (fLayers)
      for (int32_t i = 0; i < fLayers->Count(); i++) {
        auto* layer = static_cast<TIELayer*>(fLayers->Items(i));
        if (!layer->IsMask) to24(layer->Bitmap);
      }
    if (fWork) to24(fWork);
  }
  auto syncAlpha = [](TIEBitmap* B) {
    if (B->HasAlphaChannel()) B->AlphaChannel()->SyncFull();
  };
  if (fLayers)
    for (int32_t i = 0; i < fLayers->Count(); i++) syncAlpha(static_cast<TIELayer*>(fLayers->Items(i))->Bitmap);
  if (fWork) syncAlpha(fWork);
  if (temporary && (merged || fThumbnailLoaded)) Bitmap->Assign(temporary.get());
}

}  // namespace psdfilt_read_cpp

void IEReadPSDStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool LoadLayers, TList* Layers) {
  bool localAbort = false;
  TIEProgressRec progress = Progress;
  if (!progress.Aborting) progress.Aborting = &localAbort;
  psdfilt_read_cpp::TPSDReader reader(Stream, Params, progress, LoadLayers, Layers);
  reader.Run(Bitmap);
}
