// The component's JPEG 2000 loads and saves. Either kind loads by content;
// FileType is that of the operation called.
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/j2kfilt.h"
#include "imagelib/io/pictorio.h"

namespace pictorio_j2000_cpp {

// Moves JPEG 2000 images between the work bitmap and a file or stream. The four loads end in Read,
// which passes the work bitmap, the parameters and the progress record to one reader call; the JP2
// and J2K loads differ in the format constant they hand to the shared load steps. The four saves
// end in IEWriteJ2000Stream, whose last argument tells the kinds apart: 0 for JP2, 1 for J2K.
TIEMask* Read(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEReadJ2000Stream(Stream, Bitmap, Params, Progress, false);
  // This reader delivers no separate mask, so the load steps get null from it on every path.
  return nullptr;
}

}  // namespace pictorio_j2000_cpp

using namespace pictorio_j2000_cpp;

void TPictorIO::LoadFromFileJP2(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileJP2, iefJ2000, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) { return Read(S2, fWorkBitmap, *fParams, P); });
  });
}

void TPictorIO::LoadFromFileJ2K(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileJ2K, iefJ2000Stream, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) { return Read(S2, fWorkBitmap, *fParams, P); });
  });
}

void TPictorIO::LoadFromStreamJP2(TStream* Stream) {
  // A true result ends this call before the stream is touched. The lambda repeats the same call
  // with the same arguments.
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamJP2(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefJ2000, true, true,
                        [this](TStream* S, TIEProgressRec& P) { return Read(S, fWorkBitmap, *fParams, P); });
}

void TPictorIO::LoadFromStreamJ2K(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamJ2K(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefJ2000Stream, true, true,
                        [this](TStream* S, TIEProgressRec& P) { return Read(S, fWorkBitmap, *fParams, P); });
}

void TPictorIO::SaveToFileJP2(const std::string& FileName) {
  // FileName is captured by value, so the repeated call does not depend on the caller's string
  // staying alive.
  if (HandOver(ierkFile, [this, FileName] { SaveToFileJP2(FileName); })) return;
  FilterFileSaveSteps(FileName, iefJ2000, false, [this](TStream* S, TIEProgressRec& P) {
    IEWriteJ2000Stream(S, fWorkBitmap, *fParams, P, 0);
  });
}

void TPictorIO::SaveToFileJ2K(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileJ2K(FileName); })) return;
  FilterFileSaveSteps(FileName, iefJ2000Stream, false, [this](TStream* S, TIEProgressRec& P) {
    IEWriteJ2000Stream(S, fWorkBitmap, *fParams, P, 1);
  });
}

void TPictorIO::SaveToStreamJP2(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamJP2(Stream); })) return;
  // The stream saves pass no format constant, unlike the file saves; the writer's last argument
  // alone selects the kind.
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) {
    IEWriteJ2000Stream(S, fWorkBitmap, *fParams, P, 0);
  });
}

void TPictorIO::SaveToStreamJ2K(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamJ2K(Stream); })) return;
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) {
    IEWriteJ2000Stream(S, fWorkBitmap, *fParams, P, 1);
  });
}
