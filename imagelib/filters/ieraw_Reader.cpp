// The camera RAW reader's entry points: the stages in order (EXIF and
// thumbnail, identification, loader, colour stages, output), the options
// taken from the parameters, the thumbnail and parameters-only modes, and
// progress.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/ieraw_Ciff.h"
#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_reader_cpp {

void Report(TIEProgressRec& Progress, int32_t Percent) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Percent);
}

bool HasThumbnail(TIOParamsVals& Params) { return Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty(); }

// Why a file the reader recognises is refused.
constexpr const char* kDngNotDecoded = "This is a DNG file, and DNG files are not decoded";
constexpr const char* kSensorDataMissing = "The file's sensor data is missing or cut short";

// The fewest bits the chosen loader reads for 64 sensor values: packed and
// plain loaders their sample size, coded ones at least a bit a symbol (the
// Canon coding one symbol and an end for a block of 64 alike values).
int64_t LeastBitsPer64Values(const TIERawDecoderState& s) {
  const TIERawLoader l = s.loader;
  if (l == canon_compressed_load_raw) return 2;
  if (l == kodak_dc40_load_raw || l == kodak_dc120_jpeg_load_raw) return 1;
  if (l == ljpeg_load_raw || l == nikon_compressed_load_raw) return 64;
  if (l == x3f_load_raw) return 3 * 64;
  if (l == kodak_dcr_load_raw) return 4 * 64;
  if (l == kodak_ycbcr_load_raw) return 6 * 64;
  if (l == eight_bit_load_raw || l == kodak_easy_load_raw || l == kodak_dc120_plain_load_raw) return 8 * 64;
  if (l == ps600_load_raw || l == ps_a5_load_raw || l == coolpix_e950_load_raw || l == qv5700_load_raw ||
      l == rollei_d530_load_raw)
    return 10 * 64;
  if (l == nikon_packed_load_raw || l == packed12_load_raw || l == coolpix_e2100_load_raw || l == olympus_c_load_raw)
    return 12 * 64;
  return 16 * 64;
}

// Where the chosen loader's sensor values begin: the raw data's offset,
// past the header some loaders skip there, or a place of their own.
int64_t SensorDataStart(const TIERawDecoderState& s) {
  const TIERawLoader l = s.loader;
  if (l == x3f_load_raw) return 260 + 1024 * 2 + 1024 * 4;  // past the differences and codes
  if (l == imacon_load_raw) return 49384;
  if (l == sony_f828_load_raw) return 862144;
  if (l == finepix_s2pro_load_raw) return s.data_pos + 141376;
  if (l == finepix_s5000_load_raw) return s.data_pos + 11824;
  if (l == phaseone_load_raw) return s.data_pos + 12 + int64_t(s.top_skip) * s.stored_width * 2;
  return s.data_pos;
}

// The fewest bytes one row of the sensor data takes: the visible width's
// values at the loader's fewest bits (a Fuji diagonal row holds its own
// count of values).
int64_t LeastRowBytes(const TIERawDecoderState& s) {
  const TIERawLoader l = s.loader;
  int64_t values = s.width;
  if (l == finepix_s2pro_load_raw || l == finepix_f700_load_raw) values = 2944;
  else if (l == finepix_s5000_load_raw) values = 1472;
  else if (l == finepix_s7000_load_raw) values = 2048;
  return std::max<int64_t>(1, (values * LeastBitsPer64Values(s) + 511) / 512);
}

// The bytes of the file from where the loader's sensor values begin.
int64_t SensorDataBytes(const TIERawDecoderState& s) {
  return std::max<int64_t>(0, s.file_size - SensorDataStart(s));
}

// Refuses, before anything is allocated for it, a sensor picture that would
// take more than a picture may (the work image of four 16-bit samples a
// pixel and the bitmap it is written to).
void CheckPictureMemory(const TIERawDecoderState& s, bool Sixteen) {
  const int64_t pixels = int64_t(s.buf_height) * s.buf_width;
  IERawCheckAlloc(pixels, 8 + int64_t(Sixteen ? 6 : 3) * s.row_repeat * s.col_repeat, "IEReadCameraRawStream()");
}

// True when the file holds sensor data for its picture: at least a row of
// it where the loader starts, a lossless JPEG's start where one is to be,
// and for a picture over kRawTrustedPixels the bytes the whole picture
// takes at the loader's fewest bits. A smaller picture is taken on the
// file's word, so that a file cut short still shows the rows it holds.
bool FileBacksPicture(TIERawDecoderState& s) {
  if (SensorDataBytes(s) < LeastRowBytes(s)) return false;
  if (s.loader == ljpeg_load_raw) {
    s.seek(s.data_pos);
    const uint8_t a = s.get_byte(), b = s.get_byte();
    if (a != 0xFF || b != 0xD8) return false;
  }
  const int64_t values = int64_t(s.height) * s.width;
  return values <= kRawTrustedPixels || values / 64 * LeastBitsPer64Values(s) / 8 <= SensorDataBytes(s);
}

