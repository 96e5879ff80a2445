/*
 * Holds a dlopen handle for calling package entry points by name, copies package-allocated strings
 * before freeing them with the package's FreeMemAndNil, and locates the library from the
 * executable's path.
 */
#include "tools/pos/package_loader.h"

#include <dlfcn.h>

#include <filesystem>

namespace kor::pos {

Package::Package(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) throw std::runtime_error(std::string("cannot load the package: ") + dlerror());
}

Package::~Package() { dlclose(handle_); }

void* Package::symbol(const char* name) const {
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) throw std::runtime_error(std::string("the package has no entry point ") + name);
  return p;
}

std::string Package::take(char* s) const {
  if (!s) return {};
  // Copy first, because freeing invalidates s.
  std::string out = s;
  auto free_fn = get<void (*)(void**, size_t)>("FreeMemAndNil");
  // Passes the address of the local pointer, so only this copy is nilled.
  free_fn(reinterpret_cast<void**>(&s), 0);
  return out;
}

std::string default_library_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // build/tools/pos/kor-pos -> build/libkor94000.so
  if (!ec) {
    auto candidate = exe.parent_path().parent_path().parent_path() / "libkor94000.so";
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  // A bare name makes dlopen search its usual library paths.
  return "libkor94000.so";
}

}  // namespace kor::pos
