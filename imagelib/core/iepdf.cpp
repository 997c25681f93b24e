// The PDF object model: object syntax, numbering, cross-reference table and
// trailer.
#include "imagelib/core/iepdf.h"

#include <cstring>

#include "imagelib/core/vuzevavir.h"

namespace iepdf_cpp {

// Writes a PDF document from a tree of objects: each object writes its own syntax, and containers
// write their children in place. The catalog must be added first, because the page tree and the
// trailer both take it to be object 1. Contents and resources need their numbers before a page
// refers to them, and the page tree is built once the pages exist. On output the header comes
// first, then the objects, whose recorded offsets the trailer turns into the cross-reference
// table.
void SetOffset(TIEPDFObject* Obj, TStream* Stream) { Obj->Offset = int32_t(Stream->Position()); }

// Frees an object a container holds unless it is marked as not owned.
void FreeOwned(TIEPDFObject* Obj) {
  if (Obj && !Obj->NotOwned) delete Obj;
}

}  // namespace iepdf_cpp

using namespace iepdf_cpp;

void IEPDFWriteStr(TStream* Stream, const std::string& S) {
  if (!S.empty()) Stream->WriteBuffer(S.data(), int64_t(S.size()));
}

void IEPDFWriteLn(TStream* Stream, const std::string& S) {
  IEPDFWriteStr(Stream, S);
  Stream->WriteBuffer("\n", 1);
}

void IEPadLeft(const std::string& S, int32_t Len, char Ch, std::string& Result) {
  const int32_t n = int32_t(S.size());
  // A text of Len characters or more comes back uncut; "17" with Len 10 and '0' gives
  // "0000000017".
  Result = n >= Len ? S : std::string(size_t(Len - n), Ch) + S;
}

void TIEPDFRefObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  IEPDFWriteStr(Stream, std::to_string(RefNumber) + " " + std::to_string(Generation) + " R");
}

void TIEPDFNumericObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  IEPDFWriteStr(Stream, IEFloatToStrDot(Value));
}

void TIEPDFBooleanObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  IEPDFWriteStr(Stream, Value ? "true" : "false");
}

void TIEPDFStringObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  std::string s = "(";
  // A bare parenthesis could end the string early, and a bare carriage return would be read as a
  // line feed, so a(b is written as (a\(b).
  for (const char c : Value) {
    switch (c) {
      case 8: s += "\\b"; break;
      case 9: s += "\\t"; break;
      case 10: s += "\\n"; break;
      case 12: s += "\\f"; break;
      case 13: s += "\\r"; break;
      case '(': s += "\\("; break;
      case ')': s += "\\)"; break;
      case '\\': s += "\\\\"; break;
      default: s += c;
    }
  }
  s += ')';
  IEPDFWriteStr(Stream, s);
}

void TIEPDFNameObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "/";
  for (const char c : Name) {
    // Unsigned, so that bytes above 127 give valid indexes into hex; a space (0x20) becomes #20.
    const uint8_t b = uint8_t(c);
    if (b < 0x21 || b > 0x7E) {
      s += '#';
      s += hex[b >> 4];
      s += hex[b & 15];
    } else {
      s += c;
    }
  }
  IEPDFWriteStr(Stream, s);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
  for (size_t i = Items.size(); i-- > 0;) FreeOwned(Items[i]);
}

void TIEPDFArrayObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  IEPDFWriteStr(Stream, "[");
  for (TIEPDFObject* o : Items) {
    o->Write(Stream);
    IEPDFWriteStr(Stream, " ");
  }
  IEPDFWriteStr(Stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (size_t i = Entries.size(); i-- > 0;) FreeOwned(Entries[i].second);
}

TIEPDFObject* TIEPDFDictionaryObject::Find(const std::string& Key) const {
  for (const auto& e : Entries)
    if (e.first == Key) return e.second;
  return nullptr;
}

void TIEPDFDictionaryObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  IEPDFWriteStr(Stream, "<< ");
  for (const auto& e : Entries) {
    // The key goes out as it stands, without the escapes of a name object, so it must consist of
    // plain name characters.
    IEPDFWriteStr(Stream, "/" + e.first + " ");
    e.second->Write(Stream);
    IEPDFWriteLn(Stream, "");
  }
  IEPDFWriteStr(Stream, ">>");
}

TIEPDFStreamObject::TIEPDFStreamObject() : Dictionary(new TIEPDFDictionaryObject) {
  Dictionary->Add("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* Buffer, int32_t Length) : TIEPDFStreamObject() {
  if (Length > 0) Data.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Length);
}

TIEPDFStreamObject::~TIEPDFStreamObject() { delete Dictionary; }

