// Transfers over plain HTTP from a server on the loopback interface inside
// the benchmark, one connection a request: a 64 MB body through our Internet
// calls (the loader's reads: 64 KiB at a time straight into a memory stream
// sized from the announced length) against libcurl into memory (sized the same
// way), and the 6000 x 4000 photograph through LoadFromURL against libcurl
// and TurboJPEG decoding to blue, green, red.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/PngPeers.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/winapi/WinInet.h"
#include "tests/support/LoopbackServer.h"

namespace imageio_bench {
// The photograph at quality 90 (imageio_bench.cpp).
const velbench::Bytes& JpegFile(bool Progressive);
}  // namespace imageio_bench

namespace http_bench {

using velbench::Bytes;

// The responses of the two paths, "/body" and "/photo.jpg", each with its
// Content-Length, from a server on the loopback interface.
class TServer {
 public:
  // The handler sends the 64 MB body only for a head that begins "GET /body "; the space ends the
  // path, so every other request gets the photograph. It captures this, so the object must stay
  // where it was built.
  TServer()
      : body_(Response(RandomBody())),
        photo_(Response(imageio_bench::JpegFile(false))),
        server_([this](vtest::Connection& C) { C.Send(C.Head.rfind("GET /body ", 0) == 0 ? body_ : photo_); }) {}
  std::string Url(const std::string& Path) const { return server_.Url(Path); }
  // The body of a path's response.
  Bytes Body(const std::string& Path) const {
    // The first blank line is the end of the header, since Response puts none earlier; the same
    // four bytes inside the random body come later and do no harm.
    const std::string& r = Path == "/body" ? body_ : photo_;
    const size_t at = r.find("\r\n\r\n") + 4;
    return Bytes(r.begin() + long(at), r.end());
  }

