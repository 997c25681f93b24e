// Objects, persistent objects and components.
#include "platform/rtl/Classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

// Supplies the base behaviour under the class library: readable class names from run-time type
// information, a two-way copy protocol, and an ownership tree of components. Each component holds
// raw pointers to those it owns and one back to its owner, and the two sides change together.
// Inserting, removing and destroying send Notification down that tree, so holders of a pointer can
// drop it. Components under different owners are linked through freeNotifies_, which is kept on
// both sides.
std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && dem) ? dem : mangled;
  // The demangler allocates its result with malloc, so it is released here, after the copy into
  // name; freeing null is harmless.
  std::free(dem);
  // Drop namespaces and template arguments: "VxGIF::TGIFImage" -> "TGIFImage".
  size_t lt = name.find('<');
  // The cut at '<' has to come before the search for the last "::": "A::TBox<B::TItem>" becomes
  // "A::TBox" and then "TBox", where the other order would yield "TItem>".
  if (lt != std::string::npos) name.resize(lt);
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

// ---------------------------------------------------------------------------

void TPersistent::Assign(TPersistent* Source) {
  if (Source) Source->AssignTo(this);
  else AssignError(nullptr);
}

// Called on Dest with this object as the source, so the error text names the source first and the
// destination second.
void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  std::string from = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError(Format(SAssignError, {from, ClassName()}));
}

std::string TPersistent::GetNamePath() const { return ClassName(); }

// ---------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
  // The insert notice goes out before any derived constructor has run, so a handler sees only the
  // TComponent part of the new object.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell every component that asked; each answer may change the list.
  while (!freeNotifies_.empty()) {
    // The link is cut on both sides before the call, so the loop always shrinks and the other
    // component keeps no pointer to this one.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(Format(SListIndexError, {Index}));
  return components_[static_cast<size_t>(Index)];
}

int32_t TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& v = owner_->components_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int32_t>(it - v.begin());
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent) return;
  if (AComponent->owner_ == this) return;
  // Checked before the former owner is left: a duplicate name throws with both owners unchanged.
  if (!AComponent->name_.empty()) ValidateRename(AComponent, std::string(), AComponent->name_);
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  InsertInternal(AComponent);
  if (state_.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ != this) return;
  // Runs while AComponent is still in the list and still owned, so handlers can examine it.
  Notification(AComponent, opRemove);
  RemoveInternal(AComponent);
}

void TComponent::InsertInternal(TComponent* AComponent) {
  components_.push_back(AComponent);
  AComponent->owner_ = this;
}

void TComponent::RemoveInternal(TComponent* AComponent) {
  components_.erase(std::remove(components_.begin(), components_.end(), AComponent), components_.end());
  AComponent->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, AName)) return c;
  return nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // A component that others watch goes through RemoveComponent so that
    // its siblings hear about it; the rest simply leave the list.
    if (c->state_.Contains(csFreeNotification)) RemoveComponent(c);
    else RemoveInternal(c);
    // By now owner_ is null, so the destructor of c does not call back into RemoveComponent.
    // Components go last inserted first.
    delete c;
  }
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Siblings need no list entry, since their common owner forwards the removal to them; only the
  // state flag is set.
  if (!owner_ || AComponent->owner_ != owner_) {
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end()) {
      freeNotifies_.push_back(AComponent);
      // Registers the reverse link. The recursion ends when the call comes back here and finds the
      // entry already present.
      AComponent->FreeNotification(this);
    }
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), AComponent), freeNotifies_.end());
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Copy: a handler may add or remove components.
  std::vector<TComponent*> copy = components_;
  for (TComponent* c : copy) {
    // An earlier handler may have deleted c, so the copied pointer is used only if it is still in
    // the live list.
    if (std::find(components_.begin(), components_.end(), c) == components_.end()) continue;
    c->Notification(AComponent, Operation);
  }
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value) state_.Include(csDesigning);
  else state_.Exclude(csDesigning);
  if (SetChildren)
    for (TComponent* c : components_) c->SetDesigning(Value, true);
}

void TComponent::SetLoading(bool Value) {
  if (Value) {
    state_.Include(csLoading);
    state_.Include(csReading);
  } else {
    // Ending the read leaves csLoading set; Loaded clears it later.
    state_.Exclude(csReading);
  }
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::SetName(const std::string& NewName) {
  if (NewName == name_) return;
  if (!NewName.empty()) {
    // Or-ing 0x20 folds ASCII capitals to lower case ('A' 0x41 becomes 0x61). "Btn9" passes,
    // "9Btn" fails on its first character.
    bool ok = NewName[0] == '_' || ((NewName[0] | 0x20) >= 'a' && (NewName[0] | 0x20) <= 'z');
    for (char c : NewName)
      if (!(c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) ok = false;
    if (!ok) throw EComponentError(Format(SInvalidName, {NewName}));
  }
  if (owner_) owner_->ValidateRename(this, name_, NewName);
  name_ = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  // Empty names may repeat among siblings, and a change of case alone is accepted without a
  // search.
  if (!AComponent || NewName.empty() || SameText(CurName, NewName)) return;
  TComponent* other = FindComponent(NewName);
  if (other && other != AComponent) throw EComponentError(Format(SDuplicateName, {NewName}));
}
