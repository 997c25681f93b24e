// Loading and saving by file name, format id and content, and reading only
// the parameters of an image.
#include "imagelib/core/ierefuse.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/pictorio.h"

namespace pictorio_dispatch_cpp {

// Ids with a file loader, a stream loader and a stream saver among the
// component's operations.
bool HasFileLoader(TIEFileFormatKind Id, bool ForFormat) {
  // ForFormat tells whether the caller named the format itself: LoadFromFileFormat passes true,
  // LoadFromFile, which goes by extension, passes false. Raw pixels are accepted only in the first
  // case. PostScript and PDF are absent, so they are never sent to a file loader from here.
  switch (Id) {
    case iefTIFF: case iefGIF: case iefJPEG: case iefPCX: case iefBMP: case iefICO: case iefCUR: case iefPNG:
    case iefWMF: case iefEMF: case iefTGA: case iefPXM: case iefJ2000: case iefJ2000Stream: case iefWBMP:
    case iefDCX: case iefRAW: case iefPSD:
      return true;
    case iefRawPixels: return ForFormat;
    default: return false;
  }
}

bool HasStreamLoader(TIEFileFormatKind Id, bool ForFormat) {
  // Narrower than the file list: the metafiles have no stream loader. WBMP joins raw pixels as a
  // format the caller must name, so LoadFromStream does not load it even when detection reports
  // it, while LoadFromStreamFormat does.
  switch (Id) {
    case iefTIFF: case iefGIF: case iefJPEG: case iefPCX: case iefBMP: case iefICO: case iefCUR: case iefPNG:
    case iefTGA: case iefPXM: case iefJ2000: case iefJ2000Stream: case iefDCX: case iefRAW: case iefPSD:
      return true;
    case iefWBMP: case iefRawPixels: return ForFormat;
    default: return false;
  }
}

bool HasStreamSaver(TIEFileFormatKind Id) {
  // Not the mirror of the loaders: PostScript and PDF can be written but not read, while cursors,
  // metafiles, camera RAW and raw pixels are missing. SaveToStream sends an id that gets false
  // here to the registry's WriteProc.
  switch (Id) {
    case iefTIFF: case iefGIF: case iefJPEG: case iefPCX: case iefBMP: case iefICO: case iefPNG: case iefTGA:
    case iefPXM: case iefJ2000: case iefJ2000Stream: case iefWBMP: case iefPS: case iefPDF: case iefDCX:
    case iefPSD:
      return true;
    default: return false;
  }
}

// Why a file of extension Ext (with its dot) cannot be read or written as
// asked, for the message beside Aborting.
std::string UnknownExtension(const std::string& Ext, bool Writing) {
  // A name ending in a dot, such as "scan.", yields "." and counts as having no extension.
  if (Ext.empty() || Ext == ".")
    return Writing ? "The file name has no extension to choose the format by"
                   : "The file's format is not recognised: its name has no extension";
  const std::string has = " has the extension \"" + Ext + "\"";
  return Writing ? "No picture format that can be written" + has
                 : "The file's format is not recognised: no picture format" + has;
}

// Entry may be null, because callers pass the result of a registry lookup straight in; the message
// then says "This format".
std::string NotThisWay(const TIEFileFormatRec* Entry, bool Writing) {
  return (Entry ? "The format \"" + Entry->Description + "\"" : std::string("This format")) + " cannot be " +
         (Writing ? "written" : "read");
}

}  // namespace pictorio_dispatch_cpp

using namespace pictorio_dispatch_cpp;

void TPictorIO::LoadFromFile(const std::string& FileName) {
  if (!fWorkBitmap) return;
  if (FileName.empty()) {
    Unavailable("No file name was given");
    return;
  }
  if (LowerCase(FileName.substr(0, 7)) == "http://") {
    LoadFromURL(FileName);
    return;
  }
  const std::string ext = LowerCase(ExtractFileExt(FileName));
  // AVI is taken before the registry is asked, so a format registered for ".avi" is not reached by
  // this method.
  if (ext == ".avi") {
    LoadAVIFrameFromFile(FileName);
    return;
  }
  TIEFileFormatRec* entry = IEFindFileFormatByExtension(ext);
  if (!entry) {
    Unavailable(UnknownExtension(ext, false));
    return;
  }
  // A built-in format without a file loader, such as PDF, does not stop here: it goes on to
  // RegisteredFileLoad, which refuses it when it has no ReadProc.
  if (entry->BuiltIn && HasFileLoader(entry->FormatId, false)) {
    if (entry->FormatId == iefBMP) LoadFromFileBMP(FileName);
    else if (entry->FormatId == iefJPEG) LoadFromFileJpeg(FileName);
    else if (entry->FormatId == iefPNG) LoadFromFilePNG(FileName);
    else if (entry->FormatId == iefWMF || entry->FormatId == iefEMF) ImportMetafile(FileName, -1, -1, true);
    else if (!FilterFileLoad(entry->FormatId, FileName)) Unavailable(NotThisWay(entry, false));
    return;
  }
  // A registered format that is not built in, or one without a reader.
  RegisteredFileLoad(entry, FileName, ierkFile, [this, FileName] { LoadFromFile(FileName); });
}

