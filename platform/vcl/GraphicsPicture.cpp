// TGraphic, TPicture and the registry of picture file and clipboard formats.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <typeindex>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Jpeg.h"

// ---------------------------------------------------------------------------
// The registry

namespace VclGraphicsPicture {

// One registered extension with the class that reads it. Several entries may carry the same
// extension, and their order in the list decides which one wins.
struct FileFormat {
  std::string Ext;  // lower case, no dot
  std::string Description;
  TGraphicClass Class;
};

struct ClipboardFormat {
  TClipboardFormat Format;
  TGraphicClass Class;
};

// The process-wide tables behind TPicture's lookups. Both lists are searched from the front, and
// new entries are inserted there, so a later registration overrides an earlier one without
// removing it.
struct Registry {
  // Recursive, so that code run while the lock is held, such as a graphic constructed by
  // InheritsFrom, can call back into the registry on the same thread.
  std::recursive_mutex Lock;
  // Newest first: a lookup finds the last registration of an extension.
  std::vector<FileFormat> Files;
  std::vector<ClipboardFormat> Clipboard;
  void Remember(const TGraphicClass& c);
  void AddFile(const std::string& ext, const std::string& desc, const TGraphicClass& c) {
    // Stored keys are lower case without the leading dot, so ".JPG" becomes "jpg". Lookups lower
    // their key in the same way and would miss an entry stored otherwise.
    std::string e = LowerCase(ext);
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    Files.insert(Files.begin(), FileFormat{e, desc, c});
    Remember(c);
  }
};

// Every class met, to copy a graphic by its own class. Kept apart from the
// registry, which itself names classes while it is being made.
struct KnownClasses {
  std::mutex Lock;
  std::map<std::type_index, TGraphicClass> Classes;
};

// Allocated once and never deleted, so the map stays usable while other static objects are being
// destroyed at exit.
KnownClasses& Known() {
  static KnownClasses* k = new KnownClasses;
  return *k;
}

void Registry::Remember(const TGraphicClass& c) {
  // A class without type information has no key for the map and is skipped.
  if (!c.Type) return;
  auto& k = Known();
  std::lock_guard<std::mutex> g(k.Lock);
  k.Classes[std::type_index(*c.Type)] = c;
}

// Builds the registry on first use; the initialisation of a local static is thread-safe, so the
// entries below need no lock. Because AddFile puts each entry in front, the last one added here is
// found first: "jpg" comes before "jpeg" and "emf" before "wmf".
Registry& Get() {
  static Registry* r = [] {
    auto* reg = new Registry;
    // The framework's own formats, oldest first.
    reg->AddFile("wmf", "Metafiles", GraphicClassOf<TMetafile>());
    reg->AddFile("emf", "Enhanced Metafiles", GraphicClassOf<TMetafile>());
    reg->AddFile("cur", "Cursors", GraphicClassOf<TIcon>());
    reg->AddFile("ico", "Icons", GraphicClassOf<TIcon>());
    reg->AddFile("bmp", "Bitmaps", GraphicClassOf<TBitmap>());
    reg->AddFile("jpeg", "JPEG Image File", GraphicClassOf<TJPEGImage>());
    reg->AddFile("jpg", "JPEG Image File", GraphicClassOf<TJPEGImage>());
    reg->Clipboard.insert(reg->Clipboard.begin(), ClipboardFormat{2, GraphicClassOf<TBitmap>()});  // bitmap
    reg->Clipboard.insert(reg->Clipboard.begin(), ClipboardFormat{8, GraphicClassOf<TBitmap>()});  // DIB
    return reg;
  }();
  return *r;
}

}  // namespace VclGraphicsPicture

void RememberGraphicClass(const TGraphicClass& Class) {
  if (!Class.Type) return;
  auto& k = VclGraphicsPicture::Known();
  std::lock_guard<std::mutex> g(k.Lock);
  k.Classes[std::type_index(*Class.Type)] = Class;
}

