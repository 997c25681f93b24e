// Objects, Assign and component ownership with free notification.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Classes.h"

namespace components_test {

// Records every notification it hears and forgets a watched peer that goes.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  // Plain pointer with no ownership. It is cleared only when an opRemove for that very component
  // arrives, so a test must make sure the message can reach this watcher before the peer is
  // deleted.
  TComponent* Peer = nullptr;
  // Entries may outlive the components they name, so the stored pointers are good for comparing
  // addresses and not for dereferencing.
  std::vector<std::pair<TComponent*, TOperation>> Heard;
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    Heard.push_back({AComponent, Operation});
    if (Operation == opRemove && AComponent == Peer) Peer = nullptr;
  }
};

// Counts destructor runs in an int owned by the test, which must therefore outlive the component.
class TDying : public TComponent {
 public:
  TDying(TComponent* AOwner, int* deaths) : TComponent(AOwner), deaths_(deaths) {}
  ~TDying() override { ++*deaths_; }

 private:
  int* deaths_;
};

class TPoint3 : public TPersistent {
 public:
  int X = 0;
  void Assign(TPersistent* Source) override {
    // The cast gives null for a source of another class, and for a null source too, so both cases
    // go on to the inherited Assign.
    if (auto* p = dynamic_cast<TPoint3*>(Source)) {
      X = p->X;
      return;
    }
    TPersistent::Assign(Source);
  }
};
// Has no Assign of its own, so assigning to it runs the inherited one.
class TOther : public TPersistent {};

}  // namespace components_test

using namespace components_test;

TEST(Objects, ClassNameAndAssign) {
  TPoint3 a, b;
  TOther o;
  TStringList sl;
  // The name comes back bare, without the components_test namespace around the class.
  EXPECT_EQ(a.ClassName(), "TPoint3");
  EXPECT_EQ(sl.ClassName(), "TStringList");
  b.X = 5;
  a.Assign(&b);
  EXPECT_EQ(a.X, 5);
  try {
    // TOther fails the cast in TPoint3::Assign, so the inherited version raises. The message names
    // the source class first and the destination second.
    a.Assign(&o);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TOther to a TPoint3");
  }
  EXPECT_THROW(o.Assign(&a), EConvertError);
}

TEST(Components, OwnerFreesWhatItOwns) {
  int deaths = 0;
  auto* owner = new TComponent(nullptr);
  auto* a = new TDying(owner, &deaths);
  auto* b = new TDying(owner, &deaths);
  // Owned by a and not by owner, which is why the count below is 2 and not 3: ComponentCount
  // covers direct children.
  auto* grandchild = new TDying(a, &deaths);
  (void)grandchild;
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  // Indexes start at 0, so with two components index 2 is the first one out of range.
  EXPECT_THROW(owner->Components(2), EListError);
  delete b;  // a component that goes leaves its owner's list
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(owner->ComponentCount(), 1);
  // Freeing cascades: owner frees a, and a frees grandchild. With b already counted, deaths goes
  // from 1 to 3.
  delete owner;
  EXPECT_EQ(deaths, 3);
}

TEST(Components, NamesAndOwnershipMoves) {
  TComponent owner(nullptr), other(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("ImgView");
  auto* b = new TComponent(&owner);
  // Lookup ignores case, and an unknown name gives null instead of raising.
  EXPECT_EQ(owner.FindComponent("imgview"), a);
  EXPECT_EQ(owner.FindComponent("missing"), nullptr);
  try {
    // The clash is found in spite of the different case because a and b share an owner. The
    // message quotes the name as requested, not as a holds it.
    b->SetName("IMGVIEW");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message, "A component named IMGVIEW already exists");
  }
  // A name may not start with a digit, nor contain a hyphen as in the next check.
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  EXPECT_THROW(b->SetName("a-b"), EComponentError);
  b->SetName("Button1");
  a->SetName("imgVIEW");  // renaming itself in another case is fine
  // Inserting into a new owner also takes the component out of the old one, so owner drops from 2
  // components to 1 with no separate removal call.
  other.InsertComponent(a);
  EXPECT_EQ(a->Owner(), &other);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(other.FindComponent("ImgView"), a);
  // Removal detaches without freeing. From here a has no owner to free it, so the test deletes it
  // itself.
  other.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  delete a;
}

