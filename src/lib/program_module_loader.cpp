#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "lib/program_module.h"

namespace corvan::app {

Error run_program_module(int argc, char** argv, std::shared_ptr<single_instance::SingleInstance> claim) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"cannot find the program's folder: " + error.message()};
  const auto module = executable.parent_path() / program_module_file_name;
  // Kept loaded until the process ends: the module's code runs until then.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Error{"cannot load " + module.string() + ": " + (reason != nullptr ? reason : "unknown reason")};
  }
  auto* entry = reinterpret_cast<ProgramModuleEntry>(::dlsym(handle, program_module_entry_name));
  if (entry == nullptr) return Error{module.string() + " has no entry point"};
  // The module takes the claim over; this side keeps no reference to it.
  auto* owned = new single_instance::SingleInstance(std::move(*claim));
  claim.reset();
  entry(argc, argv, owned);
  return Error{module.string() + " returned"};
}

}  // namespace corvan::app
