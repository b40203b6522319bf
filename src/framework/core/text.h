#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD (like a lossy decoder).
std::string utf8_lossy(std::string_view bytes);

// Length of the longest prefix of `bytes` that does not end inside an incomplete UTF-8 sequence.
// A reader that receives output in chunks holds back the rest until more bytes arrive.
size_t utf8_complete_prefix(std::string_view bytes);

// Appends `text` as a JSON string literal (quotes included). Invalid UTF-8 becomes U+FFFD, as a
// lossy decoder would make it. Runs of plain characters are copied in one piece, so large terminal
// output costs little more than a copy.
void append_json_string(std::string& out, std::string_view text);

// Trims characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

// Removes every character with the Unicode White_Space property (invalid bytes are kept as they are).
std::string remove_white_space(std::string_view text);

// The words of `text`: the runs between characters with the Unicode White_Space property.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace halvex
