#pragma once
// The framework's image list: many small pictures of one size, each with its
// transparency, drawn by index (toolbars, menus, tree views).
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner = nullptr);
  TCustomImageList(int32_t AWidth, int32_t AHeight);
  ~TCustomImageList() override;
  void Assign(TPersistent* Source) override;

  // Changing the size of a list that holds images empties it.
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  void SetSize(int32_t AWidth, int32_t AHeight);
  int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
  // The colour drawn behind transparent pixels; clNone draws them transparent.
  TColor BkColor = clNone;
  // False: masks are ignored and every image is drawn opaque.
  bool Masked = true;
  int32_t AllocBy = 4;
  TNotifyEvent OnChange;

  // Adds Image (cut into Width-wide pieces when it is wider) with Mask (a
  // monochrome bitmap, white = transparent; nullptr = opaque). Returns the
  // index of the first added image.
  int32_t Add(TBitmap* Image, TBitmap* Mask);
  // As Add, the mask made from MaskColor (clDefault: the bitmap's bottom-left pixel).
  int32_t AddMasked(TBitmap* Image, TColor MaskColor);
  // An icon keeps its alpha channel; one of another size is stretched.
  int32_t AddIcon(TIcon* Image);
  void Insert(int32_t Index, TBitmap* Image, TBitmap* Mask);
  void Replace(int32_t Index, TBitmap* Image, TBitmap* Mask);
  void ReplaceMasked(int32_t Index, TBitmap* NewImage, TColor MaskColor);
  void ReplaceIcon(int32_t Index, TIcon* Image);
  void Delete(int32_t Index);
  void Move(int32_t CurIndex, int32_t NewIndex);
  void Clear();

  // Disabled images are drawn embossed: the image's shape in
  // clBtnHighlight one pixel down and right, then in clBtnShadow.
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled = true);
  // Image becomes Width x Height, drawn over BkColor (white for clNone).
  bool GetBitmap(int32_t Index, TBitmap* Image);
  // Icon becomes a 32-bit icon of the image.
  void GetIcon(int32_t Index, TIcon* Icon);
  // The blue, green, red, alpha pixels of an image, top row first.
  const std::vector<uint32_t>& Pixels(int32_t Index) const;

 protected:
  virtual void Change();

 private:
  void CheckIndex(int32_t Index) const;
  std::vector<std::vector<uint32_t>> Split(TBitmap* Image, TBitmap* Mask, bool UseColor, TColor MaskColor) const;
  std::vector<uint32_t> FromIcon(TIcon* Icon) const;
  int32_t FWidth = 16;
  int32_t FHeight = 16;
  std::vector<std::vector<uint32_t>> FImages;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};
