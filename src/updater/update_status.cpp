#include "updater/update_status.h"

#include "support/build_number.h"
#include "updater/release_notes.h"

namespace corvan::updater {

nlohmann::json status_with_state(std::string_view state) {
  return nlohmann::json{{"state", state}};
}

nlohmann::json checking_status() {
  return status_with_state("checking");
}

nlohmann::json up_to_date_status() {
  return status_with_state("up-to-date");
}

nlohmann::json ready_status() {
  return status_with_state("ready");
}

nlohmann::json downloading_status(double progress) {
  nlohmann::json status = status_with_state("downloading");
  status["progress"] = progress;
  return status;
}

nlohmann::json failed_status(std::string_view message) {
  nlohmann::json status = status_with_state("failed");
  status["message"] = message;
  return status;
}

void describe_update(nlohmann::json& status, std::string_view version,
                     const std::optional<std::string>& notes) {
  status["version"] = version;
  status["build"] = build_number(version);
  status["notes"] = notes ? release_note_lines(*notes) : std::vector<std::string>{};
}

CurrentVersion current_version_of(const SemanticVersion& version) {
  std::string text = version.to_string();
  const std::uint32_t build = build_number(text);
  return CurrentVersion{std::move(text), build};
}

void update_payload(nlohmann::json& status, const CurrentVersion& current, bool user_initiated) {
  if (!status.is_object()) status = nlohmann::json::object();
  status["currentVersion"] = current.text;
  status["currentBuild"] = current.build;
  status["userInitiated"] = user_initiated;
}

bool has_state(const nlohmann::json& status) {
  return status.is_object() && status.contains("state");
}

double download_progress(std::uint64_t received, std::optional<std::uint64_t> announced) {
  if (!announced) return 0.0;
  const std::uint64_t size = *announced > 0 ? *announced : 1;
  return static_cast<double>(received) / static_cast<double>(size);
}

std::string failure_line(std::string_view prefix, std::string_view description) {
  std::string line(prefix);
  for (const char c : description) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

}  // namespace corvan::updater