void TIEPDFStreamObject::Write(TStream* Stream) {
  SetOffset(this, Stream);
  // The length entry is replaced in place by the data length.
  for (auto& e : Dictionary->Entries)
    if (e.first == "Length") {
      // The old number is freed before its pointer is overwritten. A new one is made on each
      // write, so Data may change between writes.
      FreeOwned(e.second);
      e.second = new TIEPDFNumericObject(double(Data.size()));
      break;
    }
  Dictionary->Write(Stream);
  IEPDFWriteLn(Stream, "");
  IEPDFWriteLn(Stream, "stream");
  if (!Data.empty()) Stream->WriteBuffer(Data.data(), int64_t(Data.size()));
  // This line feed only separates the data from the keyword and is not counted in Length.
  IEPDFWriteLn(Stream, "");
  IEPDFWriteStr(Stream, "endstream");
}

void IEPDFAddObject(TIEPDFObjectList& Objects, TIEPDFObject* Obj) {
  Objects.push_back(Obj);
  Obj->ObjectNumber = int32_t(Objects.size());
}

TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& Objects) {
  auto* d = new TIEPDFDictionaryObject;
  d->Add("Type", new TIEPDFNameObject("Catalog"));
  IEPDFAddObject(Objects, d);
  return d;
}

TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& Objects, TIEPDFObjectList& Pages,
                                        TIEPDFObject* Resources, TIEPDFArrayObject* MediaBox,
                                        int32_t ContentsObjNum) {
  auto* d = new TIEPDFDictionaryObject;
  d->Add("Type", new TIEPDFNameObject("Page"));
  // Takes the number, not the pointer: Resources must already be in Objects, or the reference
  // would name object 0.
  if (Resources) d->Add("Resources", new TIEPDFRefObject(Resources->ObjectNumber, 0));
  // The page owns the array, so one MediaBox shared by several pages would be freed more than once
  // unless its NotOwned is set.
  d->Add("MediaBox", MediaBox);
  d->Add("Contents", new TIEPDFRefObject(ContentsObjNum, 0));
  IEPDFAddObject(Objects, d);
  Pages.push_back(d);
  return d;
}

TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& Objects, TIEPDFObjectList& Pages) {
  auto* r = new TIEPDFDictionaryObject;
  // Numbered before the loop, because the Parent references need this object's number.
  IEPDFAddObject(Objects, r);
  r->Add("Type", new TIEPDFNameObject("Pages"));
  auto* kids = new TIEPDFArrayObject;
  for (TIEPDFObject* p : Pages) {
    kids->Items.push_back(new TIEPDFRefObject(p->ObjectNumber, 0));
    static_cast<TIEPDFDictionaryObject*>(p)->Add("Parent", new TIEPDFRefObject(r->ObjectNumber, 0));
  }
  r->Add("Kids", kids);
  r->Add("Count", new TIEPDFNumericObject(double(Pages.size())));
  static_cast<TIEPDFDictionaryObject*>(Objects.front())->Add("Pages", new TIEPDFRefObject(r->ObjectNumber, 0));
  return r;
}

void IEPDFWriteHeader(TStream* Stream) {
  IEPDFWriteLn(Stream, "%PDF-1.4");
  // Four bytes above 127 in a comment mark the file as binary for transfer tools.
  IEPDFWriteLn(Stream, "%\xC8\xD2\xF0\xFE");
}

void IEPDFWriteObjects(TStream* Stream, TIEPDFObjectList& Objects) {
  for (TIEPDFObject* o : Objects) {
    // Taken before the "n 0 obj" line, where the cross-reference entry has to point.
    const int32_t p = int32_t(Stream->Position());
    IEPDFWriteLn(Stream, std::to_string(o->ObjectNumber) + " 0 obj");
    o->Write(Stream);
    IEPDFWriteLn(Stream, "");
    IEPDFWriteLn(Stream, "endobj");
    // Set only now, because the object's own Write stored the later position after that line.
    // Offsets are stream positions, so the document has to start at position 0.
    o->Offset = p;
  }
}

void IEPDFWriteTrailer(TStream* Stream, TIEPDFObjectList& Objects, TIEPDFDictionaryObject* Info) {
  const int64_t x = Stream->Position();
  // One more than the objects, for the free entry 0: three objects give 4.
  const std::string size = std::to_string(Objects.size() + 1);
  IEPDFWriteLn(Stream, "xref");
  IEPDFWriteLn(Stream, "0 " + size);
  IEPDFWriteLn(Stream, "0000000000 65535 f ");
  for (TIEPDFObject* o : Objects) {
    std::string off;
    // Ten digits keep each entry at the fixed 20 bytes: 10 + 1 + 5 + 1 + 1, then a space and the
    // line feed.
    IEPadLeft(std::to_string(o->Offset), 10, '0', off);
    IEPDFWriteLn(Stream, off + " 00000 n ");
  }
  IEPDFWriteLn(Stream, "trailer");
  IEPDFWriteLn(Stream, "<< /Size " + size);
  IEPDFWriteLn(Stream, "/Root 1 0 R");
  IEPDFWriteLn(Stream, "/Info " + std::to_string(Info->ObjectNumber) + " 0 R");
  IEPDFWriteLn(Stream, ">>");
  IEPDFWriteLn(Stream, "startxref");
  IEPDFWriteLn(Stream, std::to_string(x));
  IEPDFWriteLn(Stream, "%%EOF");
}
