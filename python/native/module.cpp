// msbin._native: the project's libraries as the Python package calls them. Arguments are
// checked here; keywords, defaults and the exceptions' "mbf: FILE: " prefix are the package's
// (src/msbin/__init__.py).
#include "common.hpp"

PYBIND11_MODULE(_native, m) {
  m.doc() = "The msbin libraries for the msbin package; use the package's functions.";
  m.attr("version") = MSBIN_VERSION;
  msbin::python::bind_arrays(m);
  msbin::python::bind_text(m);
  msbin::python::bind_records(m);
  msbin::python::bind_toolkit(m);
  msbin::python::bind_migrate(m);
}
