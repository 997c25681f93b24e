// The document and its files: flattening, the editor background, the
// modified flag, opening, saving, Save As and the Recent Files submenu.
#include <algorithm>
#include <cstring>

#include "app/CompMode.h"
#include "app/Gifus.h"
#include "app/MainUnit.h"
#include "pictures/VxGIF.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"

namespace mainunitfiles_cpp {

constexpr int32_t kRecentImage = 15;

bool OneOf(const std::string& Ext, std::initializer_list<const char*> List) {
  return std::any_of(List.begin(), List.end(), [&](const char* e) { return Ext == e; });
}

bool IsGif(const std::string& Ext) { return OneOf(Ext, {".gif", ".GIF"}); }
bool IsBmp(const std::string& Ext) { return OneOf(Ext, {".bmp", ".BMP"}); }
bool IsJpeg(const std::string& Ext) { return OneOf(Ext, {".jpg", ".jpeg", ".JPG", ".JPEG"}); }
bool IsPng(const std::string& Ext) { return OneOf(Ext, {".png", ".PNG"}); }

// A GIF through the GIF picture class, as a 32-bit picture. The class
// tells of a file whose data ends before its picture does only as "Stream
// read error", and takes one that ends before its first frame for an empty
// picture: the messages say what that means for the file.
void LoadGif(const std::string& FileName, TBitmap32& Into) {
  try {
    VxGIF::TGIFImage gif;
    gif.LoadFromFile(FileName);
    if (gif.FrameCount() == 0 || gif.Empty())
      throw EInvalidGraphic("The GIF file \"" + FileName + "\" holds no picture: it may be cut short before it");
    TBitmap bmp;
    bmp.SetWidth(gif.Width());
    bmp.SetHeight(gif.Height());
    bmp.Assign(&gif);
    Into.Assign(&bmp);
  } catch (const EReadError&) {
    throw EReadError("The GIF file \"" + FileName + "\" is incomplete: it is cut short before the end of its picture");
  }
}

// Save As appends its type's extension once the save dialog has closed, so
// the dialog never saw the name that is really written: a file of that name
// is replaced only when the user says so, asked in the save dialog's words
// with No as the default answer.
bool MayReplace(const std::string& FileName) { return !FileExists(FileName) || AskReplaceFile(FileName, "Save As"); }

}  // namespace mainunitfiles_cpp

using namespace mainunitfiles_cpp;

// --- the document ------------------------------------------------------------

bool TMainForm::DocumentEmpty() const { return ImgView->Bitmap()->Empty(); }

void TMainForm::SelectLayer(TPositionedLayer* Layer) {
  if (Layer != SelectedLayer) SelectedLayer = Layer;
}

void TMainForm::ClearDocument() {
  SelectLayer(nullptr);
  RubberBandLayer = nullptr;
  ImgView->Layers()->Clear();
  // The Scale combo shows the scale the picture is shown at, not the one
  // of the picture before.
  KeepModifiedFlag(this, [&] {
    ImgView->SetScale(1.0f);
    ShowScale();
  });
}

void TMainForm::RenewUnframedPicture() {
  if (FramingMarker.empty() && UnframedPicture) UnframedPicture->Assign(ImgView->Bitmap());
}

void TMainForm::ShowPictureSize() {
  StatusBar1->Panels()->Items(1)->SetText(IntToStr(ImgView->Bitmap()->Width()) + "x" +
                                          IntToStr(ImgView->Bitmap()->Height()));
}

