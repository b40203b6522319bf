#include "framework/core/font_stacks.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace halvex::fonts;

namespace {

// The families this pretend machine has (or aliases); everything else cannot match.
FamilyCheck machine_with(std::set<std::string> installed) {
  return [installed](const std::string& family) { return installed.count(family) > 0; };
}

const char* kPageCss =
    ":root{--bg:#0b0e14;--font-term:\"Cascadia Mono\",\"JetBrains Mono\",ui-monospace,Menlo,monospace;"
    "--font-ui:-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;--radius:10px}"
    "body{font-family:var(--font-ui)}.term{font:13px var(--font-term)}";

}  // namespace

TEST(FontStacks, ParsesFamilyLists) {
  auto families = parse_family_list(R"( "Segoe UI", 'Noto Sans' , Helvetica Neue,sans-serif )");
  ASSERT_EQ(families.size(), 4u);
  EXPECT_EQ(families[0].name, "Segoe UI");
  EXPECT_TRUE(families[0].quoted);
  EXPECT_EQ(families[1].name, "Noto Sans");
  EXPECT_EQ(families[2].name, "Helvetica Neue");
  EXPECT_FALSE(families[2].quoted);
  EXPECT_EQ(format_family_list(families), R"("Segoe UI", "Noto Sans", Helvetica Neue, sans-serif)");
  // Anything but a plain list is left alone.
  for (const char* value : {"var(--x)", "\"Open", "a,,b", "a,", "", "calc(1px)", "a \"b\"", "'a\"b'", "'a;}'"})
    EXPECT_TRUE(parse_family_list(value).empty()) << value;
}

TEST(FontStacks, KeepsOnlyTheNamesTheEngineResolvesItself) {
  struct Case {
    Family family;
    bool keyword;
  };
  for (const auto& [family, keyword] : std::vector<Case>{
           {{"monospace", false}, true},
           {{"Sans-Serif", false}, true},
           {{"system-ui", false}, true},
           {{"-webkit-standard", false}, true},
           {{"inherit", false}, true},
           // Reserved elsewhere, but looked up by this engine as family names.
           {{"ui-monospace", false}, false},
           {{"-apple-system", false}, false},
           {{"BlinkMacSystemFont", false}, false},
           {{"monospace", true}, false},  // a quoted name is a family called so
           {{"Menlo", false}, false},
       })
    EXPECT_EQ(is_keyword(family), keyword) << family.name;
}

TEST(FontStacks, DropsOnlyTheFamiliesThatCannotMatch) {
  EXPECT_EQ(font_stack_override(kPageCss, machine_with({"Helvetica", "Arial"})),
            ":root:root{--font-term: monospace;--font-ui: Helvetica, Arial, sans-serif;}");
  // A machine with the first choices keeps them, and the rest that can match.
  EXPECT_EQ(
      font_stack_override(kPageCss, machine_with({"Cascadia Mono", "Segoe UI", "Roboto", "Arial"})),
      ":root:root{--font-term: \"Cascadia Mono\", monospace;--font-ui: \"Segoe UI\", Roboto, Arial, sans-serif;}");
  // A machine whose fontconfig knows a reserved name as a family keeps it.
  EXPECT_EQ(font_stack_override(kPageCss, machine_with({"ui-monospace", "-apple-system"})),
            ":root:root{--font-term: ui-monospace, monospace;--font-ui: -apple-system, sans-serif;}");
}

TEST(FontStacks, LeavesStacksAloneWhenNothingChangesOrInDoubt) {
  auto everything = [](const std::string&) { return true; };
  EXPECT_EQ(font_stack_override(kPageCss, everything), "");
  // A property declared twice (a theme of its own), and a stack of absent families only.
  EXPECT_EQ(font_stack_override(":root{--font-ui:Menlo,monospace}.x{--font-ui:Menlo,serif}", machine_with({})), "");
  EXPECT_EQ(font_stack_override(":root{--font-ui:\"Cascadia Mono\",Menlo}", machine_with({})), "");
  // Uses of the property and other properties are not declarations of it.
  EXPECT_EQ(font_stack_override("a{font-family:var(--font-ui)}b{--font-uix:Menlo,serif}", machine_with({})),
            ":root:root{--font-uix: serif;}");
  EXPECT_EQ(font_stack_override(":root{--font-ui:var(--other)}", machine_with({})), "");
}

namespace {

struct Page {
  std::vector<std::vector<unsigned char>> blobs;
  std::vector<halvex::assets::EmbeddedAsset> table;
  void add(const char* path, const char* type, const std::string& body) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const uint8_t*>(body.data()), &size, out.data()));
    out.resize(size);
    blobs.push_back(std::move(out));
    table.push_back({path, type, blobs.back().data(), blobs.back().size(), body.size()});
  }
};

}  // namespace

TEST(FontStacks, ReadsTheStylesheetsThePageLinks) {
  Page page;
  page.blobs.reserve(4);
  page.add("/index.html", "text/html",
           "<head><script type=\"module\" src=\"/assets/index.js\"></script>"
           "<link rel=\"stylesheet\" crossorigin href=\"/assets/index.css\">"
           "<link rel=\"stylesheet\" href=\"/assets/missing.css\"></head><div id=\"root\"></div>");
  page.add("/assets/index.css", "text/css", kPageCss);
  page.add("/assets/other.css", "text/css", ":root{--font-extra:Menlo,serif}");
  EXPECT_EQ(page_font_stack_override(page.table, machine_with({"Menlo"})),
            ":root:root{--font-term: Menlo, monospace;--font-ui: sans-serif;}");
  Page empty;
  EXPECT_EQ(page_font_stack_override(empty.table, machine_with({})), "");
}
