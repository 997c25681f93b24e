// Frames of 1920 x 1080 AVI files through the input/output component's
// LoadFromAVI beside FFmpeg (libavformat's demuxer, libavcodec's decoder,
// libswscale to blue, green, red), one thread each side, the file opened
// once outside the timing. The files are built here: uncompressed 24-bit and
// 8-bit palette frames, RLE8 with a key frame every 10 frames and deltas
// between, and MJPEG from FFmpeg's encoder. Each timed run loads two frames
// of different key-frame groups in turn, so both sides decode from the key
// frame every time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench/common/Compare.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"

namespace avi_bench_cpp {

using Bytes = std::vector<uint8_t>;

constexpr int kW = 1920, kH = 1080, kFrames = 30, kKeyEvery = 10;
// The two frames each run loads: 7 frames after a key frame each.
constexpr int kFrameA = 17, kFrameB = 27;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put4(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// An AVI file of one video stream with a legacy index from the movi list.
Bytes WriteAvi(uint16_t Bits, uint32_t Compression, const std::vector<uint32_t>& Palette,
               const std::vector<Bytes>& Frames, const std::vector<bool>& Keys) {
  Bytes strf;
  for (uint32_t v : {40u, uint32_t(kW), uint32_t(kH)}) Put32(strf, v);
  strf.push_back(1), strf.push_back(0), strf.push_back(uint8_t(Bits)), strf.push_back(0);
  Put32(strf, Compression);
  for (uint32_t v : {0u, 0u, 0u, uint32_t(Palette.size()), 0u}) Put32(strf, v);
  for (uint32_t c : Palette) Put32(strf, c);
  Bytes hdrl;
  Put4(hdrl, "hdrl");
  Put4(hdrl, "avih");
  Put32(hdrl, 56);
  for (uint32_t v : {40000u, 0u, 0u, 0x10u, uint32_t(kFrames), 0u, 1u, 0u, uint32_t(kW), uint32_t(kH), 0u, 0u, 0u, 0u})
    Put32(hdrl, v);
  Put4(hdrl, "LIST");
  Put32(hdrl, uint32_t(4 + 8 + 56 + 8 + strf.size()));
  Put4(hdrl, "strl");
  Put4(hdrl, "strh");
  Put32(hdrl, 56);
  Put4(hdrl, "vids");
  Put32(hdrl, Compression);
  for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, uint32_t(kFrames), 0u, 0xFFFFFFFFu, 0u, 0u, 0u}) Put32(hdrl, v);
  Put4(hdrl, "strf");
  Put32(hdrl, uint32_t(strf.size()));
  hdrl.insert(hdrl.end(), strf.begin(), strf.end());
  Bytes movi, idx;
  Put4(movi, "movi");
  for (size_t i = 0; i < Frames.size(); ++i) {
    Put4(idx, "00dc");
    Put32(idx, Keys[i] ? 0x10 : 0);
    Put32(idx, uint32_t(movi.size()));
    Put32(idx, uint32_t(Frames[i].size()));
    Put4(movi, "00dc");
    Put32(movi, uint32_t(Frames[i].size()));
    movi.insert(movi.end(), Frames[i].begin(), Frames[i].end());
    if (movi.size() & 1) movi.push_back(0);
  }
  Bytes f;
  Put4(f, "RIFF");
  Put32(f, uint32_t(4 + 8 + hdrl.size() + 8 + movi.size() + 8 + idx.size()));
  Put4(f, "AVI ");
  Put4(f, "LIST");
  Put32(f, uint32_t(hdrl.size()));
  f.insert(f.end(), hdrl.begin(), hdrl.end());
  Put4(f, "LIST");
  Put32(f, uint32_t(movi.size()));
  f.insert(f.end(), movi.begin(), movi.end());
  Put4(f, "idx1");
  Put32(f, uint32_t(idx.size()));
  f.insert(f.end(), idx.begin(), idx.end());
  return f;
}

// Frame N as 8-bit indices, rows from the top: diagonal bands and a
// 200 x 120 box that moves 16 pixels a frame.
std::vector<uint8_t> Indices(int N) {
  std::vector<uint8_t> px(size_t(kW) * kH);
  const int bx = (N * 16) % (kW - 200), by = 300 + (N * 5) % 400;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool box = x >= bx && x < bx + 200 && y >= by && y < by + 120;
      px[size_t(y) * kW + x] = box ? uint8_t(200 + (x & 15)) : uint8_t(((x + y) / 24) % 160);
    }
  return px;
}

std::vector<uint32_t> Palette() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = (i * 7 % 256) << 16 | (i * 3 % 256) << 8 | (255 - i);
  return p;
}

// Blue, green, red rows from the top through the palette.
Bytes BgrFrame(int N) {
  const auto idx = Indices(N);
  const auto pal = Palette();
  Bytes b(size_t(kW) * kH * 3);
  for (size_t i = 0; i < idx.size(); ++i) {
    const uint32_t c = pal[idx[i]];
    b[3 * i] = uint8_t(c), b[3 * i + 1] = uint8_t(c >> 8), b[3 * i + 2] = uint8_t(c >> 16);
  }
  return b;
}

