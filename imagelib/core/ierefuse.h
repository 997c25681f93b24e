#pragma once
// Why a reader refused a file. A reader that meets a foreign or broken file
// sets its abort flag and returns; beside the flag it leaves its reason, a
// sentence a person reads ("The file is truncated"), which the component
// that asked for the file takes and shows.
#include <string>
#include <utility>

#include "imagelib/core/hyiedefs.h"

// The reason of the last file refused on this thread, kept until the
// component that asked for the file takes it. The first reason stays: it is
// the one nearest to the fault.
inline thread_local std::string IERefusalReason;

// Keeps Reason for a refusal that follows (a library's own message).
inline void IENoteRefusalReason(const char* Reason) {
  if (IERefusalReason.empty() && Reason) IERefusalReason = Reason;
}

inline void IERefuseFile(TIEProgressRec& Progress, const char* Reason) {
  if (Progress.Aborting) *Progress.Aborting = true;
  IENoteRefusalReason(Reason);
}

// Takes the reason left on this thread, leaving none.
inline std::string IETakeRefusalReason() { return std::exchange(IERefusalReason, std::string()); }
