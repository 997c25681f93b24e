// Frames of a video file: LoadFromMediaFile of an open 1920 x 1080 H.264
// MP4 against the same FFmpeg calls done directly (seek to the key frame
// before, decode on to the frame, libswscale to blue, green, red). Each
// iteration takes the other of two frames in different groups of pictures,
// so both sides seek and decode every time. The clip is written once by the
// ffmpeg command from its test pattern.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/ieds.h"
#include "imagelib/io/pictorio.h"

namespace media_bench {

// Times one frame load through TPictorIO (Ours) and through plain FFmpeg calls (Peer), and
// compares the pixels of both in Check. All three open the path that Clip returns, so the first
// call creates the file if it is absent. Direct keeps its demuxer, decoder, scaler and output
// buffer between calls, so opening costs stay outside the timed loops.
constexpr int kW = 1920, kH = 1080;
// A key frame comes at least every 50 frames (-g 50), and these two are 51 apart, so one always
// starts between them.
constexpr int kFrames[2] = {62, 113};

const std::string& Clip() {
  static const std::string path = [] {
    const std::string p = "/tmp/velmora-media-bench-" + std::to_string(kW) + "x" + std::to_string(kH) + ".mp4";
    // test -s skips the encoding when a non-empty file is there. Only the size is part of the
    // name, so after a change to the rate, duration or codec options the old file must be deleted
    // by hand.
    const std::string cmd = "test -s " + p + " || ffmpeg -v error -y -f lavfi -i testsrc2=size=" +
                            std::to_string(kW) + "x" + std::to_string(kH) +
                            ":rate=25:duration=6 -c:v libx264 -pix_fmt yuv420p -g 50 " + p;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "media bench: the ffmpeg command failed\n");
    return p;
  }();
  return path;
}

// The direct FFmpeg side: one open file, frames by number.
struct Direct {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  int stream = -1;
  int64_t ticks = 1;
  std::vector<uint8_t> bgr;  // bottom-up rows

  Direct() {
    avformat_open_input(&fmt, Clip().c_str(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVStream* st = fmt->streams[stream];
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    // Length of one frame in units of the stream's time base: at 25 frames a second and a time
    // base of 1/12800 it is 512.
    ticks = av_rescale_q(1, av_inv_q(av_guess_frame_rate(fmt, st, nullptr)), st->time_base);
  }
  ~Direct() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  bool Next() {
    while (true) {
      const int r = avcodec_receive_frame(dec, frame);
      if (r == 0) return true;
      if (r != AVERROR(EAGAIN)) return false;
      if (av_read_frame(fmt, pkt) < 0) {
        // At the end of the file a null packet puts the decoder into draining, so it hands out the
        // frames it still holds before the receive call ends the loop with false.
        avcodec_send_packet(dec, nullptr);
        continue;
      }
      if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
      av_packet_unref(pkt);
    }
  }
  void Frame(int k) {
    const int64_t target = fmt->streams[stream]->start_time + k * ticks;
    av_seek_frame(fmt, stream, target, AVSEEK_FLAG_BACKWARD);
    // Drops frames and references left from the previous position, which would otherwise come out
    // first after the seek.
    avcodec_flush_buffers(dec);
    // Stops at the first frame that ends after the target. With 512 ticks and a start of 0, frame
    // 62 has target 31744: frame 61 ends exactly there and is passed over, frame 62 ends at 32256
    // and is kept.
    while (Next())
      if (frame->best_effort_timestamp + ticks > target) break;
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kW, kH,
                               AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const int row = (kW * 3 + 3) / 4 * 4;
    bgr.resize(size_t(row) * kH);
    // Starting at the last row with a negative stride makes libswscale store the picture
    // bottom-up.
    uint8_t* planes[4] = {bgr.data() + size_t(row) * (kH - 1), nullptr, nullptr, nullptr};
    int strides[4] = {-row, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
  }
};

void Ours(benchmark::State& state) {
  TPictorIO io(nullptr);
  io.WorkBitmap()->MinFileSize = INT64_MAX;
  io.OpenMediaFile(Clip());
  int i = 0;
  for (auto _ : state) io.LoadFromMediaFile(kFrames[i++ & 1]);
}

void Peer(benchmark::State& state) {
  Direct d;
  int i = 0;
  for (auto _ : state) d.Frame(kFrames[i++ & 1]);
}

std::string Check() {
  TPictorIO io(nullptr);
  io.WorkBitmap()->MinFileSize = INT64_MAX;
  // 6 seconds at 25 frames a second.
  if (io.OpenMediaFile(Clip()) != 150) return "the clip does not have 150 frames";
  Direct d;
  for (int k : kFrames) {
    io.LoadFromMediaFile(k);
    d.Frame(k);
    TIEBitmap* b = io.WorkBitmap();
    const int row = (kW * 3 + 3) / 4 * 4;
    // Row y from the top is row kH - 1 - y in the bottom-up buffer; only the kW * 3 pixel bytes
    // are compared, not row padding.
    for (int y = 0; y < kH; ++y)
      if (std::memcmp(b->Scanline(y), d.bgr.data() + size_t(row) * (kH - 1 - y), size_t(kW) * 3) != 0)
        return "frame " + std::to_string(k) + " differs at row " + std::to_string(y);
  }
  return "";
}

}  // namespace media_bench

void RegisterMediaBench() {
  const std::string n = "Media frame k 1920x1080 H.264";
  velbench::AddCheck(n, media_bench::Check);
  benchmark::RegisterBenchmark((n + "/ours").c_str(), media_bench::Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  benchmark::RegisterBenchmark((n + "/ffmpeg").c_str(), media_bench::Peer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}
