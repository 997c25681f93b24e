#pragma once
// The masked edit: an edit that keeps an edit mask. Masks are not
// interpreted here: the mask is stored and read back, and the edit takes
// any text, as a plain edit does.
#include <string>

#include "platform/vcl/StdCtrls.h"

class TCustomMaskEdit : public TCustomEdit {
 public:
  explicit TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
  const std::string& EditMask() const { return FEditMask; }
  void SetEditMask(const std::string& Value) { FEditMask = Value; }
  // Whether a mask is set (it changes nothing of the editing).
  bool IsMasked() const { return !FEditMask.empty(); }

 private:
  std::string FEditMask;
};
