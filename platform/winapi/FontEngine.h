#pragma once
// The font engine behind the text calls: finds font files through fontconfig,
// sizes faces with FreeType the way the system's font mapper sizes them, and
// renders and caches glyph masks. Everything here works in device pixels; the
// text calls convert logical units before they ask.
//
// All FreeType state is shared and guarded by one lock: take
// FontEngine::Lock() for as long as references returned by a FontInstance
// are in use.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;
struct FT_GlyphSlotRec_;

namespace FontEngine {

// What a font object asks for, already in device pixels.
struct FontRequest {
  std::string FaceName;     // as the caller named it ("Arial", "Tahoma", ...)
  int32_t Height = 0;       // < 0: character (em) height; > 0: cell height; 0: default
  int32_t Width = 0;        // average character width; 0: natural width
  int32_t Weight = 0;       // 0 = normal (400); 600 and above select the bold face
  bool Italic = false;
  bool Antialiased = false; // 8-bit coverage instead of a 1-bit mask
  uint8_t PitchAndFamily = 0;
  friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

// Where a face name leads: the family fontconfig is asked for and the file it gave.
struct ResolvedFace {
  std::string Family;   // family asked of fontconfig ("Liberation Sans")
  std::string File;     // font file
  int Index = 0;        // face index inside the file
  bool Bold = false;    // the file's face is bold
  bool Italic = false;  // the file's face is italic or oblique
};

// The family a face name maps to: Arial, Times New Roman and Courier New go to
// the metric-compatible Liberation families, everything else to DejaVu Sans
// (fixed-pitch requests for an unknown face go to Liberation Mono).
std::string MappedFamily(const std::string& faceName, uint8_t pitchAndFamily);

// The families that supply characters a mapped face lacks, in the order
// they are tried (Greek, Cyrillic and Arabic script come from DejaVu Sans,
// Japanese and Chinese from Droid Sans Fallback); fontconfig's own choice
// for the character comes after them.
const std::vector<std::string>& FallbackFamilies();

// Finds the file for a family, weight and slant. Throws EOutOfResources when
// no usable font file exists at all.
ResolvedFace ResolveFace(const std::string& faceName, int32_t weight, bool italic, uint8_t pitchAndFamily);

// Metrics of a sized face, in device pixels (y grows downwards).
struct FontMetrics {
  int32_t Height = 0, Ascent = 0, Descent = 0;
  int32_t InternalLeading = 0, ExternalLeading = 0;
  int32_t AveCharWidth = 0, MaxCharWidth = 0;
  int32_t Weight = 400;
  bool Italic = false;
  bool FixedPitch = false;
  uint8_t Family = 0;       // FF_ROMAN / FF_SWISS / FF_MODERN value
  int32_t PixelsPerEmX = 0, PixelsPerEmY = 0;
  int32_t UnderlinePosition = 0;   // distance of the underline's top below the baseline
  int32_t UnderlineThickness = 1;
  int32_t StrikeoutPosition = 0;   // distance of the strike-out's top above the baseline
  int32_t StrikeoutThickness = 1;
};

// A rendered glyph: an 8-bit coverage mask (a 1-bit render holds 0 or 255)
// placed relative to the pen position on the baseline.
struct GlyphImage {
  int32_t Left = 0;   // mask column 0 is at pen.x + Left
  int32_t Top = 0;    // mask row 0 is at pen.y + Top (negative: above the baseline)
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Coverage;  // Width * Height bytes, row by row
  bool OneBit = false;            // a 1-bit render: every byte is 0 or 255
};

// A box of pixels [Left, Right) x [Top, Bottom), y down.
struct PixelRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Per-character metrics of the unrotated glyph (integer pixels).
struct GlyphBox {
  int32_t Advance = 0;          // hinted advance width
  int32_t BlackLeft = 0;        // left bearing of the ink box
  int32_t BlackTop = 0;         // ink box top above the baseline (y up)
  int32_t BlackWidth = 0, BlackHeight = 0;
  bool Present = false;         // the face has a glyph for the character
};

class FontInstance {
 public:
  // The instance for a request, shared between every font object that asks
  // for the same thing. Caller holds Lock().
  static std::shared_ptr<FontInstance> Get(const FontRequest& request);

  ~FontInstance();
  FontInstance(const FontInstance&) = delete;
  FontInstance& operator=(const FontInstance&) = delete;

  const FontMetrics& Metrics() const { return Metrics_; }
  const ResolvedFace& Face() const { return Face_; }
  const FontRequest& Request() const { return Request_; }

