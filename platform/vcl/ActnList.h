#pragma once
// Actions: commands with shared state (caption, checked, enabled, hint,
// image, visible) that linked controls show, kept in action lists that
// carry the images. A control ties itself to an action through a
// TActionLink, which tells it of every change of the action.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TActionLink;
class TBitmap;
class TControl;
class TCustomActionList;
class TCustomImageList;

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
  // Its links forget it.
  ~TBasicAction() override;
  // Runs OnExecute; false when there is none.
  virtual bool Execute();
  TNotifyEvent OnExecute;

 protected:
  // Tells every link.
  void Change();

 private:
  friend class TActionLink;
  std::vector<TActionLink*> FClients;
};

class TCustomAction : public TBasicAction {
 public:
  explicit TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  ~TCustomAction() override;
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  TCustomActionList* ActionList() const { return FActionList; }
  void SetActionList(TCustomActionList* Value);
  // A disabled action does nothing.
  bool Execute() override;

 private:
  template <class T>
  void Set(T& Field, const T& Value) {
    if (Field == Value) return;
    Field = Value;
    Change();
  }
  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  std::string FHint;
  int32_t FImageIndex = -1;
  bool FVisible = true;
  TCustomActionList* FActionList = nullptr;
};

class TAction : public TCustomAction {
 public:
  explicit TAction(TComponent* AOwner) : TCustomAction(AOwner) {}
};

class TCustomActionList : public TComponent {
 public:
  explicit TCustomActionList(TComponent* AOwner) : TComponent(AOwner) {}
  ~TCustomActionList() override;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  int32_t ActionCount() const { return int32_t(FActions.size()); }
  TCustomAction* Actions(int32_t Index) const { return FActions.at(size_t(Index)); }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TCustomAction;
  std::vector<TCustomAction*> FActions;
  TCustomImageList* FImages = nullptr;
};

class TActionList : public TCustomActionList {
 public:
  explicit TActionList(TComponent* AOwner) : TCustomActionList(AOwner) {}
};

// The tie of one client to one action.
class TActionLink {
 public:
  // OnChange runs for every change of the action.
  explicit TActionLink(std::function<void(TBasicAction* Action)> OnChange) : FOnChange(std::move(OnChange)) {}
  ~TActionLink();
  TActionLink(const TActionLink&) = delete;
  TActionLink& operator=(const TActionLink&) = delete;
  TBasicAction* Action() const { return FAction; }
  void SetAction(TBasicAction* Value);
  bool Execute() { return FAction && FAction->Execute(); }

 private:
  friend class TBasicAction;
  TBasicAction* FAction = nullptr;
  std::function<void(TBasicAction*)> FOnChange;
};

// What every control takes from a custom action it is linked to: caption,
// enabled state, hint and visibility. With CheckDefaults (while a form is
// read) only properties still at their defaults change.
void ApplyActionToControl(TControl* Control, TCustomAction* Action, bool CheckDefaults);

// Ties Link (made on first use, with OnChange telling the control of every
// later change with CheckDefaults false) to Action, or drops it for
// nullptr; the control is told of the new action at once, checking
// defaults while the action is being loaded.
void LinkAction(std::unique_ptr<TActionLink>& Link, TBasicAction* Action,
                const std::function<void(TBasicAction* Action, bool CheckDefaults)>& OnChange);

// The image of a custom action as a glyph: a bitmap of its list's image
// size filled with $FF00FF (its transparent colour) with the image drawn
// on it. False (Glyph untouched) when the action's list has no images or
// the index is outside them.
bool GetActionGlyph(TCustomAction* Action, TBitmap* Glyph);