Bytes BottomUp(const uint8_t* Top, size_t Row) {
  Bytes b(Row * kH);
  for (int y = 0; y < kH; ++y) std::memcpy(&b[size_t(kH - 1 - y) * Row], Top + size_t(y) * Row, Row);
  return b;
}

// One row in RLE8: runs of equal bytes, absolute runs for the rest.
void RleRow(const uint8_t* P, int W, Bytes& Out) {
  int x = 0;
  while (x < W) {
    int run = 1;
    while (x + run < W && run < 255 && P[x + run] == P[x]) ++run;
    if (run >= 3 || W - x < 3) {
      Out.push_back(uint8_t(run)), Out.push_back(P[x]);
      x += run;
      continue;
    }
    int lit = 0;
    while (x + lit < W && lit < 255) {
      if (x + lit + 2 < W && P[x + lit] == P[x + lit + 1] && P[x + lit] == P[x + lit + 2]) break;
      ++lit;
    }
    if (lit < 3) lit = std::min(3, W - x);
    Out.push_back(0), Out.push_back(uint8_t(lit));
    Out.insert(Out.end(), P + x, P + x + lit);
    if (lit & 1) Out.push_back(0);
    x += lit;
  }
}

// A key frame codes every row; a delta frame codes the rows that differ
// from the previous frame and skips the others with the delta code.
Bytes RleFrame(int N, bool Key) {
  const auto cur = Indices(N);
  const auto prev = Key ? std::vector<uint8_t>() : Indices(N - 1);
  Bytes out;
  int skip = 0;
  for (int y = 0; y < kH; ++y) {  // bottom-up
    const uint8_t* row = &cur[size_t(kH - 1 - y) * kW];
    if (!Key && std::memcmp(row, &prev[size_t(kH - 1 - y) * kW], kW) == 0) {
      ++skip;
      continue;
    }
    while (skip > 0) {
      const int d = std::min(skip, 255);
      out.push_back(0), out.push_back(2), out.push_back(0), out.push_back(uint8_t(d));
      skip -= d;
    }
    RleRow(row, kW, out);
    out.push_back(0), out.push_back(0);
  }
  out.push_back(0), out.push_back(1);
  return out;
}

Bytes MjpegFrame(int N) {
  const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* e = avcodec_alloc_context3(c);
  e->width = kW, e->height = kH, e->pix_fmt = AV_PIX_FMT_YUVJ420P;
  e->time_base = AVRational{1, 25};
  e->flags |= AV_CODEC_FLAG_QSCALE;
  e->global_quality = FF_QP2LAMBDA * 3;
  avcodec_open2(e, c, nullptr);
  AVFrame* f = av_frame_alloc();
  f->width = kW, f->height = kH, f->format = AV_PIX_FMT_YUVJ420P, f->quality = e->global_quality;
  av_frame_get_buffer(f, 0);
  const Bytes bgr = BgrFrame(N);
  SwsContext* s = sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr,
                                 nullptr);
  const uint8_t* src[1] = {bgr.data()};
  const int stride[1] = {kW * 3};
  sws_scale(s, src, stride, 0, kH, f->data, f->linesize);
  avcodec_send_frame(e, f);
  avcodec_send_frame(e, nullptr);
  AVPacket* p = av_packet_alloc();
  Bytes out;
  if (avcodec_receive_packet(e, p) == 0) out.assign(p->data, p->data + p->size);
  av_packet_free(&p);
  sws_freeContext(s);
  av_frame_free(&f);
  avcodec_free_context(&e);
  return out;
}

enum class Kind { Bgr24, Pal8, Rle8, Mjpeg };
const char* Name(Kind K) {
  return K == Kind::Bgr24 ? "bgr24" : K == Kind::Pal8 ? "pal8" : K == Kind::Rle8 ? "RLE8" : "MJPEG";
}

// The file of a kind, written once into the temporary folder.
std::string& PathOf(Kind K) {
  static std::string paths[4];
  return paths[int(K)];
}

const std::string& File(Kind K) {
  std::string& path = PathOf(K);
  if (!path.empty()) return path;
  std::vector<Bytes> frames;
  std::vector<bool> keys;
  for (int n = 0; n < kFrames; ++n) {
    const bool key = K != Kind::Rle8 || n % kKeyEvery == 0;
    keys.push_back(key);
    if (K == Kind::Bgr24) frames.push_back(BottomUp(BgrFrame(n).data(), size_t(kW) * 3));
    else if (K == Kind::Pal8) frames.push_back(BottomUp(Indices(n).data(), kW));
    else if (K == Kind::Rle8) frames.push_back(RleFrame(n, key));
    else frames.push_back(MjpegFrame(n));
  }
  const Bytes f = K == Kind::Bgr24   ? WriteAvi(24, BI_RGB, {}, frames, keys)
                  : K == Kind::Pal8  ? WriteAvi(8, BI_RGB, Palette(), frames, keys)
                  : K == Kind::Rle8  ? WriteAvi(8, BI_RLE8, Palette(), frames, keys)
                                     : WriteAvi(24, mmioFOURCC('M', 'J', 'P', 'G'), {}, frames, keys);
  path = (std::filesystem::temp_directory_path() /
          ("velmora-avi-bench-" + std::to_string(getpid()) + "-" + Name(K) + ".avi"))
             .string();
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  return path;
}

