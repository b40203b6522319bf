// Typed model-server addresses and the one base address each stands for.
#include <gtest/gtest.h>

#include "local_inference/server_address.h"

namespace halvex::local_inference {
namespace {

struct Case {
  const char* typed;
  const char* expected;  // the base address, or the error text
};

class NormaliseAddress : public ::testing::TestWithParam<Case> {};

TEST_P(NormaliseAddress, GivesTheBaseOrTheRefusal) {
  const Case& c = GetParam();
  auto base = normalize_server_address(c.typed);
  EXPECT_EQ(base ? *base : base.error(), c.expected) << "typed: «" << c.typed << "»";
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, NormaliseAddress,
    ::testing::Values(Case{"10.0.0.5:1234", "http://10.0.0.5:1234"},
                      Case{" HTTP://10.0.0.5:80/v1/ ", "http://10.0.0.5"},
                      Case{"https://10.0.0.5:8443/v1", "https://10.0.0.5:8443"},
                      Case{"https://gpu-box:443", "https://gpu-box"}, Case{"10.0.0.5:1234/v1/", "http://10.0.0.5:1234"},
                      Case{"http://10.0.0.5:1234///", "http://10.0.0.5:1234"},
                      Case{"\tGPU-Box.Local:8080\n", "http://gpu-box.local:8080"},
                      Case{"localhost:11434/v1", "http://localhost:11434"},
                      // IPv6 literals are compressed and lower-cased.
                      Case{"[::1]:8080", "http://[::1]:8080"}, Case{"http://[0:0:0:0:0:0:0:1]/v1", "http://[::1]"},
                      Case{"https://[2001:DB8:0:0:1:0:0:1]:443", "https://[2001:db8::1:0:0:1]"},
                      Case{"[::ffff:10.0.0.5]", "http://[::ffff:a00:5]"},
                      // IPv4 in its other number forms is written dotted.
                      Case{"0x0a.0.0.5:1234", "http://10.0.0.5:1234"}, Case{"http://167772165", "http://10.0.0.5"},
                      // Internationalised names go to their ASCII form.
                      Case{"Bücher.example:8000", "http://xn--bcher-kva.example:8000"},
                      Case{"http://ＧＰＵ.example", "http://gpu.example"}, Case{"http://gpu%2Dbox", "http://gpu-box"},
                      // "." and ".." path segments are resolved before the path is checked.
                      Case{"http://gpu/x/../v1", "http://gpu"}, Case{"http://gpu/v1/.", "http://gpu"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, NormaliseAddress,
    ::testing::Values(
        Case{"", kAddressUnparsable}, Case{"    ", kAddressUnparsable},
        Case{"http://10.0.0.5:99999", kAddressUnparsable}, Case{"http://10.0.0.5:12ab", kAddressUnparsable},
        Case{"http://gpu box", kAddressUnparsable}, Case{"http://1.2.3.256", kAddressUnparsable},
        Case{"http://[::1", kAddressUnparsable}, Case{"http://[1:2:3]", kAddressUnparsable},
        Case{"http://gpu<box>", kAddressUnparsable}, Case{"1http://gpu", kAddressUnparsable},
        Case{"http://user@", kAddressUnparsable}, Case{"http://10.0.0.5:1234/v1/chat", kAddressNotServer},
        Case{"http://user@10.0.0.5", kAddressNotServer}, Case{"http://user:secret@10.0.0.5", kAddressNotServer},
        Case{"http://10.0.0.5?a=1", kAddressNotServer}, Case{"http://10.0.0.5#x", kAddressNotServer},
        Case{"http://10.0.0.5/?", kAddressNotServer}, Case{"ftp://10.0.0.5", kAddressNotServer},
        Case{"file:///srv/models", kAddressNotServer}, Case{"http://10.0.0.5/V1", kAddressNotServer},
        Case{"http://10.0.0.5/%76%31", kAddressNotServer}, Case{"javascript://gpu/%0aalert(1)", kAddressNotServer}));

TEST(NormaliseAddress, SpellingsOfOneServerShareOneBase) {
  auto a = normalize_server_address("10.0.0.5:1234/v1/");
  auto b = normalize_server_address("http://10.0.0.5:1234");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace halvex::local_inference
