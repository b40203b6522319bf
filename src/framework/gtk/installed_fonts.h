#pragma once
// Whether a font family can match on this machine, asked of fontconfig the way WebKitGTK asks it.
#include <string>

namespace halvex::fw {

// False only when WebKit would skip the family for every size, weight and style: no installed
// font carries the name, and the font configuration neither puts another family in its place nor
// gives it a strong alias. Any doubt answers true.
bool font_family_may_match(const std::string& family);

}  // namespace halvex::fw
