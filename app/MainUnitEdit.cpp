// The main window's clipboard, help and new-picture commands: Copy and Copy
// All put the unframed or the flattened picture on the clipboard, Paste As
// New makes a clipboard picture the new document, the Help items open the
// help file, a support mail and the maker's web pages through the shell,
// New Project builds a blank, gradient or textured picture, and Print
// Layout lays the flattened picture out on a printer page.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "app/About.h"
#include "app/Effects.h"
#include "app/FrameKit.h"
#include "app/Gradient.h"
#include "app/MainUnit.h"
#include "app/NewImageUnit.h"
#include "app/PrintGfx32.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/winapi/ShellAPI.h"

const char* const kClipboardTooLarge = "The picture on the clipboard is too large to paste";

namespace mainunitedit_cpp {

const char* const kClipboardNotAnswering =
    "The clipboard did not answer: the program that holds it does not respond. Copy the picture again, then "
    "paste it.";

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The width and height a DIB block's header announces; false when the block
// is too short to hold a header (the reader then tells what is wrong).
bool DibSize(const uint8_t* Data, size_t Size, int64_t& W, int64_t& H) {
  if (!Data || Size < 12) return false;
  const uint32_t header = Get32(Data);
  if (header == 12) {
    W = Get16(Data + 4);
    H = Get16(Data + 6);
    return true;
  }
  if (header < 40 || Size < 16) return false;
  W = int64_t(int32_t(Get32(Data + 4)));
  H = int64_t(int32_t(Get32(Data + 8)));
  if (W < 0) W = -W;
  if (H < 0) H = -H;
  return true;
}

// Raises the clear error for a picture that would not fit in memory as a
// 32-bit picture.
void CheckPictureFits(int64_t W, int64_t H) {
  if (W * H * 4 > PictureMemoryLimit()) throw EInvalidGraphic(kClipboardTooLarge);
}

// The rows made opaque into each picture (sized already), each row read
// from memory once and written to all of them while it is in the cache.
void OpaqueRows32(const TClipboard::TPixels32& Rows, std::initializer_list<TBitmap32*> Outs) {
  for (int32_t y = 0; y < Rows.Height; ++y)
    for (TBitmap32* out : Outs) OpaqueCopy(Rows.TopRow + ptrdiff_t(y) * Rows.Stride, out->ScanLine(y), size_t(Rows.Width));
  for (TBitmap32* out : Outs) out->Changed();
}

// Drawn as a new picture is: opaque, fully, with the default filter.
void DrawnAsNew(TBitmap32* B) {
  CopyDrawSettings(*B, TBitmap32());
}

}  // namespace mainunitedit_cpp

using namespace mainunitedit_cpp;

// --- the clipboard ---------------------------------------------------------------

// A clipboard whose owner did not answer may hold a picture: pasting asks
// again, and says so when it still does not answer.
bool TMainForm::ClipboardHasPicture() { return Clipboard()->HasFormat(CF_BITMAP) || Clipboard()->NotAnswering(); }

void TMainForm::UpdatePasteItem() { N47->SetEnabled(ClipboardHasPicture()); }

std::unique_ptr<TBitmap32> TMainForm::ClipboardPicture() {
  auto picture = std::make_unique<TBitmap32>();
  if (!ReadClipboardPicture(*picture)) return nullptr;
  return picture;
}

