#pragma once
// The image library's input/output unit: the per-image parameters, the
// format registry and format detection, the input/output component with its
// dispatch by file name, format id and content, the debug log and this
// unit's start-up and shut-down steps.
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/ieannot.h"
#include "imagelib/core/ieexif.h"
#include "imagelib/core/ieicc.h"
#include "imagelib/core/iemarkers.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/iewords.h"
#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/Vfw.h"

class TIEBitmap;
class TIEMask;
class TIEView;
class TBitmap;
class TCustomForm;
class TImage;
class TPrinter;
class TMetafile;
class TPictorIO;
struct TIETIFFDirectoryIndex;
class TIOParamsVals;
class TIEDirectShow;
class TIEWia;
class TIETWainParams;

// ---------------------------------------------------------------------------
// Format ids.

using TIEFileFormatKind = int32_t;
constexpr TIEFileFormatKind iefUnknown = 0;
constexpr TIEFileFormatKind iefTIFF = 1;
constexpr TIEFileFormatKind iefGIF = 2;
constexpr TIEFileFormatKind iefJPEG = 3;
constexpr TIEFileFormatKind iefPCX = 4;
constexpr TIEFileFormatKind iefBMP = 5;
constexpr TIEFileFormatKind iefICO = 6;
constexpr TIEFileFormatKind iefCUR = 7;
constexpr TIEFileFormatKind iefPNG = 8;
constexpr TIEFileFormatKind iefWMF = 9;
constexpr TIEFileFormatKind iefEMF = 10;
constexpr TIEFileFormatKind iefTGA = 11;
constexpr TIEFileFormatKind iefPXM = 12;
constexpr TIEFileFormatKind iefJ2000 = 13;
constexpr TIEFileFormatKind iefJ2000Stream = 14;
constexpr TIEFileFormatKind iefAVI = 15;
constexpr TIEFileFormatKind iefWBMP = 16;
constexpr TIEFileFormatKind iefPS = 17;
constexpr TIEFileFormatKind iefPDF = 18;
constexpr TIEFileFormatKind iefDCX = 19;
constexpr TIEFileFormatKind iefRAW = 20;
constexpr TIEFileFormatKind iefRawPixels = 21;
constexpr TIEFileFormatKind iefPSD = 24;

// ---------------------------------------------------------------------------
// LZW coder hooks. The filters call the parameters' copy, else the global.

using TIEGIFLZWDecodeProc = void (*)(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels);
using TIEGIFLZWEncodeProc = void (*)(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels,
                                     int32_t BitsPerPixel);
using TIETIFFLZWDecodeFunc = void* (*)(void* Source, int32_t RowSize, void*& State);
using TIETIFFLZWEncodeProc = void (*)(void* Data, int32_t Size, TStream* Stream, void*& State);

extern TIEGIFLZWDecodeProc IEDefaultGIFLZWDecoder;
extern TIEGIFLZWEncodeProc IEDefaultGIFLZWEncoder;
extern TIETIFFLZWDecodeFunc IEDefaultTIFFLZWDecoder;
extern TIETIFFLZWEncodeProc IEDefaultTIFFLZWEncoder;

// ---------------------------------------------------------------------------
// Per-image parameters.

struct TIEICOSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend constexpr bool operator==(const TIEICOSize&, const TIEICOSize&) = default;
};
using TIEICOSizes = std::array<TIEICOSize, 16>;
using TIEICOBitCounts = std::array<int32_t, 16>;
TIEICOSizes IEDefaultICOSizes();
TIEICOBitCounts IEDefaultICOBitCounts();