// The load of a registered format's file. From LoadFromFile (kind ierkFile)
// a reader's exception refuses the load and a failed preparation ends
// without the finish event; from LoadFromFileFormat the exception, after the
// same refusal, passes on and the finish event always comes.
void TPictorIO::RegisteredFileLoad(TIEFileFormatRec* Entry, const std::string& FileName,
                                   TIEIOThreadRequestKind Kind, std::function<void()> Request) {
  const bool byName = Kind == ierkFile;
  // The old picture's details are cleared before the reader check, so a format without a reader
  // also leaves an empty FileName and iefUnknown behind.
  fParams->ClearImageInfo();
  fParams->FileName.clear();
  fParams->FileType = iefUnknown;
  if (!Entry->ReadProc) {
    Unavailable(NotThisWay(Entry, false));
    return;
  }
  // When the request is handed over, it runs the calling method again from its start, including
  // the registry lookup; nothing after this line may run in this call as well.
  if (HandOver(Kind, std::move(Request))) return;
  // The operation counts as aborted until the file is open: a failed PrepareBitmap or an exception
  // from OpenToLoad then leaves the flag set without further code.
  Aborting = true;
  // The two PrepareBitmap calls differ only in their side of the guard. Before it, a failure
  // returns with no finish event; after it, the guard's destructor still runs. Moving the guard
  // changes which events callers see.
  if (byName && !PrepareBitmap(0)) return;
  TIEFinishGuard finish{this};
  if (!byName && !PrepareBitmap(0)) return;
  const std::unique_ptr<TFileStream> fs = OpenToLoad(FileName);
  Aborting = false;
  TIEProgressRec progress = MakeProgress();
  LoadKeeping([&] {
    // Name and type are set before ReadProc, which receives fParams, and inside LoadKeeping, so
    // that they belong to the load that may be refused.
    fParams->FileName = FileName;
    fParams->FileType = Entry->FormatId;
    Entry->ReadProc(fs.get(), fWorkBitmap, *fParams, progress, false);
    KeepReaderWarning();
    NoteRefusedRead();
    // The resolution is applied only after a successful read; a refused one has no DpiX and DpiY
    // worth passing to the view.
    if (!Aborting) {
      if (AutoAdjustDPI) AdjustDPI();
      if (fAttachedPictor) fAttachedPictor->SetDpi(fParams->DpiX, fParams->DpiY);
    }
  }, !byName);
  UpdateAttachedView();
}

void TPictorIO::LoadFromFileFormat(const std::string& FileName, TIEFileFormatKind FileType) {
  TIEFileFormatRec* entry = IEFindFileFormatById(FileType);
  // An id that is not registered ends the call silently: Aborting is not touched and no finish
  // event comes.
  if (!entry) return;
  if (entry->BuiltIn) {
    // A built-in id without a file loader falls back to the extension: iefPDF with "a.png" loads
    // the file as PNG.
    if (!HasFileLoader(FileType, true)) LoadFromFile(FileName);
    else if (FileType == iefBMP) LoadFromFileBMP(FileName);
    else if (FileType == iefJPEG) LoadFromFileJpeg(FileName);
    else if (FileType == iefPNG) LoadFromFilePNG(FileName);
    else if (FileType == iefWMF || FileType == iefEMF) ImportMetafile(FileName, -1, -1, true);
    else if (!FilterFileLoad(FileType, FileName)) Unavailable(NotThisWay(entry, false));
    return;
  }
  // The kind ierkFileInt also selects the second behaviour of RegisteredFileLoad, where exceptions
  // pass on to the caller.
  RegisteredFileLoad(entry, FileName, ierkFileInt,
                     [this, FileName, FileType] { LoadFromFileFormat(FileName, FileType); });
}

