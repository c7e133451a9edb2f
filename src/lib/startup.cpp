#include "lib/startup.h"

#include <exception>
#include <iostream>
#include <optional>
#include <utility>

#include "config/compiled_settings.h"
#include "lib/deep_link_facility.h"
#include "lib/link_opener_facility.h"
#include "lib/process_exit.h"
#include "lib/self_update_facility.h"
#include "lib/single_instance_facility.h"
#include "lib/window_state_facility.h"
#include "updater/program_updater.h"

namespace corvan::app {
namespace {

int fatal(std::ostream& errors, std::string_view what, const Error& error, int status) {
  errors << what << ": " << error.message << '\n';
  errors.flush();
  return status;
}

// Builds the manifest on its own thread; the builder's own failure is kept apart from the thread's.
struct ManifestOutcome {
  Result<void> thread;
  std::optional<Result<manifest::ApplicationManifest>> manifest;
};

ManifestOutcome build_manifest_on_thread(const StartupServices& services) {
  ManifestOutcome outcome{{}, std::nullopt};
  outcome.thread = run_on_thread_with_stack(services.manifest_stack_size, [&] {
    try {
      outcome.manifest = services.build_manifest ? services.build_manifest() : fail("no manifest builder");
    } catch (const std::exception& error) {
      outcome.manifest = fail(error.what());
    }
  });
  return outcome;
}

}  // namespace

Result<void> register_facilities(FacilityRegistry& registry) {
  return register_program_facilities(registry, nullptr);
}

Result<void> register_program_facilities(FacilityRegistry& registry,
                                         std::shared_ptr<single_instance::SingleInstance> instance) {
  // 1. Single instance: a forwarded start goes through the deep-link facility's argument test.
  auto deep_links = std::make_unique<DeepLinkFacility>();
  if (auto added =
          registry.add(std::make_unique<SingleInstanceFacility>(deep_links.get(), std::move(instance)));
      !added) {
    return added;
  }
  // 2. Deep links.
  if (auto added = registry.add(std::move(deep_links)); !added) return added;
  // 3. Link opener.
  if (auto added = registry.add(std::make_unique<LinkOpenerFacility>()); !added) return added;
  // 4. Window state.
  if (auto added = registry.add(std::make_unique<WindowStateFacility>()); !added) return added;
  // 5. Self-update: checks the "updater" settings while the application is built; the setup hook starts
  //    the Updater's schedule.
  return registry.add(std::make_unique<SelfUpdateFacility>());
}

StartupServices program_startup_services() {
  return StartupServices{
      .build_manifest = [] { return manifest::build_manifest(); },
      .create_host = [] { return host::create_host(); },
      .web_origin = [] { return config::compiled_web_origin(); },
      .updater_services = updater::program_updater_services,
      .manifest_stack_size = manifest_thread_stack_size,
      .register_facilities = register_facilities,
  };
}

int run_corvan(std::vector<std::string> args, const StartupServices& services, std::ostream& errors,
               RunningApplication& running) {
  FacilityRegistry facilities;
  if (services.register_facilities) {
    if (auto registered = services.register_facilities(facilities); !registered) {
      return fatal(errors, running_failed_message, registered.error(), exit_fatal);
    }
  }

  ManifestOutcome built = build_manifest_on_thread(services);
  if (!built.thread) {
    errors << built.thread.error().message << '\n';
    errors.flush();
    return exit_fatal;
  }
  if (!built.manifest || !*built.manifest) {
    const Error error = built.manifest ? built.manifest->error() : Error{"the builder did not run"};
    return fatal(errors, manifest_failed_message, error, exit_manifest_failed);
  }

  if (!services.create_host) return fatal(errors, running_failed_message, Error{"no host"}, exit_fatal);
  auto host = services.create_host();
  if (!host) return fatal(errors, running_failed_message, host.error(), exit_fatal);
  running.host = std::move(*host);

  running.app =
      std::make_unique<Application>(*running.host, std::move(**built.manifest), std::move(args),
                                    std::move(facilities), services.web_origin, services.updater_services);
  auto decision = running.app->build();
  if (!decision) return fatal(errors, running_failed_message, decision.error(), exit_fatal);
  if (*decision == StartDecision::end_process) return exit_success;

  if (auto ran = running.host->run(running.app->setup_hook()); !ran) {
    return fatal(errors, setup_failed_message, ran.error(), exit_fatal);
  }
  return exit_success;
}

void run_program(std::vector<std::string> args, std::shared_ptr<single_instance::SingleInstance> instance) {
  // Lives until the process ends: end_process does not unwind, and the host's windows refer to it.
  static RunningApplication running;
  auto services = program_startup_services();
  services.register_facilities = [instance = std::move(instance)](FacilityRegistry& registry) {
    return register_program_facilities(registry, instance);
  };
  end_process(run_corvan(std::move(args), services, std::cerr, running));
}

}  // namespace corvan::app
