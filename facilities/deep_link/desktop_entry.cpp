#include "deep_link/desktop_entry.h"

#include "support/text.h"
#include "support/try.h"

namespace corvan::deep_link {

Result<std::string> desktop_string_value(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail("a desktop entry value must be UTF-8");
  std::string value;
  value.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          return fail("a desktop entry value cannot hold control characters");
        }
        value += c;
    }
  }
  return value;
}

Result<std::string> exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return desktop_string_value(quoted);
}

std::string scheme_mime_type(std::string_view scheme) {
  return "x-scheme-handler/" + std::string(scheme);
}

Result<std::string> scheme_handler_entry(const SchemeHandlerEntry& entry,
                                         std::span<const std::string> schemes) {
  auto name = TRY(desktop_string_value("URL:" + entry.identifier + " protocol"));
  auto icon = TRY(desktop_string_value(entry.icon.string()));
  auto executable = TRY(exec_argument(entry.executable.string()));
  std::string mime_types;
  for (const std::string& scheme : schemes) {
    auto type = TRY(desktop_string_value(scheme_mime_type(scheme)));
    mime_types += type + ";";
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name +
         "\n"
         "Icon=" +
         icon +
         "\n"
         "Exec=" +
         executable +
         " %u\n"
         "MimeType=" +
         mime_types +
         "\n"
         "NoDisplay=true\n";
}

}  // namespace corvan::deep_link