// The detected format wins over the extension, which decides only when detection gives iefUnknown.
void TPictorIO::LoadFromFileAuto(const std::string& FileName) {
  const TIEFileFormatKind kind = IEDetectFileFormat(FileName, false);
  if (kind == iefUnknown) LoadFromFile(FileName);
  else LoadFromFileFormat(FileName, kind);
}

namespace pictorio_dispatch_cpp {

// The registered-format load for streams, shared by LoadFromStream and
// LoadFromStreamFormat.
void RegisteredStreamLoad(TPictorIO* IO, TIEFileFormatRec* Entry, TStream* Stream, TIEProgressRec Progress) {
  // There is no HandOver here: both callers have already done it, and a second one would queue the
  // load twice.
  TIOParamsVals* params = IO->Params();
  params->ClearImageInfo();
  params->FileName.clear();
  params->FileType = iefUnknown;
  // This exit comes before the finish guard exists, so it must call DoFinishWork itself.
  if (!Entry->ReadProc) {
    IO->Aborting = true;
    IO->AbortMessage = NotThisWay(Entry, false);
    IO->DoFinishWork();
    return;
  }
  TIEFinishGuard finish{IO};
  // Unlike the file load, no file has to be opened first, so the flag is cleared at once. The
  // guard above covers a failed PrepareBitmap as well.
  IO->Aborting = false;
  if (!IO->PrepareBitmap(0)) return;
  IO->LoadKeeping([&] {
    params->FileType = Entry->FormatId;
    Entry->ReadProc(Stream, IO->WorkBitmap(), *params, Progress, false);
    IO->KeepReaderWarning();
    if (IO->Aborting) return;
    if (IO->AutoAdjustDPI) IO->AdjustDPI();
    if (IO->AttachedPictor()) IO->AttachedPictor()->SetDpi(params->DpiX, params->DpiY);
  }, true);
  IO->UpdateAttachedView();
}

}  // namespace pictorio_dispatch_cpp

void TPictorIO::LoadFromStream(TStream* Stream) {
  // Detection may move the stream, so the position is kept and put back before a reader starts at
  // the picture's first byte.
  const int64_t p = Stream->Position();
  const TIEFileFormatKind kind = IEDetectStreamFormat(Stream);
  TIEFileFormatRec* entry = IEFindFileFormatById(kind);
  if (!entry) return;
  Stream->SetPosition(p);
  if (entry->BuiltIn) {
    if (!HasStreamLoader(kind, false)) return;
    if (kind == iefBMP) LoadFromStreamBMP(Stream);
    else if (kind == iefJPEG) LoadFromStreamJpeg(Stream);
    else if (kind == iefPNG) LoadFromStreamPNG(Stream);
    else if (!FilterStreamLoad(kind, Stream)) Unavailable(NotThisWay(entry, false));
    return;
  }
  // The request holds only the pointer, so the stream must outlive it. The position is already
  // restored, which lets the second run detect the format again. Built-in filter loads returned
  // earlier because they do their own HandOver.
  if (HandOver(ierkStream, [this, Stream] { LoadFromStream(Stream); })) return;
  RegisteredStreamLoad(this, entry, Stream, MakeProgress());
}

// Asks the same questions as LoadFromStream and leaves the stream where it was; a change to the
// rules there has to be made here too.
bool TPictorIO::StreamLoadable(TStream* Stream) {
  const int64_t p = Stream->Position();
  const TIEFileFormatKind kind = IEDetectStreamFormat(Stream);
  Stream->SetPosition(p);
  const TIEFileFormatRec* entry = IEFindFileFormatById(kind);
  return entry && (!entry->BuiltIn || HasStreamLoader(kind, false));
}

void TPictorIO::LoadFromStreamFormat(TStream* Stream, TIEFileFormatKind FileType) {
  TIEFileFormatRec* entry = IEFindFileFormatById(FileType);
  if (!entry) return;
  if (entry->BuiltIn) {
    // Nothing is detected: the caller's FileType is taken as given and reading starts at the
    // present position. Passing true admits WBMP and raw pixels.
    if (!HasStreamLoader(FileType, true)) return;
    if (FileType == iefBMP) LoadFromStreamBMP(Stream);
    else if (FileType == iefJPEG) LoadFromStreamJpeg(Stream);
    else if (FileType == iefPNG) LoadFromStreamPNG(Stream);
    else if (!FilterStreamLoad(FileType, Stream)) Unavailable(NotThisWay(entry, false));
    return;
  }
  if (HandOver(ierkStreamInt, [this, Stream, FileType] { LoadFromStreamFormat(Stream, FileType); })) return;
  RegisteredStreamLoad(this, entry, Stream, MakeProgress());
}