void TMainForm::FlattenPicture() {
  SelectLayer(nullptr);
  FlattenedPicture = std::make_unique<TBitmap32>();
  TBitmap32* background = ImgView->Bitmap();
  const int32_t w = background->Width(), h = background->Height();
  // A background drawn opaque at its own size writes every pixel before
  // the layers go over it, so the picture is not cleared first; one drawn
  // blended goes over transparent black.
  bool covered = false;
  if (background->DrawMode() == dmOpaque && background->MasterAlpha() != 0)
    for (int32_t i = 0; i < ImgView->PaintStages()->Count(); ++i)
      covered = covered || (ImgView->PaintStages()->Items(i).RunTime &&
                            ImgView->PaintStages()->Items(i).Stage == psDrawBitmap);
  if (covered)
    FlattenedPicture->SetSizeForOverwrite(w, h);
  else
    FlattenedPicture->SetSize(w, h);
  ImgView->PaintTo(FlattenedPicture.get(), TRect(0, 0, w, h));
}

void TMainForm::ImgViewPaintStage(TObject*, TBitmap32* Buffer, uint32_t) {
  // The editor background goes into the canvas's own buffer only, so a
  // flattened picture never shows it.
  if (Buffer != ImgView->Buffer()) return;
  if (!N103->Checked()) {
    Buffer->ClearWith(WinColorToColor32(BufColor->Color));
    return;
  }
  const int32_t w = Buffer->Width(), h = Buffer->Height();
  for (int32_t y = 0; y < h; ++y) {
    TColor32* row = Buffer->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) row[x] = ((x >> 3) & 1) == ((y >> 3) & 1) ? 0x1FB0B0B0u : 0xFFFFFFFFu;
  }
}

void TMainForm::ImgViewChange(TObject*) {
  ModifiedFlag = 777;
  EnableForDocument();
  N17->SetEnabled(Undo.Kind != "none");
  N18->SetEnabled(Redo.Kind != "none");
  UpdatePasteItem();
  // The picture's size follows every change of the background (Undo of a
  // crop, Undo Framing, a pasted or new picture), not only the commands
  // that write it themselves.
  if (!DocumentEmpty())
    ShowPictureSize();
  else
    StatusBar1->Panels()->Items(1)->SetText("");
}

// --- opening -------------------------------------------------------------------

void TMainForm::LoadBackgroundFile(const std::string& FileName) {
  // Loaded beside the document: a file that cannot be read leaves it whole.
  TBitmap32 picture;
  picture.LoadFromFile(FileName);
  ClearDocument();
  ImgView->Bitmap()->TakeOver(&picture);
  pnlImage->SetVisible(!DocumentEmpty());
}

void TMainForm::OpenFile(const std::string& N, TOpenVariant Variant) {
  TBusyCursor busy;
  const std::string ext = ExtractFileExt(N);
  const bool project = Variant == ovDialog ? ext == ".qvt" : OneOf(ext, {".qvt", ".QVT"});
  if (IsGif(ext)) {
    TBitmap32 picture;
    LoadGif(N, picture);
    ClearDocument();
    ImgView->Bitmap()->TakeOver(&picture);
    pnlImage->SetVisible(!DocumentEmpty());
  } else if (project) {
    ProjectReader(N);
    pnlImage->SetVisible(!DocumentEmpty());
  } else {
    LoadBackgroundFile(N);
  }
  SavePictureDialog1->FileName.clear();
  // Every way of opening enables Save for the picture formats Save writes;
  // a project named on the command line can be saved back as well.
  const bool saveable = IsGif(ext) || IsJpeg(ext) || IsBmp(ext) || IsPng(ext) ||
                        (Variant == ovCommandLine && OneOf(ext, {".qvt", ".QVT"}));
  Save1->SetEnabled(saveable);
  N3->SetEnabled(true);
  if (IsNewRecentFile(N)) RecentFilesAdd(N);
  StatusBar1->Panels()->Items(0)->SetWidth(StatusBar1->ClientWidth() - 400);
  StatusBar1->Panels()->Items(0)->SetText(N);
  ShowPictureSize();
  UnframedPicture->Assign(ImgView->Bitmap());
  Undo.Kind = "none";
  Redo.Kind = "none";
  FramingMarker.clear();
  EffectSourcePicture->Delete();
  ModifiedFlag = 100;
  ImgViewChange(this);
  ModifiedFlag = 100;
}

