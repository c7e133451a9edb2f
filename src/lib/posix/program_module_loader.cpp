#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "lib/program_module.h"

namespace corvan::app {
namespace {

// The running executable's path, from /proc/self/exe.
Result<std::string> executable_path() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    return fail("cannot find the program's folder");
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

Error run_program_module(int argc, char** argv, single_instance::SingleInstance& claim) {
  const auto executable = executable_path();
  if (!executable) return executable.error();
  const std::string module =
      executable->substr(0, executable->rfind('/') + 1) + std::string(program_module_file_name);
  // Kept loaded until the process ends: the module's code runs until then.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Error{"cannot load " + module + ": " + (reason != nullptr ? reason : "unknown reason")};
  }
  auto* entry = reinterpret_cast<ProgramModuleEntry>(::dlsym(handle, program_module_entry_name));
  if (entry == nullptr) return Error{module + " has no entry point"};
  // The module takes the lock and the socket over as plain descriptors; this side keeps neither.
  const single_instance::DetachedClaim detached = claim.detach();
  entry(argc, argv, &detached);
  return Error{module + " returned"};
}

}  // namespace corvan::app
