#pragma once
// "Transparent Color": a small tool window that shows the colour under the
// mouse on the selected layer; a left click on the canvas makes that colour
// of the layer transparent.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TSTC : public TForm {
 public:
  explicit TSTC(TComponent* AOwner);
  TLabel* Label1 = nullptr;
  TPanel* Panel1 = nullptr;    // the sampled colour
  TButton* Button2 = nullptr;  // "Close"
  void Button2Click(TObject* Sender);
};

extern TSTC* STC;
