#pragma once
// The image-acquisition device manager. No device manager service exists on
// this system: the object is made, holds no manager, registers nothing and
// is freed. Its event callback still maps the events it is given.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/winapi/ObjBase.h"

class TIEWia;

// Events a device manager reports; the object listens to the first three.
enum class TIEWiaEvent : uint8_t { ItemCreated, ItemDeleted, TreeUpdated, DeviceConnected, DeviceDisconnected };

// The callback a registration hands the device manager.
class TWiaEventCallBack {
 public:
  explicit TWiaEventCallBack(TIEWia* Wia) : fWia(Wia) {}
  // Tree updated 1, item created 2, item deleted 3 into LastWiaEvent, then
  // DoWiaEvent; other events are ignored. Always S_OK.
  HRESULT ImageEventCallback(TIEWiaEvent Event);

 private:
  TIEWia* fWia;
};

class TIEWia : public TObject {
 public:
  explicit TIEWia(TComponent* Owner);
  ~TIEWia() override;
  TIEWia(const TIEWia&) = delete;
  TIEWia& operator=(const TIEWia&) = delete;

  // Frees the device list's objects, first to last.
  void ClearDevices();
  void DoWiaEvent();

  IUnknown* DeviceManager = nullptr;
  std::vector<std::unique_ptr<TObject>> Devices;
  std::unique_ptr<TObject> RootItem;
  TComponent* Owner;
  // The registrations of the three events (none without a manager).
  std::vector<std::unique_ptr<TWiaEventCallBack>> Registrations;
  // Transfer progress in percent; True goes on.
  std::function<bool(int32_t Percent)> OnTransferProgress;
  TNotifyEvent OnWiaEvent;
  // 1 tree updated, 2 item created, 3 item deleted; 0 before the first.
  uint8_t LastWiaEvent = 0;
};
