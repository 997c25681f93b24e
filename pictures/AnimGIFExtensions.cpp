// AnimGIF: the extension blocks in front of a frame (graphic control, plain
// text, comment, application blocks with the loop extension) and the two
// registries that map a label and an application identifier to a class.
#include <cstring>

#include "pictures/AnimGIF.h"

namespace AnimGIF {

namespace animgif_ext {

// Reads and writes the blocks that start with '!' in a GIF stream and decides which class handles
// them. The list loader peeks at the label through ExtensionClassAt, which searches a registry and
// lets the class it finds name a more specific one; the object is then created and reads the block
// again from its introducer. Derived classes call the base load or save first, because it handles
// introducer and label, and application classes add their own data after the identifier. Both
// registries are shared state, and a later entry takes precedence over an earlier one.
struct TExtensionEntry {
  uint8_t Label;
  TGIFExtensionClass Class;
};
// Ident holds 11 raw bytes without a closing zero, so it has to be handled by length and not as a
// C string.
struct TAppExtensionEntry {
  uint8_t Ident[11];
  TGIFExtensionClass Class;
};

// The list is built on the first call, so a registration made during the start-up of another unit
// finds it ready.
std::vector<TExtensionEntry>& ExtensionRegistry() {
  static std::vector<TExtensionEntry> list = {{0x01, TGIFTextExtension::Class()},
                                              {0xF9, TGIFGraphicControlExtension::Class()},
                                              {0xFE, TGIFCommentExtension::Class()},
                                              {0xFF, TGIFApplicationExtension::Class()}};
  return list;
}

std::vector<TAppExtensionEntry>& AppExtensionRegistry() {
  static std::vector<TAppExtensionEntry> list = [] {
    std::vector<TAppExtensionEntry> l;
    for (const char* id : {"NETSCAPE2.0", "ANIMEXTS1.0"}) {
      TAppExtensionEntry e{};
      // Both names are exactly 11 characters long, so the copy fills Ident and leaves out the
      // closing zero.
      std::memcpy(e.Ident, id, 11);
      e.Class = TGIFAppExtNSLoop::Class();
      l.push_back(e);
    }
    return l;
  }();
  return list;
}

// For classes with nothing more specific to offer: returning the class itself ends the search in
// ExtensionClassAt.
TGIFExtensionClass ResolveSelf(TGIFExtensionClass self, TStream*) { return self; }

// Reads the introducer and label of a block.
void ReadIntroducer(TStream* Stream, uint8_t Label) {
  uint8_t b[2];
  ReadExact(Stream, b, 2);
  if (b[0] != '!') RaiseGIFError("Invalid extension introducer");
  if (b[1] != Label) RaiseGIFError("Internal error: Extension Instance does not match Extension Label");
}

// A count of zero moves nothing, so callers can pass the remainder of a block without testing it
// first.
void SkipBytes(TStream* Stream, int64_t n) {
  if (n > 0) Stream->Seek(n, soCurrent);
}

}  // namespace animgif_ext

using namespace animgif_ext;

// Searches from the newest entry back, so registering a label again replaces the built-in class
// for it. An unknown label gives null.
TGIFExtensionClass FindExtension(uint8_t Label) {
  auto& r = ExtensionRegistry();
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if (it->Label == Label) return it->Class;
  return nullptr;
}

TGIFExtensionClass FindAppExtension(const uint8_t* Identifier) {
  auto& r = AppExtensionRegistry();
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if (std::memcmp(it->Ident, Identifier, 11) == 0) return it->Class;
  return nullptr;
}

void RegisterExtension(uint8_t Label, TGIFExtensionClass Class) { ExtensionRegistry().push_back({Label, Class}); }

// A longer identifier is cut to 11 bytes and a shorter one is filled up with zeros, so it matches
// just those blocks whose remaining bytes are zero as well.
void RegisterAppExtension(const std::string& Identifier, TGIFExtensionClass Class) {
  TAppExtensionEntry e{};
  std::memcpy(e.Ident, Identifier.data(), std::min<size_t>(11, Identifier.size()));
  e.Class = Class;
  AppExtensionRegistry().push_back(e);
}

// Expects the stream on the label, just after the introducer, and puts it back there whatever the
// result. Null stands for the end of the stream, an unknown label or an application block that
// breaks off too early.
TGIFExtensionClass ExtensionClassAt(TStream* Stream) {
  const int64_t pos = Stream->Position();
  uint8_t label = 0;
  TGIFExtensionClass cls = nullptr;
  if (ReadByte(Stream, label)) {
    cls = FindExtension(label);
    while (cls) {
      // Goes from the general to the specific class: label 0xFF first gives the application class,
      // whose resolver reads the identifier and may name the loop class, which then returns
      // itself. A null result ends the loop too.
      TGIFExtensionClass next = cls->Resolve(Stream);
      if (next == cls) break;
      cls = next;
    }
  }
  Stream->SetPosition(pos);
  return cls;
}

// ------------------------------------------------------------- base class

TGIFExtension::TGIFExtension(TGIFSubImage* AFrame) : TGIFItem(AFrame ? AFrame->Image() : nullptr), FSubImage(AFrame) {}

// Takes the object out of the frame's list, so that no pointer to it stays behind. The frame
// therefore has to be alive when its extensions are destroyed.
TGIFExtension::~TGIFExtension() {
  if (FSubImage) FSubImage->Extensions()->Remove(this);
}

void TGIFExtension::SaveToStream(TStream* Stream) {
  WriteByte(Stream, '!');
  WriteByte(Stream, ExtensionLabel());
}

void TGIFExtension::LoadFromStream(TStream* Stream) { ReadIntroducer(Stream, ExtensionLabel()); }

// --------------------------------------------------------- graphic control

TGIFExtensionClass TGIFGraphicControlExtension::Class() {
  // There is one static object per class, and its address is the identity of the class:
  // ExtensionClassAt compares these pointers.
  static const TGIFExtensionClassInfo info{
      "TGIFGraphicControlExtension", [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFGraphicControlExtension(f); },
      [](TStream* s) { return ResolveSelf(Class(), s); }};
  return &info;
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* AFrame) : TGIFExtension(AFrame) {
  // The first graphic control block of a frame becomes the one the frame refers to; a further one
  // does not displace it.
  if (FSubImage && !FSubImage->GraphicControlExtension()) FSubImage->SetGraphicControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (FSubImage) {
    if (Transparent()) FSubImage->SetTransparentFlag(false);
    // Another block may be the one the frame refers to, so the reference is cleared just when it
    // points here.
    if (FSubImage->GraphicControlExtension() == this) FSubImage->SetGraphicControlExtension(nullptr);
  }
}

// Transparency is held twice, as a flag in the frame and as bit 0 of FPacked. Both are set here to
// stay in step, and the other bits of FPacked are kept.
void TGIFGraphicControlExtension::SetTransparent(bool Value) {
  if (FSubImage) FSubImage->SetTransparentFlag(Value);
  FPacked = uint8_t(Value ? FPacked | 1 : FPacked & ~1);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(uint8_t Value) {
  if (FSubImage) {
    TGIFColorMap* map = FSubImage->EffectiveColorMap();
    // An index past the end of the map is replaced by 0 with a warning. While the map is still
    // empty, or without a frame, there is nothing to check against and the value is taken as it
    // is.
    if (map->Count() > 0 && Value >= map->Count()) {
      Warning(1, "Invalid color index");
      Value = 0;
    }
  }
  FTransparentIndex = Value;
}

TColor TGIFGraphicControlExtension::TransparentColor() {
  return FSubImage ? FSubImage->EffectiveColorMap()->Colors(FTransparentIndex) : clNone;
}

void TGIFGraphicControlExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  // The delay goes out low byte first: 300 is written as 44, 1.
  const uint8_t b[6] = {FBlockSize, FPacked, uint8_t(FDelay), uint8_t(FDelay >> 8), FTransparentIndex, FTerminator};
  Stream->WriteBuffer(b, 6);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  // The zeros matter for a short read: the fields that were not reached become 0, and loading goes
  // on with a warning.
  uint8_t b[6] = {};
  if (Stream->Read(b, 6) < 6) Warning(1, "Premature end of data");
  FBlockSize = b[0];
  FPacked = b[1];
  FDelay = uint16_t(b[2] | (b[3] << 8));
  FTransparentIndex = b[4];
  FTerminator = b[5];
  // Passes the bit on to the frame, since assigning FPacked directly goes past SetTransparent.
  if (Transparent() && FSubImage) FSubImage->SetTransparentFlag(true);
}

// -------------------------------------------------------------- plain text

TGIFExtensionClass TGIFTextExtension::Class() {
  static const TGIFExtensionClassInfo info{
      "TGIFTextExtension", [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFTextExtension(f); },
      [](TStream* s) { return ResolveSelf(Class(), s); }};
  return &info;
}

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* AFrame)
    : TGIFExtension(AFrame), FText(std::make_unique<TStringList>()) {}

void TGIFTextExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  // The order of these 13 bytes must match the one in LoadFromStream; the text follows as
  // sub-blocks.
  const uint8_t b[13] = {BlockSize,
                         uint8_t(Left),
                         uint8_t(Left >> 8),
                         uint8_t(Top),
                         uint8_t(Top >> 8),
                         uint8_t(GridWidth),
                         uint8_t(GridWidth >> 8),
                         uint8_t(GridHeight),
                         uint8_t(GridHeight >> 8),
                         CellWidth,
                         CellHeight,
                         ForegroundColorIndex,
                         BackgroundColorIndex};
  Stream->WriteBuffer(b, 13);
  WriteStringsToSubBlocks(Stream, FText.get());
}

void TGIFTextExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  uint8_t b[13];
  ReadExact(Stream, b, 13);
  BlockSize = b[0];
  Left = uint16_t(b[1] | (b[2] << 8));
  Top = uint16_t(b[3] | (b[4] << 8));
  GridWidth = uint16_t(b[5] | (b[6] << 8));
  GridHeight = uint16_t(b[7] | (b[8] << 8));
  CellWidth = b[9];
  CellHeight = b[10];
  ForegroundColorIndex = b[11];
  BackgroundColorIndex = b[12];
  ReadStringsFromSubBlocks(Stream, FText.get());
}

