#pragma once
// Imaging annotations: the marks (images, lines, freehand strokes,
// rectangles, texts and notes) that a scanned TIFF page carries in tag 32932.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"

class TIOParamsVals;
class TPictorVect;

// One mark. The attribute block is kept exactly as the file stored it.
class TIEImagingObject : public TObject {
 public:
  static constexpr int32_t AttributesSize = 164;

  std::array<uint8_t, AttributesSize> Attributes{};
  // Points relative to the left and top of the mark's bounds.
  std::vector<TPoint> Points;
  // The 8-bit text of a text or note mark; empty optional when none.
  std::optional<std::string> Text;
  std::unique_ptr<TIEBitmap> Image;

  // Fields of the attribute block (little-endian).
  uint32_t MarkType() const;
  void SetMarkType(uint32_t V);
  TRect Bounds() const;
  void SetBounds(const TRect& R);
  int32_t PointCount() const { return int32_t(Points.size()); }
  int32_t FontHeight() const;
  void SetFontHeight(int32_t V);
};

class TIEImagingAnnot : public TObject {
 public:
  explicit TIEImagingAnnot(TIOParamsVals* AParent = nullptr) : Parent(AParent) {}
  ~TIEImagingAnnot() override = default;
  TIEImagingAnnot(const TIEImagingAnnot&) = delete;
  TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

  // Frees every mark.
  void Clear() { Marks.clear(); }
  int32_t GetCount() const { return int32_t(Marks.size()); }
  // A deep copy of Source's marks (the parent is not copied).
  void Assign(const TIEImagingAnnot* Source);
  // Appends the marks of annotation data (the list is not emptied first).
  // Nothing outside Buffer[0 .. Length) is read: a record that runs past the
  // end stops the reading, and the marks complete before it are kept.
  // An image mark's picture is made only when its block carries every pixel
  // the picture's header declares; otherwise the mark has no image.
  void LoadFromBuffer(const void* Buffer, int32_t Length);
  // Annotation data of all marks; empty when there are none. A mark lacking
  // what its type needs (an image mark without image, a text or note mark
  // without text) is left out.
  void SaveToBuffer(std::vector<uint8_t>& Buffer) const;

  // Adds one vector object per drawable mark to Vect, or, when Vect is nil,
  // to the vector view attached to the parent's I/O component. No target
  // raises EInvalidOperation. Marks lacking what their object needs (a line
  // with fewer than two points, a freehand line without points, an image
  // mark without image) add nothing.
  void CopyToTPictorVect(TPictorVect* Vect = nullptr);

  TIOParamsVals* Parent;
  std::vector<std::unique_ptr<TIEImagingObject>> Marks;
};
