#pragma once
// Pillow inside a benchmark's process: one interpreter and one globals
// dictionary, which holds the input picture's bytes under a name of the
// caller's choice and whatever the peer's code defines. Errors are printed
// by Python and the run goes on (the like-output checks catch a peer that
// produced nothing).
#include <Python.h>

#include <cstddef>
#include <string>

namespace velbench::python {

inline PyObject*& Globals() {
  static PyObject* globals = nullptr;
  return globals;
}

// Runs code (statements) in the globals.
inline void Run(const std::string& code) {
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, Globals(), Globals());
  if (!r) PyErr_Print();
  Py_XDECREF(r);
}

// Starts the interpreter with Size bytes at Data bound to Name, then runs
// Setup. Returns the globals.
inline PyObject* Start(const char* Name, const void* Data, size_t Size, const std::string& Setup) {
  Py_Initialize();
  Globals() = PyDict_New();
  PyDict_SetItemString(Globals(), "__builtins__", PyEval_GetBuiltins());
  PyObject* bytes = PyBytes_FromStringAndSize(static_cast<const char*>(Data), Py_ssize_t(Size));
  PyDict_SetItemString(Globals(), Name, bytes);
  Py_DECREF(bytes);
  Run(Setup);
  return Globals();
}

inline PyObject* Compile(const std::string& code) {
  PyObject* c = Py_CompileString(code.c_str(), "<bench>", Py_file_input);
  if (!c) PyErr_Print();
  return c;
}

// Runs code compiled once, so that a timed loop pays no parsing.
inline void Eval(PyObject* code) {
  PyObject* r = PyEval_EvalCode(code, Globals(), Globals());
  if (!r) PyErr_Print();
  Py_XDECREF(r);
}

}  // namespace velbench::python
