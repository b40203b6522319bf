/*
 * Tests the updater from version order, signatures and manifests through addresses and the install
 * to the settings file. Signatures come from the real minisign program, and some tests then change
 * single lines of the signature file. The install test runs the whole path against a local
 * service: publish, check, download_verified, install_program. Failures are mostly matched by
 * their exact text, so that each case is known to fail at its own check.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "../support/update_service.h"
#include "updater/fetch.h"
#include "updater/minisign.h"
#include "updater/semver.h"

using namespace halvex;
using namespace halvex::updater;
using namespace halvex::testing;
namespace fs = std::filesystem;

namespace {

std::string b64(std::string_view bytes) {
  // The length libsodium gives includes a terminating NUL: three bytes need 5 characters here, of
  // which 4 remain after the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unb64(std::string_view text) {
  // Decoded bytes are never more than the Base64 characters, so the text's size is enough room.
  // The real length is set afterwards.
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Signs `message` with `key` by the minisign program; answers the Base64 of the ".minisig" file.
std::string sign(const TestKey& key, const std::string& message, bool legacy = false) {
  // Holds the message and the signature minisign writes beside it, and is needed until that file
  // has been read back.
  TempDir dir;
  write_file(dir / "file", message);
  SpawnOptions o;
  // The text after -t becomes the trusted comment, which verify_signature later hands back.
  o.argv = {"minisign", "-S", "-s", (key.dir / "key.sec").string(), "-m", (dir / "file").string(), "-t", "trusted"};
  if (legacy) o.argv.push_back("-l");
  auto out = run_process(o);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that answers a string.
  EXPECT_TRUE(out && out->exit_code == 0);
  return b64(read_file(dir / "file.minisig"));
}

// The signature file's lines, for tests that change one of them.
std::vector<std::string> sig_lines(const std::string& signature) {
  std::vector<std::string> lines;
  std::string text = unb64(signature);
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // Without a further newline nl is npos, and npos - start still reaches past the end, so substr
    // takes the rest of the text.
    lines.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}
// The reverse of sig_lines: puts a newline after each line and encodes the whole again.
std::string join_sig(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return b64(text);
}

}  // namespace

TEST(UpdateVersion, OrdersLikeSemanticVersioning) {
  // Each row is smaller than the next.
  const char* ascending[] = {
      "0.9.5",      "0.9.6-alpha", "0.9.6-alpha.1", "0.9.6-alpha.beta", "0.9.6-beta", "0.9.6-beta.2", "0.9.6-beta.11",
      "0.9.6-rc.1", "0.9.6",       "0.9.7",         "0.10.0",           "1.0.0",      "10.0.0"};
  // Comparing neighbours is enough for a sorted list. The bound i + 1 keeps the last row from
  // being compared with what lies behind the array.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*b, *a);
  }
  // A leading "v" and the build part after "+" play no role in the order.
  EXPECT_EQ(*parse_version("v1.2.3"), *parse_version("1.2.3"));
  EXPECT_EQ(*parse_version("1.2.3+build.7"), *parse_version("1.2.3"));
}

TEST(UpdateVersion, RefusesWhatIsNoVersion) {
  // The rows cover too few or too many parts, leading zeros, empty parts, surrounding spaces and a
  // number too large for 64 bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "a.b.c", "1.2.x",
                           "1.2.3+", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
}

TEST(UpdateSignature, AcceptsBothMinisignFormatsFromTheRightKey) {
  TestKey key;
  auto pub = parse_public_key(key.public_key);
  ASSERT_TRUE(pub) << pub.error();
  std::string message = "the new program\n";
  for (bool legacy : {false, true}) {
    auto verified = verify_signature(*pub, sign(key, message, legacy), message);
    ASSERT_TRUE(verified) << verified.error();
    // Success answers the trusted comment, here the one sign passed to minisign.
    EXPECT_EQ(*verified, "trusted");
  }
}

TEST(UpdateSignature, EveryDoubtFails) {
  // The second key makes a signature that is valid in itself but belongs to someone else.
  TestKey key, other;
  auto pub = parse_public_key(key.public_key);
  ASSERT_TRUE(pub);
  std::string message = "the new program\n";
  std::string good = sign(key, message);

  auto lines = sig_lines(good);
  std::string raw = unb64(lines[1]);
  std::string unknown_alg = raw;
  // The decoded signature starts with a two-byte algorithm name. Changing its second byte leaves
  // the length right, so only the algorithm check can object.
  unknown_alg[1] = 'X';
  // Works on a copy of the lines, so every row differs from the good signature in one place.
  auto with_line = [&](size_t i, std::string value) {
    auto l = lines;
    l[i] = std::move(value);
    return join_sig(l);
  };
  std::string tampered = message;
  // Flips the lowest bit of the space after "the", which turns it into "!". The length stays the
  // same.
  tampered[3] ^= 1;

  struct Case {
    const char* what;
    std::string signature;
    std::string message;
    std::string error;
  } cases[] = {
      {"a changed byte", good, tampered, "the signature does not match the update"},
      {"another key", sign(other, message), message, "the update was signed with another key"},
      {"no signature", "", message, "the update has no signature"},
      {"not Base64", "%%%", message, "the signature is not valid Base64"},
      {"Base64 with trailing rubbish", good + "!", message, "the signature is not valid Base64"},
      {"not a signature file", b64("hello"), message, "the signature is not a minisign signature"},
      {"unknown algorithm", with_line(1, b64(unknown_alg)), message, "the signature uses an unknown algorithm"},
      {"short signature", with_line(1, b64(raw.substr(0, 40))), message, "the signature is not a minisign signature"},
      {"changed trusted comment", with_line(2, "trusted comment: forged"), message,
       "the signature's trusted comment does not match"},
      {"no global signature", with_line(3, "AAAA"), message, "the signature's trusted comment is not signed"},
  };
  for (const auto& c : cases) {
    auto verified = verify_signature(*pub, c.signature, c.message);
    ASSERT_FALSE(verified) << c.what;
    // The exact text matters: a row refused for another reason would mean that its own check was
    // not reached.
    EXPECT_EQ(verified.error(), c.error) << c.what;
  }
}

TEST(UpdateSignature, TheKeySettingMustBeAMinisignKey) {
  // The last two rows are well formed around a bad key: one has 12 bytes where a minisign key has
  // 42, the other has the right 42 bytes but the wrong algorithm name.
  for (const std::string& text : {std::string(""), std::string("not base64!"), b64("hello\nworld\n"),
                                  b64("untrusted comment: x\n" + b64("Ed" + std::string(10, 'k')) + "\n"),
                                  b64("untrusted comment: x\n" + b64("XX" + std::string(40, 'k')) + "\n")})
    EXPECT_FALSE(parse_public_key(text)) << text;
}

TEST(UpdateManifest, OffersOnlyANewerVersionForThisPlatform) {
  auto current = *parse_version("0.9.6");
  // Taken from the program itself, so the entry matches on whatever platform the test runs.
  std::string platform(platform_key());
  auto manifest = [&](const std::string& version, const std::string& entries) {
    return R"({"version":")" + version + R"(","notes":"Faster.","platforms":{)" + entries + "}}";
  };
  std::string here = "\"" + platform + R"(":{"url":"https://dl.halvex.example/p","signature":"c2ln"})";

  auto offer = read_manifest(manifest("0.9.7", here), current);
  // Two layers: the outer one says whether the manifest could be read, the inner one whether it
  // offers anything.
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->version, "0.9.7");
  EXPECT_EQ((*offer)->notes, "Faster.");
  EXPECT_EQ((*offer)->url, "https://dl.halvex.example/p");
  EXPECT_EQ((*offer)->signature, "c2ln");

  // Equal, older and pre-release versions are no offer. "v0.9.6+rebuild" equals 0.9.6, since
  // prefix and build part do not count.
  for (const char* version : {"0.9.6", "0.9.5", "0.9.6-rc.1", "v0.9.6+rebuild"})
    EXPECT_EQ(read_manifest(manifest(version, here), current), std::nullopt) << version;
  // Another platform's package is no offer.
  EXPECT_EQ(read_manifest(manifest("1.0.0", R"("windows-x86_64":{"url":"https://x/p","signature":"c2ln"})"), current),
            std::nullopt);
  // Without notes, notes are absent rather than empty.
  auto bare = read_manifest(R"({"version":"1.0.0","platforms":{)" + here + "}}", current);
  // Both layers have to hold before the members may be read through (*bare).
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->notes, std::nullopt);
}

TEST(UpdateManifest, ABrokenManifestIsAnError) {
  auto current = *parse_version("0.9.6");
  // The entry rows need the running platform's key, since an entry for another platform is passed
  // over, as the test above shows.
  std::string platform(platform_key());
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the manifest is not a JSON object"},
      {"[1]", "the manifest is not a JSON object"},
      {"{}", "the manifest has no version"},
      {R"({"version":"next"})", "the manifest's version \"next\" is not a version number"},
      {R"({"version":"1.0.0"})", "the manifest has no platforms"},
      {R"({"version":"1.0.0","platforms":{")" + platform + R"(":{}}})",
       "the manifest's " + platform + " entry has no url"},
      {R"({"version":"1.0.0","platforms":{")" + platform + R"(":{"url":"http://dl.halvex.example/p"}}})",
       "the address http://dl.halvex.example/p is not https"},
      {std::string(100, '[') + std::string(100, ']'), "the manifest is nested too deeply"},
  };
  for (const auto& c : cases) {
    auto read = read_manifest(c.text, current);
    // A broken manifest must fail the read itself and not pass as "no update".
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(UpdateAddress, OnlyHttpsOrTheLoopbackAddress) {
  for (const char* ok : {"https://updates.halvex.example/latest.json", "http://127.0.0.1:9/x", "http://localhost:9/x",
                         "http://[::1]:9/x"})
    EXPECT_TRUE(check_update_url(ok)) << ok;
  // Plain http is accepted for the loopback host only, and that host has to match as a whole: a
  // name that merely begins with the loopback address is another host. Other schemes are refused
  // even on loopback.
  for (const char* bad : {"http://updates.halvex.example/latest.json", "ftp://127.0.0.1/x", "file:///etc/passwd",
                          "http://127.0.0.1.evil.example/x", "not a url"})
    EXPECT_FALSE(check_update_url(bad)) << bad;
}

TEST(UpdateInstall, ReplacesTheProgramInOneStepAndLeavesItAloneOnFailure) {
  TestKey key;
  UpdateService service;
  TempDir dir;
  fs::path program = dir / "halvex-desktop";
  // Where the verified package waits: in the program's own folder, under the program's name with a
  // suffix.
  fs::path beside = dir / "halvex-desktop.halvex-update";
  write_file(program, "old program");
  // Publishes the bytes as 0.9.7 and fetches them as a 0.9.6 updater, so there is an offer on
  // every call, whatever was installed before. The caller gets the result of the download and
  // judges it.
  auto download = [&](const std::string& bytes) {
    EXPECT_TRUE(service.publish(key, "0.9.7", bytes));
    auto updater = Updater::build({service.endpoint(), key.public_key}, "0.9.6");
    EXPECT_TRUE(updater);
    auto offer = updater->check();
    EXPECT_TRUE(offer && *offer);
    return updater->download_verified(**offer, program);
  };

  {
    // Verified and waiting beside the program, which stays as it is until the install.
    auto package = download("new program");
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(read_file(program), "old program");
    EXPECT_EQ(read_file(beside), "new program");
    // Takes the package while it is still in scope. Once the block ends, the waiting file must be
    // gone.
    ASSERT_TRUE(install_program(*package));
  }
  EXPECT_EQ(read_file(program), "new program");
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits along with setuid, setgid and
  // sticky, so an unwanted special bit would fail here too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(beside));

  auto empty = download("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "the update package is empty");
  // The first install is the state to preserve from here on: each refused or dropped package must
  // leave "new program" in place.
  EXPECT_EQ(read_file(program), "new program");
  EXPECT_FALSE(fs::exists(beside));

  // A package dropped before its install leaves nothing behind.
  { ASSERT_TRUE(download("dropped program")); }
  EXPECT_EQ(read_file(program), "new program");
  EXPECT_FALSE(fs::exists(beside));

  // A folder the user may not write into (a system install): the program stays as it was.
  if (::geteuid() != 0) {
    // Without the write right no file can be created in the folder, while the program in it stays
    // readable. Root is not held back by these bits, hence the check of the user id.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto refused = download("newer program");
    // Given back before the assertions, so that the folder can be cleaned up even if one of them
    // ends the test.
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(refused);
    // Only the start is compared, because the reason after the colon comes from the system.
    EXPECT_TRUE(refused.error().starts_with("couldn't create " + beside.string() + ": ")) << refused.error();
    EXPECT_EQ(read_file(program), "new program");
  }
}

TEST(UpdateSettingsFile, TheInstallsOwnFileIsReadOnlyWhenOnlyItsOwnerMayChangeIt) {
  TempDir dir;
  auto none = read_installed_settings(dir.path());
  // A missing file is a successful read with nothing in it, unlike the refusals below, where the
  // read itself fails.
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  fs::path file = dir / "update-service.json";
  write_file(file, R"({"endpoint":"http://127.0.0.1:9/latest.json","publicKey":"a2V5"})");
  // Set outright, so the result does not depend on the umask. Reading by the group is allowed.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto read = read_installed_settings(dir.path());
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->endpoint, "http://127.0.0.1:9/latest.json");
  EXPECT_EQ((*read)->public_key, "a2V5");

  // The contents are still the ones accepted above, so this failure can only come from the write
  // right for others.
  fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(read_installed_settings(dir.path()));
  // Taken away again, so the next refusal is due to the missing publicKey and not to the
  // permissions.
  fs::permissions(file, fs::perms::others_write, fs::perm_options::remove);

  write_file(file, R"({"endpoint":"http://127.0.0.1:9/latest.json"})");
  EXPECT_FALSE(read_installed_settings(dir.path()));
}
