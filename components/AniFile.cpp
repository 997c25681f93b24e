/*
 * Decodes an animated cursor from RIFF data into a list of frames, and copies or draws those
 * frames into icons, bitmaps and icon lists. LoadFromFile hands a file stream to LoadFromStream,
 * which reads the rest of it into memory for ParseAniImage to walk chunk by chunk. The header
 * chunk makes the frames, sequence and rate chunks adjust them, and icon chunks are matched to
 * frames by ordinal, so the order of chunks matters. Frames left without an icon are dropped, and
 * a parse that ends with none throws.
 */
#include "components/AniFile.h"

#include <algorithm>
#include <cstring>

#include "components/IcoList.h"
#include "components/VCLUtils.h"
#include "components/VxGraph.h"

namespace anifile {

[[noreturn]] void ReadError() { throw EReadError("Stream read error"); }

inline uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The RIFF data in memory. Chunk sizes are read as unsigned values, so a
// reader never moves backwards.
struct Reader {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  size_t Left() const { return pos < size ? size - pos : 0; }
  bool Header(char id[4], uint32_t& chunkSize) {
    if (Left() < 8) return false;
    std::memcpy(id, p + pos, 4);
    chunkSize = LE32(p + pos + 4);
    pos += 8;
    return true;
  }
  // RIFF pads chunk data to an even length, so a size of 5 takes 6 bytes. The 64-bit result keeps
  // 0xFFFFFFFF from wrapping to 0: it becomes 0x100000000.
  static uint64_t Even(uint32_t n) { return (uint64_t(n) + 1) & ~uint64_t(1); }
  bool Skip(uint64_t n) {
    // A skip past the end parks the reader at the end, so the next Header call fails and the
    // parsing loops stop.
    if (n > Left()) {
      pos = size;
      return false;
    }
    pos += size_t(n);
    return true;
  }
  // The first bytes of a chunk's data into dst (at most n), then past the chunk.
  bool ReadValue(uint32_t chunkSize, void* dst, size_t n) {
    // A chunk shorter than n leaves the tail of dst as it was, which is why the callers zero their
    // buffers first.
    const size_t take = std::min<size_t>(n, chunkSize);
    if (take > Left()) return false;
    std::memcpy(dst, p + pos, take);
    return Skip(Even(chunkSize));
  }
};

struct IconChunk {
  std::shared_ptr<TIcon> icon;
  bool isIcon = false;
  int32_t hotX = 0, hotY = 0;
};

}  // namespace anifile

using namespace anifile;

void TIconFrame::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TIconFrame*>(Source)) {
    if (src == this) return;
    auto icon = std::make_shared<TIcon>();
    // The icon is copied, not shared, so two frames that shared one icon have separate ones after
    // a copy. A source without an icon gives an empty TIcon rather than a null pointer.
    if (src->FIcon) icon->Assign(src->FIcon.get());
    FIcon = icon;
    IsIcon = src->IsIcon;
    std::memcpy(TagName, src->TagName, 4);
    TagSize = src->TagSize;
    HotSpotX = src->HotSpotX;
    HotSpotY = src->HotSpotY;
    Seq = src->Seq;
    Rate = src->Rate;
    return;
  }
  TPersistent::Assign(Source);
}

TAnimatedCursorImage::~TAnimatedCursorImage() { Clear(); }

void TAnimatedCursorImage::Clear() {
  FFrames.clear();
  FHeader = TAniHeader{};
  FTitle.clear();
  FCreator.clear();
  FColorCount = 0;
}

