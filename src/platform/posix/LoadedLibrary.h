// A shared library loaded only when a layer needs it, and its functions
// looked up by name: the program itself then needs no more than the C
// library at start.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/Messages.h"

namespace liaison {

class LoadedLibrary {
 public:
  // Loads `name`; false, with the loader's reason in `error`, when it cannot.
  bool Open(const char* name, std::string& error) {
    name_ = name;
    // Its own calls into other libraries are bound as they are first made:
    // a layer uses a few of them.
    handle_ = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* reason = dlerror();
      error = reason ? Tr("cannot load {1}: {2}", {name, reason}) : Tr("cannot load {1}", {name});
      return false;
    }
    error.clear();
    return true;
  }

  // Sets `function` to the library's `symbol`; false when it has none, the
  // first such name then said in `error`.
  template <class F>
  bool Resolve(const char* symbol, F& function, std::string& error) {
    function = reinterpret_cast<F>(dlsym(handle_, symbol));
    if (function == nullptr && error.empty()) error = Tr("{1} has no {2}", {name_, symbol});
    return function != nullptr;
  }

  // Unloads a library whose functions are not all there.
  void Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  const char* name_ = "";
  void* handle_ = nullptr;
};

}  // namespace liaison
