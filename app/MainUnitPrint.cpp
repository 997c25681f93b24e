// The main window's print commands: the flattened document goes through a
// BMP file into the hidden image-library view and its print preview.
#include "app/MainUnit.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Classes.h"

void TMainForm::N70Click(TObject*) {
  FlattenPicture();
  ImgView->Invalidate();
  FlattenedPicture->SaveToFile("Test001.bmp");
  PARY->LoadFromFile("Test001.bmp");
  // A file that did not load would leave the last print's picture behind.
  if (PARY->Aborting) throw EReadError("The picture to print could not be read from \"Test001.bmp\"");
  PARY->DoPrintPreviewDialog(0, "", false, "");
  PictorView1->Clear();
}

void TMainForm::N62Click(TObject*) { PrinterSetupDialog1->Execute(); }
