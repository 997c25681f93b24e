#pragma once
// Exceptions. Every failure the system reports is an Exception (or a class
// derived from it) carrying a message a person can read.
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  std::string Message;
  explicit Exception(std::string msg) : Message(std::move(msg)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const { return "Exception"; }
};

#define VELMORA_DECLARE_EXCEPTION(Name, Base)                         \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const override { return #Name; }          \
  };

VELMORA_DECLARE_EXCEPTION(EAbort, Exception)  // silent: the default handler shows nothing
VELMORA_DECLARE_EXCEPTION(EConvertError, Exception)
VELMORA_DECLARE_EXCEPTION(EInOutError, Exception)
VELMORA_DECLARE_EXCEPTION(EStreamError, Exception)
VELMORA_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
VELMORA_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
VELMORA_DECLARE_EXCEPTION(EReadError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EWriteError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EListError, Exception)
VELMORA_DECLARE_EXCEPTION(EStringListError, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
VELMORA_DECLARE_EXCEPTION(EOutOfResources, Exception)
VELMORA_DECLARE_EXCEPTION(EOutOfMemory, Exception)
VELMORA_DECLARE_EXCEPTION(EAssertionFailed, Exception)
VELMORA_DECLARE_EXCEPTION(EZeroDivide, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidPointer, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidCast, Exception)
VELMORA_DECLARE_EXCEPTION(ERangeError, Exception)