// Fields copied by Assign as plain values: type, name, default, and whether
// AssignSaveParams copies it too (1) or not (0). SetDefaults, Assign and
// AssignSaveParams all walk this list, so a field added here is handled by
// all three.
#define IE_PARAMS_FIELDS(F)                                                                              \
  F(int32_t, BitsPerSample, 8, 1)                                                                        \
  F(std::string, FileName, std::string(), 0)                                                             \
  F(int32_t, SamplesPerPixel, 3, 1)                                                                      \
  F(TIEFileFormatKind, FileType, 0, 0)                                                                   \
  F(int32_t, ImageCount, 0, 0)                                                                           \
  F(bool, ThumbnailOnly, false, 0)                                                                       \
  F(uint8_t, TIFFCompression, 0, 1)                                                                      \
  F(int32_t, TIFFSubIFDIndex, -1, 0)                                                                     \
  F(uint8_t, TIFFPhotometric, 2, 1)                                                                      \
  F(int32_t, TIFFPlanarConfig, 1, 1)                                                                     \
  F(int32_t, TIFFXPosition, 0, 0)                                                                        \
  F(int32_t, TIFFYPosition, 0, 0)                                                                        \
  F(std::string, TIFFDocumentName, std::string(), 0)                                                     \
  F(std::string, TIFFImageDescription, std::string(), 0)                                                 \
  F(std::string, TIFFPageName, std::string(), 0)                                                         \
  F(int32_t, TIFFPageNumber, -1, 0)                                                                      \
  F(int32_t, TIFFPageTotal, -1, 0)                                                                       \
  F(TIETIFFLZWDecodeFunc, TIFFLZWDecoder, IEDefaultTIFFLZWDecoder, 1)                                    \
  F(TIETIFFLZWEncodeProc, TIFFLZWEncoder, IEDefaultTIFFLZWEncoder, 1)                                    \
  F(bool, TIFFAutoOrient, false, 1)                                                                      \
  F(int32_t, TIFFJPEGQuality, 80, 1)                                                                     \
  F(uint8_t, TIFFJPEGColorSpace, 2, 1)                                                                   \
  F(int32_t, TIFFDeflateLevel, 1, 1)                                                                     \
  F(int32_t, TIFFPageCount, 0, 0)                                                                        \
  F(int32_t, TIFFFillOrder, 1, 1)                                                                        \
  F(bool, TIFFLittleEndian, true, 0)                                                                     \
  F(std::string, GIFVersion, std::string("GIF89a"), 0)                                                   \
  F(int32_t, GIFLeft, 0, 0)                                                                              \
  F(int32_t, GIFTop, 0, 0)                                                                               \
  F(int32_t, GIFDelay, 0, 0)                                                                             \
  F(bool, GIFHasTransparentColor, false, 0)                                                              \
  F(TIEColorTripleRec, GIFTransparentColor, TIEColorTripleRec{}, 0)                                      \
  F(bool, GIFInterlaced, false, 1)                                                                       \
  F(int32_t, GIFScreenWidth, 0, 0)                                                                       \
  F(int32_t, GIFScreenHeight, 0, 0)                                                                      \
  F(TIEColorTripleRec, GIFScreenBackground, TIEColorTripleRec{}, 0)                                      \
  F(int32_t, GIFAspectByte, 0, 0)                                                                        \
  F(uint8_t, GIFDisposal, 2, 0)                                                                          \
  F(TIEGIFLZWDecodeProc, GIFLZWDecoder, IEDefaultGIFLZWDecoder, 1)                                       \
  F(TIEGIFLZWEncodeProc, GIFLZWEncoder, IEDefaultGIFLZWEncoder, 1)                                       \
  F(int32_t, GIFFrameCount, 0, 0)                                                                        \
  F(uint8_t, JPEGColorSpace, 2, 1)                                                                       \
  F(int32_t, JPEGQuality, 80, 1)                                                                         \
  F(uint8_t, JPEGDCTMethod, 0, 1)                                                                        \
  F(bool, JPEGOptimalHuffman, false, 1)                                                                  \
  F(int32_t, JPEGSmoothing, 0, 1)                                                                        \
  F(bool, JPEGProgressive, false, 1)                                                                     \
  F(uint8_t, JPEGScale, 1, 0)                                                                            \
  F(int32_t, JPEGScaleDivisor, 1, 0)                                                                     \
  F(int32_t, JPEGFullWidth, 0, 0)                                                                        \
  F(int32_t, JPEGFullHeight, 0, 0)                                                                       \
  F(bool, JPEGAutoOrient, false, 0)                                                                      \
  F(int32_t, JPEGWarningCount, 0, 0)                                                                     \
  F(int32_t, JPEGWarningCode, 0, 0)                                                                      \
  F(uint8_t, J2000ColorSpace, 1, 1)                                                                      \
  F(double, J2000Rate, 1.0, 1)                                                                           \
  F(uint8_t, J2000Progression, 0, 1)                                                                     \
  F(int32_t, PCXVersion, 5, 1)                                                                           \
  F(uint8_t, PCXCompression, 1, 1)                                                                       \
  F(uint8_t, BMPHeaderKind, 1, 1)                                                                        \
  F(uint8_t, BMPCompression, 0, 1)                                                                       \
  F(bool, BMPAlpha, false, 1)                                                                            \
  F(TIEColorTripleRec, ICOBackground, (TIEColorTripleRec{255, 255, 255}), 0)                             \
  F(int32_t, CURHotSpotX, 0, 0)                                                                          \
  F(int32_t, CURHotSpotY, 0, 0)                                                                          \
  F(TIEColorTripleRec, CURBackground, (TIEColorTripleRec{255, 255, 255}), 0)                             \
  F(bool, PNGInterlaced, false, 1)                                                                       \
  F(TIEColorTripleRec, PNGBackground, TIEColorTripleRec{}, 0)                                            \
  F(uint8_t, PNGFilter, 0, 1)                                                                            \
  F(int32_t, PNGCompressionLevel, 5, 1)                                                                  \
  F(int32_t, TGAXOrigin, 0, 0)                                                                           \
  F(int32_t, TGAYOrigin, 0, 0)                                                                           \
  F(bool, TGACompressed, true, 1)                                                                        \
  F(std::string, TGAImageID, std::string(), 0)                                                           \
  F(std::string, TGAAuthor, std::string(), 0)                                                            \
  F(TDateTime, TGADate, Date(), 0)                                                                       \
  F(std::string, TGAJobName, std::string(), 0)                                                           \
  F(TIEColorTripleRec, TGAKeyColor, TIEColorTripleRec{}, 0)                                              \
  F(double, TGAAspectRatio, 1.0, 0)                                                                      \
  F(double, TGAGamma, 2.2, 0)                                                                            \
  F(bool, TGAGrayscale, false, 1)                                                                        \
  F(bool, EXIFPresent, false, 0)                                                                         \
  F(int32_t, AVIFrameCount, 0, 0)                                                                        \
  F(int32_t, AVIFrameDelay, 0, 0)                                                                        \
  F(int32_t, PSPageWidth, 595, 0)                                                                        \
  F(int32_t, PSPageHeight, 842, 0)                                                                       \
  F(uint8_t, PSCompression, 1, 0)                                                                        \
  F(std::string, PSTitle, std::string("No Title"), 0)                                                    \
  F(int32_t, PDFPageWidth, 595, 0)                                                                       \
  F(int32_t, PDFPageHeight, 842, 0)                                                                      \
  F(uint8_t, PDFCompression, 2, 0)                                                                       \
  F(std::string, PDFTitle, std::string(), 0)                                                             \
  F(std::string, PDFAuthor, std::string(), 0)                                                            \
  F(std::string, PDFSubject, std::string(), 0)                                                           \
  F(std::string, PDFKeywords, std::string(), 0)                                                          \
  F(std::string, PDFCreator, std::string(), 0)                                                           \
  F(std::string, PDFProducer, std::string(), 0)                                                          \
  F(bool, RAWHalfSize, false, 0)                                                                         \
  F(double, RAWGamma, 0.6, 0)                                                                            \
  F(double, RAWBrightness, 1.0, 0)                                                                       \
  F(double, RAWRedScale, 1.0, 0)                                                                         \
  F(double, RAWBlueScale, 1.0, 0)                                                                        \
  F(bool, RAWQuickInterpolation, true, 0)                                                                \
  F(bool, RAWAutoWhiteBalance, false, 0)                                                                 \
  F(bool, RAWCameraWhiteBalance, false, 0)                                                               \
  F(bool, RAWFourColorInterpolation, false, 0)                                                           \
  F(std::string, RAWCameraName, std::string(), 0)                                                        \
  F(bool, RAWThumbnailOnly, false, 0)                                                                    \
  F(bool, RAWThumbnailColors, false, 0)                                                                  \
  F(bool, RawPixelsBGR, false, 0)                                                                        \
  F(uint8_t, RawPixelsPlanar, 0, 0)                                                                      \
  F(int32_t, RawPixelsRowAlign, 8, 0)                                                                    \
  F(int32_t, RawPixelsHeaderSize, 0, 0)                                                                  \
  F(bool, PSDLoadLayers, false, 0)                                                                       \
  F(bool, PSDReplaceLayers, true, 0)                                                                     \
  F(std::string, XMPPacket, std::string(), 0)                                                            \
  F(bool, NativePixelFormat, false, 0)                                                                   \
  F(TIEICOSizes, ICOSizes, IEDefaultICOSizes(), 0)                                                       \
  F(TIEICOBitCounts, ICOBitCounts, IEDefaultICOBitCounts(), 0)

