// Loading a picture from an http address: the body of one GET, collected in
// memory and loaded by content.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "imagelib/io/pictorio.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinInet.h"

namespace pictorio_http_cpp {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; Velmora)";
// Reads with a known length take the transfer buffer whole; without one
// they go 1024 bytes at a time.
constexpr DWORD kTransferSize = 65536;
constexpr DWORD kUnknownLengthRead = 1024;
// Reload, do not write a cache, keep the connection.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;

// The Internet library, loaded by the first request under the lock, so that
// two first requests on two threads load it once.
std::mutex gLibraryLock;
HMODULE gLibrary = nullptr;

bool LoadLibraryOnce() {
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (!gLibrary) gLibrary = InternetLoadLibrary();
  return gLibrary != nullptr;
}

// The handles of one request, closed request first.
struct THandles {
  HINTERNET Root = nullptr;
  HINTERNET Connect = nullptr;
  HINTERNET Request = nullptr;
  void Close() {
    if (Request) InternetCloseHandle(Request);
    if (Connect) InternetCloseHandle(Connect);
    if (Root) InternetCloseHandle(Root);
    Request = Connect = Root = nullptr;
  }
  ~THandles() { Close(); }
};

// The port written after the host: a number 1..65535, else 80.
INTERNET_PORT PortOf(const std::string& Text) {
  if (Text.empty() || Text.size() > 5 || Text.find_first_not_of("0123456789") != std::string::npos)
    return INTERNET_DEFAULT_HTTP_PORT;
  const int32_t n = StrToIntDef(Text, 0);
  return n >= 1 && n <= 65535 ? INTERNET_PORT(n) : INTERNET_DEFAULT_HTTP_PORT;
}

// The length the response announces; 0 when it gives none.
int64_t ExpectedLength(HINTERNET Request, std::vector<char>& Buffer) {
  DWORD len = DWORD(Buffer.size());
  if (!HttpQueryInfoA(Request, HTTP_QUERY_CONTENT_LENGTH, Buffer.data(), &len, nullptr)) return 0;
  return StrToInt64Def(std::string(Buffer.data(), std::min<size_t>(len, Buffer.size())), 0);
}

}  // namespace pictorio_http_cpp

void IEFreeWinInetLibrary() {
  std::lock_guard<std::mutex> lock(pictorio_http_cpp::gLibraryLock);
  if (pictorio_http_cpp::gLibrary) InternetFreeLibrary(pictorio_http_cpp::gLibrary);
  pictorio_http_cpp::gLibrary = nullptr;
}

void TPictorIO::LoadFromURL(const std::string& URL) {
  namespace h = pictorio_http_cpp;
  if (!h::LoadLibraryOnce()) {
    BeginOperation();
    Refuse("The Internet library could not be loaded");
    return;
  }
  if (HandOver(ierkURL, [this, URL] { LoadFromURL(URL); })) return;
  Aborting = false;
  if (LowerCase(URL.substr(0, 7)) != "http://") {
    Unavailable("Only http:// addresses can be loaded");
    return;
  }
  const std::string rest = URL.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    // A host without a path names no picture.
    Unavailable("The address names no picture: it has no path after the host");
    return;
  }
  std::string host = rest.substr(0, slash);
  const std::string path = rest.substr(slash);
  INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    port = h::PortOf(host.substr(colon + 1));
    host.erase(colon);
  }

  h::THandles handles;
  const bool proxy = !WebProxy.empty();
  handles.Root = InternetOpenA(h::kUserAgent, proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                               proxy ? WebProxy.c_str() : nullptr, nullptr, 0);
  if (handles.Root)
    handles.Connect = InternetConnectA(handles.Root, host.c_str(), port, proxy ? WebProxyUser.c_str() : nullptr,
                                       proxy ? WebProxyPassword.c_str() : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (handles.Connect)
    handles.Request =
        HttpOpenRequestA(handles.Connect, "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr, h::kRequestFlags, 0);
  if (!handles.Request) {
    handles.Close();
    Unavailable("The server could not be reached");
    return;
  }

  // Only a successful response carries the picture: an error page may well
  // be one, and must not load.
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (!HttpSendRequestA(handles.Request, nullptr, 0, nullptr, 0) ||
      !HttpQueryInfoA(handles.Request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                      nullptr) ||
      status < 200 || status > 299) {
    handles.Close();
    Unavailable(status == 0 ? std::string("The server could not be reached")
                            : "The server answered with status " + std::to_string(status) + ", not with the picture");
    return;
  }

  std::vector<char> buffer(h::kTransferSize);
  const int64_t expected = h::ExpectedLength(handles.Request, buffer);
  const int64_t limit = PictureMemoryLimit();
  TMemoryStream body;
  bool complete = expected <= limit;
  if (complete && expected > 0) {
    // Each read lands in the stream's own memory, which the decoders then
    // read in place: the body is written once.
    body.SetCapacity(expected);
    int64_t got = 0;
    do {
      const int64_t want = std::min<int64_t>(h::kTransferSize, expected - got);
      body.SetSize(got + want);
      INTERNET_BUFFERSA record{};
      record.dwStructSize = sizeof record;
      record.lpvBuffer = static_cast<char*>(body.Memory()) + got;
      record.dwBufferLength = DWORD(want);
      if (!InternetReadFileExA(handles.Request, &record, IRF_NO_WAIT, 0)) complete = false;
      if (!complete || record.dwBufferLength == 0) break;
      got += record.dwBufferLength;
      DoProgress(this, Trunc(double(got) * (100.0 / double(expected))));
    } while (got < expected && !Aborting);
    complete = complete && got >= expected;
  } else if (complete) {
    for (;;) {
      DWORD read = 0;
      if (!InternetReadFile(handles.Request, buffer.data(), h::kUnknownLengthRead, &read)) complete = false;
      if (!complete || read == 0 || Aborting) break;
      if (body.Size() + read > limit) {
        complete = false;
        break;
      }
      body.Write(buffer.data(), read);
    }
  }
  std::vector<char>().swap(buffer);
  handles.Close();
  body.SetPosition(0);
  // A transfer cut short, aborted or too large, and a body that holds no
  // picture, load nothing.
  if (!complete || Aborting || !StreamLoadable(&body)) {
    Unavailable(Aborting     ? "The transfer was stopped"
                : !complete  ? "The transfer was cut short, or the picture is too large"
                             : "The address holds no picture of a known format");
    return;
  }
  LoadFromStream(&body);
}
