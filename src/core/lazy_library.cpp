/*
 * On the first call, opens a shared library and stores the address of each named function in its
 * table; concurrent callers wait until that is done, and a missing library or function ends the
 * process.
 */
#include "core/lazy_library.h"

#include <dlfcn.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" void quorl_lazy_resolve(quorl::LazyLibrary* library) {
  std::call_once(library->opened, [library] {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void* handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "%s: не удаётся загрузить %s: %s\n", program_invocation_short_name, library->soname,
                   dlerror());
      std::abort();
    }
    for (std::size_t i = 0; i < library->count; ++i) {
      void* function = dlsym(handle, library->names[i]);
      if (!function) {
        std::fprintf(stderr, "%s: в %s нет функции %s\n", program_invocation_short_name, library->soname,
                     library->names[i]);
        std::abort();
      }
      // A stub on another thread reads its slot without waiting: a whole pointer, atomically.
      __atomic_store_n(&library->table[i], function, __ATOMIC_RELEASE);
    }
  });
}
