// The component's PostScript and PDF saves: each writes a complete one-page
// document of the work bitmap, converted to 24 bit unless it is bilevel.
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/io/pictorio.h"

// The lambda makes this same call again when HandOver takes the job. It holds its own copy of
// FileName, since the caller's string may be gone when it runs.
void TPictorIO::SaveToFilePS(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePS(FileName); })) return;
  // The writer lambda reaches the bitmap and parameters through this, so it uses their values at
  // the moment the save steps call it.
  FilterFileSaveSteps(FileName, iefPS, false,
                      [this](TStream* S, TIEProgressRec& P) { IEWritePSStream(S, fWorkBitmap, *fParams, P); });
}

void TPictorIO::SaveToStreamPS(TStream* Stream) {
  // Here the lambda captures just the pointer, so the caller has to keep the stream alive until
  // the job has run.
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPS(Stream); })) return;
  FilterStreamSaveSteps(Stream,
                        [this](TStream* S, TIEProgressRec& P) { IEWritePSStream(S, fWorkBitmap, *fParams, P); });
}

void TPictorIO::SaveToFilePDF(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePDF(FileName); })) return;
  FilterFileSaveSteps(FileName, iefPDF, false,
                      [this](TStream* S, TIEProgressRec& P) { IEWritePDFStream(S, fWorkBitmap, *fParams, P); });
}

void TPictorIO::SaveToStreamPDF(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPDF(Stream); })) return;
  FilterStreamSaveSteps(Stream,
                        [this](TStream* S, TIEProgressRec& P) { IEWritePDFStream(S, fWorkBitmap, *fParams, P); });
}