// ----------------------------------------------------------------- comment

TGIFExtensionClass TGIFCommentExtension::Class() {
  static const TGIFExtensionClassInfo info{
      "TGIFCommentExtension", [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFCommentExtension(f); },
      [](TStream* s) { return ResolveSelf(Class(), s); }};
  return &info;
}

TGIFCommentExtension::TGIFCommentExtension(TGIFSubImage* AFrame)
    : TGIFExtension(AFrame), FText(std::make_unique<TStringList>()) {}

void TGIFCommentExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  WriteStringsToSubBlocks(Stream, FText.get());
}

void TGIFCommentExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  ReadStringsFromSubBlocks(Stream, FText.get());
}

// ------------------------------------------------------------- application

namespace animgif_ext {

// Which class reads the application block at the stream (just after the
// label): unknown identifiers, 10-byte and longer identifier blocks are kept
// raw; a registered identifier gets its class.
TGIFExtensionClass ResolveApplication(TStream* Stream) {
  // The stream may be left anywhere on return, because ExtensionClassAt restores its own position.
  const int64_t pos = Stream->Position();
  uint8_t size = 0;
  if (!ReadByte(Stream, size)) return nullptr;
  uint8_t ident[11] = {};
  if (size == 10) {
    if (Stream->Read(ident, 10) != 10) return nullptr;
    return TGIFUnknownAppExtension::Class();
  }
  if (size >= 11 && Stream->Read(ident, 11) == 11) {
    // Just a block of exactly 11 bytes is looked up. With a longer one the first 11 bytes could
    // equal a registered name by chance, so it goes to the raw class.
    if (size == 11)
      if (TGIFExtensionClass c = FindAppExtension(ident)) return c;
    return TGIFUnknownAppExtension::Class();
  }
  // Reached with a size below 10 or an identifier cut short. Returning the application class
  // itself ends the search, and its create function then raises the error.
  Stream->SetPosition(pos);
  return TGIFApplicationExtension::Class();
}

}  // namespace animgif_ext