// The EXIF and GPS values that ClearEXIF resets (same columns, never saved).
#define IE_EXIF_FIELDS(F)                                                            \
  F(std::string, EXIFImageDescription, std::string(), 0)                             \
  F(std::string, EXIFMake, std::string(), 0)                                         \
  F(std::string, EXIFModel, std::string(), 0)                                        \
  F(int32_t, EXIFOrientation, 0, 0)                                                  \
  F(double, EXIFXResolution, 0.0, 0)                                                 \
  F(double, EXIFYResolution, 0.0, 0)                                                 \
  F(int32_t, EXIFResolutionUnit, 0, 0)                                               \
  F(std::string, EXIFSoftware, std::string(), 0)                                     \
  F(std::string, EXIFArtist, std::string(), 0)                                       \
  F(std::string, EXIFDateTime, std::string(), 0)                                     \
  F(IEDoubles2, EXIFWhitePoint, IEDoubles2{}, 0)                                     \
  F(IEDoubles6, EXIFPrimaryChromaticities, IEDoubles6{}, 0)                          \
  F(IEDoubles3, EXIFYCbCrCoefficients, IEDoubles3{}, 0)                              \
  F(int32_t, EXIFYCbCrPositioning, 0, 0)                                             \
  F(IEDoubles6, EXIFReferenceBlackWhite, IEDoubles6{}, 0)                            \
  F(std::string, EXIFRightsNotice, std::string(), 0)                                 \
  F(double, EXIFExposureTime, 0.0, 0)                                                \
  F(double, EXIFFNumber, 0.0, 0)                                                     \
  F(int32_t, EXIFExposureProgram, 0, 0)                                              \
  F(IEIntegers2, EXIFISOSpeedRatings, IEIntegers2{}, 0)                              \
  F(std::string, EXIFExifVersion, std::string(), 0)                                  \
  F(std::string, EXIFDateTimeOriginal, std::string(), 0)                             \
  F(std::string, EXIFDateTimeDigitized, std::string(), 0)                            \
  F(double, EXIFCompressedBitsPerPixel, 0.0, 0)                                      \
  F(double, EXIFShutterSpeedValue, 0.0, 0)                                           \
  F(double, EXIFApertureValue, 0.0, 0)                                               \
  F(double, EXIFBrightnessValue, 0.0, 0)                                             \
  F(double, EXIFExposureBiasValue, 0.0, 0)                                           \
  F(double, EXIFMaxApertureValue, 0.0, 0)                                            \
  F(double, EXIFSubjectDistance, 0.0, 0)                                             \
  F(int32_t, EXIFMeteringMode, 0, 0)                                                 \
  F(int32_t, EXIFLightSource, 0, 0)                                                  \
  F(int32_t, EXIFFlash, 0, 0)                                                        \
  F(double, EXIFFocalLength, 0.0, 0)                                                 \
  F(std::string, EXIFSubsecTime, std::string(), 0)                                   \
  F(std::string, EXIFSubsecTimeOriginal, std::string(), 0)                           \
  F(std::string, EXIFSubsecTimeDigitized, std::string(), 0)                          \
  F(std::string, EXIFFlashpixVersion, std::string(), 0)                              \
  F(int32_t, EXIFColorSpace, 0, 0)                                                   \
  F(int32_t, EXIFPixelXDimension, 0, 0)                                              \
  F(int32_t, EXIFPixelYDimension, 0, 0)                                              \
  F(std::string, EXIFRelatedSoundFile, std::string(), 0)                             \
  F(double, EXIFFocalPlaneXResolution, 0.0, 0)                                       \
  F(double, EXIFFocalPlaneYResolution, 0.0, 0)                                       \
  F(int32_t, EXIFFocalPlaneResolutionUnit, 0, 0)                                     \
  F(double, EXIFExposureIndex, 0.0, 0)                                               \
  F(int32_t, EXIFSensingMethod, 0, 0)                                                \
  F(int32_t, EXIFFileSource, 0, 0)                                                   \
  F(int32_t, EXIFSceneType, 0, 0)                                                    \
  F(std::string, EXIFUserComment, std::string(), 0)                                  \
  F(std::string, EXIFUserCommentCode, std::string(), 0)                              \
  F(std::u16string, EXIFXPTitle, std::u16string(), 0)                               \
  F(std::u16string, EXIFXPComment, std::u16string(), 0)                              \
  F(std::u16string, EXIFXPAuthor, std::u16string(), 0)                               \
  F(std::u16string, EXIFXPKeywords, std::u16string(), 0)                             \
  F(std::u16string, EXIFXPSubject, std::u16string(), 0)                              \
  F(int32_t, EXIFExposureMode, -1, 0)                                                \
  F(int32_t, EXIFWhiteBalance, -1, 0)                                                \
  F(double, EXIFDigitalZoomRatio, -1.0, 0)                                           \
  F(int32_t, EXIFFocalLengthIn35mmFilm, -1, 0)                                       \
  F(int32_t, EXIFSceneCaptureType, -1, 0)                                            \
  F(int32_t, EXIFGainControl, -1, 0)                                                 \
  F(int32_t, EXIFContrast, -1, 0)                                                    \
  F(int32_t, EXIFSaturation, -1, 0)                                                  \
  F(int32_t, EXIFSharpness, -1, 0)                                                   \
  F(int32_t, EXIFSubjectDistanceRange, -1, 0)                                        \
  F(std::string, EXIFImageUniqueID, std::string(), 0)                                \
  F(std::string, EXIFGPSVersionID, std::string(), 0)                                 \
  F(std::string, EXIFGPSLatitudeRef, std::string(), 0)                               \
  F(IEDoubles3, EXIFGPSLatitude, IEDoubles3{}, 0)                                    \
  F(std::string, EXIFGPSLongitudeRef, std::string(), 0)                              \
  F(IEDoubles3, EXIFGPSLongitude, IEDoubles3{}, 0)                                   \
  F(std::string, EXIFGPSAltitudeRef, std::string(), 0)                               \
  F(double, EXIFGPSAltitude, 0.0, 0)                                                 \
  F(IEDoubles3, EXIFGPSTimeStamp, IEDoubles3{}, 0)                                   \
  F(std::string, EXIFGPSSatellites, std::string(), 0)                                \
  F(std::string, EXIFGPSStatus, std::string(), 0)                                    \
  F(std::string, EXIFGPSMeasureMode, std::string(), 0)                               \
  F(double, EXIFGPSDOP, 0.0, 0)                                                      \
  F(std::string, EXIFGPSSpeedRef, std::string(), 0)                                  \
  F(double, EXIFGPSSpeed, 0.0, 0)                                                    \
  F(std::string, EXIFGPSTrackRef, std::string(), 0)                                  \
  F(double, EXIFGPSTrack, 0.0, 0)                                                    \
  F(std::string, EXIFGPSImgDirectionRef, std::string(), 0)                           \
  F(double, EXIFGPSImgDirection, 0.0, 0)                                             \
  F(std::string, EXIFGPSMapDatum, std::string(), 0)                                  \
  F(std::string, EXIFGPSDestLatitudeRef, std::string(), 0)                           \
  F(IEDoubles3, EXIFGPSDestLatitude, IEDoubles3{}, 0)                                \
  F(std::string, EXIFGPSDestLongitudeRef, std::string(), 0)                          \
  F(IEDoubles3, EXIFGPSDestLongitude, IEDoubles3{}, 0)                               \
  F(std::string, EXIFGPSDestBearingRef, std::string(), 0)                            \
  F(double, EXIFGPSDestBearing, 0.0, 0)                                              \
  F(std::string, EXIFGPSDestDistanceRef, std::string(), 0)                           \
  F(double, EXIFGPSDestDistance, 0.0, 0)                                             \
  F(std::string, EXIFGPSDateStamp, std::string(), 0)

using IEDoubles2 = std::array<double, 2>;
using IEDoubles3 = std::array<double, 3>;
using IEDoubles6 = std::array<double, 6>;
using IEIntegers2 = std::array<int32_t, 2>;

class TIOParamsVals : public TObject {
 public:
  explicit TIOParamsVals(TPictorIO* Owner);
  ~TIOParamsVals() override;
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  void SetDefaults();
  void ClearEXIF();
  void ClearImageInfo();
  void Assign(TIOParamsVals* Source);
  // Assign, then every field exactly as Source holds it: Assign's setters
  // make the resolutions, the orientations and the page indexes follow one
  // another, which a copy kept to be put back must not.
  void AssignExactly(TIOParamsVals* Source);
  void AssignSaveParams(TIOParamsVals* Source);

