#pragma once
// Global memory blocks and the clipboard calls. Blocks are owned by the
// caller until handed to SetClipboardData, which takes them over. Headless,
// the clipboard is a store inside the process; the on-screen backend may
// mirror it to the system clipboard through SetClipboardBackend.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/winapi/WinDef.h"

// ---------------------------------------------------------------- error mode
// Which system error boxes the process suppresses. Nothing here shows such
// boxes: the mode is only kept, so that callers can set and restore it.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
// Sets the mode and returns the previous one.
UINT SetErrorMode(UINT Mode);
UINT GetErrorMode();

// ---------------------------------------------------------------- global memory
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = GMEM_DDESHARE;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of Bytes bytes, zeroed with GMEM_ZEROINIT and left as they
// come otherwise; nullptr when the size is beyond what the stand-in allows
// (1 GiB).
HGLOBAL GlobalAlloc(UINT Flags, size_t Bytes);
// Resizes a block that is not locked; keeps the content up to the smaller
// size and zeroes the bytes it grows by.
HGLOBAL GlobalReAlloc(HGLOBAL Mem, size_t Bytes, UINT Flags);
// The block's first byte (nullptr for an unknown handle or an empty block);
// counts locks.
void* GlobalLock(HGLOBAL Mem);
// FALSE once the lock count reaches zero (or for an unknown handle).
BOOL GlobalUnlock(HGLOBAL Mem);
size_t GlobalSize(HGLOBAL Mem);
// nullptr on success, the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL Mem);
// The handle of a locked block's address (nullptr if none).
HGLOBAL GlobalHandle(const void* Mem);
// Copies a block's bytes out (empty for an unknown handle).
std::vector<uint8_t> GlobalBytes(HGLOBAL Mem);
// A new block holding the bytes.
HGLOBAL GlobalFromBytes(const void* Data, size_t Size);
// Live blocks (for leak checks in tests).
size_t GlobalBlockCount();

// ---------------------------------------------------------------- clipboard
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_PALETTE = 9;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_ENHMETAFILE = 14;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_DIBV5 = 17;

// Opens the clipboard for the window (nullptr: the task). FALSE while
// another window holds it open.
BOOL OpenClipboard(HWND NewOwner);
BOOL CloseClipboard();
// Frees every block on the clipboard; needs the clipboard open.
BOOL EmptyClipboard();
// Puts a block (or, for CF_BITMAP and CF_PALETTE, a GDI object) on the open
// clipboard; the clipboard owns it from then on and frees what it replaces.
// nullptr when the clipboard is not open.
HANDLE SetClipboardData(UINT Format, HANDLE Mem);
// Puts a format on the open clipboard whose block is made only when a
// reader first asks for it (the system's delayed rendering, in which it asks
// the clipboard's owner): GetClipboardData calls Render then and keeps the
// block it returns. Render, with what it holds, stays until it has made a
// block or the format is replaced or emptied. FALSE when the clipboard is
// not open.
BOOL SetClipboardRenderer(UINT Format, std::function<HANDLE()> Render);
// The block of a format (still owned by the clipboard; a delayed one is
// made now); nullptr when the clipboard is not open or holds no such format.
HANDLE GetClipboardData(UINT Format);
// CF_BITMAP and CF_DIB each count as available when the other is there
// (the framework's clipboard converts between them).
BOOL IsClipboardFormatAvailable(UINT Format);
int CountClipboardFormats();
// Formats in the order they were put on the clipboard; 0 after the last.
UINT EnumClipboardFormats(UINT Format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// Numbers from 0xC000 for named formats; the same name (any letter case)
// gives the same number. 0 for an empty name.
UINT RegisterClipboardFormat(const std::string& Name);
// The registered name, or an empty string (and 0) for a predefined or unknown number.
int GetClipboardFormatName(UINT Format, std::string& Name);
// Increases whenever the clipboard's content changes.
DWORD GetClipboardSequenceNumber();
// Forgets the clipboard's content and registered formats (tests).
void ResetClipboard();