// Type information alone cannot tell ancestry, so unless the classes are equal a temporary object
// is created and tested against the ancestor. This runs the graphic's constructor and destructor,
// and a class that cannot be created counts as unrelated.
bool TGraphicClass::InheritsFrom(const TGraphicClass& Ancestor) const {
  if (!Type || !Ancestor.Type) return false;
  if (*this == Ancestor) return true;
  if (!Create || !Ancestor.IsInstance) return false;
  std::unique_ptr<TGraphic> probe(Create());
  return Ancestor.IsInstance(probe.get());
}

// The caller owns the result. Classes that GraphicClassOfObject had to make up have no Create and
// end in this exception.
std::unique_ptr<TGraphic> TGraphicClass::NewInstance() const {
  if (!Create) throw EInvalidGraphic(std::string("Cannot create a picture of an unknown class (") + Name + ")");
  return std::unique_ptr<TGraphic>(Create());
}

TGraphicClass GraphicClassOfObject(const TGraphic* Graphic) {
  if (!Graphic) return {};
  // This must come before the lock below: building the registry calls Remember, which takes the
  // same non-recursive mutex and would deadlock.
  VclGraphicsPicture::Get();  // the framework's own classes are known
  auto& k = VclGraphicsPicture::Known();
  std::lock_guard<std::mutex> g(k.Lock);
  auto it = k.Classes.find(std::type_index(typeid(*Graphic)));
  if (it != k.Classes.end()) return it->second;
  // For a class never met, the result carries just the type and its name. It can be compared and
  // named in a message, but NewInstance will refuse it.
  TGraphicClass c;
  c.Type = &typeid(*Graphic);
  c.Name = c.Type->name();
  return c;
}

void TPicture::RegisterFileFormat(const std::string& AExtension, const std::string& ADescription,
                                  TGraphicClass AGraphicClass) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  reg.AddFile(AExtension, ADescription, AGraphicClass);
}

void TPicture::RegisterClipboardFormat(TClipboardFormat AFormat, TGraphicClass AGraphicClass) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  reg.Clipboard.insert(reg.Clipboard.begin(), VclGraphicsPicture::ClipboardFormat{AFormat, AGraphicClass});
  reg.Remember(AGraphicClass);
}

// Removes the class and its descendants from both lists. The map of known classes is left alone,
// so existing graphics of that class can still be copied by SetGraphic.
void TPicture::UnregisterGraphicClass(TGraphicClass AClass) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  std::erase_if(reg.Files, [&](const auto& f) { return f.Class.InheritsFrom(AClass); });
  std::erase_if(reg.Clipboard, [&](const auto& f) { return f.Class.InheritsFrom(AClass); });
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat AFormat) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  for (const auto& c : reg.Clipboard)
    if (c.Format == AFormat) return true;
  return false;
}

// Builds a file dialog filter of descriptions and masks separated by bars, limited to the given
// class and its descendants. With just the built-in formats, TIcon gives "All
// (*.ico;*.cur)|*.ico;*.cur|Icons (*.ico)|*.ico|Cursors (*.cur)|*.cur".
std::string GraphicFilter(TGraphicClass GraphicClass) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  std::string masks, entries;
  std::set<std::string> listed;
  for (const auto& f : reg.Files) {
    // An extension registered again (".gif" by two GIF classes) is listed
    // once, under the registration that reads it: the newest, listed first.
    if (!f.Class.InheritsFrom(GraphicClass) || !listed.insert(f.Ext).second) continue;
    std::string mask = "*." + f.Ext;
    if (!masks.empty()) masks += ';';
    masks += mask;
    // Each entry starts with its own bar, so it can be appended straight after the combined masks.
    entries += '|' + f.Description + " (" + mask + ")|" + mask;
  }
  // With no match the result is empty rather than an "All ()" entry without masks.
  if (masks.empty()) return std::string();
  return "All (" + masks + ")|" + masks + entries;
}

std::string GraphicExtension(TGraphicClass GraphicClass) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  // An exact class match is tried over the whole list first; otherwise a newer descendant's
  // extension could be returned for its ancestor. Among equal classes the newest wins, so the
  // built-in entries give "emf" for TMetafile.
  for (const auto& f : reg.Files)
    if (f.Class == GraphicClass) return f.Ext;
  for (const auto& f : reg.Files)
    if (f.Class.InheritsFrom(GraphicClass)) return f.Ext;
  return std::string();
}