bool TMainForm::ReadClipboardPicture(TBitmap32& Out) {
  TClipboard* clip = Clipboard();
  if (!clip->HasFormat(CF_BITMAP)) return false;
  // A picture the clipboard keeps as rows is read from them, with no DIB made.
  if (const TClipboard::TPixels32 px = clip->Pixels32(); px.TopRow) {
    CheckPictureFits(px.Width, px.Height);
    Out.SetSize(px.Width, px.Height);
    OpaqueRows32(px, {&Out});
    return true;
  }
  TBitmap bmp;
  clip->Open();
  try {
    if (auto dib = static_cast<HGLOBAL>(GetClipboardData(CF_DIB))) {
      // The size is read from the block's header before anything is decoded.
      const auto* data = static_cast<const uint8_t*>(GlobalLock(dib));
      const size_t size = GlobalSize(dib);
      int64_t w = 0, h = 0;
      const bool known = DibSize(data, size, w, h);
      GlobalUnlock(dib);
      // An empty picture: what the on-screen backend puts when another
      // program offered one and did not give it whole.
      if (size == 0 || (known && (w == 0 || h == 0)))
        throw EInvalidGraphic("The picture on the clipboard cannot be read");
      if (known) CheckPictureFits(w, h);
      std::vector<uint8_t> bytes = GlobalBytes(dib);
      bmp.LoadFromClipboardFormat(TClipboardFormat(CF_DIB), bytes, HPALETTE{});
    } else {
      auto handle = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
      BITMAP info{};
      if (!handle || GetObject(handle, sizeof info, &info) != int(sizeof info))
        throw EInvalidGraphic("The picture on the clipboard cannot be read");
      CheckPictureFits(info.bmWidth, info.bmHeight);
      TBitmap shared;
      shared.SetHandle(handle);
      bmp.Assign(&shared);
      shared.ReleaseHandle();
    }
  } catch (...) {
    clip->Close();
    throw;
  }
  clip->Close();
  Out.Assign(&bmp);
  // Transparency that another program left in its picture is dropped.
  Out.ResetAlpha();
  return true;
}

// With no picture the clipboard keeps what it holds.
void TMainForm::N20Click(TObject*) {
  if (DocumentEmpty()) return;
  Clipboard()->Assign(UnframedPicture.get());
  ImgView->Changed();
}

void TMainForm::N21Click(TObject*) {
  if (DocumentEmpty()) return;
  FlattenPicture();
  Clipboard()->Assign(FlattenedPicture.get());
  ImgView->Changed();
}

void TMainForm::PasteAsNewPicture() {
  // Rows the clipboard keeps are checked before anything changes and then
  // written into both pictures in one read; any other picture is read into
  // the unframed picture (which keeps its pixels when it cannot be pasted)
  // and the background is its copy.
  TClipboard* clip = Clipboard();
  // The program holding the system clipboard did not answer when it was
  // read: it is asked once more (a few seconds at most, under the
  // hourglass) and, still silent, reported instead of waited on.
  if (clip->NotAnswering()) {
    clip->Refresh();
    if (clip->NotAnswering()) throw EClipboardException(kClipboardNotAnswering);
  }
  const TClipboard::TPixels32 rows = clip->HasFormat(CF_BITMAP) ? clip->Pixels32() : TClipboard::TPixels32();
  if (rows.TopRow)
    CheckPictureFits(rows.Width, rows.Height);
  if (rows.TopRow || ReadClipboardPicture(*UnframedPicture)) {
    OpenPictureDialog1->FileName.clear();
    SavePictureDialog1->FileName.clear();
    // The scale the picture before was shown at stays.
    SelectLayer(nullptr);
    RubberBandLayer = nullptr;
    ImgView->Layers()->Clear();
    DrawnAsNew(UnframedPicture.get());
    if (rows.TopRow) {
      TBitmap32* background = ImgView->Bitmap();
      DrawnAsNew(background);
      UnframedPicture->SetSize(rows.Width, rows.Height);
      background->SetSize(rows.Width, rows.Height);
      OpaqueRows32(rows, {UnframedPicture.get(), background});
    } else {
      ImgView->Bitmap()->Assign(UnframedPicture.get());
    }
    pnlImage->SetVisible(!DocumentEmpty());
  }
  ImgView->Changed();
  ImgView->Invalidate();
}