// The camera a file names: make and model.
std::string CameraName(const TIERawDecoderState& s) { return s.model.empty() ? s.make : s.make + " " + s.model; }

// Why identification did not take the file, when it can tell; else nothing
// (the abort flag alone).
std::string NotTakenReason(const TIERawDecoderState& s) {
  using TNotTaken = TIERawDecoderState::TNotTaken;
  switch (s.not_taken) {
    case TNotTaken::UnknownCamera: return "The camera " + CameraName(s) + " is not one the reader knows";
    case TNotTaken::UnknownCoding:
      return "The sensor data of the " + CameraName(s) + " is coded in a way the reader does not know";
    case TNotTaken::CutShort: return "The file is cut short: it ends within the data that describes its camera";
    case TNotTaken::NoHeaderOrSize:
      return "The file has no header of a camera RAW format the reader knows, and no camera it knows writes "
             "files without one of " +
             std::to_string(s.file_size) + " bytes";
    case TNotTaken::Nothing: break;
  }
  return {};
}

// The camera, resolution and size of a recognised file; Border columns and
// rows less than the sensor's size (the ones demosaicing leaves out). A
// size the file does not give stays as it was.
void SetCameraParams(TIOParamsVals& Params, const TIERawDecoderState& s, int32_t Border) {
  Params.RAWCameraName = s.make + " " + s.model + " " + s.model_extra;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.FreeFilePalette();
  if (s.width > 0 && s.height > 0) {
    Params.Width = s.width - Border;
    Params.Height = s.height - Border;
  }
}

}  // namespace ieraw_reader_cpp


void IEReadCameraRawStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                           bool ParamsOnly) {
  if (Params.RAWThumbnailOnly) {
    if (Params.EXIFThumbnail) Params.EXIFThumbnail->FreeImage(true);
    Params.SetRAWThumbnailOnly(false);
    // The full read below decides on a failure of this one: it leaves no
    // reason that a load which goes through would show as a warning.
    TIEProgressRec probe = Progress;
    probe.AbortMessage = nullptr;
    try {
      IEReadCameraRawStream(Stream, Bitmap, Params, probe, true);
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
    if (!s.dng) {
      const std::string reason = ieraw_reader_cpp::NotTakenReason(s);
      if (!reason.empty()) IERefuseFile(Progress, reason.c_str());
      else if (Progress.Aborting) *Progress.Aborting = true;
      return;
    }
    // A DNG gives its parameters as the file has them; its picture is refused.
    if (ParamsOnly && !s.make.empty()) {
      ieraw_reader_cpp::SetCameraParams(Params, s, 0);
      ieraw_reader_cpp::Report(Progress, 100);
    } else {
      IERefuseFile(Progress, ieraw_reader_cpp::kDngNotDecoded);
    }
    return;
  }
  ieraw_reader_cpp::SetCameraParams(Params, s, 2);

  if (!ParamsOnly) {
    s.half_size = Params.RAWHalfSize && s.cfa_pattern != 0 ? 1 : 0;
    s.buf_height = (s.height + s.half_size) >> s.half_size;
    s.buf_width = (s.width + s.half_size) >> s.half_size;
    if (kRawCodeTablesAreStandIns && (s.loader == canon_compressed_load_raw || s.loader == kodak_dc40_load_raw)) {
      const std::string reason =
          "The compressed sensor data of the " + ieraw_reader_cpp::CameraName(s) + " is not decoded";
      IERefuseFile(Progress, reason.c_str());
      return;
    }
    // A file without the sensor data its picture needs is refused before
    // the picture is allocated, not shown black.
    if (!ieraw_reader_cpp::FileBacksPicture(s)) {
      IERefuseFile(Progress, ieraw_reader_cpp::kSensorDataMissing);
      return;
    }
    ieraw_reader_cpp::CheckPictureMemory(s, Params.NativePixelFormat);
    try {
      s.image.assign(size_t(s.buf_height) * size_t(s.buf_width) * 4, 0);
    } catch (const std::bad_alloc&) {
      IERawOutOfMemory("IEReadCameraRawStream()");
    }
    s.seek(s.data_pos);
    s.past_end = 0;
    s.loader(s);
    if (s.no_data) {
      IERefuseFile(Progress, ieraw_reader_cpp::kSensorDataMissing);
      return;
    }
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
  // A DNG is camera RAW to detection, though the reader refuses it.
  const bool ok = identify_camera(*state) == 0 || (state->dng && !state->make.empty());
  Stream->SetPosition(p);
  return ok;
}
