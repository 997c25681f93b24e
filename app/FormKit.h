#pragma once
// Building a form in code: a control of class T owned by Owner, placed on
// Parent at the given bounds, named when a name is given.
#include <string>

#include "platform/vcl/Controls.h"

template <class T>
T* Place(TComponent* Owner, TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H,
         const std::string& Name = std::string()) {
  T* c = new T(Owner);
  if (!Name.empty()) c->SetName(Name);
  c->SetParent(Parent);
  c->SetBounds(X, Y, W, H);
  return c;
}
