#pragma once
// The Internet calls of the platform layer: plain HTTP/1.1 GET requests over
// POSIX sockets. A root handle (InternetOpenA) holds the user agent, the
// access type and a named proxy; a connection handle (InternetConnectA) the
// server, its port and the proxy's credentials; a request handle
// (HttpOpenRequestA) one GET, sent by HttpSendRequestA and read by
// InternetReadFile / InternetReadFileExA. Every request opens its own
// socket and closes it when the response is read or the handle is closed.
//
// What the requests do:
// - "Host" and "User-Agent" headers; bodies framed by Content-Length, by
//   chunked transfer coding, or by the end of the connection.
// - Redirects (301, 302, 303, 307, 308) to http addresses are followed, at
//   most 5; a sixth, or one to another scheme, fails the send.
// - Through a named proxy the request line carries the absolute target
//   ("GET http://host:port/path HTTP/1.1") and, when the connection handle
//   was given a user name, a Basic "Proxy-Authorization" header.
// - No TLS: addresses of other schemes fail.
// - Connecting and each wait for received bytes are bounded by the
//   connect and receive time-outs (30 s unless InternetSetOptionA says
//   otherwise).
//
// Failed calls return FALSE or nil and leave their reason in
// InternetLastError (per thread).
#include <cstdint>

#include "platform/winapi/WinDef.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

// ---------------------------------------------------------------- constants
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;

// HttpQueryInfoA info levels, and the flag that asks for a 32-bit number.
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

// InternetReadFileExA: return the bytes at hand instead of filling the buffer.
constexpr DWORD IRF_NO_WAIT = 8;

// InternetSetOptionA options: time-outs in milliseconds (a DWORD).
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// The time-outs a handle starts with unless changed.
constexpr DWORD INTERNET_DEFAULT_TIMEOUT_MS = 30000;

// Reasons left in InternetLastError.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;

// The buffer record of InternetReadFileExA. Only dwStructSize, lpvBuffer
// and dwBufferLength are read; dwBufferLength comes back as the count read.
struct INTERNET_BUFFERSA {
  DWORD dwStructSize;
  INTERNET_BUFFERSA* Next;
  LPCSTR lpcszHeader;
  DWORD dwHeadersLength;
  DWORD dwHeadersTotal;
  LPVOID lpvBuffer;
  DWORD dwBufferLength;
  DWORD dwBufferTotal;
  DWORD dwOffsetLow;
  DWORD dwOffsetHigh;
};
using LPINTERNET_BUFFERSA = INTERNET_BUFFERSA*;

// ---------------------------------------------------------------- library
// The Internet library is loaded by its user on first need and freed at its
// shut-down: a handle that is never nil while loaded. Loads and frees are
// counted (InternetLibraryLoads tells how many loads have not been freed).
HMODULE InternetLoadLibrary();
BOOL InternetFreeLibrary(HMODULE Library);
int32_t InternetLibraryLoads();

// ---------------------------------------------------------------- calls
// AccessType INTERNET_OPEN_TYPE_DIRECT or _PRECONFIG connects directly;
// INTERNET_OPEN_TYPE_PROXY goes through Proxy ("host", "host:port",
// "http=host:port", optionally "http://"-prefixed; port 80 by default).
// ProxyBypass is ignored. Nil on a bad argument.
HINTERNET InternetOpenA(LPCSTR Agent, DWORD AccessType, LPCSTR Proxy, LPCSTR ProxyBypass, DWORD Flags);
// Closes the handle and every handle opened from it.
BOOL InternetCloseHandle(HINTERNET Handle);
// Only INTERNET_SERVICE_HTTP. Port 0 means 80. UserName and Password are the
// proxy's credentials when the root handle names a proxy, else unused.
HINTERNET InternetConnectA(HINTERNET Internet, LPCSTR ServerName, INTERNET_PORT ServerPort, LPCSTR UserName,
                           LPCSTR Password, DWORD Service, DWORD Flags, DWORD_PTR Context);
// Verb nil or "GET"; ObjectName the path (nil means "/"); Version nil or
// "HTTP/1.1". Referrer, accept types and flags are taken as given and unused.
HINTERNET HttpOpenRequestA(HINTERNET Connect, LPCSTR Verb, LPCSTR ObjectName, LPCSTR Version, LPCSTR Referrer,
                           LPCSTR* AcceptTypes, DWORD Flags, DWORD_PTR Context);
// Connects, sends the request with Headers added (HeadersLength (DWORD)-1:
// up to their zero byte), reads the response head and follows redirects.
// TRUE whatever the final status; no optional data may be sent with a GET.
BOOL HttpSendRequestA(HINTERNET Request, LPCSTR Headers, DWORD HeadersLength, LPVOID Optional, DWORD OptionalLength);
// HTTP_QUERY_STATUS_CODE or HTTP_QUERY_CONTENT_LENGTH of the final response,
// as zero-terminated decimal text (*BufferLength: the text's length) or,
// with HTTP_QUERY_FLAG_NUMBER, as a DWORD. A chunked response has no
// content length. A buffer too small: FALSE, ERROR_INSUFFICIENT_BUFFER,
// *BufferLength the size needed.
BOOL HttpQueryInfoA(HINTERNET Request, DWORD InfoLevel, LPVOID Buffer, DWORD* BufferLength, DWORD* Index);
// Reads up to NumberOfBytesToRead body bytes, waiting until that many came
// or the body ended; 0 bytes with TRUE at its end. FALSE on a time-out
// (ERROR_INTERNET_TIMEOUT) or a connection that ended before the body did
// (ERROR_INTERNET_CONNECTION_ABORTED).
BOOL InternetReadFile(HINTERNET File, LPVOID Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead);
// As InternetReadFile into BuffersOut's buffer; with IRF_NO_WAIT it returns
// the bytes at hand, waiting only while there are none.
BOOL InternetReadFileExA(HINTERNET File, LPINTERNET_BUFFERSA BuffersOut, DWORD Flags, DWORD_PTR Context);
// The time-outs of a handle (inherited by the handles opened from it later)
// or, for a nil handle, of every handle opened later.
BOOL InternetSetOptionA(HINTERNET Internet, DWORD Option, LPVOID Buffer, DWORD BufferLength);

// The reason of this thread's last failed Internet call (0 when none).
DWORD InternetLastError();