void TPictorIO::LoadFromBuffer(const void* Buffer, int32_t BufferSize, TIEFileFormatKind FileType) {
  // The wrapper belongs to the request: a queued load reads it after this
  // call has returned, so the load runs here, in turn with queued requests.
  TIEMemStream wrapper(Buffer, BufferSize);
  const bool async = RunAsync;
  // Earlier requests finish first, so this load cannot overtake them or share the work bitmap with
  // them.
  if (async) WaitThreads(false);
  RunAsync = false;
  try {
    if (FileType == iefUnknown) LoadFromStream(&wrapper);
    else LoadFromStreamFormat(&wrapper, FileType);
  } catch (...) {
    // RunAsync is restored on both ways out; otherwise one failed load would leave the component
    // synchronous for good.
    RunAsync = async;
    throw;
  }
  RunAsync = async;
}

// The saver is chosen by the extension in the built-in table of the format
// registry (IEBuiltInFormatToSave), which lists every extension of a
// writable built-in format, so that no built-in format is ever written
// through the registry's placeholder callback; other extensions go to the
// registry.
void TPictorIO::SaveToFile(const std::string& FileName) {
  if (FileName.empty()) return;
  const std::string ext = LowerCase(ExtractFileExt(FileName));
  if (const TIEFileFormatKind id = IEBuiltInFormatToSave(ext); id != iefUnknown) {
    if (id == iefBMP) SaveToFileBMP(FileName);
    else if (id == iefJPEG) SaveToFileJpeg(FileName);
    else if (id == iefPNG) SaveToFilePNG(FileName);
    else if (!FilterFileSave(id, FileName)) Unavailable(NotThisWay(IEFindFileFormatById(id), true));
    return;
  }
  TIEFileFormatRec* entry = IEFindFileFormatByExtension(ext);
  // The two failures get different messages: no entry blames the extension, an entry without
  // WriteProc names the format.
  if (!entry || !entry->WriteProc) {
    BeginOperation();
    Refuse(entry ? NotThisWay(entry, true) : UnknownExtension(ext, true));
    return;
  }
  if (HandOver(ierkFile, [this, FileName] { SaveToFile(FileName); })) return;
  TIEFinishGuard finish{this};
  Aborting = true;
  if (!PrepareBitmap(0)) return;
  // The conversion is made on the work bitmap itself, so a palette picture stays 24-bit after the
  // save.
  if (fWorkBitmap->PixelFormat() != ie24RGB && fWorkBitmap->PixelFormat() != ie1g) fWorkBitmap->SetPixelFormat(ie24RGB);
  fParams->FileName = FileName;
  fParams->FileType = entry->FormatId;
  // The writer fills a temporary file that replaces the target only on success, so a failed save
  // keeps the old file.
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    entry->WriteProc(&S, fWorkBitmap, *fParams, progress);
  });
}

void TPictorIO::SaveToStream(TStream* Stream, TIEFileFormatKind FileType) {
  if (HasStreamSaver(FileType)) {
    if (FileType == iefBMP) SaveToStreamBMP(Stream);
    else if (FileType == iefJPEG) SaveToStreamJpeg(Stream);
    else if (FileType == iefPNG) SaveToStreamPNG(Stream);
    else if (!FilterStreamSave(FileType, Stream)) Unavailable(NotThisWay(IEFindFileFormatById(FileType), true));
    return;
  }
  if (HandOver(ierkStreamInt, [this, Stream, FileType] { SaveToStream(Stream, FileType); })) return;
  // The lookup follows the HandOver, so a queued save reports an unknown id when its turn comes.
  TIEFileFormatRec* entry = IEFindFileFormatById(FileType);
  if (!entry || !entry->WriteProc) {
    Refuse(entry ? NotThisWay(entry, true) : "No picture format has the id " + std::to_string(FileType));
    return;
  }
  TIEFinishGuard finish{this};
  Aborting = false;
  if (!PrepareBitmap(0)) return;
  if (fWorkBitmap->PixelFormat() != ie24RGB && fWorkBitmap->PixelFormat() != ie1g) fWorkBitmap->SetPixelFormat(ie24RGB);
  TIEProgressRec progress = MakeProgress();
  fParams->FileType = entry->FormatId;
  // The writer works directly on the caller's stream from its present position, so a failure
  // midway can leave part of a picture there.
  entry->WriteProc(Stream, fWorkBitmap, *fParams, progress);
}