  void SetDpiX(int32_t Value);
  void SetDpiY(int32_t Value);
  void SetEXIFXResolution(double Value);
  void SetEXIFYResolution(double Value);
  void SetImageIndex(int32_t Value);
  void SetImageCount(int32_t Value);
  void SetThumbnailOnly(bool Value);
  void SetRAWThumbnailOnly(bool Value) { RAWThumbnailOnly = Value; }
  void SetTIFFOrientation(int32_t Value);
  void SetEXIFOrientation(int32_t Value) { SetTIFFOrientation(Value); }
  void SetJPEGExifThumbnailOnly(bool Value) { JPEGExifThumbnailOnly = Value; }
  void SetEXIFISOSpeedRatings(int32_t Index, int32_t Value) { EXIFISOSpeedRatings[Index] = Value; }
  int32_t GetEXIFISOSpeedRatings(int32_t Index) const { return EXIFISOSpeedRatings[Index]; }
  void SetEXIFWhitePoint(int32_t Index, double Value) { EXIFWhitePoint[Index] = Value; }
  double GetEXIFWhitePoint(int32_t Index) const { return EXIFWhitePoint[Index]; }
  void SetEXIFPrimaryChromaticities(int32_t Index, double Value) { EXIFPrimaryChromaticities[Index] = Value; }
  double GetEXIFPrimaryChromaticities(int32_t Index) const { return EXIFPrimaryChromaticities[Index]; }
  void SetEXIFYCbCrCoefficients(int32_t Index, double Value) { EXIFYCbCrCoefficients[Index] = Value; }
  double GetEXIFYCbCrCoefficients(int32_t Index) const { return EXIFYCbCrCoefficients[Index]; }
  void SetEXIFReferenceBlackWhite(int32_t Index, double Value) { EXIFReferenceBlackWhite[Index] = Value; }
  double GetEXIFReferenceBlackWhite(int32_t Index) const { return EXIFReferenceBlackWhite[Index]; }

  TIEICC* GetInputICCProfile();
  TIEICC* GetExtraICCProfile();
  // The destination of colour conversions: created on first use with the
  // engine's sRGB profile.
  TIEICC* GetConversionICCProfile();
  // The page's imaging annotations, created (empty, with these parameters as
  // parent) on first use.
  TIEImagingAnnot* GetImagingAnnot();
  bool HasInputICCProfile() const { return InputICCProfile != nullptr; }
  // The input profile as a writer stores it back: only when it has bytes, is
  // valid and the pixels are still in it (not applied by a colour-managed
  // load); else nullptr.
  const TIEICC* StoredInputICCProfile() const;
  // Replaces the palette read from a file (Count entries, copied).
  void SetFilePalette(const TIEColorTripleRec* Palette, int32_t Count);
  void FreeFilePalette();

  TPictorIO* Owner;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t DpiX = 0;
  int32_t DpiY = 0;
  int32_t ImageIndex = 0;
  int32_t TIFFPageIndex = 0;
  int32_t TIFFOrientation = 1;
  int32_t DCXPageIndex = 0;
  int32_t GIFFrameIndex = 0;
  int32_t ICOImageIndex = 0;
  int32_t CURImageIndex = 0;
  bool JPEGExifThumbnailOnly = false;
  int32_t MediaFrameCount = 0;
  int32_t MediaFrameDelay = 0;
#define IE_DECLARE_FIELD(Type, Name, Default, Save) Type Name = Default;
  IE_PARAMS_FIELDS(IE_DECLARE_FIELD)
  IE_EXIF_FIELDS(IE_DECLARE_FIELD)
#undef IE_DECLARE_FIELD
  // Owned lists.
  std::unique_ptr<TIEMarkerList> JPEGMarkers;
  std::unique_ptr<TIEIPTCInfoList> IPTCList;
  std::unique_ptr<TIETagsHandler> EXIFMakerNote;
  std::unique_ptr<TStringList> GIFComments;
  std::unique_ptr<TStringList> PNGTextKeys;
  std::unique_ptr<TStringList> PNGTextValues;
  std::unique_ptr<TStringList> PNMComments;
  // Owned objects; nil until read or asked for.
  std::unique_ptr<TIEBitmap> EXIFThumbnail;
  std::unique_ptr<TIEColorTripleRec[]> FilePalette;
  int32_t FilePaletteCount = 0;
  std::unique_ptr<TIEICC> InputICCProfile;
  std::unique_ptr<TIEICC> ExtraICCProfile;
  std::unique_ptr<TIEICC> ConversionICCProfile;
  std::unique_ptr<TIEImagingAnnot> ImagingAnnotations;
};

// ---------------------------------------------------------------------------
// Format registry.

// Page bits of the parameters preview dialog. ieppAll shows every page of
// the dialog's page set, ieppCurrent adds the page of the current file type.
using TIEPreviewPages = uint16_t;
constexpr uint16_t ieppAll = 1 << 0, ieppCurrent = 1 << 1;
constexpr uint16_t ieppJPEG = 1 << 2, ieppTIFF = 1 << 3, ieppGIF = 1 << 4, ieppBMP = 1 << 5, ieppPCX = 1 << 6,
                   ieppPNG = 1 << 7, ieppTGA = 1 << 8, ieppJ2000 = 1 << 9;

using TIEFormatReadProc = std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                                             TIEProgressRec& Progress, bool ParamsOnly)>;
using TIEFormatWriteProc =
    std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress)>;
using TIEFormatTestFunc = std::function<bool(TStream* Stream, TIEFileFormatKind FormatId)>;

struct TIEFileFormatRec {
  TIEFileFormatKind FormatId = 0;
  std::string Description;  // at most 80 characters
  std::string Extensions;   // upper case, no dots, separated by ";"
  bool BuiltIn = false;
  TIEPreviewPages PreviewPages = 0;
  TIEFormatReadProc ReadProc;
  TIEFormatWriteProc WriteProc;
  TIEFormatTestFunc TestProc;
};

void IERegisterBuiltInFileFormats();
void IEFreeFileFormats();
// The registered entries, in registration order (empty before start-up).
int32_t IEFileFormatCount();
void IERegisterFileFormat(const TIEFileFormatRec& Rec);
void IEUnregisterFileFormat(TIEFileFormatKind FormatId);
TIEFileFormatRec* IEFindFileFormatById(TIEFileFormatKind FormatId);
int32_t IEGetFileFormatExtensionCount(TIEFileFormatKind FormatId);
void IEGetFileFormatExtension(TIEFileFormatKind FormatId, int32_t Index, std::string& Ext);
TIEFileFormatRec* IEFindFileFormatByExtension(const std::string& Ext);
TIEFileFormatKind IEFileFormatOfExtension(const std::string& Ext);
// The built-in format that a file save by name writes for Ext (any case, a
// leading "." optional): every extension of a writable built-in format,
// and "WIN" for Targa, which only the save knows; 0 for any other. It reads
// the built-in table itself, not the registry.
TIEFileFormatKind IEBuiltInFormatToSave(const std::string& Ext);
// No plug-in loader exists, so the plug-in list stays empty; its clean-up
// still runs at shut-down.
void IEFreeIOPlugins();

// ---------------------------------------------------------------------------
// Format detection.

TIEFileFormatKind IEDetectStreamFormat(TStream* Stream);
TIEFileFormatKind IEDetectFileFormat(const std::string& FileName, bool CheckExtension);
bool IEIsAVIStream(TStream* Stream);

// ---------------------------------------------------------------------------
// The input/output component.

// Kinds of text export (SaveAsSourceCode): 0 to 3.
using TIESourceCodeKind = uint8_t;

// Kinds of queued requests (the arguments the queued operation takes).
enum TIEIOThreadRequestKind : uint8_t {
  ierkFile = 0,
  ierkStream = 1,
  ierkFileFunc = 2,
  ierkThread = 3,
  ierkStreamFunc = 4,
  ierkFileInt = 5,
  ierkStreamInt = 6,
  ierkByteSmallInt = 7,
  ierkInt = 8,
  ierkFileEx = 9,
  ierkURL = 10,
};

// One asynchronous request of a TPictorIO. The requests of one component run
// in the order they were made, each on its own thread. Start starts it.
class TIEIOThread : public TThread {
 public:
  TIEIOThread(TPictorIO* Owner, TIEIOThreadRequestKind Kind, std::function<void()> Request);
  ~TIEIOThread() override;
  TIEIOThreadRequestKind Kind() const { return fKind; }
  // The id of the thread that runs the request, once it runs.
  std::thread::id RunningThreadId();

