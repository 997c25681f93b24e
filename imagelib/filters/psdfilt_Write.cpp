// The Photoshop writer: header, colour table, image resources, layers with
// transparency and layer masks, and the merged image, every channel
// PackBits-compressed.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/iemarkers.h"
#include "imagelib/core/ieicc.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"

namespace psdfilt_write_cpp {

// Writes a Photoshop document from front to back. Run maps the merged bitmap's pixel format to a
// file mode and depth, PrepareLayers brings the layers to that format in fEntries, and the
// sections follow in file order. Lengths not yet known are written as zeros and patched by seeking
// back, so the stream must be seekable. WriteLayers puts out the layer records before the channel
// data and notes in each entry where the channel lengths go; WriteChannels fills them in. Rows
// pass through two shared buffers: a row is built in fRaw, and Row packs it into fPacked and
// writes it.
struct TTarget {
  int32_t Mode = -1, Depth = 0, Channels = 0;
};

TTarget TargetOf(TIEPixelFormat Format) {
  switch (Format) {
    case ie1g: return {0, 1, 1};
    case ie8p: return {2, 8, 1};
    case ie8g: return {1, 8, 1};
    case ie16g: return {1, 16, 1};
    case ie24RGB: return {3, 8, 3};
    case ieCMYK: return {4, 8, 4};
    case ieRGB48: return {3, 16, 3};
    case ieCIELab: return {9, 8, 3};
    // The default Mode of -1 marks a format that has no file mode; Run aborts on it before writing
    // a byte.
    default: return {};
  }
}

// The pixel format a layer takes in a document of the target.
TIEPixelFormat LayerFormat(const TTarget& T) {
  switch (T.Mode) {
    case 0: return ie1g;
    // Modes 1 and 3 exist at two depths, so the depth decides: mode 3 at depth 16 gives ieRGB48,
    // at depth 8 ie24RGB.
    case 1: return T.Depth == 16 ? ie16g : ie8g;
    case 2: return ie8p;
    case 3: return T.Depth == 16 ? ieRGB48 : ie24RGB;
    case 4: return ieCMYK;
    case 9: return ieCIELab;
    default: return ieNone;
  }
}

// One layer as it is written: the caller's bitmap, or a converted or
// resampled copy of it (the caller's layers are never changed).
struct TEntry {
  TIELayer* Layer = nullptr;
  // Points to the layer's own bitmap or to the one in Copy. Moving the entry keeps it valid,
  // because the heap object behind Copy stays where it is.
  TIEBitmap* Bitmap = nullptr;
  std::unique_ptr<TIEBitmap> Copy;
  bool IsMask = false;
  // Six is the largest case: transparency, four CMYK channels and a mask.
  int64_t Slots[6] = {};  // positions of the channel length fields
  int32_t SlotCount = 0;
};

class TPSDWriter {
 public:
  // Progress.Aborting is dereferenced here, so it must not be null; IEWritePSDStream sees to that.
  TPSDWriter(TStream* Stream, TIOParamsVals& Params, TIEProgressRec& Progress)
      : fStream(Stream), fParams(Params), fProgress(Progress), fAborting(*Progress.Aborting) {}
  void Run(TIEBitmap* Merged, TList* Layers);

 private:
  TStream* fStream;
  TIOParamsVals& fParams;
  TIEProgressRec& fProgress;
  bool& fAborting;
  TTarget fTarget;
  std::vector<TEntry> fEntries;
  std::vector<uint8_t> fRaw, fPacked;

