#pragma once
// The decoding behind the file source of DShow.h: one video stream of a
// file through libavformat and libavcodec, frames turned into bottom-up BGR
// rows by libswscale. Positions are 100-nanosecond units from the stream's
// first frame.
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class DShowDecoder {
 public:
  DShowDecoder() = default;
  DShowDecoder(const DShowDecoder&) = delete;
  DShowDecoder& operator=(const DShowDecoder&) = delete;
  ~DShowDecoder();

  // False when the file cannot be opened, has no video stream or no decoder.
  bool Open(const std::string& FileName);

  // Makes the frame shown at Position current: the first frame whose time
  // span reaches past it, decoded on from the key frame before it (or on
  // from the current frame when no key frame lies between). A position past
  // the end leaves the last frame. False when no frame could be decoded.
  bool Seek(int64_t Position);
  // The frame after the current one; false at the end of the stream.
  bool Next();
  bool HasFrame() const { return fHaveFrame; }
  // Of the current frame.
  int64_t FramePosition() const;
  // Writes the current frame as bottom-up BGR rows of DSFrameRowLen(Width)
  // bytes into Dest.
  void ToBGR(uint8_t* Dest);

  int32_t Width = 0, Height = 0;
  int64_t Duration = 0;       // 100 ns
  int64_t AverageFrameTime = 0;  // 100 ns
  int64_t FrameCount = 0;
  // Frames are indexed by number (AVI): the frame time format applies.
  bool FrameIndexed = false;
  // Frame Index's position.
  int64_t FrameToPosition(int64_t Index) const;
  // The frame showing at Position.
  int64_t PositionToFrame(int64_t Position) const;

 private:
  bool Decode();
  int64_t ToStream(int64_t Position) const;

  AVFormatContext* fFormat = nullptr;
  AVCodecContext* fCodec = nullptr;
  AVFrame* fFrame = nullptr;
  AVPacket* fPacket = nullptr;
  SwsContext* fScaler = nullptr;
  int fStream = -1;
  int fTbNum = 1, fTbDen = 1;
  int64_t fStart = 0;
  int64_t fFrameTicks = 1;  // one frame in stream ticks
  int64_t fFrameTs = 0;     // of the current frame
  bool fHaveFrame = false;
  bool fEnd = false;
  std::vector<uint8_t> fPadded;  // scratch rows for frames the scaler cannot write in place
};
