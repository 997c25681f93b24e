/*
 * Keeps actions, links and lists registered with each other, so that when one goes away the
 * pointers held to it can be cleared. A setter that really alters an action's value ends in
 * Change, which calls the callbacks of the registered links; such a callback can copy the values
 * over with ApplyActionToControl. LinkAction sets up this path and runs the callback once at the
 * start.
 */
#include "platform/vcl/ActnList.h"

#include <algorithm>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"

TBasicAction::~TBasicAction() {
  for (TActionLink* l : FClients) l->FAction = nullptr;
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TBasicAction::Change() {
  // A client may drop its link while being told.
  const std::vector<TActionLink*> clients = FClients;
  // Each link is looked up in the live list before use, because an earlier callback may have
  // destroyed it. Links added during the round are not told.
  for (TActionLink* l : clients)
    if (std::find(FClients.begin(), FClients.end(), l) != FClients.end() && l->FOnChange) l->FOnChange(this);
}

TCustomAction::~TCustomAction() { SetActionList(nullptr); }

void TCustomAction::SetCaption(const std::string& Value) { Set(FCaption, Value); }
void TCustomAction::SetChecked(bool Value) { Set(FChecked, Value); }
void TCustomAction::SetEnabled(bool Value) { Set(FEnabled, Value); }
void TCustomAction::SetHint(const std::string& Value) { Set(FHint, Value); }
void TCustomAction::SetImageIndex(int32_t Value) { Set(FImageIndex, Value); }
void TCustomAction::SetVisible(bool Value) { Set(FVisible, Value); }

// Leaves the old list before joining the new one, so an action sits in at most one list.
void TCustomAction::SetActionList(TCustomActionList* Value) {
  if (Value == FActionList) return;
  if (FActionList) {
    auto& a = FActionList->FActions;
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
  }
  FActionList = Value;
  if (Value) Value->FActions.push_back(this);
  Change();
}

bool TCustomAction::Execute() { return FEnabled && TBasicAction::Execute(); }

TCustomActionList::~TCustomActionList() {
  // Walks a copy, since SetActionList erases the action from FActions during the loop.
  const std::vector<TCustomAction*> actions = FActions;
  for (TCustomAction* a : actions) a->SetActionList(nullptr);
}

void TCustomActionList::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = Value;
  if (Value) Value->FreeNotification(this);
}

void TCustomActionList::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

TActionLink::~TActionLink() { SetAction(nullptr); }

// Only moves the registration and does not call FOnChange, which is why LinkAction makes the first
// call itself.
void TActionLink::SetAction(TBasicAction* Value) {
  if (Value == FAction) return;
  if (FAction) {
    auto& c = FAction->FClients;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  FAction = Value;
  if (Value) Value->FClients.push_back(this);
}

void ApplyActionToControl(TControl* Control, TCustomAction* Action, bool CheckDefaults) {
  if (!Control || !Action) return;
  if (!CheckDefaults || Control->Caption().empty()) Control->SetCaption(Action->Caption());
  // True counts as the default here: while defaults are checked, a control already disabled stays
  // so even if the action is enabled.
  if (!CheckDefaults || Control->Enabled()) Control->SetEnabled(Action->Enabled());
  if (!CheckDefaults || Control->Hint().empty()) Control->SetHint(Action->Hint());
  if (!CheckDefaults || Control->Visible()) Control->SetVisible(Action->Visible());
}

void LinkAction(std::unique_ptr<TActionLink>& Link, TBasicAction* Action,
                const std::function<void(TBasicAction*, bool)>& OnChange) {
  if (!Action) {
    Link.reset();
    return;
  }
  // The link keeps its own copy of OnChange. A link that already exists keeps the callback it was
  // made with.
  if (!Link) Link = std::make_unique<TActionLink>([OnChange](TBasicAction* a) { OnChange(a, false); });
  Link->SetAction(Action);
  OnChange(Action, Action->ComponentState().Contains(csLoading));
}

bool GetActionGlyph(TCustomAction* Action, TBitmap* Glyph) {
  TCustomActionList* list = Action ? Action->ActionList() : nullptr;
  TCustomImageList* images = list ? list->Images() : nullptr;
  if (!images || Action->ImageIndex() < 0 || Action->ImageIndex() >= images->Count()) return false;
  Glyph->SetSize(images->Width(), images->Height());
  Glyph->Canvas()->Brush()->SetColor(TColor(0xFF00FF));
  Glyph->Canvas()->FillRect(TRect(0, 0, images->Width(), images->Height()));
  images->Draw(Glyph->Canvas(), 0, 0, Action->ImageIndex(), true);
  Glyph->SetTransparentColor(TColor(0xFF00FF));
  return true;
}
