// One video stream of a file, decoded frame by frame (see DShowDecoder.h).
#include "platform/winapi/DShowDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/winapi/DShow.h"
#include "platform/winapi/VfwRows.h"

namespace dshowdecoder_cpp {
// Demuxes a file, decodes its best video stream and gives out frames one at a time as bottom-up
// BGR rows. Open must succeed first; Seek or Next then makes a frame current, which FramePosition
// and ToBGR read. Both go through Decode, which feeds packets to the codec until a frame comes
// out. Times are kept in stream ticks and converted to 100-nanosecond units, counted from the
// stream's start, for callers.
constexpr AVRational kHundredNs{1, 10000000};
}  // namespace dshowdecoder_cpp

// Each of these calls accepts null, so an Open that failed halfway is cleaned up here too.
DShowDecoder::~DShowDecoder() {
  sws_freeContext(fScaler);
  av_frame_free(&fFrame);
  av_packet_free(&fPacket);
  avcodec_free_context(&fCodec);
  avformat_close_input(&fFormat);
}

bool DShowDecoder::Open(const std::string& FileName) {
  using dshowdecoder_cpp::kHundredNs;
  if (avformat_open_input(&fFormat, FileName.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(fFormat, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  fStream = av_find_best_stream(fFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (fStream < 0 || !codec) return false;
  AVStream* st = fFormat->streams[fStream];
  fCodec = avcodec_alloc_context3(codec);
  if (!fCodec || avcodec_parameters_to_context(fCodec, st->codecpar) < 0) return false;
  if (avcodec_open2(fCodec, codec, nullptr) < 0) return false;
  fFrame = av_frame_alloc();
  fPacket = av_packet_alloc();
  if (!fFrame || !fPacket) return false;
  Width = fCodec->width;
  Height = fCodec->height;
  if (Width < 1 || Height < 1 || Width > 32768 || Height > 32768) return false;
  fTbNum = st->time_base.num;
  fTbDen = st->time_base.den;
  if (fTbNum < 1 || fTbDen < 1) return false;
  fStart = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  AVRational rate = av_guess_frame_rate(fFormat, st, nullptr);
  if (rate.num < 1 || rate.den < 1) rate = AVRational{25, 1};
  // At 25 frames a second and a time base of 1/12800, a frame lasts 512 ticks and AverageFrameTime
  // becomes 400000.
  fFrameTicks = av_rescale_q(1, av_inv_q(rate), st->time_base);
  // PositionToFrame divides by this, and a coarse time base can round it to 0.
  if (fFrameTicks < 1) fFrameTicks = 1;
  AverageFrameTime = av_rescale_q(fFrameTicks, st->time_base, kHundredNs);
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    Duration = av_rescale_q(st->duration, st->time_base, kHundredNs);
  else if (fFormat->duration != AV_NOPTS_VALUE && fFormat->duration > 0)
    Duration = av_rescale_q(fFormat->duration, AVRational{1, AV_TIME_BASE}, kHundredNs);
  FrameCount = st->nb_frames > 0 ? st->nb_frames : (AverageFrameTime > 0 ? Duration / AverageFrameTime : 0);
  FrameIndexed = std::strcmp(fFormat->iformat->name, "avi") == 0;
  return true;
}

int64_t DShowDecoder::ToStream(int64_t Position) const {
  return fStart + av_rescale_q_rnd(Position, dshowdecoder_cpp::kHundredNs, AVRational{fTbNum, fTbDen},
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int64_t DShowDecoder::FramePosition() const {
  return av_rescale_q(fFrameTs - fStart, AVRational{fTbNum, fTbDen}, dshowdecoder_cpp::kHundredNs);
}

int64_t DShowDecoder::FrameToPosition(int64_t Index) const {
  return av_rescale_q(Index * fFrameTicks, AVRational{fTbNum, fTbDen}, dshowdecoder_cpp::kHundredNs);
}

// With 512-tick frames at 1/12800, position 1000000 (0.1 s) is 1280 ticks, so frame 2.
int64_t DShowDecoder::PositionToFrame(int64_t Position) const { return (ToStream(Position) - fStart) / fFrameTicks; }

bool DShowDecoder::Decode() {
  if (!fCodec) return false;
  while (true) {
    const int r = avcodec_receive_frame(fCodec, fFrame);
    if (r == 0) {
      int64_t ts = fFrame->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE) ts = fFrame->pts;
      if (ts == AV_NOPTS_VALUE) ts = fHaveFrame ? fFrameTs + fFrameTicks : fStart;
      fFrameTs = ts;
      return true;
    }
    if (r != AVERROR(EAGAIN) || fEnd) return false;
    if (av_read_frame(fFormat, fPacket) < 0) {
      fEnd = true;
      // A null packet starts draining, so frames the codec still holds back come out before Decode
      // reports the end.
      avcodec_send_packet(fCodec, nullptr);
      continue;
    }
    // An empty chunk repeats the previous frame: nothing to decode. A packet
    // the decoder refuses is skipped.
    if (fPacket->stream_index == fStream && fPacket->size > 0) avcodec_send_packet(fCodec, fPacket);
    av_packet_unref(fPacket);
  }
}

bool DShowDecoder::Next() {
  if (!Decode()) return false;
  fHaveFrame = true;
  return true;
}

bool DShowDecoder::Seek(int64_t Position) {
  if (!fCodec) return false;
  const int64_t target = ToStream(Position < 0 ? 0 : Position);
  if (fHaveFrame && fFrameTs <= target && target < fFrameTs + fFrameTicks) return true;
  // Decoding on is right whenever the target lies ahead; it is the quicker
  // way while no key frame lies between the current frame and the target.
  bool onward = fHaveFrame && target > fFrameTs && !fEnd;
  if (onward) {
    AVStream* st = fFormat->streams[fStream];
    const int i = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* e = i >= 0 ? avformat_index_get_entry(st, i) : nullptr;
    // The index gives the last key frame at or before the target. If it lies past the current
    // frame, jumping there saves decoding the frames between.
    if (e && e->timestamp > fFrameTs) onward = false;
  }
  if (!onward) {
    if (av_seek_frame(fFormat, fStream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fFormat, fStream, fStart, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    // Drops frames buffered from the old position and ends draining, without which the codec would
    // refuse new packets after the end was reached.
    avcodec_flush_buffers(fCodec);
    fEnd = false;
    fHaveFrame = false;
  }
  while (Decode()) {
    fHaveFrame = true;
    // For target 6000 and 512-tick frames, the frame at 5120 ends at 5632 and is passed over; the
    // one at 5632 ends at 6144 and is kept.
    if (fFrameTs + fFrameTicks > target) return true;
  }
  return fHaveFrame;
}

// Dest needs Height rows, padding included: a width of 5 takes 16 bytes a row, not 15. Without a
// current frame it stays untouched.
void DShowDecoder::ToBGR(uint8_t* Dest) {
  if (!fHaveFrame) return;
  // The context is reused until the frame's size or format changes; output stays at the size found
  // by Open.
  fScaler = sws_getCachedContext(fScaler, fFrame->width, fFrame->height, AVPixelFormat(fFrame->format), Width, Height,
                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!fScaler) return;
  vfwrows::ScaleToBottomUpBgr(fScaler, fFrame, Width, Height, Dest, DSFrameRowLen(Width), fPadded);
}