std::string GraphicFileMask(TGraphicClass GraphicClass) {
  auto& reg = VclGraphicsPicture::Get();
  std::lock_guard<std::recursive_mutex> g(reg.Lock);
  std::string masks;
  std::set<std::string> listed;
  for (const auto& f : reg.Files) {
    // The set insertion is tested last, so an extension is marked as listed only by an entry that
    // really belongs to the class.
    if (!f.Class.InheritsFrom(GraphicClass) || !listed.insert(f.Ext).second) continue;
    if (!masks.empty()) masks += ';';
    masks += "*." + f.Ext;
  }
  return masks;
}

// ---------------------------------------------------------------------------
// TGraphic

TGraphic::TGraphic() = default;
TGraphic::~TGraphic() {
  // A listener may remove itself (or others) while being told.
  while (!FFreeNotifications.empty()) {
    // The event is moved out and its entry erased before the call, and the loop looks at the front
    // afresh each time, so no iterator survives a change to the list. Listeners run in the order
    // they were added. The derived part of the object is already destroyed by then, so they may
    // use the pointer for its identity but not for the picture's content.
    TGraphicFreeEvent event = std::move(FFreeNotifications.front().second);
    FFreeNotifications.erase(FFreeNotifications.begin());
    if (event) event(this);
  }
}

// Returns a handle from a rising counter, so removing one listener does not alter the handles of
// the others.
intptr_t TGraphic::AddFreeNotification(TGraphicFreeEvent Event) {
  FFreeNotifications.emplace_back(++FNextFreeNotification, std::move(Event));
  return FNextFreeNotification;
}

// An unknown handle is ignored, which also covers a listener removing itself while it is being
// told.
void TGraphic::RemoveFreeNotification(intptr_t Handle) {
  for (auto it = FFreeNotifications.begin(); it != FFreeNotifications.end(); ++it)
    if (it->first == Handle) {
      FFreeNotifications.erase(it);
      return;
    }
}

void TGraphic::SetSize(int32_t AWidth, int32_t AHeight) {
  SetWidth(AWidth);
  SetHeight(AHeight);
}

// Default for graphics without a palette; classes that have one override both methods.
HPALETTE TGraphic::Palette() { return HPALETTE{}; }
void TGraphic::SetPalette(HPALETTE) {}

void TGraphic::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  Changed(this);
}

// Setting true goes through Changed and so notifies listeners, while setting false just clears the
// flag silently.
void TGraphic::SetModified(bool Value) {
  if (Value)
    Changed(this);
  else
    FModified = false;
}