TEST(Components, FreeNotificationWhenAWatchedComponentGoes) {
  TComponent formA(nullptr), formB(nullptr);
  auto* watcher = new TWatcher(&formA);
  auto* target = new TComponent(&formB);
  watcher->Peer = target;
  // The two forms share no owner, so this request is what carries the news of target's removal
  // across to watcher.
  target->FreeNotification(watcher);
  EXPECT_TRUE(target->ComponentState().Contains(csFreeNotification));
  delete target;
  EXPECT_EQ(watcher->Peer, nullptr);
  // Fatal on failure, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(watcher->Heard.empty());
  EXPECT_EQ(watcher->Heard.back().second, opRemove);

  // Both ways: the target hears when the watcher goes first.
  auto* target2 = new TWatcher(&formB);
  auto* watcher2 = new TWatcher(&formA);
  watcher2->Peer = target2;
  target2->Peer = watcher2;
  // Just one direction is requested, yet deleting watcher2 clears target2's Peer as well: the link
  // works from either end.
  target2->FreeNotification(watcher2);
  delete watcher2;
  EXPECT_EQ(target2->Peer, nullptr);

  // Removing the request stops the message.
  auto* quiet = new TWatcher(&formA);
  auto* t3 = new TComponent(&formB);
  quiet->Peer = t3;
  t3->FreeNotification(quiet);
  t3->RemoveFreeNotification(quiet);
  delete t3;
  // With the request withdrawn nobody clears Peer, so it keeps the address of a deleted component.
  // It may be compared with null here but must not be dereferenced.
  EXPECT_NE(quiet->Peer, nullptr);
}

TEST(Components, SiblingsHearInsertAndRemove) {
  TComponent form(nullptr);
  auto* watcher = new TWatcher(&form);
  auto* button = new TComponent(&form);
  // One entry, for button. The watcher has no record of its own insertion: while a base
  // constructor runs, virtual calls do not reach the derived override.
  ASSERT_EQ(watcher->Heard.size(), 1u);
  EXPECT_EQ(watcher->Heard[0], std::make_pair(button, opInsert));
  // No FreeNotification is needed here, since components with the same owner hear of each other's
  // removal.
  watcher->Peer = button;
  delete button;
  EXPECT_EQ(watcher->Peer, nullptr);

  // When the owner goes, a watched sibling is announced before it is freed.
  auto* owner = new TComponent(nullptr);
  auto* w = new TWatcher(owner);
  auto* watched = new TComponent(owner);
  // Has no owner, so deleting owner leaves it alive to be checked, and the test has to free it at
  // the end.
  auto* outside = new TWatcher(nullptr);
  outside->Peer = watched;
  watched->FreeNotification(outside);
  delete owner;
  EXPECT_EQ(outside->Peer, nullptr);
  (void)w;
  delete outside;
}

TEST(Components, StateFlags) {
  TComponent owner(nullptr);
  auto* child = new TComponent(&owner);
  // The flag is passed down to components already owned, and a component created later under the
  // same owner picks it up as well.
  owner.SetDesigning(true);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  auto* later = new TComponent(&owner);
  EXPECT_TRUE(later->ComponentState().Contains(csDesigning));
  child->SetLoading(true);
  EXPECT_TRUE(child->ComponentState().Contains(csLoading));
  child->SetLoading(false);
  // The flag is checked after both SetLoading(false) and Loaded, so the test does not settle which
  // of the two clears it.
  child->Loaded();
  EXPECT_FALSE(child->ComponentState().Contains(csLoading));
  // Called directly, this marks the owned components without freeing them, so later can still be
  // read on the next line.
  owner.Destroying();
  EXPECT_TRUE(later->ComponentState().Contains(csDestroying));
  child->Tag = 7;
  EXPECT_EQ(child->Tag, 7);
}