void TMainForm::N47Click(TObject*) {
  EffectSourcePicture->Delete();
  if (!DocumentEmpty() && !SavePrompt(this)) return;
  // A clipboard picture that cannot be pasted leaves the names and the
  // Save commands as they were.
  const std::string open = OpenPictureDialog1->FileName, save = SavePictureDialog1->FileName;
  const bool saveEnabled = Save1->Enabled(), saveAsEnabled = N3->Enabled();
  OpenPictureDialog1->FileName.clear();
  SavePictureDialog1->FileName.clear();
  Save1->SetEnabled(true);
  N3->SetEnabled(true);
  try {
    PasteAsNewPicture();
  } catch (...) {
    OpenPictureDialog1->FileName = open;
    SavePictureDialog1->FileName = save;
    Save1->SetEnabled(saveEnabled);
    N3->SetEnabled(saveAsEnabled);
    throw;
  }
  FramingMarker.clear();
  Undo.Kind = "none";
  Redo.Kind = "none";
  ImgViewChange(this);
  if (!DocumentEmpty()) {
    KeepModifiedFlag(this, [&] {
      ShowPa->SetChecked(true);
      SidePanel->SetVisible(true);
    });
  }
}

// --- help and links -----------------------------------------------------------

void TMainForm::N26Click(TObject*) {
  const std::string folder = GetProgramDir();
  ShellExecute(Handle(), "open", folder + "Help.html", "", folder, SW_SHOWMAXIMIZED);
}

void TMainForm::N97Click(TObject*) { ShellExecute(Handle(), "open", kSupportAddress, "", "", SW_SHOWNORMAL); }

void TMainForm::N28Click(TObject*) { ShellExecute(Handle(), "open", kWebPage, "", "", SW_SHOWNORMAL); }

void TMainForm::N96Click(TObject*) { ShellExecute(Handle(), "open", kMaterialsPage, "", "", SW_SHOWNORMAL); }

// --- a new picture ---------------------------------------------------------------

void TMainForm::NewBlankPicture(int32_t W, int32_t H, TColor Color) {
  ClearDocument();
  TBitmap32* background = ImgView->Bitmap();
  background->SetSize(W, H);
  background->ClearWith(WinColorToColor32(Color));
  pnlImage->SetVisible(!DocumentEmpty());
  // The new picture is what the framing tools start from: nothing of the
  // previous document's photo, frame or steps is left.
  FramingMarker.clear();
  UnframedPicture->Assign(background);
  Undo.Kind = "none";
  Redo.Kind = "none";
  ImgView->Changed();
}

void TMainForm::mnFileNewClick(TObject*) {
  EffectSourcePicture->Delete();
  if (!DocumentEmpty() && !SavePrompt(this)) return;
  TNewImageForm* form = NewImageForm;
  if (form->ShowModal() != mrOk) return;
  OpenPictureDialog1->FileName.clear();
  SavePictureDialog1->FileName.clear();
  NewBlankPicture(form->NewWidth(), form->NewHeight(), form->Panel1->Color());
  Save1->SetEnabled(true);
  N3->SetEnabled(true);
  TBitmap32* background = ImgView->Bitmap();
  if (form->Tile->Checked()) {
    // A texture that cannot be read leaves the blank picture.
    TilePictureFile(form->OpenPictureDialog->FileName, background);
  } else if (form->Grad->Checked()) {
    // The gradient writes every pixel: its bitmap is made without a fill.
    TBitmap gradient;
    Make24ForOverwrite(&gradient, background->Width(), background->Height());
    if (form->ComboBox2->ItemIndex() == 1)
      GradientDown(form->Panel2->Color(), form->Panel3->Color(), &gradient);
    else
      GradientRight(form->Panel2->Color(), form->Panel3->Color(), &gradient);
    background->Assign(&gradient);
  }
  UnframedPicture->Assign(background);
  ImgView->Changed();
  ImgView->Invalidate();
}

void TMainForm::Label9Click(TObject* Sender) { mnFileNewClick(Sender); }

// --- print layout ----------------------------------------------------------------

void TMainForm::PrintLayoutClick(TObject*) {
  if (DocumentEmpty()) {
    Application->MessageBox("There is no picture to print.", "Velmora", MB_OK | MB_ICONINFORMATION);
    return;
  }
  {
    TBusyCursor busy;
    FlattenPicture();
  }
  QVTPrint->ShowModal();
  FlattenedPicture->Delete();
  ImgView->Invalidate();
}
