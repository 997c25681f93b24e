#pragma once
// Scanner settings and the clean-up of a scanner connection. The library
// acquires nothing from scanners: the settings object is a container, and
// the clean-up finds a source-manager library or proxy window only when a
// caller put one into the shared record.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/winapi/WinDef.h"

// File name of the scanner log; empty (the default) means no logging.
extern std::string IETWainLogFile;
// Appends one line as IEWriteDebugLog does, to IETWainLogFile.
void IEWriteTWainLog(const std::string& Message);
// Start-up and shut-down steps of the log (run by the input/output unit's).
void IETWainLogStartup();
void IETWainLogShutdown();

// What the connections of one settings object share: the source-manager
// library (a dlopen handle), its entry point and the proxy window.
struct TIETWainShared {
  void* LibraryHandle = nullptr;
  void* EntryPoint = nullptr;
  HWND ProxyWindow = nullptr;
};

// A scanner protocol identity: version, language, country, texts of 34
// bytes, protocol version and the supported data groups.
struct TIETWainIdentity {
  uint32_t Id = 0;
  uint16_t MajorNum = 0, MinorNum = 0, Language = 0, Country = 0;
  char Info[34] = {};
  uint16_t ProtocolMajor = 0, ProtocolMinor = 0;
  uint32_t SupportedGroups = 0;
  char Manufacturer[34] = {}, ProductFamily[34] = {}, ProductName[34] = {};
};

// One connection; state 1 before a session, 2 with the source manager loaded.
struct TIETWainContext {
  int32_t State = 1;
  void* LibraryHandle = nullptr;
  void* EntryPoint = nullptr;
  TIETWainIdentity AppId;
  bool SourceManagerOpen = false, SourceOpen = false, SourceEnabled = false, ModalUI = false;
  int32_t ReturnCode = 0;
  TIETWainShared* Shared = nullptr;
  HWND OwnerWindow = nullptr;
  HWND ParentWindow = nullptr;
};

// State 1, the active window as owner, every flag off, the library's
// identity (version 1.0, English, USA, blank texts, protocol 1.9, control
// and image groups).
void IETWainDefaultContext(TIETWainContext& Context);
// With Force, unloads the shared library; without, forgets the context's own
// handles of a loaded source manager. True when the state ends as 1.
bool IETW_UnloadSourceManager(TIETWainContext& Context, bool Force);
// With Force, destroys the shared proxy window (when it still is one).
void DestroyProxyWindow(TIETWainContext& Context, bool Force);
// Destroys the proxy window and unloads the library that Shared holds.
void IETWainCleanup(TIETWainShared& Shared, HWND ParentWindow);

// Scanner settings of an input/output component, at their defaults.
class TIETWainParams : public TObject {
 public:
  explicit TIETWainParams(TComponent* Owner);
  ~TIETWainParams() override;
  TIETWainParams(const TIETWainParams&) = delete;
  TIETWainParams& operator=(const TIETWainParams&) = delete;
  // Every setting back to its default.
  void Reset();

  TComponent* Owner() const { return fOwner; }
  TIETWainShared& Shared() { return fShared; }

  uint8_t PixelType = 1;
  std::vector<std::unique_ptr<uint8_t[]>> MemoryBlocks;
  int32_t SelectedSource = 0;
  uint8_t BitDepth = 0, Orientation = 0;
  std::vector<double> XResolutions, YResolutions, XScalings, YScalings;
  std::vector<int32_t> PixelTypes, BitDepths;
  double Gamma = 2.2;
  double Brightness = 0, Contrast = 0;
  bool AutoFeed = false;  // True when the owner holds several images
  std::vector<int32_t> Rotations;
  uint8_t Units = 1;
  uint8_t Frame[16] = {};
  uint8_t VisibleDialog = 1, ProgressIndicator = 1, UseMemoryTransfer = 0;
  bool FeederEnabled = false;  // True when the owner holds several images
  uint8_t DuplexEnabled = 0;
  std::vector<double> Thresholds, Shadows;
  std::vector<double> Highlights, Sharpnesses;
  uint8_t AutoDeskew = 0;
  std::vector<int32_t> Compressions;
  bool AcquireMultiple = false;  // True when the owner holds several images
  uint8_t AutoBorder = 0, AutoBright = 0, AutoRotate = 0, Filter = 0, NoiseFilter = 0;
  std::string SourceName, Manufacturer, ProductFamily, ProductName;
  uint8_t Language = 0;
  int32_t TransferCount = 0;
  std::string FileTransferName;

 private:
  TComponent* fOwner;
  TIETWainShared fShared;
};
