// The package as a point-of-sale host sees it: a library opened with dlopen and its entry
// points looked up by name.
#pragma once

#include <stdexcept>
#include <string>

#include "include/kor94000.h"

namespace kor::pos {

class Package {
 public:
  // Opens the library; throws std::runtime_error with dlerror()'s text.
  explicit Package(const std::string& path);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The entry point `name` as a function of type F; throws when the library lacks it.
  template <class F>
  F get(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }

  // A string the package allocated, freed with its FreeMemAndNil; nullptr gives "".
  std::string take(char* s) const;

 private:
  void* symbol(const char* name) const;
  void* handle_;
};

// Where kor-pos finds libkor94000.so when no path is given: beside the executable's build.
std::string default_library_path();

}  // namespace kor::pos