void TMainForm::OpenCommandLine(const std::string& FileName) {
  OpenPictureDialog1->FileName = FileName;
  SavePictureDialog1->FileName.clear();
  OpenFile(FileName, ovCommandLine);
  ShowOpenedPicture();
}

void TMainForm::ShowOpenedPicture() {
  KeepModifiedFlag(this, [&] {
    SidePanel->SetVisible(true);
    ShowPa->SetChecked(true);
    FitIfLarger();
  });
  ImgView->Invalidate();
}

void TMainForm::FitIfLarger() {
  const TRect r = ImgView->GetViewportRect();
  if (ImgView->Bitmap()->Width() > r.Width() - 20 || ImgView->Bitmap()->Height() > r.Height() - 20)
    N35Click(this);
}

bool TMainForm::OpenFromDialog() {
  if (!OpenPictureDialog1->Execute() || OpenPictureDialog1->FileName.empty()) return false;
  OpenFile(OpenPictureDialog1->FileName, ovDialog);
  return true;
}

void TMainForm::mnFileOpenClick(TObject*) {
  if (!DocumentEmpty() && !SavePrompt(this)) return;
  // A cancelled dialog or a failed load leaves the document and its name.
  const std::string before = OpenPictureDialog1->FileName;
  const int32_t flag = ModifiedFlag;
  bool opened = false;
  try {
    opened = OpenFromDialog();
  } catch (...) {
    OpenPictureDialog1->FileName = before;
    ModifiedFlag = flag;
    throw;
  }
  if (!opened) {
    OpenPictureDialog1->FileName = before;
    return;
  }
  ShowOpenedPicture();
}

void TMainForm::OpenNamedPicture() { OpenFile(OpenPictureDialog1->FileName, ovRecent); }

void TMainForm::OpenRecentFile(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item || item->Caption() == "Empty") return;
  if (!DocumentEmpty() && !SavePrompt(this)) return;
  const std::string before = OpenPictureDialog1->FileName;
  const int32_t flag = ModifiedFlag;
  OpenPictureDialog1->FileName = item->Caption();
  try {
    OpenNamedPicture();
  } catch (...) {
    OpenPictureDialog1->FileName = before;
    ModifiedFlag = flag;
    throw;
  }
  for (int32_t i = 0; i < N12->Count(); ++i) N12->Items(i)->ImageIndex = -1;
  item->ImageIndex = kRecentImage;
  ShowOpenedPicture();
}

void TMainForm::HookRecentItems() {
  for (int32_t i = 0; i < N12->Count(); ++i) N12->Items(i)->OnClick = [this](TObject* s) { OpenRecentFile(s); };
}

void TMainForm::N12Click(TObject*) { HookRecentItems(); }

void TMainForm::N15Click(TObject*) { OpenRecentFile(N15); }

namespace mainunitfiles_cpp {

// Recent Files item Index, unless Sender shows the placeholder's text.
void OpenRecentAt(TMainForm* F, TObject* Sender, int32_t Index) {
  if (auto* c = dynamic_cast<TControl*>(Sender); c && c->Text() == "Empty") return;
  if (Index < F->N12->Count()) F->OpenRecentFile(F->N12->Items(Index));
}

}  // namespace mainunitfiles_cpp

void TMainForm::Lab1Click(TObject* Sender) { OpenRecentAt(this, Sender, 0); }
void TMainForm::Lab2Click(TObject* Sender) { OpenRecentAt(this, Sender, 1); }
void TMainForm::Lab3Click(TObject* Sender) { OpenRecentAt(this, Sender, 2); }
void TMainForm::Lab4Click(TObject* Sender) { OpenRecentAt(this, Sender, 3); }
void TMainForm::Lab5Click(TObject* Sender) { OpenRecentAt(this, Sender, 4); }

