// The layered project document ".qvt": layer pictures, the background, a
// table of 108-byte layer records, a text list of the part sizes and a
// trailer giving that list's length. The whole file is checked before the
// document is touched.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/MainUnit.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace mainunitproject_cpp {

// Byte 0 holds the length of the kind and bytes 1 to 71 its text; the opacity is at 72, four
// floats for the location at 76 to 91, and flags at 92, 93 and 104. The writer leaves the other
// bytes zero.
constexpr size_t kRecordSize = 108;
constexpr size_t kMaxKind = 71;

EReadError Bad(const std::string& FileName, const std::string& Why) {
  return EReadError("The project file " + FileName + " is damaged: " + Why);
}

// Little-endian whatever the host, and p needs no alignment: 6C 00 00 00 gives 108.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Any bit pattern is accepted, including NaN and infinity, so the caller has to test the result.
float F32(const uint8_t* p) {
  uint32_t v = U32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void PutF32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(p, v);
}

struct LayerRecord {
  std::string Kind;
  uint32_t Alpha = 255;
  TFloatRectRec Location{};
  bool Scaled = false, Cropped = false, Interpolate = false;
};

// A picture stored as a 32-bit BMP blob.
std::unique_ptr<TBitmap32> PictureOf(const uint8_t* Data, size_t Size) {
  TMemoryStream s;
  s.WriteBuffer(Data, int64_t(Size));
  s.SetPosition(0);
  auto b = std::make_unique<TBitmap32>();
  b->LoadFromStream(&s);
  return b;
}

}  // namespace mainunitproject_cpp

using namespace mainunitproject_cpp;

// Builds the whole file in memory and writes it last, so an error while a picture is being stored
// leaves the file on disk as it was. SizeBox collects the size list on the way.
void TMainForm::ProjectWriter(const std::string& FileName) {
  TMemoryStream out;
  SizeBox->Items()->Clear();
  // Adds a block and its size line together, so line k of the list always describes block k.
  auto append = [&](TMemoryStream& part) {
    SizeBox->Items()->Add(IntToStr(int64_t(part.Size())));
    out.WriteBuffer(part.Memory(), part.Size());
  };
  TLayerCollection* layers = ImgView->Layers();
  const int32_t count = layers->Count();
  for (int32_t i = 0; i < count; ++i) {
    // Layers of other kinds store no picture but still get a table record below.
    if (auto* b = dynamic_cast<TBitmapLayer*>(layers->Items(i))) {
      TMemoryStream blob;
      b->Bitmap()->SaveToStream(&blob);
      append(blob);
    }
  }
  {
    TMemoryStream blob;
    ImgView->Bitmap()->SaveToStream(&blob);
    append(blob);
  }
  // Without layers there is no table, and the single size line tells the reader that only a
  // background follows.
  if (count >= 1) {
    // One record buffer serves every layer: a record of another kind renews
    // only its kind and location.
    std::array<uint8_t, kRecordSize> rec{};
    TMemoryStream table;
    for (int32_t i = 0; i < count; ++i) {
      TCustomLayer* l = layers->Items(i);
      auto* b = dynamic_cast<TBitmapLayer*>(l);
      const std::string kind = b ? "bitmap" : "magn";
      // Clears the old kind first: "magn" written over "bitmap" would otherwise keep a trailing
      // "ap". Opacity and flags may stay from an earlier layer, which the reader ignores for other
      // kinds.
      std::fill(rec.begin(), rec.begin() + 72, uint8_t(0));
      rec[0] = uint8_t(kind.size());
      std::memcpy(&rec[1], kind.data(), kind.size());
      TFloatRectRec loc{};
      if (auto* p = dynamic_cast<TPositionedLayer*>(l)) loc = p->Location();
      PutF32(&rec[76], loc.Left);
      PutF32(&rec[80], loc.Top);
      PutF32(&rec[84], loc.Right);
      PutF32(&rec[88], loc.Bottom);
      if (b) {
        PutU32(&rec[72], b->Bitmap()->MasterAlpha());
        rec[92] = b->Scaled() ? 1 : 0;
        rec[93] = b->Cropped() ? 1 : 0;
        // One flag only: any filter except sfNearest comes back as sfLinear.
        rec[104] = b->Bitmap()->StretchFilter() != sfNearest ? 1 : 0;
      }
      table.WriteBuffer(rec.data(), int64_t(rec.size()));
    }
    append(table);
  }
  const std::string list = SizeBox->Items()->Text();
  out.WriteBuffer(list.data(), int64_t(list.size()));
  uint8_t trailer[4];
  // The trailer counts its own four bytes: a 20-byte list gives 24.
  PutU32(trailer, uint32_t(list.size() + 4));
  out.WriteBuffer(trailer, 4);
  WriteFileAtomically(FileName, [&](TStream& s) { s.WriteBuffer(out.Memory(), out.Size()); });
}

