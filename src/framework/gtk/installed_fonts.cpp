#include "framework/gtk/installed_fonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

namespace halvex::fw {
namespace {

bool installed(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return true;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  // Listing compares every family name of every font, ignoring case and spaces: a superset of the
  // exact name WebKit requires of the font it is given.
  FcFontSet* fonts = fields ? FcFontList(nullptr, pattern, fields) : nullptr;
  const bool found = !fonts || fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  if (fields) FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return found;
}

// WebKit accepts the font fontconfig matches when its family is the first family of the pattern
// after the configuration's substitutions, or is strongly aliased to it.
bool configuration_substitutes(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return true;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  bool substituted = !FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; !substituted && FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch;
       ++i) {
    if (value.type != FcTypeString) continue;
    const bool same = strcasecmp(reinterpret_cast<const char*>(value.u.s), family.c_str()) == 0;
    if (i == 0 ? !same : (!same && binding != FcValueBindingWeak)) substituted = true;
  }
  FcPatternDestroy(pattern);
  return substituted;
}

}  // namespace

bool font_family_may_match(const std::string& family) {
  if (!FcInit()) return true;
  return installed(family) || configuration_substitutes(family);
}

}  // namespace halvex::fw
