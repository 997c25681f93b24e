#pragma once
// A small object model for writing PDF 1.4 files: one class per object type,
// each writing its own syntax, and the document-level steps (header,
// indirect objects, cross-reference table and trailer, catalog, page tree,
// pages). It only writes.
//
// A document is an objects list that the caller keeps: object n is item
// n - 1. Arrays and dictionaries own what is appended to them, except the
// objects whose NotOwned flag is set. Lines end with a single LF. Writes go
// through TStream::WriteBuffer, so a short write raises EWriteError.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"

class TIEPDFObject {
 public:
  virtual ~TIEPDFObject() = default;
  // Stores the stream position in Offset, then writes the object's syntax.
  virtual void Write(TStream* Stream) = 0;

  int32_t ObjectNumber = 0;  // 0 until added to a document
  int32_t Offset = 0;        // where the object was last written
  bool NotOwned = false;     // containers holding it must not free it
};

using TIEPDFObjectList = std::vector<TIEPDFObject*>;

class TIEPDFRefObject : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t ObjectNumber, int32_t Generation) : RefNumber(ObjectNumber), Generation(Generation) {}
  void Write(TStream* Stream) override;
  int32_t RefNumber;
  int32_t Generation;
};

class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double Value) : Value(Value) {}
  void Write(TStream* Stream) override;
  double Value;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool Value) : Value(Value) {}
  void Write(TStream* Stream) override;
  bool Value;
};

// A literal string; the bytes that need it are escaped on writing.
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string Value) : Value(std::move(Value)) {}
  void Write(TStream* Stream) override;
  std::string Value;
};

// A name, held without its leading slash.
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string Name) : Name(std::move(Name)) {}
  void Write(TStream* Stream) override;
  std::string Name;
};

class TIEPDFArrayObject : public TIEPDFObject {
 public:
  ~TIEPDFArrayObject() override;
  void Write(TStream* Stream) override;
  TIEPDFObjectList Items;
};

// Entries keep their insertion order; a repeated key is simply appended.
class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  ~TIEPDFDictionaryObject() override;
  void Write(TStream* Stream) override;
  // Appends an entry; the dictionary owns Value unless its NotOwned is set.
  void Add(const std::string& Key, TIEPDFObject* Value) { Entries.emplace_back(Key, Value); }
  // The first entry of Key, nullptr when absent.
  TIEPDFObject* Find(const std::string& Key) const;
  std::vector<std::pair<std::string, TIEPDFObject*>> Entries;
};

// A stream: its dictionary starts with "Length", which is set to the data
// length on every write.
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  // A private copy of Length bytes from Buffer.
  TIEPDFStreamObject(const void* Buffer, int32_t Length);
  ~TIEPDFStreamObject() override;
  void Write(TStream* Stream) override;
  std::vector<uint8_t> Data;
  TIEPDFDictionaryObject* Dictionary;
};

// Appends Obj to Objects and numbers it by the new count.
void IEPDFAddObject(TIEPDFObjectList& Objects, TIEPDFObject* Obj);
// The catalog (it must be object 1).
TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& Objects);
// A page dictionary: Type, Resources (a reference, when Resources is not
// nil), MediaBox (taken over), Contents; added to Objects and to Pages.
TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& Objects, TIEPDFObjectList& Pages,
                                        TIEPDFObject* Resources, TIEPDFArrayObject* MediaBox,
                                        int32_t ContentsObjNum);
// The page-tree root: links every page to it and the catalog (object 1)
// to it.
TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& Objects, TIEPDFObjectList& Pages);
void IEPDFWriteHeader(TStream* Stream);
// Every object with its number; records each object's offset.
void IEPDFWriteObjects(TStream* Stream, TIEPDFObjectList& Objects);
// The cross-reference table and the trailer (the catalog as root, Info as
// the information dictionary).
void IEPDFWriteTrailer(TStream* Stream, TIEPDFObjectList& Objects, TIEPDFDictionaryObject* Info);
void IEPDFWriteLn(TStream* Stream, const std::string& S);
void IEPDFWriteStr(TStream* Stream, const std::string& S);
// S preceded by as many Ch as make it Len characters long.
void IEPadLeft(const std::string& S, int32_t Len, char Ch, std::string& Result);