 protected:
  void Execute() override;

 private:
  TPictorIO* fOwner;
  TIEIOThreadRequestKind fKind;
  std::function<void()> fRequest;
  uint64_t fTicket = 0;
  std::thread::id fRunningId;
  friend class TPictorIO;
};

// ---------------------------------------------------------------------------
// Printing and the print-preview forms.

// The unit the print-preview forms show lengths in; the two selectable ones
// let the user switch between inches and centimetres.
enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };
// 0 the image's own size at its resolution, 1 fit to page keeping the aspect
// ratio, 2 stretch to the area inside the margins, 3 a specified size.
using TIEPrintSizeMode = uint8_t;
// 0 top, 1 centre, 2 bottom.
using TIEPrintVPos = uint8_t;
// 0 left, 1 centre, 2 right.
using TIEPrintHPos = uint8_t;

// The settings of the print-preview forms. Margins and the specified size
// are kept in the unit the form showed when it stored them.
class TIOPrintPreviewParams : public TObject {
 public:
  double MarginTop = 1.0;
  double MarginLeft = 1.0;
  double MarginRight = 1.0;
  double MarginBottom = 1.0;
  // Cell of a 3 x 3 grid, row by row from the top left; 4 is the centre.
  uint8_t Position = 4;
  TIEPrintSizeMode SizeMode = 1;
  // Only meaningful in size mode 3; -1 otherwise.
  double SpecWidth = -1.0;
  double SpecHeight = -1.0;
  double Gamma = 1.0;
};

using TIEIOPreviewEvent = std::function<void(TObject* Sender, TCustomForm* PreviewForm)>;

// Options of the parameters preview dialog: "Lock Preview" checked at the
// start, and the "&Apply" button shown.
enum TIOPreviewsParamsItem : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = TSet<TIOPreviewsParamsItem>;
// Runs before the parameters preview dialog; Handled true stands in for it.
using TIEDoPreviewsEvent = std::function<void(TObject* Sender, bool& Handled)>;

// An acquired image on its way into a component; Handled true keeps it out.
using TIEAcquireBitmapEvent = std::function<void(TObject* Sender, TIEBitmap* ABitmap, bool& Handled)>;

// Calls DoFinishWork once when an operation leaves, however it leaves. An
// error of the finish (its progress or finish handler raising) reaches the
// caller when the operation ended normally; while an operation's own error
// leaves, that error goes on and the finish's is dropped.
struct TIEFinishGuard {
  TPictorIO* IO;
  int Leaving = std::uncaught_exceptions();
  ~TIEFinishGuard() noexcept(false);
};

class TPictorIO : public TComponent {
 public:
  explicit TPictorIO(TComponent* AOwner);
  ~TPictorIO() override;

  // Attachment.
  TIEView* AttachedPictor() const { return fAttachedPictor; }
  void SetAttachedPictor(TIEView* View);
  TBitmap* AttachedBitmap() const { return fAttachedBitmap; }
  void SetAttachedBitmap(TBitmap* Bitmap);
  void SetAttachedIEBitmap(TIEBitmap* Bitmap);
  // A framework image: the work bitmap wraps the bitmap of its picture (a
  // picture of another kind becomes an empty bitmap), and the component
  // forgets the image when it is freed. Each operation wraps the bitmap the
  // picture holds at that time (a picture assigned since is followed); a
  // picture that is not a bitmap refuses the operation. At most one of a
  // view and an image is attached. Nil lets go of the image's bitmap: the
  // work bitmap is left empty, alpha channel included.
  TImage* AttachedTImage() const { return fAttachedTImage; }
  void SetAttachedTImage(TImage* Image);
  TIEBitmap* WorkBitmap() const { return fWorkBitmap; }
  bool OwnsBitmap() const { return fOwnsBitmap; }
  virtual TBitmap* GetTBitmap();
  TIEBitmap* GetIEBitmap() const { return fWorkBitmap; }
  TColor Background();
  void SetBackground(TColor Value);

  TIOParamsVals* Params() const { return fParams.get(); }
  bool NativePixelFormat() const { return fParams ? fParams->NativePixelFormat : false; }
  void SetNativePixelFormat(bool Value) { fParams->NativePixelFormat = Value; }

  // Settings.
  bool StreamHeaders = false;
  // After a load, a picture whose horizontal and vertical resolutions differ
  // is stretched to equal ones (AdjustDPI); a stretched picture larger than
  // PictureMemoryLimit() is refused with Aborting and left as it was read.
  bool AutoAdjustDPI = false;
  // The stretch resamples the picture, as 24 bits, with a linear filter
  // instead of picking the nearest pixel.
  bool FilteredAdjustDPI = false;
  // A TIFF page of one 8-bit grey sample a pixel loads as ie8g, holding the
  // grey level that an ie24RGB load puts in each channel, whatever
  // NativePixelFormat says; other pages load as without it.
  bool TIFFGreyAs8Bit = false;
  bool RunAsync = false;
  // The abort flag: True after a failed operation. Callers test it after
  // each load and save.
  bool Aborting = false;
  // Beside Aborting: the filter's or the system's message for the failure
  // of the last operation ("No space left on device", "The file is
  // truncated"), empty when none is known. Cleared when an operation
  // starts. After an operation that ended without Aborting it is empty, or
  // a warning of a load that went through in part ("The file is incomplete:
  // ..." for a GIF cut short, whose rows are shown). The
  // component's progress records point at it, so readers' refusal reasons
  // land here.
  std::string AbortMessage;

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // Per-format operations.
  void LoadFromFileBMP(const std::string& FileName);
  void LoadFromStreamBMP(TStream* Stream);
  void SaveToFileBMP(const std::string& FileName);
  void SaveToStreamBMP(TStream* Stream);

  void LoadFromFileJpeg(const std::string& FileName);
  void LoadFromStreamJpeg(TStream* Stream);
  void SaveToFileJpeg(const std::string& FileName);
  void SaveToStreamJpeg(TStream* Stream);

  void LoadFromFilePNG(const std::string& FileName);
  void LoadFromStreamPNG(TStream* Stream);
  void SaveToFilePNG(const std::string& FileName);
  void SaveToStreamPNG(TStream* Stream);

  void LoadFromFilePNM(const std::string& FileName);
  void LoadFromStreamPNM(TStream* Stream);
  void SaveToFilePNM(const std::string& FileName);
  void SaveToStreamPNM(TStream* Stream);

  void LoadFromFileWBMP(const std::string& FileName);
  void LoadFromStreamWBMP(TStream* Stream);
  void SaveToFileWBMP(const std::string& FileName);
  void SaveToStreamWBMP(TStream* Stream);

  void SaveToFileTIFF(const std::string& FileName);
  void SaveToStreamTIFF(TStream* Stream);
  // GIF: the loaders return the number of frames (-1 when handed to a
  // worker); an animation is played from frame 0 to GIFFrameIndex onto one
  // canvas, so the work bitmap holds the picture as that frame shows it.
  int32_t LoadFromFileGIF(const std::string& FileName);
  int32_t LoadFromStreamGIF(TStream* Stream);
  void SaveToFileGIF(const std::string& FileName);
  void SaveToStreamGIF(TStream* Stream);

  void LoadFromFileTGA(const std::string& FileName);
  void LoadFromStreamTGA(TStream* Stream);
  void SaveToFileTGA(const std::string& FileName);
  void SaveToStreamTGA(TStream* Stream);

