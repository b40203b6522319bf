#include "framework/core/exit_code_field.h"

namespace halvex {

void serialize_exit_code_field(std::string& object_text, std::optional<int32_t> code) {
  if (!object_text.empty() && object_text.back() != '{') object_text += ',';
  object_text += "\"code\":";
  object_text += code ? std::to_string(*code) : "null";
}

void serialize_exit_code_field(nlohmann::json& object, std::optional<int32_t> code) {
  object["code"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
}

}  // namespace halvex