void TGraphic::Changed(TObject*) {
  // The flag is set before the event, so a handler already sees the graphic as modified.
  FModified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
  if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  // The file is replaced only once the new content is complete.
  WriteFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(&Stream); });
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, std::vector<uint8_t>&, HPALETTE) {
  // The base class supports no clipboard format; a class registered for one has to override this
  // to be loadable.
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, std::vector<uint8_t>&, HPALETTE&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

// Compares by content: both graphics must have exactly the same class, and their saved streams
// must match byte for byte. Two empty graphics of one class are equal, and that case is settled
// before anything is saved.
bool TGraphic::Equals(TGraphic* Graphic) {
  if (!Graphic) return false;
  if (Graphic == this) return true;
  if (typeid(*Graphic) != typeid(*this)) return false;
  if (Empty() || Graphic->Empty()) return Empty() && Graphic->Empty();
  TMemoryStream a, b;
  SaveToStream(&a);
  Graphic->SaveToStream(&b);
  // The sizes are compared first, because std::equal reads as many bytes from the second buffer as
  // the first one holds.
  return a.Size() == b.Size() && std::equal(static_cast<uint8_t*>(a.Memory()),
                                            static_cast<uint8_t*>(a.Memory()) + a.Size(),
                                            static_cast<uint8_t*>(b.Memory()));
}

// ---------------------------------------------------------------------------
// TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// Takes ownership, destroys the previous graphic and routes the new one's events to the picture.
// Handlers already set on the graphic are replaced. Passing null leaves the picture empty, and
// Changed fires in either case.
void TPicture::Adopt(std::unique_ptr<TGraphic> G) {
  FGraphic = std::move(G);
  if (FGraphic) {
    // Connected only now, after the callers have filled the graphic, so loading or assigning
    // reaches the picture's listeners as one change.
    FGraphic->OnChange = [this](TObject*) { Changed(this); };
    FGraphic->OnProgress = [this](TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                  const TRect& R, const std::string& Msg) {
      if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
    };
  }
  Changed(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
  // Assigning the picture's own graphic must stop here, and so does null when it is already empty.
  if (Value == FGraphic.get()) return;
  std::unique_ptr<TGraphic> g;
  if (Value) {
    // The picture keeps a copy of the same class; Value stays with the caller. If creating or
    // assigning fails, the old graphic is still in place because Adopt comes last.
    g = GraphicClassOfObject(Value).NewInstance();
    g->Assign(Value);
  }
  Adopt(std::move(g));
}

// A graphic of another class is not converted: it is discarded and an empty one of the wanted
// class takes its place. Calling Bitmap() on a picture that holds an icon therefore loses the
// icon.
void TPicture::ForceType(TGraphicClass Class) {
  if (FGraphic && Class.IsInstance(FGraphic.get())) return;
  Adopt(Class.NewInstance());
}

TBitmap* TPicture::Bitmap() {
  ForceType(GraphicClassOf<TBitmap>());
  return static_cast<TBitmap*>(FGraphic.get());
}

TIcon* TPicture::Icon() {
  ForceType(GraphicClassOf<TIcon>());
  return static_cast<TIcon*>(FGraphic.get());
}

int32_t TPicture::Width() const { return FGraphic ? FGraphic->Width() : 0; }
int32_t TPicture::Height() const { return FGraphic ? FGraphic->Height() : 0; }

void TPicture::LoadFromFile(const std::string& FileName) {
  std::string ext = ExtractFileExt(FileName);
  if (!ext.empty()) ext.erase(0, 1);
  TGraphicClass cls;
  {
    auto& reg = VclGraphicsPicture::Get();
    std::lock_guard<std::recursive_mutex> g(reg.Lock);
    // The lowered key is used for matching while ext keeps its case for the error message, so
    // "photo.JPG" finds "jpg".
    std::string key = LowerCase(ext);
    for (const auto& f : reg.Files)
      if (f.Ext == key) {
        cls = f.Class;
        break;
      }
  }
  if (!cls) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", {ext}));
  std::unique_ptr<TGraphic> g = cls.NewInstance();
  // Loading goes into the new graphic first, so a failed read leaves the current picture
  // unchanged.
  g->LoadFromFile(FileName);
  Adopt(std::move(g));
}

void TPicture::SaveToFile(const std::string& FileName) {
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) {
  TGraphicClass cls;
  {
    auto& reg = VclGraphicsPicture::Get();
    std::lock_guard<std::recursive_mutex> g(reg.Lock);
    // The first match is the newest registration for this format, as with file extensions.
    for (const auto& c : reg.Clipboard)
      if (c.Format == AFormat) {
        cls = c.Class;
        break;
      }
  }
  if (!cls) throw EInvalidGraphic("Unsupported clipboard format");
  std::unique_ptr<TGraphic> g = cls.NewInstance();
  g->LoadFromClipboardFormat(AFormat, AData, APalette);
  Adopt(std::move(g));
}

void TPicture::SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  if (FGraphic) FGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
}

// Accepts another picture or a bare graphic, and in both cases SetGraphic makes a copy. Null
// empties the picture, and other sources go to the base class.
void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(Source)) {
    SetGraphic(p->Graphic());
  } else if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(Source);
  }
}

void TPicture::AssignTo(TPersistent* Dest) {
  const TGraphic* mine = FGraphic.get();
  // Handles a destination of exactly the same class as the held graphic. Other destinations, and
  // an empty picture, go to the base class.
  if (mine && dynamic_cast<TGraphic*>(Dest) && typeid(*Dest) == typeid(*mine)) {
    Dest->Assign(FGraphic.get());
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}