TGIFExtensionClass TGIFApplicationExtension::Class() {
  // Blocks that no subclass claims cannot be read: the abstract class makes
  // nothing, and reading such a block fails (see LoadFromStream).
  static const TGIFExtensionClassInfo info{"TGIFApplicationExtension",
                                           [](TGIFSubImage*) -> TGIFExtension* {
                                             RaiseGIFError("Unsupported Application Extension block size");
                                           },
                                           ResolveApplication};
  return &info;
}

TGIFApplicationExtension::TGIFApplicationExtension(TGIFSubImage* AFrame) : TGIFExtension(AFrame) {}

// Clearing first removes the tail of a longer earlier identifier, since a short value overwrites
// just the front.
void TGIFApplicationExtension::SetIdentifier(const std::string& Value) {
  std::memset(FIdent, 0, 11);
  std::memcpy(FIdent, Value.data(), std::min<size_t>(11, Value.size()));
}

// Writes the 11-byte form whatever size was read, so an identifier block that was longer comes out
// cut to its first 11 bytes.
void TGIFApplicationExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  WriteByte(Stream, 11);
  Stream->WriteBuffer(FIdent, 11);
  SaveAppData(Stream);
}

// Reads the size and identifier a second time, as the search for the class left the stream where
// it was. LoadAppData then starts at the first data sub-block.
void TGIFApplicationExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  uint8_t size = 0;
  ReadExact(Stream, &size, 1);
  if (size == 10) {
    std::memset(FIdent, 0, 11);
    ReadExact(Stream, FIdent, 11);
    Stream->Seek(-1, soCurrent);
  } else if (size < 10) {
    RaiseGIFError("Unsupported Application Extension block size");
  } else {
    // Identifier blocks above 11 bytes: the first 11 are the identifier,
    // the rest is passed over.
    ReadExact(Stream, FIdent, 11);
    SkipBytes(Stream, size - 11);
  }
  LoadAppData(Stream);
}

TGIFExtensionClass TGIFUnknownAppExtension::Class() {
  static const TGIFExtensionClassInfo info{
      "TGIFUnknownAppExtension", [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFUnknownAppExtension(f); },
      [](TStream* s) { return ResolveSelf(Class(), s); }};
  return &info;
}

// Each block goes out as its size byte and its data. The closing zero ends the chain, so a block
// of size 0 must not be in FBlocks.
void TGIFUnknownAppExtension::SaveAppData(TStream* Stream) {
  for (const auto& b : FBlocks) {
    WriteByte(Stream, b->Size());
    Stream->WriteBuffer(b->Data.data(), b->Size());
  }
  WriteByte(Stream, 0);
}

// Replaces the blocks held so far. The chain ends at a zero size byte, which is not stored, or at
// the end of the stream.
void TGIFUnknownAppExtension::LoadAppData(TStream* Stream) {
  FBlocks.clear();
  uint8_t size = 0;
  while (ReadByte(Stream, size) && size != 0) {
    auto b = std::make_unique<TGIFBlock>(size);
    ReadExact(Stream, b->Data.data(), size);
    FBlocks.push_back(std::move(b));
  }
}