struct TOurs {
  TIEBitmap Bitmap;
  TPictorIO IO{nullptr};
  explicit TOurs(Kind K) {
    Bitmap.MinFileSize = INT64_MAX;
    IO.SetAttachedIEBitmap(&Bitmap);
    IO.OpenAVIFile(File(K));
  }
};

Bytes OursRows(TIEBitmap& B) {
  Bytes out(size_t(B.Width()) * B.Height() * 3);
  for (int y = 0; y < B.Height(); ++y)
    std::memcpy(&out[size_t(y) * B.Width() * 3], B.Scanline(y), size_t(B.Width()) * 3);
  return out;
}

// FFmpeg's side: the demuxer seeks to the key frame before the frame, the
// decoder runs to the frame, the scaler writes blue, green, red rows.
struct TPeer {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = av_packet_alloc();
  AVFrame* Frame = av_frame_alloc();
  SwsContext* Scaler = nullptr;
  int Stream = 0;
  Bytes Out;
  explicit TPeer(Kind K) {
    // The AVI headers say all the decoder needs; probing packets here would
    // take the palette that the demuxer hands over with its first packet.
    avformat_open_input(&Format, File(K).c_str(), nullptr, nullptr);
    Stream = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = Format->streams[Stream]->codecpar;
    const AVCodec* c = avcodec_find_decoder(par->codec_id);
    Codec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(Codec, par);
    Codec->thread_count = 1;
    avcodec_open2(Codec, c, nullptr);
  }
  ~TPeer() {
    sws_freeContext(Scaler);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
  }
  void Load(int N) {
    av_seek_frame(Format, Stream, N, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(Codec);
    while (av_read_frame(Format, Packet) >= 0) {
      if (Packet->stream_index != Stream) {
        av_packet_unref(Packet);
        continue;
      }
      avcodec_send_packet(Codec, Packet);
      av_packet_unref(Packet);
      while (avcodec_receive_frame(Codec, Frame) == 0) {
        if (Frame->best_effort_timestamp == N) {
          Scale();
          av_frame_unref(Frame);
          return;
        }
        av_frame_unref(Frame);
      }
    }
  }
  void Scale() {
    Scaler = sws_getCachedContext(Scaler, Frame->width, Frame->height, AVPixelFormat(Frame->format), Frame->width,
                                  Frame->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    Out.resize(size_t(Frame->width) * Frame->height * 3);
    uint8_t* dst[4] = {Out.data(), nullptr, nullptr, nullptr};
    int stride[4] = {Frame->width * 3, 0, 0, 0};
    sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, dst, stride);
  }
};

void Ours(benchmark::State& State, Kind K) {
  TOurs o(K);
  int n = 0;
  for (auto _ : State) o.IO.LoadFromAVI(n++ % 2 ? kFrameB : kFrameA);
}

void Peer(benchmark::State& State, Kind K) {
  TPeer p(K);
  int n = 0;
  for (auto _ : State) p.Load(n++ % 2 ? kFrameB : kFrameA);
}

std::string Check(Kind K) {
  TOurs o(K);
  TPeer p(K);
  for (int n : {kFrameA, kFrameB}) {
    o.IO.LoadFromAVI(n);
    if (o.IO.Aborting || o.Bitmap.Width() != kW || o.Bitmap.Height() != kH) return "our load failed";
    p.Load(n);
    const Bytes ours = OursRows(o.Bitmap);
    if (ours.size() != p.Out.size()) return "sizes differ";
    const auto m = std::mismatch(ours.begin(), ours.end(), p.Out.begin());
    if (m.first != ours.end()) return "frame " + std::to_string(n) + ": byte " + std::to_string(m.first - ours.begin()) + " differs";
  }
  return "";
}

}  // namespace avi_bench_cpp

// Called by the program's main with the other cases of this program.
void RegisterAviBench() {
  using namespace avi_bench_cpp;
  // The peer's scaler warns on every JPEG frame about the full-range formats.
  av_log_set_level(AV_LOG_ERROR);
  for (Kind k : {Kind::Bgr24, Kind::Pal8, Kind::Rle8, Kind::Mjpeg}) {
    const std::string n = std::string("AVI frame 1920x1080 ") + Name(k);
    velbench::AddCheck(n, [k] { return Check(k); });
    benchmark::RegisterBenchmark((n + "/ours").c_str(), Ours, k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark((n + "/ffmpeg").c_str(), Peer, k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
}

// The temporary files go with the program.
void RemoveAviBenchFiles() {
  using namespace avi_bench_cpp;
  for (Kind k : {Kind::Bgr24, Kind::Pal8, Kind::Rle8, Kind::Mjpeg})
    if (!PathOf(k).empty()) std::remove(PathOf(k).c_str());
}
