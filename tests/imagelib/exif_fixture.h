/*
 * Writes fixed EXIF and GPS values into the caller's object, which tests then save and compare
 * with literals. Fields not assigned here keep what the object already held, and a test needing
 * another value sets it after the call.
 */
#pragma once
// EXIF parameters with fields of every kind set, for the EXIF block and TIFF
// writer tests.
#include "imagelib/io/pictorio.h"

inline void FillExifFields(TIOParamsVals& P) {
  P.EXIFPresent = true;
  P.TIFFImageDescription = "A harbour";
  P.EXIFImageDescription = "A harbour";
  P.EXIFMake = "Velmora";
  P.EXIFModel = "Frame One";
  P.EXIFArtist = "Somebody";
  P.EXIFDateTime = "2026:12:12 10:00:00";
  P.SetEXIFXResolution(300);
  P.SetEXIFYResolution(300);
  P.SetEXIFOrientation(1);
  P.EXIFExposureTime = 0.004;
  P.EXIFFNumber = 5.6;
  P.EXIFISOSpeedRatings = {400, 0};
  P.EXIFExifVersion = "0220";
  P.EXIFDateTimeOriginal = "2026:12:11 09:08:07";
  P.EXIFExposureBiasValue = -0.5;
  P.EXIFBrightnessValue = -1.25;
  P.EXIFFocalLength = 35;
  P.EXIFFlash = 16;
  P.EXIFWhiteBalance = 1;
  P.EXIFPixelXDimension = 48;
  P.EXIFPixelYDimension = 32;
  P.EXIFGPSVersionID = "2.2.0.0";
  P.EXIFGPSLatitudeRef = "N";
  // Degrees, minutes and seconds: 52 + 22/60 + 12.5/3600 is about 52.37014.
  P.EXIFGPSLatitude = {52, 22, 12.5};
  P.EXIFGPSLongitudeRef = "W";
  P.EXIFGPSLongitude = {4, 53, 30};
  P.EXIFGPSAltitude = 12.25;
  P.EXIFGPSMapDatum = "WGS-84";
}