// ---------------------------------------------------------------------------
// Parameters only

void TPictorIO::ParamsFromFile(const std::string& FileName) {
  // Reading failures are caught further down; this handler is for detection, which runs before
  // ParamsFromFileFormat is entered.
  try {
    ParamsFromFileFormat(FileName, IEDetectFileFormat(FileName, true));
  } catch (const std::exception&) {
    fParams->FileType = iefUnknown;
  }
}

void TPictorIO::ParamsFromStream(TStream* Stream) {
  try {
    ParamsFromStreamFormat(Stream, IEDetectStreamFormat(Stream));
  } catch (const std::exception&) {
    fParams->FileType = iefUnknown;
  }
}

namespace pictorio_dispatch_cpp {

// Reads the parameters of Stream's image; false when the id has no reader.
void ReadParams(TPictorIO* IO, TStream* Stream, TIEFileFormatKind Id, TIEProgressRec& Progress) {
  TIOParamsVals& params = *IO->Params();
  if (Id == iefBMP) {
    // The reader may hand back a mask, which then belongs to this function; deleting a null one is
    // harmless.
    TIEMask* mask = nullptr;
    IEReadBMPStream(Stream, IO->WorkBitmap(), Stream->Size(), params, Progress, true, false, mask, true);
    delete mask;
    return;
  }
  if (Id == iefPNG) {
    IEReadPNGStream(Stream, IO->WorkBitmap(), params, Progress, true);
    return;
  }
  if (Id == iefJPEG) {
    IEReadJPEGStream(Stream, nullptr, IO->WorkBitmap(), params, Progress, true, false, true, false, true, true, -1);
    return;
  }
  // The filters answer for their own ids and return false for the rest, which leaves registered
  // formats and built-in ones without a parameters reader.
  if (IEReadFilterParams(IO, Stream, Id, Progress)) return;
  TIEFileFormatRec* entry = IEFindFileFormatById(Id);
  if (entry && entry->ReadProc && !entry->BuiltIn) {
    // The last argument is true here and false in the loads: it asks the callback for the
    // parameters only.
    entry->ReadProc(Stream, IO->WorkBitmap(), params, Progress, true);
    return;
  }
  // The built-in formats without a parameters reader (the metafiles,
  // PostScript and PDF) tell nothing.
  if (entry && entry->BuiltIn && Id != iefRawPixels)
    IERefuseFile(Progress, ("The parameters of the format \"" + entry->Description + "\" are not read alone").c_str());
}

}  // namespace pictorio_dispatch_cpp

void TPictorIO::ParamsFromFileFormat(const std::string& FileName, TIEFileFormatKind FileType) {
  BeginOperation();
  fParams->FileType = FileType;
  fParams->ClearImageInfo();
  // Set until the file has opened, so a constructor that throws leaves the operation aborted.
  Aborting = true;
  TIEProgressRec progress;
  // Only the abort flag and its message are connected, which is how a reader's refusal gets back
  // to this method.
  progress.Aborting = &Aborting;
  progress.AbortMessage = &AbortMessage;
  try {
    TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    // Reading the parameters is many small reads (a multi-page TIFF's every
    // directory): through blocks, not a seek and a read each.
    TReadAheadStream ahead(&fs);
    Aborting = false;
    ReadParams(this, &ahead, FileType, progress);
  } catch (const std::exception&) {
    fParams->FileType = iefUnknown;
  }
  // A reader can fail by exception or by setting the flag; both must end in iefUnknown, which is
  // how callers recognise failure.
  if (Aborting) fParams->FileType = iefUnknown;
  // The name is stored after a failure too, so iefUnknown beside a file name means that this file
  // could not be read.
  fParams->FileName = FileName;
  DoFinishWork();
}

void TPictorIO::ParamsFromStreamFormat(TStream* Stream, TIEFileFormatKind FileType) {
  BeginOperation();
  fParams->FileType = FileType;
  fParams->ClearImageInfo();
  Aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &Aborting;
  progress.AbortMessage = &AbortMessage;
  try {
    // Reads from the stream's present position and leaves it wherever the reader stopped; a caller
    // who wants to load the picture next must put it back.
    ReadParams(this, Stream, FileType, progress);
  } catch (const std::exception&) {
    fParams->FileType = iefUnknown;
  }
  if (Aborting) fParams->FileType = iefUnknown;
  // Reached after a caught exception as well, so the operation begun above still gets its finish.
  DoFinishWork();
}