 private:
  // The fixed seed gives the same 67,108,864 bytes in every run. The top byte of the state is
  // taken because the low bits of such a generator repeat after short periods.
  static Bytes RandomBody() {
    Bytes body(size_t(64) << 20);
    uint32_t seed = 99;
    for (auto& b : body) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return body;
  }
  // Content-Length counts the body alone: OursTransfer reads up to it and CurlWrite reserves by
  // it.
  static std::string Response(const Bytes& Body) {
    std::string r = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n";
    r.append(Body.begin(), Body.end());
    return r;
  }
  // Declared before server_, so that both responses exist before the server can answer and outlive
  // it on destruction.
  std::string body_, photo_;
  vtest::LoopbackServer server_;
};

// Built at the first call and then shared by all checks and timed runs.
TServer& Server() {
  static TServer s;
  return s;
}

// Our transfer: the loader's calls and reads, into a memory stream.
void OursTransfer(const std::string& Url, TMemoryStream& Body) {
  Body.Clear();
  const std::string host = "127.0.0.1";
  const std::string rest = Url.substr(7 + host.size() + 1);
  const INTERNET_PORT port = INTERNET_PORT(std::stoi(rest));
  const std::string path = rest.substr(rest.find('/'));
  HINTERNET root = InternetOpenA("Mozilla/4.0 (compatible; Velmora)", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET conn = InternetConnectA(root, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET req = HttpOpenRequestA(conn, "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr, 0, 0);
  HttpSendRequestA(req, nullptr, 0, nullptr, 0);
  // Holds only the text of the length; the body never passes through it, though its size also sets
  // the largest read.
  static char buffer[65536];
  DWORD len = sizeof buffer;
  HttpQueryInfoA(req, HTTP_QUERY_CONTENT_LENGTH, buffer, &len, nullptr);
  const int64_t expected = std::stoll(std::string(buffer, len));
  Body.SetCapacity(expected);
  int64_t got = 0;
  while (got < expected) {
    const int64_t want = std::min<int64_t>(int64_t(sizeof buffer), expected - got);
    // The stream must cover the next piece before the read writes into it. Memory() is asked again
    // each time, after the size change.
    Body.SetSize(got + want);
    INTERNET_BUFFERSA record{};
    record.dwStructSize = sizeof record;
    record.lpvBuffer = static_cast<char*>(Body.Memory()) + got;
    record.dwBufferLength = DWORD(want);
    // dwBufferLength goes in as the room and comes back as the bytes read, so a short read only
    // moves got by that much. A failure or zero bytes ends the loop early.
    if (!InternetReadFileExA(req, &record, IRF_NO_WAIT, 0) || record.dwBufferLength == 0) break;
    got += record.dwBufferLength;
  }
  // Cuts off room that was made for a last read but not filled.
  Body.SetSize(got);
  InternetCloseHandle(req);
  InternetCloseHandle(conn);
  InternetCloseHandle(root);
}

// libcurl calls this for each piece that arrives. Zero capacity marks the first one, when the
// announced length is known and can be reserved; without a length the vector simply grows.
// Returning any other count than the one received would make libcurl abort the transfer.
size_t CurlWrite(char* Data, size_t Size, size_t Count, void* User) {
  auto* out = static_cast<std::pair<CURL*, Bytes>*>(User);
  if (out->second.capacity() == 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(out->first, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) out->second.reserve(size_t(length));
  }
  out->second.insert(out->second.end(), Data, Data + Size * Count);
  return Size * Count;
}

// libcurl's transfer into memory.
void CurlTransfer(const std::string& Url, Bytes& Body) {
  // One handle serves all calls and keeps its options, so the write target must be set each time:
  // the previous one was a local that is gone.
  static CURL* curl = curl_easy_init();
  std::pair<CURL*, Bytes> out{curl, Bytes()};
  curl_easy_setopt(curl, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; Velmora)");
  if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "libcurl's transfer failed\n");
  // The caller gets the new storage and its old storage is freed here, so every transfer allocates
  // afresh. After a failure Body holds whatever had arrived.
  Body.swap(out.second);
}

// The header is read first to size Out. Pitch 0 means rows packed without padding, w * 3 bytes
// each, the layout CheckPhoto builds from our bitmap.
void TurboDecode(const Bytes& File, Bytes& Out) {
  static tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, File.data(), static_cast<unsigned long>(File.size()), &w, &h, &sub, &space);
  Out.resize(size_t(w) * size_t(h) * 3);
  tjDecompress2(tj, File.data(), static_cast<unsigned long>(File.size()), Out.data(), w, 0, h, TJPF_BGR, 0);
}

struct TOurLoad {
  TIEBitmap Bitmap;
  TPictorIO IO{nullptr};
  TOurLoad() {
    Bitmap.MinFileSize = INT64_MAX;
    IO.SetAttachedIEBitmap(&Bitmap);
  }
  void Load() {
    IO.LoadFromURL(Server().Url("/photo.jpg"));
    if (IO.Aborting) std::fprintf(stderr, "our load failed\n");
  }
};

// An empty result means equal. The sizes must be compared first, because mismatch walks B for the
// length of A. For 1, 2, 3 against 1, 9, 3 it gives "byte 1 differs".
std::string Differs(const Bytes& A, const Bytes& B) {
  if (A.size() != B.size()) return "sizes " + std::to_string(A.size()) + " and " + std::to_string(B.size());
  const auto m = std::mismatch(A.begin(), A.end(), B.begin());
  return m.first == A.end() ? std::string() : "byte " + std::to_string(m.first - A.begin()) + " differs";
}

// Each side is held against the bytes the server sent, so an error common to both would still
// show. A message without "ours: " is about libcurl.
std::string CheckTransfer() {
  TMemoryStream ours;
  OursTransfer(Server().Url("/body"), ours);
  Bytes theirs;
  CurlTransfer(Server().Url("/body"), theirs);
  const Bytes sent = Server().Body("/body");
  const Bytes got(static_cast<const uint8_t*>(ours.Memory()), static_cast<const uint8_t*>(ours.Memory()) + ours.Size());
  const std::string a = Differs(got, sent);
  return a.empty() ? Differs(theirs, sent) : "ours: " + a;
}

std::string CheckPhoto() {
  TOurLoad o;
  o.Load();
  if (o.IO.Aborting) return "our load failed";
  Bytes rows(size_t(o.Bitmap.Width()) * size_t(o.Bitmap.Height()) * 3);
  // Copied row by row through Scanline, as our bitmap stores its rows bottom-up and the peer's
  // start at the top.
  for (int y = 0; y < o.Bitmap.Height(); ++y)
    std::memcpy(&rows[size_t(y) * size_t(o.Bitmap.Width()) * 3], o.Bitmap.Scanline(y), size_t(o.Bitmap.Width()) * 3);
  Bytes file, theirs;
  CurlTransfer(Server().Url("/photo.jpg"), file);
  TurboDecode(file, theirs);
  return Differs(rows, theirs);
}

void TransferOurs(benchmark::State& State) {
  TMemoryStream body;
  for (auto _ : State) {
    OursTransfer(Server().Url("/body"), body);
    benchmark::DoNotOptimize(body.Memory());
  }
}

void TransferCurl(benchmark::State& State) {
  Bytes body;
  for (auto _ : State) {
    CurlTransfer(Server().Url("/body"), body);
    benchmark::DoNotOptimize(body.data());
  }
}

// The bitmap and the reader are kept across iterations; each iteration times the request, the
// transfer and the decode together.
void PhotoOurs(benchmark::State& State) {
  TOurLoad o;
  for (auto _ : State) {
    o.Load();
    benchmark::DoNotOptimize(o.Bitmap.Scanline(0));
  }
}

// The whole file arrives before the decode starts. The pixel buffer keeps its storage between
// iterations, the file buffer does not.
void PhotoCurl(benchmark::State& State) {
  Bytes file, out;
  for (auto _ : State) {
    CurlTransfer(Server().Url("/photo.jpg"), file);
    TurboDecode(file, out);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace http_bench

void RegisterHttpBench() {
  using namespace http_bench;
  // Must come before the first curl_easy_init, which CurlTransfer makes only when a check or a
  // timed run first calls it.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto reg = [](const std::string& Name, void (*F)(benchmark::State&)) {
    benchmark::RegisterBenchmark(Name.c_str(), F)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  };
  const std::string body = "HTTP transfer 64 MB";
  velbench::AddCheck(body, CheckTransfer);
  reg(body + "/ours", TransferOurs);
  reg(body + "/libcurl", TransferCurl);
  const std::string photo = "HTTP LoadFromURL 6000x4000 JPEG q90";
  velbench::AddCheck(photo, CheckPhoto);
  reg(photo + "/ours", PhotoOurs);
  reg(photo + "/libcurl+TurboJPEG", PhotoCurl);
}