  // Advance width of a character in pixels.
  int32_t Advance(uint32_t codepoint) { return Box(codepoint).Advance; }
  // Glyph box of a character; the mask of the unrotated glyph. A character
  // the mapped face lacks comes from the first fallback face that has it.
  const GlyphBox& Box(uint32_t codepoint) {
    if (codepoint < FirstBoxes_.size() && FirstBoxes_[codepoint]) return *FirstBoxes_[codepoint];
    return MeasureBox(codepoint);
  }
  // Mask of a character rotated counter-clockwise by escapement (tenths of a degree).
  const GlyphImage& Glyph(uint32_t codepoint, int32_t escapement) {
    if (escapement == 0 && codepoint < FirstGlyphs_.size() && FirstGlyphs_[codepoint])
      return *FirstGlyphs_[codepoint];
    return RenderGlyph(codepoint, escapement);
  }

  // The mask of a character turned by escapement, for a drawing that shows
  // only `within` (pixels relative to the pen, y down): for fonts small
  // enough to keep their masks, the cached whole mask; for larger ones the
  // mask rendered into `part` (which is returned), whole when it is small,
  // else only its part within `within`, and empty when it does not meet
  // it. A glyph far larger than what a drawing shows costs what shows.
  const GlyphImage& Glyph(uint32_t codepoint, int32_t escapement, const PixelRect& within, GlyphImage& part);

  // Renders a character under a 2x2 matrix (m = {xx, xy, yx, yy}, y up),
  // 1-bit or 8-bit as asked, whatever the instance's own setting. box gets
  // the transformed ink box (BlackTop: top above the baseline), advX/advY the
  // transformed advance. With `within` (pixels relative to the pen, y down)
  // a mask too large to render whole holds only its part inside it, and a
  // glyph that does not meet it gets none. False when the character cannot
  // be loaded.
  bool RenderTransformed(uint32_t codepoint, const double m[4], bool antialiased, GlyphBox& box, int32_t& advX,
                         int32_t& advY, GlyphImage& image, const PixelRect* within = nullptr);

  // Renders a filled polygon (device pixel coordinates, y down) into a mask,
  // with the instance's antialiasing setting, for a drawing that shows only
  // `within`: whole when it is small, else only its part within `within`
  // (its cost follows that part, whatever the polygon's size); empty when
  // it does not meet `within`.
  GlyphImage RenderPolygon(const double* xs, const double* ys, int count, const PixelRect& within) const;

 private:
  explicit FontInstance(const FontRequest& request);
  // The face that draws a character (the mapped one or a fallback) and the
  // character's glyph index in it (0: no face has it).
  ::FT_FaceRec_* FaceFor(uint32_t codepoint, unsigned int& glyphIndex);
  // Box and Glyph past their tables of the first 256 characters: the
  // hashed caches, filled by loading or rendering the glyph.
  const GlyphBox& MeasureBox(uint32_t codepoint);
  const GlyphImage& RenderGlyph(uint32_t codepoint, int32_t escapement);
  // Loads a character's outline into its face's glyph slot with the
  // simulated bold and slant applied (the advance widened with the bold);
  // nullptr when the character has no outline. present: the face has it.
  ::FT_GlyphSlotRec_* LoadStyled(uint32_t codepoint, int32_t loadFlags, bool& present);
  struct Impl;
  std::unique_ptr<Impl> P_;
  FontRequest Request_;
  ResolvedFace Face_;
  FontMetrics Metrics_;
  // The boxes and unrotated glyphs of the first 256 characters, reached
  // without hashing: the hashed caches keep their elements in place, and
  // these are reset whenever a cache is emptied.
  std::array<const GlyphBox*, 256> FirstBoxes_{};
  std::array<const GlyphImage*, 256> FirstGlyphs_{};
};

// Pixels of the masks rasterised on this thread, glyphs and filled boxes
// alike. Drawing keeps it bounded by the part of the text that meets the
// clip, whatever the size or angle of the font; tests read it to check that.
struct MaskWork {
  uint64_t Pixels = 0;
};
inline thread_local MaskWork MaskWorkDone;

// The lock guarding FreeType and every cache here.
std::recursive_mutex& Lock();

// Decodes the next character of a UTF-8 string starting at byte i, advancing i.
// A byte that does not start a valid UTF-8 sequence is taken as a Windows-1252
// character, so text from 8-bit sources still shows.
uint32_t NextChar(const char* s, int32_t len, int32_t& i);

}  // namespace FontEngine