bool TMainForm::IsNewRecentFile(const std::string& FileName) {
  for (int32_t i = 0; i < N12->Count(); ++i)
    if (N12->Items(i)->Caption() == FileName) return false;
  return true;
}

void TMainForm::RecentFilesAdd(const std::string& FileName) {
  const int32_t c = N12->Count();
  if (c == 1 && N12->Items(0)->Caption() == "Empty") {
    N12->Items(0)->SetCaption(FileName);
  } else {
    if (c < 5) N12->Add(RecentSpareItems[size_t(c - 1)]);
    for (int32_t i = N12->Count() - 1; i > 0; --i) N12->Items(i)->SetCaption(N12->Items(i - 1)->Caption());
    N12->Items(0)->SetCaption(FileName);
  }
  for (int32_t i = 0; i < N12->Count(); ++i) N12->Items(i)->ImageIndex = -1;
  N12->Items(0)->ImageIndex = kRecentImage;
}

// --- saving -----------------------------------------------------------------------

bool TMainForm::SaveFlattened(const std::string& Target) {
  TBusyCursor busy;
  const std::string ext = ExtractFileExt(Target);
  if (IsBmp(ext)) {
    FlattenPicture();
    FlattenedPicture->SaveToFile(Target);
    return true;
  }
  if (ext == ".qvt") {
    ProjectWriter(Target);
    return true;
  }
  if (IsGif(ext)) {
    FlattenPicture();
    TBitmap bmp;
    bmp.Assign(FlattenedPicture.get());
    VxGIF::TGIFImage gif;
    gif.Assign(&bmp);
    gif.SaveToFile(Target);
    return true;
  }
  if (IsJpeg(ext) || IsPng(ext)) {
    FlattenPicture();
    WriteThroughPary(Target, IsPng(ext), 100);
    return true;
  }
  return false;
}

void TMainForm::ShowProgress(const std::string& What, int32_t Percent) {
  StatusBar1->Panels()->Items(0)->SetText(What + " " + IntToStr(std::clamp(Percent, 0, 100)) + "%");
  StatusBar1->Update();
}

void TMainForm::WriteThroughPary(const std::string& FileName, bool Png, int32_t Quality) {
  TBusyCursor busy;
  // The status bar follows the write and shows what it showed before once
  // the write is over, however it ends.
  // A progress handler PARY already has is served as before.
  struct TProgressScope {
    TMainForm* Form;
    std::string Text;
    TIEProgressEvent Outer;
    ~TProgressScope() {
      Form->PARY->OnProgress = Outer;
      Form->StatusBar1->Panels()->Items(0)->SetText(Text);
    }
  } scope{this, StatusBar1->Panels()->Items(0)->Text(), PARY->OnProgress};
  const std::string what = "Saving " + ExtractFileName(FileName);
  PARY->OnProgress = [this, what, outer = scope.Outer](TObject* Sender, int32_t Percent) {
    ShowProgress(what, Percent);
    if (outer) outer(Sender, Percent);
  };
  ShowProgress(what, 0);
  // The bitmap lives for this save only; freeing it makes PARY let go of it,
  // so the next save or a print never meets it.
  TBitmap picture;
  PARY->SetAttachedBitmap(&picture);
  // The flattened picture goes over as 24-bit rows in one pass, as a 32-bit
  // copy converted to 24 bits would leave them (alpha dropped).
  TBitmap* attached = PARY->GetTBitmap();
  const int32_t w = FlattenedPicture->Width(), h = FlattenedPicture->Height();
  attached->SetPixelFormat(pf24bit);
  attached->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* from = FlattenedPicture->ScanLine(y);
    auto* to = static_cast<uint8_t*>(attached->ScanLine(y));
    // Four bytes a pixel go over at once: the fourth lands where the next
    // pixel's first byte goes and is overwritten by it; the last pixel of
    // the row writes its three bytes alone.
    int32_t x = 0;
    for (; x + 1 < w; ++x, to += 3) std::memcpy(to, &from[x], 4);
    for (; x < w; ++x, to += 3) {
      to[0] = uint8_t(from[x]);
      to[1] = uint8_t(from[x] >> 8);
      to[2] = uint8_t(from[x] >> 16);
    }
  }
  if (Png) {
    PARY->SaveToFilePNG(FileName);
  } else {
    PARY->Params()->JPEGQuality = Quality;
    PARY->SaveToFileJpeg(FileName);
  }
  if (PARY->Aborting) {
    // The component's reason, when it knows one, ends the message.
    const std::string reason = PARY->AbortMessage.empty() ? std::string() : ". " + PARY->AbortMessage;
    throw EWriteError("The picture could not be written to \"" + FileName + "\"" + reason);
  }
}

