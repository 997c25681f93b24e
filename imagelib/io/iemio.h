#pragma once
// The input/output companion of the thumbnail view: one TIOParamsVals per
// image of the attached view, kept in step with its inserts and deletes, and
// the receiver of acquired bitmaps as new images of the view.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imagelib/core/ieview.h"
#include "imagelib/core/iewords.h"
#include "imagelib/io/ietwain.h"
#include "imagelib/io/iewia.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

class TPictorMView;

class TPictorMIO : public TComponent {
 public:
  explicit TPictorMIO(TComponent* Owner);
  ~TPictorMIO() override;

  TIEView* AttachedMView() const { return fAttachedMView; }
  void SetAttachedMView(TIEView* Value);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // The parameters of image Index; nil outside the list.
  TIOParamsVals* GetParams(int32_t Index) const;
  int32_t GetParamsCount() const { return int32_t(fParams.size()); }

  virtual void ReceiveAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& Params);
  virtual void ResetAcquireState() { fAcquireState = 0; }
  virtual void DoFinishWork();
  // The WIA object, made on the first call (no event handler hooked to it).
  virtual TIEWia* GetWia();
  // The scanner parameters, made with the component.
  TIETWainParams* TwainSettings() const { return fTwainSettings.get(); }

  // List operations; indexes outside the list do nothing.
  void InsertParams(int32_t Index);
  void DeleteParams(int32_t Index);
  void MoveParams(int32_t Index, int32_t NewIndex);
  void SwapParams(int32_t Index1, int32_t Index2);

  TFont* PreviewFont() const { return fPreviewFont.get(); }
  void SetPreviewFont(TFont* Value);
  TIOPreviewsParams PreviewsParams;
  bool SimplifiedParamsDialogs = true;
  TMsgLanguage MsgLanguage = msSystem;
  int32_t InsertIndex = 0;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEProgressEvent OnProgress;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TNotifyEvent OnFinishWork;
  int32_t AcquireState() const { return fAcquireState; }

 private:
  void ViewChanged(TIEView* View, bool Destroying);
  TPictorMView* MView() const;

  TIEView* fAttachedMView = nullptr;
  TIEListenerHandle fListener = IENoListener;
  std::vector<std::unique_ptr<TIOParamsVals>> fParams;
  std::unique_ptr<TFont> fPreviewFont;
  int32_t fAcquireState = 0;
  std::unique_ptr<TIETWainParams> fTwainSettings;
  std::unique_ptr<TIEWia> fWia;
};
