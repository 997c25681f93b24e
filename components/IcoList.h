#pragma once
// TIconList: an owned list of framework icons with change notification and a
// binary stream form (a count, then each icon's size and file image).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

class TIconList : public TPersistent {
 public:
  TIconList() = default;
  ~TIconList() override;
  void Assign(TPersistent* Source) override;

  virtual void Changed();
  virtual TIcon* Get(int32_t Index) const;
  virtual int32_t GetCount() const { return int32_t(FList.size()); }
  virtual void Put(int32_t Index, TIcon* Icon);
  virtual int32_t Add(TIcon* Icon);
  // Appends the icon resource ResName of module Instance ("Resource %s not
  // found" when there is none).
  virtual int32_t AddResource(HINSTANCE Instance, const std::string& ResName);
  virtual void Clear();
  virtual void Delete(int32_t Index);
  virtual void Exchange(int32_t Index1, int32_t Index2);
  virtual int32_t IndexOf(TIcon* Icon) const;
  virtual void Insert(int32_t Index, TIcon* Icon);
  virtual void InsertResource(int32_t Index, HINSTANCE Instance, const std::string& ResName);
  virtual void LoadFromStream(TStream* Stream);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  virtual void SaveToStream(TStream* Stream);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Appends that very icon (null allowed); the list owns it from now on.
  void AddIcon(TIcon* Icon);
  void ReadData(TStream* Stream);
  void WriteData(TStream* Stream);

  int32_t Count() const { return GetCount(); }
  TIcon* Icons(int32_t Index) const { return Get(Index); }

  TNotifyEvent OnChange;

 private:
  void CheckIndex(int32_t Index) const;
  TIcon* NewIcon(TIcon* CopyOf);
  TIcon* ResourceIcon(HINSTANCE Instance, const std::string& ResName);
  void Hook(TIcon* Icon);
  std::vector<TIcon*> FList;
  int32_t FUpdateCount = 0;
};
