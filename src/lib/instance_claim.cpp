#include "lib/instance_claim.h"

#include <utility>
#include <vector>

#include "platform/system/command_line.h"

namespace corvan::app {

Result<single_instance::SingleInstanceOptions> instance_options(std::string_view identifier) {
  return single_instance::default_options(identifier);
}

std::shared_ptr<single_instance::SingleInstance> claim_single_instance(std::string_view identifier,
                                                                       std::string_view program,
                                                                       std::span<const std::string> args) {
  auto options = instance_options(identifier);
  if (!options) {
    return std::make_shared<single_instance::SingleInstance>(single_instance::SingleInstance::standalone());
  }
  std::vector<std::string> forwarded{std::string(program)};
  forwarded.insert(forwarded.end(), args.begin(), args.end());
  return std::make_shared<single_instance::SingleInstance>(single_instance::SingleInstance::start_up(
      std::move(*options), system::current_directory_text(), forwarded));
}

std::shared_ptr<single_instance::SingleInstance> adopt_single_instance(
    std::string_view identifier, const single_instance::DetachedClaim& claim) {
  auto options = instance_options(identifier);
  return std::make_shared<single_instance::SingleInstance>(single_instance::SingleInstance::adopt(
      claim, options ? std::move(*options) : single_instance::SingleInstanceOptions{}));
}

}  // namespace corvan::app