  // JPEG 2000: either kind loads by content; the savers write a JP2 file
  // or a bare code stream.
  void LoadFromFileJP2(const std::string& FileName);
  void LoadFromFileJ2K(const std::string& FileName);
  void LoadFromStreamJP2(TStream* Stream);
  void LoadFromStreamJ2K(TStream* Stream);
  void SaveToFileJP2(const std::string& FileName);
  void SaveToFileJ2K(const std::string& FileName);
  void SaveToStreamJP2(TStream* Stream);
  void SaveToStreamJ2K(TStream* Stream);
  // PostScript and PDF: a complete one-page document (saving only).
  void SaveToFilePS(const std::string& FileName);
  void SaveToStreamPS(TStream* Stream);
  void SaveToFilePDF(const std::string& FileName);
  void SaveToStreamPDF(TStream* Stream);
  // Photoshop documents: the merged image, and the transparency of a
  // document's only layer. Layers into a view and saves of a view's layers
  // end with Aborting while the view cannot hold them.
  void LoadFromFilePSD(const std::string& FileName);
  void LoadFromStreamPSD(TStream* Stream);
  // Camera RAW files. When the registry gives the extension "RAW" another
  // format id (a registered replacement), the stream load goes to that
  // format.
  void LoadFromFileCameraRAW(const std::string& FileName);
  void LoadFromStreamCameraRAW(TStream* Stream);
  void SaveToFilePSD(const std::string& FileName);
  void SaveToStreamPSD(TStream* Stream);
  // TIFF page TIFFPageIndex (sub-IFD TIFFSubIFDIndex); the number of pages,
  // -1 when the request was handed to a worker thread.
  int32_t LoadFromFileTIFF(const std::string& FileName);
  int32_t LoadFromStreamTIFF(TStream* Stream);
  // PCX: stream saves and loads use the "PCX2" block when StreamHeaders is
  // set.
  void LoadFromFilePCX(const std::string& FileName);
  void LoadFromStreamPCX(TStream* Stream);
  void SaveToFilePCX(const std::string& FileName);
  void SaveToStreamPCX(TStream* Stream);

  // DCX: loads read page DCXPageIndex; saves write a container of one page.
  void LoadFromFileDCX(const std::string& FileName);
  void LoadFromStreamDCX(TStream* Stream);
  void SaveToFileDCX(const std::string& FileName);
  void SaveToStreamDCX(TStream* Stream);

  // Icons (image ICOImageIndex; saves write the sizes of ICOSizes) and
  // cursors (image CURImageIndex, read only).
  void LoadFromFileICO(const std::string& FileName);
  void LoadFromStreamICO(TStream* Stream);
  void SaveToFileICO(const std::string& FileName);
  void SaveToStreamICO(TStream* Stream);
  void LoadFromFileCUR(const std::string& FileName);
  void LoadFromStreamCUR(TStream* Stream);

  // Headerless pixels into the work bitmap as the caller allocated it.
  void LoadFromFileRawPixels(const std::string& FileName);
  void LoadFromStreamRawPixels(TStream* Stream);

  // AVI frames. OpenAVIFile returns the number of frames of the file's
  // first video stream (0 with Aborting on failure); LoadFromAVI decodes
  // frame Index (from 0) into the work bitmap, as request kind ierkInt.
  int32_t OpenAVIFile(const std::string& FileName);
  void LoadFromAVI(int32_t Index);
  void CloseAVIFile();

  // Dispatch by file name, format id and content.
  virtual void LoadFromFile(const std::string& FileName);
  virtual void LoadFromFileAuto(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName);
  virtual void LoadFromFileFormat(const std::string& FileName, TIEFileFormatKind FileType);
  virtual void LoadFromBuffer(const void* Buffer, int32_t BufferSize, TIEFileFormatKind FileType);
  virtual void ParamsFromFile(const std::string& FileName);
  virtual void ParamsFromFileFormat(const std::string& FileName, TIEFileFormatKind FileType);
  virtual void ParamsFromStream(TStream* Stream);
  virtual void ParamsFromStreamFormat(TStream* Stream, TIEFileFormatKind FileType);
  virtual void LoadFromStream(TStream* Stream);
  virtual void LoadFromStreamFormat(TStream* Stream, TIEFileFormatKind FileType);
  virtual void SaveToStream(TStream* Stream, TIEFileFormatKind FileType);
  // Exports the image as text: Kind 0 a constant byte array in the style of
  // Pascal source, 1 a C-style list of bytes, 2 Base64 (these three of the
  // file SaveToStream writes in FileType), 3 a character picture of the
  // 24-bit image, one character a pixel. Other kinds write an empty file.
  virtual void SaveAsSourceCode(const std::string& FileName, TIEFileFormatKind FileType, TIESourceCodeKind Kind);

  // Metafile import: draws a WMF or EMF into the work bitmap at Width x
  // Height (a negative side follows the other by the aspect ratio, both
  // negative keep the metafile's size, 0 does nothing), no side past 16000
  // pixels. WithAlpha makes the pixels the metafile leaves alone transparent.
  void ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
  void ImportMetafileGraphic(TMetafile* Metafile, int32_t Width, int32_t Height, bool WithAlpha);

  // Loading from http addresses. LoadFromURL downloads the body of a plain
  // HTTP GET and loads it by content: a status outside 2xx, an address
  // without a path, a body cut short, aborted, past PictureMemoryLimit() or
  // holding no picture set Aborting, and every request ends with exactly one
  // finish event. An empty WebProxy connects directly; otherwise requests go
  // through that proxy ("host:port") with WebProxyUser and WebProxyPassword
  // as its Basic credentials.
  void LoadFromURL(const std::string& URL);
  std::string WebProxy;
  std::string WebProxyUser;
  std::string WebProxyPassword;

  // Printing (all positions and sizes in inches). A nil Canvas means the
  // printer's canvas, a nil Printer the program's printer object.
  void PrintImage(TCanvas* Canvas, double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                  TIEPrintVPos VerticalPos, TIEPrintHPos HorizontalPos, TIEPrintSizeMode Size, double SpecWidth,
                  double SpecHeight, double Gamma);
  void PrintImageEx(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                    double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                    TIEPrintVPos VerticalPos, TIEPrintHPos HorizontalPos, TIEPrintSizeMode Size, double SpecWidth,
                    double SpecHeight, double Gamma);
  void PrintImagePosEx(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double X, double Y, double Width, double Height,
                       double Gamma);
  void PreviewPrintImage(TBitmap* Bitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight, TPrinter* Printer,
                         double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                         TIEPrintVPos VerticalPos, TIEPrintHPos HorizontalPos, TIEPrintSizeMode Size,
                         double SpecWidth, double SpecHeight, double Gamma);
  // Type 0 the compact preview dialog, 1 the large preview window; True when
  // the form closed with modal result 1. Other types show nothing.
  bool DoPrintPreviewDialog(uint8_t DialogType, const std::string& TaskName, bool PrintAnnotations,
                            const std::string& Caption);
  TIOPrintPreviewParams* PrintPreviewSettings() const { return fPrintPreviewSettings.get(); }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  // Copies the font.
  void SetPreviewFont(TFont* Value);
  TMsgLanguage MsgLanguage = msSystem;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  // The filter used when a print reduces the image.
  TResampleFilter PrintSubsamplingFilter = rfFastLinear;
  // Select the printer again with its driver defaults before a preview.
  bool ReselectPrinter = true;
  TIEIOPreviewEvent OnIOPreview;

