/*
 * Starts a program on POSIX with posix_spawn in a session of its own, without waiting for it. The
 * argument array is built with the program path first and a terminating null. The spawn attributes
 * live in a small owner that destroys them on every return path.
 */
#include "platform/system/program_start.h"

#include <spawn.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>
#include <vector>

// The child receives this process's environment through this variable.
extern char** environ;

namespace corvan::system {
namespace {

std::string system_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// ready_ records whether init succeeded, so destroy runs only on initialised attributes.
class SpawnAttributes {
 public:
  SpawnAttributes() { ready_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ready_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ready() const { return ready_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ready_ = false;
};

}  // namespace

Result<void> start_program(const std::string& program, std::span<const std::string> parameters) {
  // An empty path is reported as ENOENT without trying to start anything.
  if (program.empty()) return fail(system_message(ENOENT));
  std::vector<char*> argv;
  // Two more entries than parameters, one for the program and one for the null: two parameters
  // give four entries.
  argv.reserve(parameters.size() + 2);
  // posix_spawn takes char* const[] but does not modify the strings; the pointers only need to
  // stay valid until it returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& parameter : parameters) argv.push_back(const_cast<char*>(parameter.c_str()));
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (!attributes.ready()) return fail(system_message(ENOMEM));
  if (const int set = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID); set != 0) {
    return fail(system_message(set));
  }
  pid_t child = 0;
  // posix_spawn (not posix_spawnp): the program path is used as given. glibc reports a failed exec
  // (missing file, no permission, not an executable format) as the result.
  const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
  // The child's id is not used afterwards; nothing waits for the child.
  if (spawned != 0) return fail(system_message(spawned));
  return {};
}

}  // namespace corvan::system
