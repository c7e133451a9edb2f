// The update status: the detail of the page event "corvanhost:app-update". A JSON object whose "state"
// is one of "checking", "downloading", "ready", "up-to-date" and "failed", with the members each state
// carries, plus three common members added only when the status is raised as an event.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/semantic_version.h"

namespace corvan::updater {

// What the page is told after a failure; the error's own description goes to standard error only.
inline constexpr std::string_view check_failed_message = "暂时无法检查 App 更新，请稍后再试";
inline constexpr std::string_view install_failed_message = "更新没有完成，请稍后再试";

// The beginnings of the one standard-error line written per failure.
inline constexpr std::string_view check_failed_prefix = "Corvan update check failed: ";
inline constexpr std::string_view install_failed_prefix = "Corvan update install failed: ";

// {"state": state}
nlohmann::json status_with_state(std::string_view state);
nlohmann::json checking_status();
nlohmann::json up_to_date_status();
nlohmann::json ready_status();
// "downloading" with "progress".
nlohmann::json downloading_status(double progress);
// "failed" with "message".
nlohmann::json failed_status(std::string_view message);

// Sets "version" (the offered version text), "build" (its build number) and "notes" (the display lines
// of the release notes; an empty array without notes) in the status object.
void describe_update(nlohmann::json& status, std::string_view version,
                     const std::optional<std::string>& notes);

// The running application's version as the page sees it.
struct CurrentVersion {
  std::string text;     // "1.0.0"
  std::uint32_t build;  // 10000
};
CurrentVersion current_version_of(const SemanticVersion& version);

// Adds (or replaces) "currentVersion", "currentBuild" and "userInitiated". A status that is not an
// object (null before anything was published) becomes an object with only these three members.
void update_payload(nlohmann::json& status, const CurrentVersion& current, bool user_initiated);

// Whether the value is a status worth re-sending: an object with a "state" member.
bool has_state(const nlohmann::json& status);

// The fraction of the package received: received / max(announced, 1), or 0 without an announced
// size. Not clamped: a server that sends more than it announced gives more than 1.
double download_progress(std::uint64_t received, std::optional<std::uint64_t> announced);

// One standard-error line: the prefix and the description, with line breaks inside the description
// turned into spaces so that each failure stays on one line.
std::string failure_line(std::string_view prefix, std::string_view description);

}  // namespace corvan::updater
