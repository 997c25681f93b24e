/*
 * Asks for a JPEG quality from 1 to 100 and writes the picture with it. An edit, an up-down and a
 * slider show the same number; a change in one is carried to the others under FSyncing, which
 * stops the handlers from calling each other in turn. The up-down holds the value the save uses.
 */
#include "app/CompMode.h"

#include "app/MainUnit.h"
#include "platform/rtl/SysUtils.h"

TCompress* Compress = nullptr;

TCompress::TCompress(TComponent* AOwner) : TForm(AOwner) {
  SetName("Compress");
  SetCaption("JPEG Compression");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(240);
  SetClientHeight(120);
  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetBounds(12, 12, 100, 13);
  Label1->SetCaption("Image Quality");
  ImageWidth = new TEdit(this);
  ImageWidth->SetName("ImageWidth");
  ImageWidth->SetParent(this);
  ImageWidth->SetBounds(130, 8, 60, 21);
  UpDown1 = new TUpDown(this);
  UpDown1->SetName("UpDown1");
  UpDown1->SetParent(this);
  UpDown1->SetBounds(190, 8, 16, 21);
  UpDown1->SetMin(1);
  UpDown1->SetMax(100);
  UpDown1->SetPosition(80);
  UpDown1->SetAssociate(ImageWidth);
  TrackBar1 = new TGaugeBar(this);
  TrackBar1->SetName("TrackBar1");
  TrackBar1->SetParent(this);
  TrackBar1->SetBounds(12, 44, 216, 16);
  TrackBar1->SetMin(1);
  TrackBar1->SetMax(100);
  TrackBar1->SetPosition(80);
  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(82, 80, 75, 25);
  Button1->SetCaption("Save");
  // Filled in before the handlers below are attached, so the starting value of 80 sets off no
  // syncing.
  ImageWidth->SetText("80");
  TrackBar1->OnChange = [this](TObject* s) { TrackBar1Change(s); };
  UpDown1->OnClick = [this](TObject* s, TUDBtnType) { UpDown1Click(s); };
  ImageWidth->OnChange = [this](TObject* s) { ImageWidthChange(s); };
  Button1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  // The dialog has no Cancel button, so Esc leaves it as the window's close
  // button does, from whichever control has the focus: unsaved, also after
  // a save that failed.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key != VK_ESCAPE) return;
    Key = 0;
    Close();
  };
}

// Cleared on activation, so leaving with Esc does not report an earlier showing's save.
void TCompress::FormActivate(TObject*) { Written = false; }

void TCompress::TrackBar1Change(TObject*) {
  if (FSyncing) return;
  FSyncing = true;
  UpDown1->SetPosition(TrackBar1->Position());
  ImageWidth->SetText(IntToStr(UpDown1->Position()));
  FSyncing = false;
}

void TCompress::UpDown1Click(TObject*) {
  if (FSyncing) return;
  FSyncing = true;
  TrackBar1->SetPosition(UpDown1->Position());
  FSyncing = false;
}

void TCompress::ImageWidthChange(TObject*) {
  if (FSyncing) return;
  int32_t v = 0;
  // Text that is no number, such as an emptied field, leaves the last good quality in force.
  if (!TryStrToInt(Trim(ImageWidth->Text()), v)) return;
  FSyncing = true;
  UpDown1->SetPosition(v);
  // Reads the position back instead of using v, so the slider follows what the up-down accepted.
  TrackBar1->SetPosition(UpDown1->Position());
  FSyncing = false;
}

void TCompress::BitBtn1Click(TObject*) {
  MainForm->WriteThroughPary(MainForm->SavePictureDialog1->FileName + ".jpg", false, UpDown1->Position());
  // Reached only when the write returns; an exception leaves Written false and the dialog open.
  Written = true;
  ModalResult = mrOk;
}