  // The parameters preview dialog: the pages of Pages (ieppAll, ieppCurrent
  // and the page bits) over the work bitmap; OK writes the active page's
  // parameters into Params. True when the dialog closed with OK or
  // OnDoPreviews handled it; false without an image, without a page to
  // show, or on Cancel. The work bitmap keeps its pixel format.
  virtual bool DoPreviews(TIEPreviewPages Pages);
  TIOPreviewsParams PreviewsParams;
  bool SimplifiedParamsDialogs = true;
  TIEDoPreviewsEvent OnDoPreviews;
  // How the image converts to 1 bit: 0 ordered dither, 1 threshold at the
  // mean grey. The setter gives it to the work bitmap as well.
  uint8_t BWConversion() const { return fBWConversion; }
  void SetBWConversion(uint8_t Value);

  // Video files, frame by frame through a paused graph: OpenMediaFile
  // gives the number of frames (0 with Aborting for a file without
  // duration, which stays open until CloseMediaFile); LoadFromMediaFile
  // copies frame Index into the work bitmap; an index outside the frames
  // loads nothing and sets Aborting.
  int32_t OpenMediaFile(const std::string& FileName);
  void LoadFromMediaFile(int32_t Index);
  bool IsMediaFileOpen() const { return fMediaFile != nullptr; }
  void CloseMediaFile();
  TIEDirectShow* MediaFile() const { return fMediaFile.get(); }
  // Milliseconds per frame, and the graph's time units per frame.
  double MediaFrameDelay() const { return fMediaFrameDelay; }
  int32_t MediaFrameStep() const { return fMediaFrameStep; }

  // The capture graph, made on first use; with a view attached its
  // notifications go to the view's window (messages 8025 and 8026).
  virtual TIEDirectShow* GetDirectShow();
  // Re-targets the capture graph's notifications to the view's window when
  // it changed.
  void SyncDShowNotifyWindow();
  // The image-acquisition object, made on first use; its transfer progress
  // goes to DoProgress and goes on while Aborting is False.
  virtual TIEWia* GetWia();
  TIETWainParams* TwainSettings() const { return fTwainSettings.get(); }

  // Acquisition: an acquired bitmap becomes the work image unless
  // OnAcquireBitmap handles it.
  int32_t AcquireState = 0;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  virtual void ReceiveAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& ParamsOut);
  virtual void ResetAcquireState() { AcquireState = 0; }
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled);

  // Steps shared by the operations.
  bool IsWorkerThread();
  void WaitThreads(bool SetAborting);
  bool PrepareBitmap(uint16_t Allowed);
  void UpdateAttachedView();
  void FixDefaultDPI();
  void AdjustDPI();
  // Runs Load, the part of a load from the clearing of the parameters to
  // their last change, as one: a refused load puts back the picture and the
  // parameters the component held before it. An exception a reader raises
  // refuses the load with its message; with Pass it goes on to the caller
  // (after the picture is back), for the loads that raise what their
  // readers raise.
  void LoadKeeping(const std::function<void()>& Load, bool Pass = false);
  // Keeps a reader's warning (a file cut short whose rows it shows: the
  // flag down, the reason in AbortMessage) for the end of the operation,
  // where it becomes AbortMessage unless a refusal takes its place; the
  // first warning stays. The loads call it right after a reader that may warn.
  void KeepReaderWarning();
  // Opens a file to load: one that cannot be opened raises the stream
  // error, refused with its message.
  std::unique_ptr<TFileStream> OpenToLoad(const std::string& FileName);
  virtual void DoProgress(TObject* Sender, int32_t Percent);
  virtual void DoFinishWork();
  // Requests queued and not yet finished.
  int32_t WorkerThreadCount();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TIEIOThread;
  friend struct TIEFinishGuard;
  void SetWorkBitmap(TIEBitmap* Bitmap);
  void ViewBitmapChanged(TIEView* View, bool Destroying);
  void RemoveViewListener();
  // Stops hearing of the attached view's or image's freeing and forgets it.
  void ForgetView();
  void ForgetTImage();
  void BitmapFreed(TBitmap* Bitmap);
  // Wraps the bitmap the attached image's picture holds now; false (and
  // the operation refused) when the picture is of another kind.
  bool FollowAttachedImage();
  // Queues Request on a new worker when the pattern hands over; true when it did.
  bool HandOver(TIEIOThreadRequestKind Kind, std::function<void()> Request);
  // A record whose abort flag is Aborting and whose refusal reasons go to
  // AbortMessage.
  TIEProgressRec MakeProgress();
  // An operation starts with no reason for a failure.
  void BeginOperation();
  // Sets Aborting with Reason as AbortMessage.
  void Refuse(const std::string& Reason);
  // Sets Aborting for the exception E, with its reason in words unless a
  // reason was given before it (the reader's own, more precise one).
  void RefuseFor(const std::exception& E);
  // An operation that cannot run (no name, a format it does not know, one
  // that cannot be read or written this way): refused with Reason, then the
  // finish event.
  void Unavailable(const std::string& Reason);
  // True when LoadFromStream would load the stream's content (a known
  // format with a stream loader), and so end with its finish event.
  bool StreamLoadable(TStream* Stream);
  // The parts of each operation after the hand-over.
  void ReadBMP(TStream* Stream, bool ParamsOnly);
  void LoadFile(const std::string& FileName, void (TPictorIO::*Self)(const std::string&), TIEFileFormatKind Kind,
                const std::function<void(TStream* Stream)>& Read);
  void ReadJpeg(TStream* Stream);
  void ReadPNG(TStream* Stream);
  void WritePNG(TStream* Stream);
  void PrepareJpegSave();
  void RegisteredFileLoad(TIEFileFormatRec* Entry, const std::string& FileName, TIEIOThreadRequestKind Kind,
                          std::function<void()> Request);
  void WriteAtomically(const std::string& FileName, const std::function<void(TStream& Stream)>& Writer);
  void NoteRefusedRead();
  int32_t ReadGIF(TStream* Stream);
  // The loads and saves of the format filters beyond BMP, JPEG and PNG, by
  // format id: false when the id has none.
  bool FilterFileLoad(TIEFileFormatKind Id, const std::string& FileName);
  bool FilterStreamLoad(TIEFileFormatKind Id, TStream* Stream);
  bool FilterFileSave(TIEFileFormatKind Id, const std::string& FileName);
  bool FilterStreamSave(TIEFileFormatKind Id, TStream* Stream);
  // The inner steps of a filter load and of a filter save.
  using TFilterCall = std::function<void(TStream* Stream, TIEProgressRec& Progress)>;
  // A filter read that may hand back an alpha mask (nil without one).
  using TFilterRead = std::function<TIEMask*(TStream* Stream, TIEProgressRec& Progress)>;
  void FilterRead(TStream* Stream, bool Adjust, bool ViewDpi, const TFilterRead& Read);
  void FilterStreamLoadSteps(TStream* Stream, TIEFileFormatKind Kind, bool Adjust, bool ViewDpi,
                             const TFilterRead& Read);
  // Keep48 leaves ieRGB48 pixels as they are; every other format but
  // ie24RGB and ie1g is converted to ie24RGB first.
  void FilterFileSaveSteps(const std::string& FileName, TIEFileFormatKind Kind, bool Keep48, const TFilterCall& Write);
  void FilterStreamSaveSteps(TStream* Stream, const TFilterCall& Write);
  // With PSDLoadLayers and PSDReplaceLayers, the layers of an attached
  // TPictorView are cleared before a Photoshop load.
  void ClearViewLayersForPSD();
  // The reader's call; True when the document's layers went into the view.
  bool ReadPSD(TStream* Stream, TIEProgressRec& Progress);
  // The load steps around the reader's call.
  void LoadPSD(TStream* Stream);
  // The view's layers, or the work bitmap alone, written as a Photoshop document.
  void WritePSD(TStream* Stream);
  // Runs a reader on the work bitmap. A framework bitmap (an attached
  // TImage's or TBitmap's) holds no 16-bit samples, CMYK, CIELab or float
  // pixels, which readers give with NativePixelFormat: its refusal, raised
  // before the bitmap changes, refuses the load with that message (false),
  // and the picture stays as it was.
  bool ReadIntoWorkBitmap(const std::function<void()>& Read);
  void AfterLoad(TIEMask* AlphaMask, bool ViewDpi);
  // The AVI frame load after the hand-over, and LoadFromFile's AVI path.
  void ReadAVIFrame(int32_t Index);
  void LoadAVIFrameFromFile(const std::string& FileName);
  // The TIFF read after a possible stream header; the page count. Directories
  // is the main chain's kept index, when there is one.
  int32_t ReadTIFF(TStream* Stream, bool StreamHeader, TIETIFFDirectoryIndex* Directories = nullptr);
  // The directories of the TIFF file last read by name, with what the name
  // led to then (device, inode, size, modification time): a further page of
  // the same file, unchanged, is reached without walking its chain again.
  struct TKeptTIFFDirectories {
    std::string FileName;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1, Modified = 0;
    std::shared_ptr<TIETIFFDirectoryIndex> Index;
  };
  TKeptTIFFDirectories fKeptTIFF;
  TIETIFFDirectoryIndex* KeptTIFFDirectories(const std::string& FileName, const TFileStream& File);
  using TFileLoader = void (TPictorIO::*)(const std::string&);
  using TStreamLoader = void (TPictorIO::*)(TStream*);
  TFileLoader FileLoaderOf(TIEFileFormatKind Id);
  TStreamLoader StreamLoaderOf(TIEFileFormatKind Id, bool ForFormat);
  TStreamLoader StreamSaverOf(TIEFileFormatKind Id);

  TBitmap* fAttachedBitmap = nullptr;
  TIEBitmap* fWorkBitmap = nullptr;
  bool fOwnsBitmap = true;
  TIEView* fAttachedPictor = nullptr;
  TImage* fAttachedTImage = nullptr;
  intptr_t fListenerHandle = -1;
  intptr_t fBitmapFreeHandle = -1;
  TColor fBackground = 0;
  std::unique_ptr<TIOParamsVals> fParams;
  // The warning KeepReaderWarning kept for the end of the operation.
  std::string fReaderWarning;
  TCriticalSection fThreadsLock;
  TList fWorkerThreads;
  std::vector<std::unique_ptr<TIEIOThread>> fThreads;
  std::unique_ptr<TIOPrintPreviewParams> fPrintPreviewSettings;
  std::unique_ptr<TFont> fPreviewFont;
  uint8_t fBWConversion = 1;
  // The open AVI file, its first video stream, that stream's frame reader
  // and information record; nil while no AVI file is open.
  PAVIFILE fAviFile = nullptr;
  PAVISTREAM fAviStream = nullptr;
  PGETFRAME fAviFrames = nullptr;
  AVISTREAMINFOA fAviInfo{};
  // Requests run in ticket order.
  std::mutex fTurnLock;
  std::condition_variable fTurn;
  uint64_t fNextTicket = 0;
  uint64_t fServing = 0;
  // Video files and acquisition.
  std::unique_ptr<TIEDirectShow> fMediaFile;
  double fMediaFrameDelay = 0;
  int32_t fMediaFrameCount = 0;
  int32_t fMediaFrameStep = 1;
  std::unique_ptr<TIEDirectShow> fDirectShow;
  std::unique_ptr<TIEWia> fWia;
  std::unique_ptr<TIETWainParams> fTwainSettings;
};

