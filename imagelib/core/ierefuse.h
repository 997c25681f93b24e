#pragma once
// Why a reader refused a file. A reader that meets a foreign or broken file
// sets its abort flag and returns; beside the flag it leaves its reason, a
// sentence a person reads ("The file is truncated"), in the place its
// progress record names (the component's AbortMessage). A record that names
// no place (a read inside a reader whose failure the outer reader decides
// on, such as the EXIF pass of a camera RAW file) drops the reason, so that
// no later refusal can report it.
#include <string>
#include <utility>

#include "imagelib/core/hyiedefs.h"

// A library's own message (libpng's, libjpeg's), noted from its error
// handler, which has no progress record at hand. The reader's refusal that
// follows on this thread takes it, in place of its own more general reason,
// whether or not its record asks for a reason; every operation of the
// component starts without one.
inline thread_local std::string IERefusalNote;

// Keeps Reason for the refusal that follows (a library's own message). The
// first note stays: it is the one nearest to the fault.
inline void IENoteRefusalReason(const char* Reason) {
  if (IERefusalNote.empty() && Reason) IERefusalNote = Reason;
}

// Drops a note no refusal took (an operation starts with none).
inline void IEForgetRefusalNote() { IERefusalNote.clear(); }

// The warnings of a file cut short: within its picture's data, or after it
// (only the file's own end is missing).
inline constexpr const char* IEIncompleteBeforePictureEnd =
    "The file is incomplete: it is cut short before the end of its picture";
inline constexpr const char* IEIncompleteAfterPicture = "The file is incomplete: it is cut short after its picture";

// A file cut short whose reader shows what it holds: the flag stays down and
// the record's AbortMessage, when it has one and it is empty, tells the
// caller that the picture is incomplete. A library's note goes unused.
inline void IEWarnIncomplete(TIEProgressRec& Progress, const char* Reason = IEIncompleteBeforePictureEnd) {
  IEForgetRefusalNote();
  if (Progress.AbortMessage && Progress.AbortMessage->empty()) *Progress.AbortMessage = Reason;
}

// Sets the abort flag and keeps the reason (a noted library message first)
// where the record asks for it, unless a reason is there already: the first
// one stays.
inline void IERefuseFile(TIEProgressRec& Progress, const char* Reason) {
  if (Progress.Aborting) *Progress.Aborting = true;
  std::string note = std::exchange(IERefusalNote, std::string());
  if (!Progress.AbortMessage || !Progress.AbortMessage->empty()) return;
  if (!note.empty()) *Progress.AbortMessage = std::move(note);
  else if (Reason) *Progress.AbortMessage = Reason;
}
