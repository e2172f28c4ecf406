// A small pybind11 extension that is not lotpick's, for the test that importing lotpick leaves
// the way other extensions' exceptions arrive in Python as it was.
#include <pybind11/pybind11.h>

#include <new>
#include <stdexcept>

PYBIND11_MODULE(foreign_extension, m) {
  m.def("throw_bad_alloc", [] { throw std::bad_alloc(); });
  m.def("throw_runtime_error", [] { throw std::runtime_error("the foreign extension's error"); });
}