bool TMainForm::SaveCore() {
  if (SavePictureDialog1->FileName.empty() && OpenPictureDialog1->FileName.empty()) return SaveAsCore();
  const std::string target =
      !OpenPictureDialog1->FileName.empty() ? OpenPictureDialog1->FileName : SavePictureDialog1->FileName;
  // A name Save cannot write in its own format goes through Save As.
  if (!SaveFlattened(target)) return SaveAsCore();
  ModifiedFlag = 100;
  ImgView->Invalidate();
  return true;
}

void TMainForm::Save1Click(TObject*) {
  if (DocumentEmpty()) return;
  SaveCore();
}

bool TMainForm::SaveAsCore() {
  // The dialog starts in the document's folder, wherever the program runs.
  const std::string named =
      !OpenPictureDialog1->FileName.empty() ? OpenPictureDialog1->FileName : SavePictureDialog1->FileName;
  if (!named.empty()) SavePictureDialog1->InitialDir = ExtractFileDir(ExpandFileName(named));
  // The document takes the dialog's name only once a file is written: a
  // Save after a Save As that wrote nothing writes where it wrote before,
  // not to the name typed (which may be a file the user kept).
  struct TKeepName {
    std::string& Name;
    const std::string Before;
    bool Written = false;
    ~TKeepName() {
      if (!Written) Name = Before;
    }
  } keep{SavePictureDialog1->FileName, SavePictureDialog1->FileName};
  if (!SavePictureDialog1->Execute() || SavePictureDialog1->FileName.empty()) return false;
  const std::string n = SavePictureDialog1->FileName;
  const int32_t type = SavePictureDialog1->FilterIndex;
  static const char* const kExtensions[] = {".bmp", ".jpg", ".gif", ".png", ".qvt"};
  std::string written = n + kExtensions[type >= 2 && type <= 5 ? type - 1 : 0];
  if (!MayReplace(written)) return false;
  TBusyCursor busy;
  FlattenPicture();
  switch (type) {
    case 2:
      ImgView->Invalidate();
      Compress->ShowModal();
      if (!Compress->Written) written.clear();
      break;
    case 3:
      GifType->ShowModal();
      if (!GifType->Written) written.clear();
      break;
    case 4:
      WriteThroughPary(written, true, 100);
      break;
    case 5:
      ProjectWriter(written);
      break;
    default:
      FlattenedPicture->SaveToFile(written);
      break;
  }
  FlattenedPicture = std::make_unique<TBitmap32>();
  if (written.empty()) return false;
  keep.Written = true;
  SavePictureDialog1->FileName = written;
  OpenPictureDialog1->FileName.clear();
  if (IsNewRecentFile(written)) RecentFilesAdd(written);
  Save1->SetEnabled(true);
  N3->SetEnabled(true);
  StatusBar1->Panels()->Items(0)->SetText(written);
  ModifiedFlag = 100;
  ImgView->Invalidate();
  return true;
}

void TMainForm::N3Click(TObject*) {
  if (DocumentEmpty()) return;
  SaveAsCore();
}

void TMainForm::mnFileClick(TObject*) {
  const bool doc = !DocumentEmpty();
  Save1->SetEnabled(doc);
  N3->SetEnabled(doc);
}