  void Bytes(const void* Data, int64_t Count) { IEWriteAll(fStream, fAborting, Data, Count); }
  void U8(uint8_t V) { Bytes(&V, 1); }
  void U16(uint32_t V) {
    // The high byte goes first and bits above 16 are dropped, so 0x0102 is written as 01 02.
    const uint8_t b[2] = {uint8_t(V >> 8), uint8_t(V)};
    Bytes(b, 2);
  }
  void U32(uint32_t V) {
    const uint8_t b[4] = {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
    Bytes(b, 4);
  }
  // A 32-bit value at a remembered position; the position is put back.
  void U32At(int64_t Pos, uint32_t V) {
    // Callers go on appending after the patch, so the position must return to where it was.
    const int64_t here = fStream->Position();
    fStream->SetPosition(Pos);
    U32(V);
    fStream->SetPosition(here);
  }
  // Writes Count 16-bit counts at Pos and comes back.
  void TableAt(int64_t Pos, const std::vector<uint16_t>& Counts) {
    std::vector<uint8_t> b(Counts.size() * 2);
    for (size_t i = 0; i < Counts.size(); i++) b[i * 2] = uint8_t(Counts[i] >> 8), b[i * 2 + 1] = uint8_t(Counts[i]);
    const int64_t here = fStream->Position();
    fStream->SetPosition(Pos);
    Bytes(b.data(), int64_t(b.size()));
    fStream->SetPosition(here);
  }
  // Reserves a table of Count 16-bit entries; returns its position.
  int64_t ReserveTable(int64_t Count) {
    const int64_t pos = fStream->Position();
    // The zeros hold the place until TableAt overwrites them, since the packed row lengths are
    // known only after packing.
    const std::vector<uint8_t> zero(size_t(Count) * 2, 0);
    Bytes(zero.data(), int64_t(zero.size()));
    return pos;
  }
  // Packs fRaw's first Length bytes and writes them; the packed length.
  uint16_t Row(int32_t Length) {
    IEPSDPackBits(fRaw.data(), Length, fPacked);
    Bytes(fPacked.data(), int64_t(fPacked.size()));
    return uint16_t(fPacked.size());
  }

  void PrepareLayers(TList* Layers);
  void Resource(uint16_t Id, const void* Data, uint32_t Size);
  void WriteResources(TIEBitmap* Merged);
  std::vector<uint8_t> Thumbnail();
  void WriteLayers(TIEBitmap* Merged);
  void WriteChannels(TIEBitmap* Bitmap, TIEBitmap* Mask, TEntry* Entry, bool ReportProgress);
  int32_t BuildRow(TIEBitmap* Bitmap, int32_t Channel, int32_t Y);
};

// Fills fEntries in list order, which keeps a mask right behind its layer as WriteLayers expects.
// fTarget must be set first.
void TPSDWriter::PrepareLayers(TList* Layers) {
  const TIEPixelFormat format = LayerFormat(fTarget);
  std::unique_ptr<TPictorProc> proc;
  for (int32_t i = 0; i < Layers->Count(); i++) {
    TEntry e;
    e.Layer = static_cast<TIELayer*>(Layers->Items(i));
    e.Bitmap = e.Layer->Bitmap;
    e.IsMask = e.Layer->IsMask;
    auto copy = [&e] {
      // A layer may need both conversion and resampling. A second copy would destroy the converted
      // bitmap that e.Bitmap points to before it could be read.
      if (e.Copy) return;
      e.Copy = std::make_unique<TIEBitmap>();
      e.Copy->Assign(e.Bitmap);
      e.Bitmap = e.Copy.get();
    };
    // Masks are written one byte per pixel.
    const TIEPixelFormat want = e.IsMask ? ie8g : format;
    if (e.Bitmap->PixelFormat() != want) {
      // This redirects e.Bitmap to the copy, so it has to come before the conversion.
      copy();
      e.Bitmap->SetPixelFormat(want);
    }
    const int32_t w = e.Layer->GetWidth(), h = e.Layer->GetHeight();
    // The layer's size can differ from its bitmap's. The records take their rectangles from the
    // bitmap, so it is brought to the layer's size here.
    if (e.Bitmap->Width() != w || e.Bitmap->Height() != h) {
      copy();
      if (!proc) proc = std::make_unique<TPictorProc>(nullptr);
      proc->SetAttachedBitmap(e.Bitmap);
      proc->Resample(w, h, e.Layer->UseResampleFilter ? e.Layer->ResampleFilter : rfNone);
      // The processor is shared by later layers while the bitmap belongs to this entry, so it is
      // detached after use.
      proc->SetAttachedBitmap(nullptr);
    }
    fEntries.push_back(std::move(e));
  }
}

void TPSDWriter::Resource(uint16_t Id, const void* Data, uint32_t Size) {
  // A block with an odd data size leaves the position odd; the pad byte goes in before the next
  // block and is not part of the stored Size.
  if (fStream->Position() & 1) U8(0);
  Bytes("8BIM", 4);
  U16(Id);
  // Two zero bytes stand for an empty resource name.
  U16(0);
  U32(Size);
  Bytes(Data, Size);
}

// Builds the thumbnail resource as a 28-byte header followed by a JPEG stream. EXIFThumbnail must
// be set and not empty, which WriteResources checks.
std::vector<uint8_t> TPSDWriter::Thumbnail() {
  TIEBitmap* thumb = fParams.EXIFThumbnail.get();
  TMemoryStream ms;
  const uint8_t zero[28] = {};
  // Room for the header comes first, because its last length field is known only after the JPEG is
  // encoded.
  ms.Write(zero, 28);
  TIOParamsVals params(nullptr);
  // The encoder gets its own flag and progress record, so it does not report into the document's
  // progress.
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  IEWriteJPEGStream(&ms, thumb, params, progress);
  const uint32_t jpegLen = uint32_t(ms.Size() - 28);
  std::vector<uint8_t> out(size_t(ms.Size()));
  ms.SetPosition(0);
  ms.Read(out.data(), int64_t(out.size()));
  const uint32_t w = uint32_t(thumb->Width()), h = uint32_t(thumb->Height());
  const uint32_t fields[6] = {1, w, h, w * 3, w * h * 3, jpegLen};
  // Each field is stored high byte first: the shifts are 24, 16, 8 and 0, so 160 becomes 00 00 00
  // A0.
  for (int i = 0; i < 6; i++)
    for (int k = 0; k < 4; k++) out[size_t(i * 4 + k)] = uint8_t(fields[i] >> (24 - 8 * k));
  out[24] = 0, out[25] = 24, out[26] = 0, out[27] = 1;
  return out;
}

void TPSDWriter::WriteResources(TIEBitmap* Merged) {
  (void)Merged;
  const int64_t lengthPos = fStream->Position();
  U32(0);
  uint8_t res[16];
  // Resolutions are 16.16 fixed point: 300 dpi becomes 300 * 65536, stored as 01 2C 00 00.
  const uint32_t dx = uint32_t(fParams.DpiX) * 65536u, dy = uint32_t(fParams.DpiY) * 65536u;
  const uint32_t v[2] = {dx, dy};
  for (int i = 0; i < 2; i++) {
    uint8_t* p = res + i * 8;
    p[0] = uint8_t(v[i] >> 24), p[1] = uint8_t(v[i] >> 16), p[2] = uint8_t(v[i] >> 8), p[3] = uint8_t(v[i]);
    p[4] = 0, p[5] = 1, p[6] = 0, p[7] = 1;
  }
  Resource(1005, res, 16);
  // No transparent palette index is written: a reader would make index 255
  // of every indexed document transparent.
  if (fParams.IPTCList) {
    std::vector<uint8_t> iptc;
    fParams.IPTCList->SaveToBuffer(iptc, false);
    if (!iptc.empty()) Resource(1028, iptc.data(), uint32_t(iptc.size()));
  }
  // A profile already applied to the pixels would be applied twice by a reader.
  if (const TIEICC* icc = fParams.StoredInputICCProfile()) Resource(1039, icc->Raw(), uint32_t(icc->RawLength()));
  if (fParams.EXIFThumbnail && fParams.EXIFThumbnail->Width() > 0 && fParams.EXIFThumbnail->Height() > 0) {
    const std::vector<uint8_t> t = Thumbnail();
    Resource(1036, t.data(), uint32_t(t.size()));
  }
  // The added one writes the string's terminating zero as part of the data.
  if (!fParams.XMPPacket.empty())
    Resource(1060, fParams.XMPPacket.c_str(), uint32_t(fParams.XMPPacket.size() + 1));
  // The length does not count its own four bytes.
  U32At(lengthPos, uint32_t(fStream->Position() - lengthPos - 4));
}

// Channel Channel of row Y into fRaw; the row's byte count.
int32_t TPSDWriter::BuildRow(TIEBitmap* Bitmap, int32_t Channel, int32_t Y) {
  const int32_t w = Bitmap->Width();
  const uint8_t* in = static_cast<const uint8_t*>(Bitmap->Scanline(Y));
  const TIEPixelFormat f = Bitmap->PixelFormat();
  if (f == ie1g) {
    const int32_t n = IEBitmapRowLen(w, 1, 8);
    // A set bit means black in the file's bitmap mode, so the bits are inverted: 0xF0 becomes
    // 0x0F. Unused bits at the row's end are inverted as well.
    for (int32_t i = 0; i < n; i++) fRaw[size_t(i)] = uint8_t(~in[i]);
    return n;
  }
  if (f == ie16g || f == ieRGB48) {
    const int32_t stride = f == ie16g ? 1 : 3;
    for (int32_t x = 0; x < w; x++) {
      uint16_t v;
      // Samples are interleaved in memory: channel 1 of pixel 2 in ieRGB48 starts at byte (2 * 3 +
      // 1) * 2 = 14. The value is then stored high byte first.
      std::memcpy(&v, in + (x * stride + Channel) * 2, 2);
      fRaw[size_t(x * 2)] = uint8_t(v >> 8), fRaw[size_t(x * 2 + 1)] = uint8_t(v);
    }
    return w * 2;
  }
  const int32_t stride = IEPixelFormatChannels[f];
  // 24-bit pixels lie blue first in memory while the file wants red first, so channel 0 reads
  // offset 2 and channel 2 reads offset 0.
  const int32_t offset = f == ie24RGB ? 2 - Channel : Channel;
  // The second and third Lab channels move by 128 modulo 256, which turns signed bytes into
  // unsigned ones: 0 becomes 128 and 0x80 becomes 0.
  const uint8_t add = f == ieCIELab && Channel > 0 ? 128 : 0;
  const uint8_t* s = in + offset;
  for (int32_t x = 0; x < w; x++, s += stride) fRaw[size_t(x)] = uint8_t(*s + add);
  return w;
}

// Layer mode when Entry is given: the channels' lengths go into its slots.
void TPSDWriter::WriteChannels(TIEBitmap* Bitmap, TIEBitmap* Mask, TEntry* Entry, bool ReportProgress) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const int32_t channels = IEPixelFormatChannels[Bitmap->PixelFormat()];
  const bool wide = fTarget.Depth == 16;
  // A mask can be wider than its layer, so the wider one sets the size. Four bytes per pixel leave
  // room for the two bytes of a 16-bit sample.
  fRaw.assign(size_t(std::max(w, Mask ? Mask->Width() : 0)) * 4 + 4, 0);
  // Walks through the slots in the order WriteLayers reserved them: transparency, colours, mask.
  // Another order here would store lengths with the wrong channels.
  int32_t slot = 0;
  std::vector<uint16_t> counts;
  auto channel = [&](int32_t Rows, const std::function<int32_t(int32_t)>& Build) {
    const int64_t start = fStream->Position();
    if (Entry) U16(1);
    const int64_t table = ReserveTable(Rows);
    counts.assign(size_t(Rows), 0);
    // Build fills fRaw and returns the byte count that Row then packs. After an abort the
    // remaining counts stay zero.
    for (int32_t y = 0; y < Rows && !fAborting; y++) counts[size_t(y)] = Row(Build(y));
    TableAt(table, counts);
    // The length covers the compression code and the row table too: 100 rows packed into 700 bytes
    // give 2 + 200 + 700 = 902.
    if (Entry) U32At(Entry->Slots[slot++], uint32_t(fStream->Position() - start));
  };
  // Transparency is written for layers alone; the merged image holds just the colour channels
  // counted in the header.
  if (Entry && Bitmap->HasAlphaChannel()) {
    TIEBitmap* alpha = Bitmap->AlphaChannel();
    channel(h, [&](int32_t y) {
      const uint8_t* a = static_cast<const uint8_t*>(alpha->Scanline(y));
      if (!wide) {
        std::memcpy(fRaw.data(), a, size_t(w));
        return w;
      }
      // Doubling the byte spreads it over the full 16-bit range, so 0x80 becomes 0x8080 and 255
      // becomes 65535.
      for (int32_t x = 0; x < w; x++) fRaw[size_t(x * 2)] = fRaw[size_t(x * 2 + 1)] = a[x];
      return w * 2;
    });
  }
  if (!Entry) {
    // The merged image: one compression code and one table for all planes.
    U16(1);
    const int64_t table = ReserveTable(int64_t(channels) * h);
    std::vector<uint16_t> all(size_t(channels) * size_t(h));
    for (int32_t c = 0; c < channels && !fAborting; c++) {
      // Counts are ordered plane by plane: with 100 rows, row 5 of channel 2 is entry 205.
      for (int32_t y = 0; y < h && !fAborting; y++) all[size_t(c) * size_t(h) + size_t(y)] = Row(BuildRow(Bitmap, c, y));
      if (ReportProgress && fProgress.OnProgress)
        fProgress.OnProgress(fProgress.Sender, int32_t(double(c) / channels * 100));
    }
    TableAt(table, all);
    return;
  }
  for (int32_t c = 0; c < channels && !fAborting; c++) channel(h, [&](int32_t y) { return BuildRow(Bitmap, c, y); });
  if (Mask) {
    // A mask has the document's depth: in 16-bit documents each byte b is
    // the sample b * 257, as for the alpha channel.
    channel(Mask->Height(), [&](int32_t y) {
      const uint8_t* m = static_cast<const uint8_t*>(Mask->Scanline(y));
      const int32_t mw = Mask->Width();
      if (!wide) {
        std::memcpy(fRaw.data(), m, size_t(mw));
        return mw;
      }
      for (int32_t x = 0; x < mw; x++) fRaw[size_t(x * 2)] = fRaw[size_t(x * 2 + 1)] = m[x];
      return mw * 2;
    });
  }
}

void TPSDWriter::WriteLayers(TIEBitmap* Merged) {
  const int64_t lengthPos = fStream->Position();
  U32(0);
  std::unique_ptr<TIELayer> temporary;
  if (fEntries.empty()) {
    // A document without layers shows its merged image as its one layer.
    temporary = std::make_unique<TIELayer>(nullptr, true, Merged);
    // The merged bitmap belongs to the caller, so the temporary layer must not free it.
    temporary->OwnsBitmap = false;
    TEntry e;
    e.Layer = temporary.get();
    e.Bitmap = Merged;
    fEntries.push_back(std::move(e));
  }
  const size_t n = fEntries.size();
  // A mask belongs to the layer directly before it. A mask at the start of the list, or behind
  // another mask, is not written.
  auto maskAfter = [&](size_t i) { return i + 1 < n && fEntries[i + 1].IsMask ? &fEntries[i + 1] : nullptr; };
  int32_t count = 0;
  for (const TEntry& e : fEntries) count += e.IsMask ? 0 : 1;
  U16(uint32_t(count));
  for (size_t i = 0; i < n; i++) {
    TEntry& e = fEntries[i];
    if (e.IsMask) continue;
    TEntry* mask = maskAfter(i);
    TIELayer* l = e.Layer;
    // The rectangle is top, left, bottom, right, with the last two exclusive: a layer at PosY 10
    // with 50 rows ends at 60. Negative positions are stored in two's complement.
    U32(uint32_t(l->PosY));
    U32(uint32_t(l->PosX));
    U32(uint32_t(l->PosY + e.Bitmap->Height()));
    U32(uint32_t(l->PosX + e.Bitmap->Width()));
    const int32_t colour = IEPixelFormatChannels[e.Bitmap->PixelFormat()];
    const bool alpha = e.Bitmap->HasAlphaChannel();
    // This count must equal the number of entry calls below, or a reader loses its place in the
    // record.
    U16(uint32_t(colour + (alpha ? 1 : 0) + (mask ? 1 : 0)));
    auto entry = [&](int32_t Id) {
      // Negative ids are stored as 16-bit two's complement, so -1 becomes FF FF and -2 becomes FF
      // FE.
      U16(uint16_t(int16_t(Id)));
      e.Slots[e.SlotCount++] = fStream->Position();
      U32(0);
    };
    if (alpha) entry(-1);
    for (int32_t c = 0; c < colour; c++) entry(c);
    if (mask) entry(-2);
    Bytes("8BIMnorm", 8);
    // Clamped first, since a larger value would wrap in the byte: 256 would become 0.
    U8(uint8_t(std::clamp(l->Transparency, 0, 255)));
    U8(0);
    U8(l->Visible ? 0 : 2);
    U8(0);
    const int64_t extraPos = fStream->Position();
    U32(0);
    if (mask) {
      // Twenty bytes: four coordinates of four bytes, then four single zero bytes' worth of
      // colour, flags and padding.
      U32(20);
      TIELayer* m = mask->Layer;
      U32(uint32_t(m->PosY));
      U32(uint32_t(m->PosX));
      U32(uint32_t(m->PosY + mask->Bitmap->Height()));
      U32(uint32_t(m->PosX + mask->Bitmap->Width()));
      U8(0), U8(0), U16(0);
    } else {
      U32(0);
    }
    U32(0);  // blending ranges
    // The length byte holds at most 255 characters.
    const std::string name = l->Name.substr(0, 255);
    // The length byte and name are padded to a multiple of four: "ab" takes three bytes and gets
    // one more. The mask and blending fields before them are already multiples of four.
    U8(uint8_t(name.size()));
    Bytes(name.data(), int64_t(name.size()));
    while ((fStream->Position() - extraPos - 4) % 4 != 0) U8(1);
    U32At(extraPos, uint32_t(fStream->Position() - extraPos - 4));
  }
  // Channel data must follow in the same order as the records. Mask entries are skipped here
  // because WriteChannels writes each one with its layer.
  for (size_t i = 0; i < n && !fAborting; i++) {
    TEntry& e = fEntries[i];
    if (!e.IsMask) {
      TEntry* mask = maskAfter(i);
      WriteChannels(e.Bitmap, mask ? mask->Bitmap : nullptr, &e, false);
    }
    if (fProgress.OnProgress) fProgress.OnProgress(fProgress.Sender, int32_t(double(i) / double(n) * 100));
  }
  U32At(lengthPos, uint32_t(fStream->Position() - lengthPos - 4));
}

void TPSDWriter::Run(TIEBitmap* Merged, TList* Layers) {
  fTarget = TargetOf(Merged->PixelFormat());
  if (fTarget.Mode < 0 || Merged->Width() <= 0 || Merged->Height() <= 0) {
    fAborting = true;
    return;
  }
  // Decides whether the merged image reports progress. It is taken from the caller's list, as
  // WriteLayers adds an entry of its own when there are no layers.
  const bool hadLayers = Layers->Count() > 0;
  PrepareLayers(Layers);
  Bytes("8BPS", 4);
  U16(1);
  const uint8_t reserved[6] = {};
  Bytes(reserved, 6);
  U16(uint32_t(fTarget.Channels));
  U32(uint32_t(Merged->Height()));
  U32(uint32_t(Merged->Width()));
  U16(uint32_t(fTarget.Depth));
  U16(uint32_t(fTarget.Mode));
  if (Merged->PixelFormat() == ie8p) {
    U32(768);
    uint8_t table[768];
    for (int32_t i = 0; i < 256; i++) {
      const TIEColorTripleRec c = Merged->GetPaletteEntry(i);
      // The palette is stored as three planes: entry 5 has its red at 5, green at 261 and blue at
      // 517.
      table[i] = c.rgbtRed, table[256 + i] = c.rgbtGreen, table[512 + i] = c.rgbtBlue;
    }
    Bytes(table, 768);
  } else {
    U32(0);
  }
  WriteResources(Merged);
  // This outer length spans the layer data and the global mask field, and is patched once both are
  // written.
  const int64_t sectionPos = fStream->Position();
  U32(0);
  WriteLayers(Merged);
  U32(0);  // global layer mask info
  U32At(sectionPos, uint32_t(fStream->Position() - sectionPos - 4));
  if (!fAborting) WriteChannels(Merged, nullptr, nullptr, hadLayers);
}

}  // namespace psdfilt_write_cpp

void IEWritePSDStream(TStream* Stream, TIOParamsVals& Params, TIEProgressRec& Progress, TIEBitmap* MergedBitmap,
                      TList* Layers) {
  bool localAbort = false;
  // A copy lets a missing abort flag be replaced without changing the caller's record.
  TIEProgressRec progress = Progress;
  if (!progress.Aborting) progress.Aborting = &localAbort;
  TList none;
  psdfilt_write_cpp::TPSDWriter writer(Stream, Params, progress);
  writer.Run(MergedBitmap, Layers ? Layers : &none);
}
