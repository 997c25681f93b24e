#pragma once
// The about box.
#include "components/VXCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TAboutQVT : public TForm {
 public:
  explicit TAboutQVT(TComponent* AOwner);
  TPanel* Panel1 = nullptr;
  TImage* ProgramIcon = nullptr;
  TVxLabel* VxLabel1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TButton* Button1 = nullptr;
  void Label1Click(TObject* Sender);
};

extern TAboutQVT* AboutQVT;

// The maker's addresses: the support mail link the about box and Help >
// "Technical Support" open, and two web pages on the same domain.
extern const char* const kSupportAddress;
extern const char* const kWebPage;
extern const char* const kMaterialsPage;