TIconFrame* TAnimatedCursorImage::GetFrame(int32_t Index) const {
  if (Index < 0 || Index >= GetFrameCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FFrames[size_t(Index)].get();
}

void TAnimatedCursorImage::LoadFromStream(TStream* Stream) {
  const int64_t left = Stream->Size() - Stream->Position();
  // Nothing left to read is not an error here: the frames of an earlier load stay as they are.
  if (left <= 0) return;
  std::vector<uint8_t> data(static_cast<size_t>(left));
  Stream->ReadBuffer(data.data(), left);
  ParseAniImage(data.data(), data.size());
}

void TAnimatedCursorImage::SaveToStream(TStream*) { RaiseNotImplemented(); }

void TAnimatedCursorImage::LoadFromFile(const std::string& FileName) {
  try {
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(&f);
  } catch (...) {
    // Parsing may stop with some frames already made, so a failed load empties the object before
    // passing the exception on.
    Clear();
    throw;
  }
}

void TAnimatedCursorImage::ParseAniImage(const uint8_t* Data, size_t Size) {
  Reader r{Data, Size};
  char id[4];
  uint32_t chunkSize = 0;
  if (!r.Header(id, chunkSize) || std::memcmp(id, "RIFF", 4) != 0 || r.Left() < 4 || std::memcmp(r.p + r.pos, "ACON", 4) != 0)
    ReadError();
  // The signature has matched, so the old contents may go now. The size in the RIFF header is not
  // used; the length of Data sets the limit.
  r.pos += 4;
  Clear();

  // Reads one "icon" chunk of chunkSize bytes at the reader's position.
  auto readIcon = [&](uint32_t size) {
    IconChunk out;
    if (size > r.Left()) ReadError();
    const uint8_t* b0 = r.p + r.pos;
    std::vector<uint8_t> block(b0, b0 + size);
    if (size < 6) return out;
    const uint16_t type = LE16(block.data() + 2);
    if (type == 1) {
      out.isIcon = true;
    } else if (type == 2) {
      out.isIcon = false;
      block[2] = 1;
      block[3] = 0;
    } else {
      return out;
    }
    const uint16_t count = LE16(block.data() + 4);
    // The count is bounded by what fits: a 6-byte header and 16 bytes per entry need 22, 38 and 54
    // bytes, so a chunk of 40 bytes yields two entries even if it claims three.
    for (uint32_t e = 0; e < count && 6 + 16 * (size_t(e) + 1) <= size; ++e) {
      const uint8_t* entry = block.data() + 6 + 16 * e;
      const uint32_t offset = LE32(entry + 12);
      // Only image data within the chunk that reaches its bit count counts.
      if (uint64_t(offset) + 16 <= size) {
        const uint16_t bits = LE16(block.data() + offset + 14);
        // The largest palette among the images wins; depths other than 1, 4 and 8 give 0 and leave
        // the maximum alone.
        const uint16_t colors = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
        FColorCount = std::max(FColorCount, colors);
      }
      // A cursor entry holds its hot spot in these two words, and the last entry read wins. For an
      // icon the values are replaced by the centre below: (16, 16) for a 32 by 32 icon.
      out.hotX = LE16(entry + 4);
      out.hotY = LE16(entry + 6);
    }
    auto icon = std::make_shared<TIcon>();
    try {
      TMemoryStream m;
      m.WriteBuffer(block.data(), int64_t(block.size()));
      m.SetPosition(0);
      icon->LoadFromStream(&m);
    } catch (const Exception&) {
      return IconChunk{};
    }
    if (out.isIcon) {
      out.hotX = icon->Width() / 2;
      out.hotY = icon->Height() / 2;
    }
    out.icon = icon;
    return out;
  };

  int32_t iconsRead = 0, rates = 0, seqs = 0;
  while (r.Header(id, chunkSize)) {
    if (std::memcmp(id, "anih", 4) == 0) {
      uint8_t h[36] = {};
      if (!r.ReadValue(chunkSize, h, 36)) break;
      uint32_t* fields[9] = {&FHeader.Size,     &FHeader.Frames, &FHeader.Steps,   &FHeader.Width, &FHeader.Height,
                             &FHeader.BitCount, &FHeader.Planes, &FHeader.JifRate, &FHeader.Flags};
      for (int i = 0; i < 9; ++i) *fields[i] = LE32(h + 4 * i);
      if ((FHeader.Flags & 1) == 0 || FHeader.Steps == 0) ReadError();
      // Frames past what the data can still give an icon would be removed
      // at the end: they are not made.
      const uint64_t possible = r.Left() / 8 + 1;
      const uint32_t n = uint32_t(std::min<uint64_t>(FHeader.Frames, possible));
      // Each frame starts with its own index as Seq, so without sequence chunks frame 0 shows the
      // first icon, frame 1 the second, and so on.
      for (uint32_t i = 0; i < n; ++i) FFrames.push_back(std::make_unique<TIconFrame>(int32_t(i), int32_t(FHeader.JifRate)));
    } else if (std::memcmp(id, "rate", 4) == 0 || std::memcmp(id, "seq ", 4) == 0) {
      uint8_t v[4] = {};
      if (!r.ReadValue(chunkSize, v, 4)) break;
      const bool isRate = id[0] == 'r';
      int32_t& counter = isRate ? rates : seqs;
      if (counter < GetFrameCount()) {
        TIconFrame* fr = FFrames[size_t(counter)].get();
        (isRate ? fr->Rate : fr->Seq) = int32_t(LE32(v));
      }
      ++counter;
    } else if (std::memcmp(id, "LIST", 4) == 0) {
      // Signed, because a list smaller than its 4-byte type leaves a negative rest, which ends the
      // loops below instead of wrapping to a huge size.
      int64_t remaining = int64_t(Reader::Even(chunkSize));
      if (r.Left() < 4) break;
      char type[4];
      std::memcpy(type, r.p + r.pos, 4);
      r.pos += 4;
      remaining -= 4;
      if (std::memcmp(type, "fram", 4) == 0) {
        while (remaining >= 8) {
          char sub[4];
          uint32_t subSize = 0;
          if (!r.Header(sub, subSize)) break;
          remaining -= 8;
          if (std::memcmp(sub, "icon", 4) == 0) {
            IconChunk ic = readIcon(subSize);
            if (!ic.icon) {
              r.Skip(Reader::Even(subSize));
              break;
            }
            bool matched = false;
            // The frames whose Seq equals this chunk's ordinal take the icon. With Seq values 0,
            // 1, 0 the first icon goes to frames 0 and 2, which then share it.
            for (auto& fr : FFrames) {
              if (fr->Seq != iconsRead) continue;
              matched = true;
              fr->FIcon = ic.icon;
              fr->IsIcon = ic.isIcon;
              std::memcpy(fr->TagName, sub, 4);
              fr->TagSize = int32_t(subSize);
              fr->HotSpotX = ic.hotX;
              fr->HotSpotY = ic.hotY;
            }
            if (!matched) {
              // No frame asked for this icon, so it gets a frame of its own at the end. Seq -1
              // keeps later icon chunks from matching it.
              auto fr = std::make_unique<TIconFrame>(-1, int32_t(FHeader.JifRate));
              fr->FIcon = ic.icon;
              fr->IsIcon = ic.isIcon;
              std::memcpy(fr->TagName, sub, 4);
              fr->TagSize = int32_t(subSize);
              fr->HotSpotX = ic.hotX;
              fr->HotSpotY = ic.hotY;
              FFrames.push_back(std::move(fr));
            }
            ++iconsRead;
          }
          if (!r.Skip(Reader::Even(subSize))) break;
          remaining -= int64_t(Reader::Even(subSize));
        }
      } else if (std::memcmp(type, "INFO", 4) == 0) {
        while (remaining >= 8) {
          char sub[4];
          uint32_t subSize = 0;
          if (!r.Header(sub, subSize)) break;
          remaining -= 8;
          const bool title = std::memcmp(sub, "INAM", 4) == 0, creator = std::memcmp(sub, "IART", 4) == 0;
          if (title || creator) {
            if (int64_t(subSize) > remaining) break;
            const size_t take = std::min<size_t>({size_t(subSize), size_t(255), r.Left()});
            std::string text(reinterpret_cast<const char*>(r.p + r.pos), take);
            text = text.substr(0, text.find('\0'));
            (title ? FTitle : FCreator) = text;
          }
          if (!r.Skip(Reader::Even(subSize))) break;
          remaining -= int64_t(Reader::Even(subSize));
        }
      } else {
        if (remaining > 0 && !r.Skip(uint64_t(remaining))) break;
      }
    } else {
      if (!r.Skip(Reader::Even(chunkSize))) break;
    }
  }
  for (size_t i = FFrames.size(); i-- > 0;)
    if (!FFrames[i]->FIcon) FFrames.erase(FFrames.begin() + long(i));
  // Steps now holds the number of frames kept, not the value from the file.
  FHeader.Steps = uint32_t(FFrames.size());
  if (FFrames.empty()) ReadError();
}

void TAnimatedCursorImage::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* src = dynamic_cast<TAnimatedCursorImage*>(Source)) {
    if (src == this) return;
    try {
      Clear();
      FHeader = src->FHeader;
      FTitle = src->FTitle;
      FCreator = src->FCreator;
      FColorCount = src->FColorCount;
      for (const auto& f : src->FFrames) {
        auto copy = std::make_unique<TIconFrame>(f->Seq, f->Rate);
        copy->Assign(f.get());
        FFrames.push_back(std::move(copy));
      }
    } catch (...) {
      Clear();
      throw;
    }
    return;
  }
  TPersistent::Assign(Source);
}

