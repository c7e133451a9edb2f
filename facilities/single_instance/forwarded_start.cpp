#include "single_instance/forwarded_start.h"

#include "support/text.h"

namespace corvan::single_instance {

std::string encode_forwarded_start(std::string_view working_directory, std::span<const std::string> args) {
  std::string data(text::is_valid_utf8(working_directory) ? working_directory : std::string_view{});
  data.push_back('|');
  for (std::size_t index = 0; index < args.size(); ++index) {
    if (index > 0) data.push_back('|');
    data.append(args[index]);
  }
  data.push_back('\0');
  return data;
}

ForwardedStart decode_forwarded_start(std::string_view data) {
  if (const auto zero = data.find('\0'); zero != std::string_view::npos) data = data.substr(0, zero);
  const std::string text = text::repair_utf8(data);

  ForwardedStart start;
  std::size_t part_begin = 0;
  bool first_part = true;
  while (true) {
    const std::size_t separator = text.find('|', part_begin);
    const std::size_t part_end = separator == std::string::npos ? text.size() : separator;
    std::string part = text.substr(part_begin, part_end - part_begin);
    if (first_part) {
      start.working_directory = std::move(part);
      first_part = false;
    } else {
      start.args.push_back(std::move(part));
    }
    if (separator == std::string::npos) break;
    part_begin = separator + 1;
  }
  return start;
}

}  // namespace corvan::single_instance