// ---------------------------------------------------------------------------
// JPEG metadata on saving.

// Puts the IPTC list (as an APP13 marker, when it changed or the marker list
// is empty), the EXIF block (when EXIFPresent, rebuilt from the fields, as
// an APP1 marker replacing the previous one) and the XMP packet (as an APP1
// marker) into Params.JPEGMarkers.
// A block that a JPEG marker cannot hold (over 65533 bytes) raises
// EInvalidOperation and leaves the marker list as it was.
void IEPutJpegMetadata(TIOParamsVals& Params);

// ---------------------------------------------------------------------------
// Row colour conversion.

// Pixel layouts of IEConvertColorRow:
//   0 R, G, B            1 B, G, R (ie24RGB)     2 C, M, Y, K inverted (255 = no ink)
//   3 C, M, Y, K (0 = no ink) and two bytes more  4 CIE L, a, b   5 grey
//   6 R, G, B 16-bit little-endian   7 R, G, B 16-bit big-endian   8 Y, Cb, Cr
using TIEConvertColorRowProc = void (*)(const void* Source, uint8_t SourceLayout, void* Dest, uint8_t DestLayout,
                                        int32_t Count, TIOParamsVals* Params);

// Converts Count pixels from SourceLayout to DestLayout. Pairs it does not
// know write nothing. With IEColorManagementEnabled and Params given, a
// valid source profile of Params (InputICCProfile, else ExtraICCProfile)
// that has not been applied converts the row to Params' conversion profile
// (sRGB) when the engine can; the source row is then changed only for
// SourceLayout 1 (red and blue exchanged). Otherwise the conversion is the
// library's own, and the source row stays as it was.
void IEConvertColorRow(const void* Source, uint8_t SourceLayout, void* Dest, uint8_t DestLayout, int32_t Count,
                       TIOParamsVals* Params);

// The conversion the format filters call; IEConvertColorRow from start-up
// on, replaceable by the application.
extern TIEConvertColorRowProc IEColorConvertHook;
// Switches on the ICC profile path of IEConvertColorRow: the JPEG and TIFF
// readers then convert the colours of a file with an embedded profile to
// sRGB. False from start-up on; nothing in the library or the program sets
// it, a caller may.
extern bool IEColorManagementEnabled;

// ---------------------------------------------------------------------------
// The debug log.

// File name of the debug log; empty means no logging.
extern std::string IEDebugLogFile;
// Where the log reads the date and time of each line (the system clock
// unless replaced, for example by a test).
extern std::function<TDateTime()> IEDebugLogClock;

// Appends one line: short date, a blank, long time, " : ", Message, CR LF.
// Nothing while IEDebugLogFile is empty; EInOutError when the file cannot be
// opened or written. Lines from several threads do not interleave.
void IEWriteDebugLog(const std::string& Message);
// The line step of the library's logs: closes File, opens FileName for
// appending into it and writes one line as IEWriteDebugLog does (the time
// from IEDebugLogClock). What names the log in the EInOutError message.
void IEAppendLogLine(FILE*& File, const std::string& FileName, const std::string& Message, const char* What);

// Frees the Internet library that the first LoadFromURL loaded (a step of
// the unit's shut-down); the next request loads it again.
void IEFreeWinInetLibrary();

// Start-up and shut-down steps of this unit (run by IEInitializeLibrary and
// IEFinalizeLibrary): the debug log, the LZW hooks and the format registry.
// Reads the parameters of a format filter's image at the stream's position
// into IO's parameters; false when the id has no such filter.
bool IEReadFilterParams(TPictorIO* IO, TStream* Stream, TIEFileFormatKind Id, TIEProgressRec& Progress);

void IEPictorIOStartup();
void IEPictorIOShutdown();