void TAnimatedCursorImage::AssignTo(TPersistent* Dest) {
  if (auto* icon = dynamic_cast<TIcon*>(Dest)) {
    if (FFrames.empty()) icon->Assign(static_cast<TPersistent*>(nullptr));
    else icon->Assign(FFrames[0]->Icon());
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    if (FFrames.empty()) bmp->Assign(static_cast<TPersistent*>(nullptr));
    else DrawFramesToBitmap(bmp, bmp->Canvas()->Brush()->Color(), true, false);
    return;
  }
  if (auto* list = dynamic_cast<TIconList*>(Dest)) {
    list->BeginUpdate();
    try {
      list->Clear();
      for (const auto& f : FFrames) list->Add(f->Icon());
    } catch (...) {
      list->EndUpdate();
      throw;
    }
    list->EndUpdate();
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TAnimatedCursorImage::DrawFramesToBitmap(TBitmap* Bitmap, TColor BackColor, bool ReduceColors, bool Vertical) {
  // Drawn on a temporary bitmap, so the target changes only in the last step; with no frames it
  // receives an empty bitmap.
  auto tmp = std::make_unique<TBitmap>();
  if (!FFrames.empty()) {
    TIcon* first = FFrames[0]->Icon();
    const int w0 = first ? first->Width() : 0, h0 = first ? first->Height() : 0;
    const int n = GetFrameCount();
    tmp->SetPixelFormat(pf24bit);
    tmp->Canvas()->Brush()->SetColor(BackColor);
    // The first icon sets the cell size: three 32 by 32 frames make 96 by 32, or 32 by 96 when
    // vertical.
    tmp->SetSize(Vertical ? w0 : w0 * n, Vertical ? h0 * n : h0);
    tmp->Canvas()->FillRect(TRect(0, 0, tmp->Width(), tmp->Height()));
    for (int i = 0; i < n; ++i) {
      TIcon* icon = FFrames[size_t(i)]->Icon();
      if (!icon) continue;
      if (Vertical) tmp->Canvas()->Draw(0, i * icon->Height(), icon);
      else tmp->Canvas()->Draw(i * icon->Width(), 0, icon);
    }
    if (ReduceColors) {
      // At least 16 colours are requested, so an FColorCount of 2 becomes 16 while 256 stays. The
      // stream is rewound before it is read back.
      std::unique_ptr<TMemoryStream> s(ConvertBitmapToDIBStreamByColors(tmp.get(), std::max<int>(FColorCount, 16)));
      tmp = std::make_unique<TBitmap>();
      s->SetPosition(0);
      tmp->LoadFromStream(s.get());
    }
  }
  Bitmap->Assign(tmp.get());
}