TGIFExtensionClass TGIFAppExtNSLoop::Class() {
  static const TGIFExtensionClassInfo info{
      "TGIFAppExtNSLoop", [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFAppExtNSLoop(f); },
      [](TStream* s) { return ResolveSelf(Class(), s); }};
  return &info;
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* AFrame) : TGIFApplicationExtension(AFrame) {
  // A default for new objects: loading overwrites it with the identifier from the stream, so a
  // block read as ANIMEXTS1.0 is saved under that name again.
  SetIdentifier("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::SaveAppData(TStream* Stream) {
  const uint8_t loop[4] = {3, 1, uint8_t(Loops), uint8_t(Loops >> 8)};
  Stream->WriteBuffer(loop, 4);
  // A buffer size of 0 counts as not given, and its sub-block is left out.
  if (BufferSize != 0) {
    const uint8_t buf[6] = {5, 2, uint8_t(BufferSize), uint8_t(BufferSize >> 8), uint8_t(BufferSize >> 16),
                            uint8_t(BufferSize >> 24)};
    Stream->WriteBuffer(buf, 6);
  }
  WriteByte(Stream, 0);
}

// Walks the sub-blocks and picks out the loop count and the buffer size. The bytes 3, 1, 5, 0, 0
// set Loops to 5 and end the block. A value whose sub-block is absent keeps what it had before.
void TGIFAppExtNSLoop::LoadAppData(TStream* Stream) {
  uint8_t size = 0;
  // A block cut short by the end of the stream ends the loop data too.
  while (ReadByte(Stream, size) && size != 0) {
    uint8_t id = 0;
    ReadExact(Stream, &id, 1);
    // Just the low three bits tell the kinds apart, so an id of 0x41 is read as 1.
    id &= 7;
    if (id == 1) {
      if (size < 3) RaiseGIFError("Invalid GIF data");
      uint8_t b[2];
      ReadExact(Stream, b, 2);
      Loops = uint16_t(b[0] | (b[1] << 8));
      // The size counts the id byte as well: id and loop count use 3 bytes, and whatever a longer
      // sub-block holds beyond them is passed over.
      SkipBytes(Stream, size - 3);
    } else if (id == 2) {
      if (size < 5) RaiseGIFError("Invalid GIF data");
      uint8_t b[4];
      ReadExact(Stream, b, 4);
      BufferSize = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
      SkipBytes(Stream, size - 5);
    } else {
      // Unknown kinds are stepped over whole; the id byte has been read already, hence size - 1.
      SkipBytes(Stream, size - 1);
    }
  }
}

// ------------------------------------------------------------------- list

TGIFExtensionList::TGIFExtensionList(TGIFSubImage* ASubImage)
    : TGIFList(ASubImage ? ASubImage->Image() : nullptr), FSubImage(ASubImage) {}

// Reads the blocks in front of a frame until it meets the ',' of an image or the ';' of the
// trailer, and leaves that byte unread for the caller. If the stream ends first, it returns with
// the extensions found so far.
void TGIFExtensionList::LoadFromStream(TStream* Stream, TGIFSubImage* Parent) {
  uint8_t b = 0;
  if (!ReadByte(Stream, b)) return;
  while (b != ',' && b != ';') {
    if (b != '!') {
      Warning(1, "Invalid extension introducer");
      // A stray byte ends the list with a warning and is handed back below like a separator, so
      // the caller sees it next.
      break;
    }
    TGIFExtensionClass cls = ExtensionClassAt(Stream);
    if (!cls) RaiseGIFError("Unknown extension type");
    // Steps back onto the '!', because the extension's own LoadFromStream reads and checks
    // introducer and label itself.
    Stream->Seek(-1, soCurrent);
    // Held here until loading has succeeded, so an exception from a broken block frees the object
    // before it gets into the list.
    std::unique_ptr<TGIFExtension> ext(cls->Create(Parent));
    ext->LoadFromStream(Stream);
    Add(ext.release());
    if (!ReadByte(Stream, b)) return;
  }
  Stream->Seek(-1, soCurrent);
}

}  // namespace AnimGIF