// Works from the end of the file: the trailer finds the list, the list finds the blocks, and the
// table describes the pictures.
void TMainForm::ProjectReader(const std::string& FileName) {
  std::string data;
  {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file \"" + FileName + "\"");
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const size_t size = data.size();
  if (size < 4) throw Bad(FileName, "it is too short");
  const uint32_t trailer = U32(bytes + size - 4);
  // Both bounds matter: they keep trailer - 4 and size - trailer from wrapping around.
  if (trailer < 4 || trailer > size) throw Bad(FileName, "the trailer does not fit the file");
  const size_t listStart = size - trailer;

  TStringList lines;
  lines.SetText(data.substr(listStart, trailer - 4));
  SizeBox->Items()->Assign(&lines);
  const int32_t n = lines.Count();
  if (n < 1) throw Bad(FileName, "the size list is empty");
  std::vector<size_t> sizes;
  size_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    const std::string& line = lines[i];
    // Digits only, because stoull would accept a sign or leading spaces; ten of them cannot
    // overflow 64 bits.
    if (line.empty() || line.size() > 10 || line.find_first_not_of("0123456789") != std::string::npos)
      throw Bad(FileName, "a size line is not a number");
    const uint64_t v = std::stoull(line);
    if (v > listStart || total + v > listStart) throw Bad(FileName, "the sizes do not fit the file");
    sizes.push_back(size_t(v));
    total += size_t(v);
  }
  // The blocks must fill the file up to the list without a gap: sizes 1000, 5000 and 216 need
  // listStart to be 6216, and give offsets 0, 1000 and 6000.
  if (total != listStart) throw Bad(FileName, "the sizes do not fit the file");

  // Blobs in file order, then the background, then the table.
  std::vector<size_t> offsets;
  size_t at = 0;
  for (size_t s : sizes) {
    offsets.push_back(at);
    at += s;
  }
  std::vector<LayerRecord> records;
  size_t blobs = 0;
  size_t background = 0;
  // With four lines, blocks 0 and 1 are layer pictures, 2 is the background and 3 the table. With
  // one line, the background is block 0.
  if (n > 1) {
    const size_t tableSize = sizes[size_t(n - 1)];
    if (tableSize % kRecordSize != 0) throw Bad(FileName, "the layer table is not made of whole records");
    background = size_t(n - 2);
    blobs = size_t(n - 2);
    const uint8_t* t = bytes + offsets[size_t(n - 1)];
    size_t bitmapRecords = 0;
    for (size_t r = 0; r < tableSize / kRecordSize; ++r, t += kRecordSize) {
      LayerRecord rec;
      // A longer kind would run into the opacity at byte 72.
      if (t[0] > kMaxKind) throw Bad(FileName, "a layer kind is too long");
      rec.Kind.assign(reinterpret_cast<const char*>(t + 1), t[0]);
      rec.Location = TFloatRectRec{F32(t + 76), F32(t + 80), F32(t + 84), F32(t + 88)};
      if (!std::isfinite(rec.Location.Left) || !std::isfinite(rec.Location.Top) ||
          !std::isfinite(rec.Location.Right) || !std::isfinite(rec.Location.Bottom))
        throw Bad(FileName, "a layer location is not a number");
      // Records of other kinds are checked for length and location, then dropped, so those layers
      // are not restored.
      if (rec.Kind == "bitmap") {
        rec.Alpha = U32(t + 72);
        if (rec.Alpha > 255) throw Bad(FileName, "a layer opacity is above 255");
        rec.Scaled = t[92] != 0;
        rec.Cropped = t[93] != 0;
        rec.Interpolate = t[104] != 0;
        ++bitmapRecords;
        records.push_back(rec);
      }
    }
    // This makes records and pictures equally long, which the loop that rebuilds the layers relies
    // on when it uses one index for both.
    if (bitmapRecords != blobs) throw Bad(FileName, "the layer records do not match the stored pictures");
  }

  // Every picture is decoded before the document changes.
  std::unique_ptr<TBitmap32> bg = PictureOf(bytes + offsets[background], sizes[background]);
  std::vector<std::unique_ptr<TBitmap32>> pictures;
  for (size_t i = 0; i < blobs; ++i) pictures.push_back(PictureOf(bytes + offsets[i], sizes[i]));

  ClearDocument();
  ImgView->Bitmap()->Assign(bg.get());
  TBitmapLayer* top = nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    const LayerRecord& rec = records[i];
    auto* layer = ImgView->Layers()->Add<TBitmapLayer>();
    // Record i belongs to picture i because the writer stores both in layer order.
    layer->Bitmap()->Assign(pictures[i].get());
    layer->Bitmap()->SetDrawMode(dmBlend);
    layer->SetLocation(rec.Location);
    layer->SetScaled(rec.Scaled);
    layer->SetCropped(rec.Cropped);
    layer->Bitmap()->SetMasterAlpha(rec.Alpha);
    layer->Bitmap()->SetStretchFilter(rec.Interpolate ? sfLinear : sfNearest);
    top = layer;
  }
  // The last layer of the file ends up selected, or none when it held only a background.
  SelectLayer(nullptr);
  SelectLayer(top);
}
