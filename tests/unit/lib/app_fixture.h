// Pieces the application tests share: the compiled-in manifest (built once), web origins for a given
// web base, and an Application on the fake host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/compiled_settings.h"
#include "config/web_origin.h"
#include "lib/application.h"
#include "lib/facility.h"
#include "manifest/manifest.h"
#include "platform/fake/fake_host.h"
#include "updater/background_runtime.h"
#include "updater/updater.h"

namespace corvan::app::testing_support {

inline const manifest::ApplicationManifest& compiled_manifest() {
  static const manifest::ApplicationManifest manifest = [] {
    auto built = manifest::build_manifest();
    if (!built) ADD_FAILURE() << "the compiled-in manifest does not build: " << built.error().message;
    return built ? std::move(*built) : manifest::ApplicationManifest{};
  }();
  return manifest;
}

// The default web origin of this build, as the manifest names it (no trailing slash).
inline std::string default_origin() {
  std::string origin(config::compiled_default_origin_text());
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// A web origin source for a web base of the test's choice, on this build's default origin.
inline WebOriginSource web_origin_for(std::string web_base) {
  return [web_base = std::move(web_base)] { return config::WebOrigin::create(web_base, default_origin()); };
}

// A background runtime that only keeps what it is given: nothing runs unless the test runs it.
class KeptRuntime final : public updater::BackgroundRuntime {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void post_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    delays_.push_back(delay);
    tasks_.push_back(std::move(task));
  }
  std::vector<std::chrono::steady_clock::duration> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  std::size_t task_count() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  std::vector<std::chrono::steady_clock::duration> delays_;
};

// Updater services that never reach a server: the work is kept on the given runtime.
inline UpdaterServicesFactory kept_updater(std::shared_ptr<KeptRuntime> runtime) {
  return [runtime](host::Host&, const manifest::ApplicationManifest& manifest, std::vector<std::string>,
                   std::function<void()>, std::function<void()>) {
    return updater::UpdaterServices{
        .current_version = manifest.package.version,
        .operations = {},
        .raise_event = [](const nlohmann::json&) {},
        .runtime = runtime,
    };
  };
}

// An application on a fake host, not yet built.
struct FakeApplication {
  explicit FakeApplication(FacilityRegistry facilities = {},
                           WebOriginSource web_origin = web_origin_for(default_origin()),
                           std::vector<std::string> args = {})
      : app(host, compiled_manifest(), std::move(args), std::move(facilities), std::move(web_origin),
            kept_updater(runtime)) {}

  host::fake::FakeHost host;
  std::shared_ptr<KeptRuntime> runtime = std::make_shared<KeptRuntime>();
  Application app;
};

}  // namespace corvan::app::testing_support
