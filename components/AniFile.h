#pragma once
// Animated cursor files (RIFF form "ACON"): frames with their icons, hot
// spots, display rates and sequence numbers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

class TIconList;

class TIconFrame : public TPersistent {
 public:
  TIconFrame(int32_t Index, int32_t Jiffies) : Seq(Index), Rate(Jiffies) {}
  void Assign(TPersistent* Source) override;
  TIcon* Icon() const { return FIcon.get(); }

  // Frames that show the same "icon" chunk share one icon.
  std::shared_ptr<TIcon> FIcon;
  bool IsIcon = false;        // stored as an icon (type 1), not a cursor (type 2)
  char TagName[4] = {0, 0, 0, 0};
  int32_t TagSize = 0;
  int32_t HotSpotX = 0;
  int32_t HotSpotY = 0;
  int32_t Seq = 0;   // ordinal of the "icon" chunk shown; -1 for frames past the header's count
  int32_t Rate = 0;  // display time in jiffies (1/60 s)
};

struct TAniHeader {
  uint32_t Size = 0, Frames = 0, Steps = 0, Width = 0, Height = 0, BitCount = 0, Planes = 0, JifRate = 0,
           Flags = 0;
};

class TAnimatedCursorImage : public TPersistent {
 public:
  TAnimatedCursorImage() = default;
  ~TAnimatedCursorImage() override;
  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  virtual void LoadFromStream(TStream* Stream);
  // Animated cursors are never written: the not-implemented stop.
  virtual void SaveToStream(TStream* Stream);
  virtual void LoadFromFile(const std::string& FileName);

  void Clear();
  int32_t GetFrameCount() const { return int32_t(FFrames.size()); }
  TIcon* GetFrameIcon(int32_t Index) const { return GetFrame(Index)->Icon(); }
  TIconFrame* GetFrame(int32_t Index) const;
  // The frames side by side (or one above the other) on BackColor.
  void DrawFramesToBitmap(TBitmap* Bitmap, TColor BackColor, bool ReduceColors, bool Vertical);

  const TAniHeader& Header() const { return FHeader; }
  const std::string& Title() const { return FTitle; }
  const std::string& Creator() const { return FCreator; }
  uint16_t ColorCount() const { return FColorCount; }

 private:
  void ParseAniImage(const uint8_t* Data, size_t Size);
  TAniHeader FHeader;
  std::string FTitle;    // at most 255 characters
  std::string FCreator;  // at most 255 characters
  std::vector<std::unique_ptr<TIconFrame>> FFrames;
  uint16_t FColorCount = 0;
};
