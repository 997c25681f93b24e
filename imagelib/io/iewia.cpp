// The image-acquisition device manager object (see iewia.h).
#include "imagelib/io/iewia.h"

HRESULT TWiaEventCallBack::ImageEventCallback(TIEWiaEvent Event) {
  if (!fWia) return S_OK;
  uint8_t kind = 0;
  switch (Event) {
    case TIEWiaEvent::TreeUpdated: kind = 1; break;
    case TIEWiaEvent::ItemCreated: kind = 2; break;
    case TIEWiaEvent::ItemDeleted: kind = 3; break;
    default: return S_OK;
  }
  fWia->LastWiaEvent = kind;
  fWia->DoWiaEvent();
  return S_OK;
}

TIEWia::TIEWia(TComponent* AOwner) : Owner(AOwner) {
  OleInitialize(nullptr);
  // The device manager's service does not exist here, so DeviceManager
  // stays nil and the three events (item created, item deleted, tree
  // updated) are not registered.
}

TIEWia::~TIEWia() {
  Registrations.clear();
  DeviceManager = nullptr;
  ClearDevices();
  RootItem.reset();
}

void TIEWia::ClearDevices() {
  while (!Devices.empty()) Devices.erase(Devices.begin());
}

void TIEWia::DoWiaEvent() {
  if (OnWiaEvent) OnWiaEvent(this);
}
