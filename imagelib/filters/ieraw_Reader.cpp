// The camera RAW reader's entry points: the stages in order (EXIF and
// thumbnail, identification, loader, colour stages, output), the options
// taken from the parameters, the thumbnail and parameters-only modes, and
// progress.
#include <cmath>
#include <memory>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/ieraw_Ciff.h"
#include "imagelib/filters/ieraw_State.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_reader_cpp {

void Report(TIEProgressRec& Progress, int32_t Percent) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Percent);
}

bool HasThumbnail(TIOParamsVals& Params) { return Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty(); }

}  // namespace ieraw_reader_cpp


void IEReadCameraRawStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                           bool ParamsOnly) {
  if (Params.RAWThumbnailOnly) {
    if (Params.EXIFThumbnail) Params.EXIFThumbnail->FreeImage(true);
    Params.SetRAWThumbnailOnly(false);
    try {
      IEReadCameraRawStream(Stream, Bitmap, Params, Progress, true);
    } catch (...) {
      Params.SetRAWThumbnailOnly(true);
      throw;
    }
    Params.SetRAWThumbnailOnly(true);
    if (ieraw_reader_cpp::HasThumbnail(Params)) {
      Bitmap->Assign(Params.EXIFThumbnail.get());
      return;
    }
    if (Progress.Aborting) *Progress.Aborting = false;
  }
  Stream->SetPosition(0);
  TIEBufferedReadStream buffered(Stream, 8192);
  buffered.SetPosition(0);

  const int64_t tiff = IEFindTIFFHeader(&buffered);
  if (tiff >= 0) {
    buffered.SetPosition(tiff);
    if (IELoadEXIFFromTIFFStream(&buffered, Params)) {
      const double f = Params.EXIFResolutionUnit == 3 ? 2.54 : 1;
      Params.SetDpiX(Trunc(Params.EXIFXResolution * f));
      Params.SetDpiY(Trunc(Params.EXIFYResolution * f));
    }
  } else {
    buffered.SetPosition(0);
    IELoadEXIFFromCIFFStream(&buffered, Params);
  }

  auto state = std::make_unique<TIERawDecoderState>();
  TIERawDecoderState& s = *state;
  s.attach(&buffered);
  s.gamma = float(Params.RAWGamma);
  s.brightness = float(Params.RAWBrightness);
  s.red_gain = float(Params.RAWRedScale);
  s.blue_gain = float(Params.RAWBlueScale);
  s.split_greens = Params.RAWFourColorInterpolation;
  s.quick_demosaic = Params.RAWQuickInterpolation;
  s.auto_wb = Params.RAWAutoWhiteBalance;
  s.camera_wb = Params.RAWCameraWhiteBalance;
  s.grey_document = 0;
  s.fuji_second_pixel = 0;
  s.fuji_layout = false;
  s.progress = Progress;
  if (Params.RAWThumbnailColors && ieraw_reader_cpp::HasThumbnail(Params)) s.brightness = 0.5f;

  if (identify_camera(s) != 0) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  Params.RAWCameraName = s.make + " " + s.model + " " + s.model_extra;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.Width = s.width - 2;
  Params.Height = s.height - 2;

  if (!ParamsOnly) {
    s.half_size = Params.RAWHalfSize && s.cfa_pattern != 0 ? 1 : 0;
    s.buf_height = (s.height + s.half_size) >> s.half_size;
    s.buf_width = (s.width + s.half_size) >> s.half_size;
    IERawCheckAlloc(int64_t(s.buf_height) * s.buf_width, 8, "IEReadCameraRawStream()");
    try {
      s.image.assign(size_t(s.buf_height) * size_t(s.buf_width) * 4, 0);
    } catch (const std::bad_alloc&) {
      IERawOutOfMemory("IEReadCameraRawStream()");
    }
    s.seek(s.data_pos);
    s.past_end = 0;
    s.loader(s);
    s.height = s.buf_height;
    s.width = s.buf_width;
    s.quick_demosaic = 1;
    if (s.x3f_sensor) foveon_interpolate(s);
    else apply_white_balance(s);
    ieraw_reader_cpp::Report(Progress, 70);
    if (s.half_size) s.cfa_pattern = 0;
    s.border = 0;
    if (s.cfa_pattern) {
      s.border = 1;
      bilinear_demosaic(s);
    }
    convert_to_output_rgb(s);
    ieraw_reader_cpp::Report(Progress, 85);
    const bool sixteen = Params.NativePixelFormat;
    Params.BitsPerSample = sixteen ? 16 : 8;
    Params.SamplesPerPixel = 3;
    write_ppm(s, Bitmap, sixteen);
    std::vector<uint16_t>().swap(s.image);
    ieraw_reader_cpp::Report(Progress, 90);
    if (s.fuji_layout) unrotate_diagonal(Bitmap);
    if (Params.RAWThumbnailColors && ieraw_reader_cpp::HasThumbnail(Params)) IEMatchHistograms(Params.EXIFThumbnail.get(), Bitmap);
  }
  ieraw_reader_cpp::Report(Progress, 100);
}

bool IEIsCameraRawStream(TStream* Stream) {
  using namespace ieraw_reader_cpp;
  const int64_t p = Stream->Position();
  auto state = std::make_unique<TIERawDecoderState>();
  state->attach(Stream);
  state->pos = p;
  const bool ok = identify_camera(*state) == 0;
  Stream->SetPosition(p);
  return ok;
}
