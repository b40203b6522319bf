// Speech and voice model files: the catalogue, the folders, and downloads from the stand-in model
// host (tests/fixtures/model-host) over real loopback HTTP.
#include <glib.h>
#include <gtest/gtest.h>

#include "agent/listening/voice_services.h"
#include "agent/models.h"
#include "framework/core/sha256.h"
#include "support/event_recorder.h"
#include "support/test_support.h"
#include "support/voice_stand_ins.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using nlohmann::json;

namespace {

// Asks GLib directly for the digest, as lower-case hex, instead of using the project's own hashing
// that these tests check.
std::string sha256_of(const std::string& bytes) {
  gchar* hex =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  // GLib hands over an allocated string, so it is copied before being freed.
  std::string out = hex;
  g_free(hex);
  return out;
}

std::string bytes_of(size_t n, char seed) {
  std::string out(n, '\0');
  // The content depends only on length and seed, so a test can rebuild it to compare bytes or
  // digests. With 'a' (97) it begins 97, 104, 111, and it repeats every 251 bytes.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + (i * 7) % 251);
  return out;
}

// One data folder, one model host and one recorder per test. The downloads report through events,
// so the tests wait on the recorder for their outcome.
struct Downloads {
  TempDir data;
  ModelHost host;
  EventRecorder events;
  // The mode becomes part of the base URL and selects how the host serves the file. Call this
  // after putting files on the host, because the digests are taken from what is there at that
  // moment.
  DownloadHost download(const std::string& mode = "files") {
    ModelSources sources;
    sources.speech_model_base_url = host.base(mode);
    sources.kokoro_base_url = host.base(mode);
    for (const auto& name : {"ggml-base.en.bin", "ggml-tiny.en.bin", "voices-v1.0.bin", "kokoro-v1.0.int8.onnx"})
      if (std::filesystem::exists(host.root() / name))
        sources.add_digest(name, sha256_of(read_file(host.root() / name)));
    return {.emit = events.emitter(), .app_data_dir = data.path(), .sources = sources};
  }
  std::filesystem::path models() const { return data.path() / "models"; }
  // Returns the first ready event for this id, or nothing if the wait runs out. A second download
  // of the same id therefore needs a fresh recorder, or the older answer is found again.
  std::optional<nlohmann::ordered_json> ready(const std::string& id) {
    std::optional<nlohmann::ordered_json> found;
    events.wait_until([&](const auto& list) {
      for (const auto& e : list)
        if (e.name == "agent://model-ready" && e.payload["id"] == id) {
          found = e.payload;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : events.events())
      if (e.name == "agent://model-progress") out.push_back(json::parse(e.payload.dump()));
    // Parsing into plain json sorts the keys, so a dump of these values shows alphabetical order
    // whatever order the event used.
    return out;
  }
};

TEST(Models, CatalogueAndListing) {
  TempDir data;
  // A one-byte file is enough for "small" to be listed as downloaded: the listing looks at the
  // presence of the file, not at its content.
  write_file(data / "models" / "ggml-small.bin", "x");
  auto listing = list_speech_models(data.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> ids;
  for (const auto& l : *listing) ids.push_back(std::string(l.model.id));
  EXPECT_EQ(ids, (std::vector<std::string>{"tiny.en", "base.en", "small.en", "small", "large-v3-turbo"}));
  // Comparing the dumped text fixes the key names and their order as well as the values.
  EXPECT_EQ(
      to_json((*listing)[3]).dump(),
      R"({"id":"small","label":"Multilingual","description":"Accurate model for 90+ languages.","sizeMb":466,"multilingual":true,"downloaded":true})");
  EXPECT_FALSE((*listing)[1].downloaded);
  EXPECT_EQ(find_speech_model("medium"), nullptr);
  // The file name cannot be derived from the id, so it has to come from the catalogue.
  EXPECT_EQ(find_speech_model("large-v3-turbo")->file, "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(to_json(KokoroStatus{}).dump(), R"({"downloaded":false,"totalMb":120})");
}

TEST(Models, FolderErrors) {
  auto none = models_dir("");
  ASSERT_FALSE(none);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // system's own wording open.
  EXPECT_EQ(none.error().rfind("no app data dir: ", 0), 0u);
  TempDir data;
  // A regular file already has the folder's name, so creating the directory must fail.
  write_file(data / "models", "a file where the folder belongs");
  auto blocked = models_dir(data.path());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("couldn't create models dir: ", 0), 0u);
  // The same blocked folder reads here as "not downloaded" instead of raising an error.
  EXPECT_FALSE(kokoro_model_files(data.path()));
}

TEST(Models, UnknownAndAlreadyDownloaded) {
  Downloads d;
  // An unknown id is refused by the return value itself; no event has to be awaited.
  auto unknown = start_model_download(d.download(), "medium");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown model: medium");
  // A file under the final name is accepted without hashing: "here" matches no digest, yet the
  // answer is success and the host sees no request.
  write_file(d.models() / "ggml-base.en.bin", "here");
  ASSERT_TRUE(start_model_download(d.download(), "base.en"));
  EXPECT_EQ(d.ready("base.en")->dump(), R"({"id":"base.en","ok":true,"message":"Already downloaded."})");
  EXPECT_TRUE(d.host.requests().empty());
}

TEST(Models, DownloadReportsProgressAndRenamesTheVerifiedFile) {
  Downloads d;
  std::string bytes = bytes_of(300000, 'a');
  d.host.put("ggml-base.en.bin", bytes);
  // The time is measured around the download so that the limit on events follows the real
  // duration: 1.8 s allows 9 + 1 = 10 events, and a slower machine allows more.
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_model_download(d.download("slow"), "base.en"));
  EXPECT_EQ(d.ready("base.en")->dump(), R"({"id":"base.en","ok":true,"message":"Download complete."})");
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(read_file(d.models() / "ggml-base.en.bin"), bytes);
  // The bytes are collected under the ".part" name and renamed after verification, so nothing may
  // remain there.
  EXPECT_FALSE(std::filesystem::exists(d.models() / "ggml-base.en.bin.part"));
  auto progress = d.progress();
  // The slow host takes about 1.8 s for 37 pieces: one event per 200 ms, plus the last.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_LE(progress.size(), static_cast<size_t>(took / std::chrono::milliseconds(200)) + 1);
  for (const auto& p : progress) EXPECT_EQ(p["total"], 300000);
  EXPECT_EQ(progress.back().dump(), R"({"id":"base.en","received":300000,"total":300000})");
  // Received counts may repeat but must not go backwards.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i]["received"], progress[i - 1]["received"]);
  // One request is the whole transfer: no probe before it and no repeat.
  EXPECT_EQ(d.host.requests(), std::vector<std::string>{"GET /slow/ggml-base.en.bin -"});
}

TEST(Models, WithoutALengthTheTotalIsZero) {
  Downloads d;
  // This mode sends no length, so the total stays 0 in every event while the received count still
  // climbs to the full 70000.
  d.host.put("ggml-tiny.en.bin", bytes_of(70000, 'b'));
  ASSERT_TRUE(start_model_download(d.download("chunked"), "tiny.en"));
  EXPECT_EQ((*d.ready("tiny.en"))["ok"], true);
  for (const auto& p : d.progress()) EXPECT_EQ(p["total"], 0);
  EXPECT_EQ(d.progress().back()["received"], 70000);
}

TEST(Models, DigestsCompareWithoutCaseAndAWrongOneDiscardsTheFile) {
  Downloads d;
  std::string bytes = bytes_of(1000, 'c');
  d.host.put("ggml-base.en.bin", bytes);
  auto host = d.download();
  std::string upper = sha256_of(bytes);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // download_model_file is called directly here, so the folder it writes into has to be made
  // first.
  std::filesystem::create_directories(d.models());
  // The first accepted digest is wrong and the second is right but in upper case. The file is
  // kept, so one match anywhere in the list is enough and letter case does not count.
  download_model_file(host, "base.en", d.host.base() + "/ggml-base.en.bin", d.models().string() + "/a.part",
                      d.models() / "a", {std::string(64, 'f'), upper});
  EXPECT_EQ(read_file(d.models() / "a"), bytes);

  std::string wrong(64, '0');
  download_model_file(host, "base.en", d.host.base() + "/ggml-base.en.bin", d.models() / "b.part", d.models() / "b",
                      {wrong});
  // The call returns only when the download is over, so the events can be read without waiting.
  // The last one belongs to this attempt, since the earlier success is in the same recorder.
  auto events = d.events.events();
  EXPECT_EQ(events.back().payload.dump(),
            nlohmann::ordered_json({{"id", "base.en"},
                                    {"ok", false},
                                    {"message", "Integrity check failed — discarded. Expected " + wrong + ", got " +
                                                    sha256_of(bytes) + "."}})
                .dump());
  EXPECT_FALSE(std::filesystem::exists(d.models() / "b"));
  EXPECT_FALSE(std::filesystem::exists(d.models() / "b.part"));
}

TEST(Models, EveryFileIsHeldToItsPublishedDigest) {
  // A stand-in served under a real model's name, with nothing added for it: the published
  // digest is what it must match, so it is discarded and never loaded.
  Downloads d;
  std::string stand_in = bytes_of(4000, 'e');
  d.host.put("ggml-base.en.bin", stand_in);
  DownloadHost host = d.download();
  host.sources.added_digests.clear();
  ASSERT_TRUE(start_model_download(host, "base.en"));
  EXPECT_EQ((*d.ready("base.en"))["message"],
            "Integrity check failed — discarded. Expected "
            "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002, got " +
                sha256_of(stand_in) + ".");
  EXPECT_FALSE(std::filesystem::exists(d.models() / "ggml-base.en.bin"));
  EXPECT_FALSE(std::filesystem::exists(d.models() / "ggml-base.en.bin.part"));

  struct Case {
    std::string file, digest;
  };
  // Each of these files has a digest built into the program. The table repeats them, so changing
  // one there without changing it here fails the test.
  for (const Case& c : std::vector<Case>{
           {"ggml-tiny.en.bin", "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f"},
           {"ggml-base.en.bin", "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"},
           {"ggml-small.en.bin", "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d"},
           {"ggml-small.bin", "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
           {"ggml-large-v3-turbo-q5_0.bin", "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"},
           {"voices-v1.0.bin", "bca610b8308e8d99f32e6fe4197e7ec01679264efed0cac9140fe9c29f1fbf7d"},
           {"kokoro-v1.0.int8.onnx", "6e742170d309016e5891a994e1ce1559c702a2ccd0075e67ef7157974f6406cb"},
       }) {
    // Whatever an install adds, the published digest stays first and accepted.
    ModelSources sources;
    // A blank digest is dropped, so it neither replaces the published one nor appears in the list;
    // the 64 'b' that follow are appended after it.
    sources.add_digest(c.file, "");
    sources.add_digest(c.file, std::string(64, 'b'));
    EXPECT_EQ(sources.accepted_digests(c.file), (std::vector<std::string>{c.digest, std::string(64, 'b')})) << c.file;
  }
  // A model added to the catalogue without a published digest fails here.
  for (const auto& model : speech_model_catalog()) EXPECT_FALSE(published_digest(model.file).empty()) << model.file;
}

TEST(Models, AnInstallsSettingsAddDigestsButNeverBlankOne) {
  TempDir resources;
  // The digest is returned in upper case as it was written; case is ignored only when digests are
  // compared.
  std::string upper(64, 'C');
  write_file(resources / "voice-services.json",
             R"({"sha256": {"ggml-base.en.bin": ")" + upper + R"(", "extra.bin": ")" + std::string(64, 'd') + R"("}})");
  auto services = read_voice_services(resources.path());
  ASSERT_TRUE(services) << services.error();
  EXPECT_EQ(services->sources.accepted_digests("ggml-base.en.bin"),
            (std::vector<std::string>{std::string(published_digest("ggml-base.en.bin")), upper}));
  // A file with no published digest gets just the one from the settings.
  EXPECT_EQ(services->sources.accepted_digests("extra.bin"), std::vector<std::string>{std::string(64, 'd')});

  // A blank entry in the settings file makes the whole read fail, whereas add_digest merely
  // ignores one.
  write_file(resources / "voice-services.json", R"({"sha256": {"ggml-base.en.bin": ""}})");
  auto blank = read_voice_services(resources.path());
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().ends_with("sha256: ggml-base.en.bin is not a SHA-256 digest")) << blank.error();
}

// The file can add accepted digests and choose the model hosts, so it counts only while no one but
// its owner can change it.
TEST(Models, AnInstallsSettingsThatOthersMayChangeAreRefused) {
  TempDir resources;
  auto file = resources / "voice-services.json";
  write_file(file, R"({"sha256": {"extra.bin": ")" + std::string(64, 'd') + R"("}})");
  // 0664 lets the group write and 0646 lets everyone else write; either bit alone is enough for a
  // refusal.
  for (auto mode : {0664, 0646}) {
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
    auto services = read_voice_services(resources.path());
    ASSERT_FALSE(services) << mode;
    EXPECT_EQ(services.error(), file.string() + " may be changed by other users");
  }
  // The content is unchanged and only the mode differs, so the refusals above came from the
  // permissions. Being readable by others is no obstacle.
  std::filesystem::permissions(file, static_cast<std::filesystem::perms>(0644));
  auto owned = read_voice_services(resources.path());
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(owned->sources.accepted_digests("extra.bin"), std::vector<std::string>{std::string(64, 'd')});
}

TEST(Models, AFileWithNoExpectedDigestIsNeverFetchedNorKept) {
  Downloads d;
  d.host.put("other.bin", bytes_of(1000, 'o'));
  DownloadHost host = d.download();
  // The blank digest is ignored, which leaves an empty list and nothing to verify the file
  // against.
  host.sources.add_digest("other.bin", "");
  EXPECT_TRUE(host.sources.accepted_digests("other.bin").empty());
  std::filesystem::create_directories(d.models());
  // The empty list is noticed before any connection is made: the host has the file, yet it records
  // no request.
  download_model_file(host, "other", d.host.base() + "/other.bin", d.models() / "other.bin.part",
                      d.models() / "other.bin", host.sources.accepted_digests("other.bin"));
  EXPECT_EQ(
      d.events.events().back().payload.dump(),
      R"({"id":"other","ok":false,"message":"couldn't verify download: no expected digest is known for other.bin"})");
  EXPECT_FALSE(std::filesystem::exists(d.models() / "other.bin"));
  EXPECT_TRUE(d.host.requests().empty());
}

TEST(Models, FailedTransfersLeaveNoFileAndTheNextAttemptCompletes) {
  Downloads d;
  std::string bytes = bytes_of(200000, 'd');
  d.host.put("ggml-base.en.bin", bytes);
  struct Case {
    std::string mode, prefix;
  };
  for (const auto& c : std::vector<Case>{{"cut", "download read error: "},
                                         {"status/500", "download request failed: "},
                                         {"status/404", "download request failed: "}}) {
    SCOPED_TRACE(c.mode);
    // A separate folder, host and recorder for each mode, so leftovers from one failure cannot
    // affect the next.
    Downloads fresh;
    fresh.host.put("ggml-base.en.bin", bytes);
    // A ".part" left by a killed process is overwritten, never taken for the model.
    write_file(fresh.models() / "ggml-base.en.bin.part", "stale");
    ASSERT_TRUE(start_model_download(fresh.download(c.mode), "base.en"));
    auto failed = fresh.ready("base.en");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["ok"], false);
    // Only the beginning is fixed; the rest carries the details of the particular failure.
    EXPECT_EQ((*failed)["message"].get<std::string>().rfind(c.prefix, 0), 0u) << (*failed)["message"];
    EXPECT_FALSE(std::filesystem::exists(fresh.models() / "ggml-base.en.bin"));
    EXPECT_FALSE(std::filesystem::exists(fresh.models() / "ggml-base.en.bin.part"));

    // The failed attempt's ready event has the same id, so without a new recorder the next wait
    // would return that old answer.
    fresh.events = EventRecorder();
    // The retry uses the same folder as the failure, which shows that a failed attempt does not
    // block the next one, and it goes through redirects on the way.
    ASSERT_TRUE(start_model_download(fresh.download("redirect/2/files"), "base.en"));
    EXPECT_EQ((*fresh.ready("base.en"))["message"], "Download complete.");
    EXPECT_EQ(read_file(fresh.models() / "ggml-base.en.bin"), bytes);
  }
}

TEST(Models, KokoroDownloadFetchesOnlyWhatIsMissing) {
  Downloads d;
  std::string voices = bytes_of(5000, 'v');
  std::string model = bytes_of(90000, 'm');
  d.host.put("voices-v1.0.bin", voices);
  d.host.put("kokoro-v1.0.int8.onnx", model);
  // The voices file is in place from the start, but one file of the two does not count as
  // downloaded.
  write_file(d.models() / "kokoro" / "voices-v1.0.bin", voices);
  EXPECT_EQ(to_json(KokoroStatus{.downloaded = kokoro_model_files(d.data.path())}).dump(),
            R"({"downloaded":false,"totalMb":120})");
  ASSERT_TRUE(start_kokoro_download(d.download()));
  EXPECT_EQ(d.ready("kokoro")->dump(), R"({"id":"kokoro","ok":true,"message":"Neural voices ready."})");
  EXPECT_EQ(d.host.requests(), std::vector<std::string>{"GET /files/kokoro-v1.0.int8.onnx -"});
  auto progress = d.progress();
  ASSERT_FALSE(progress.empty());
  // Progress covers both files together: the 5000 bytes already on disk count from the first
  // event. The total is a fixed figure for the real files, not the length the host reports.
  for (const auto& p : progress) {
    EXPECT_GE(p["received"], 5000);
    EXPECT_EQ(p["total"], 120575669);
  }
  EXPECT_EQ(progress.back()["received"], 95000);
  EXPECT_TRUE(kokoro_model_files(d.data.path()));

  // Clears the first ready event, so the answer found next must come from the second start.
  d.events = EventRecorder();
  ASSERT_TRUE(start_kokoro_download(d.download()));
  EXPECT_EQ(d.ready("kokoro")->dump(), R"({"id":"kokoro","ok":true,"message":"Already downloaded."})");
}

TEST(Models, KokoroFailureNamesTheFileAndStops) {
  Downloads d;
  d.host.put("voices-v1.0.bin", bytes_of(5000, 'v'));
  d.host.put("kokoro-v1.0.int8.onnx", bytes_of(5000, 'm'));
  auto host = d.download();
  // Without the added digest the voices file is held to its published one and fails, while the
  // model file would still pass.
  host.sources.added_digests.erase("voices-v1.0.bin");
  ASSERT_TRUE(start_kokoro_download(host));
  auto failed = d.ready("kokoro");
  EXPECT_EQ((*failed)["message"], "Integrity check failed for voices-v1.0.bin — discarded. Expected " +
                                      std::string(published_digest("voices-v1.0.bin")) + ", got " +
                                      sha256_of(bytes_of(5000, 'v')) + ".");
  // The voices file is fetched first, and its failure ends the download before the model is
  // requested.
  EXPECT_EQ(d.host.requests(), std::vector<std::string>{"GET /files/voices-v1.0.bin -"});
  // The rejected bytes are gone under both names, the final one and the partial one.
  EXPECT_TRUE(std::filesystem::is_empty(d.models() / "kokoro"));
}

TEST(Models, DeletingTheNeuralVoiceAnswersTheMegabytesFreed) {
  TempDir data;
  // Having nothing to delete is a success that frees 0, not an error.
  auto none = delete_kokoro_files(data.path());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  // The answer is in whole megabytes, rounded down: 2,500,000 bytes give 2, not 3. The absent
  // model file does not get in the way.
  write_file(data / "models" / "kokoro" / "voices-v1.0.bin", std::string(2'500'000, 'v'));
  auto one = delete_kokoro_files(data.path());
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 2u);
  EXPECT_FALSE(std::filesystem::exists(data / "models" / "kokoro" / "voices-v1.0.bin"));
}

TEST(Models, Sha256OfAFile) {
  TempDir dir;
  write_file(dir / "f", "abc");
  // "abc" is the standard SHA-256 test message, so the expected value does not depend on any code
  // here.
  EXPECT_EQ(*sha256_file(dir / "f"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An unreadable path gives an error, so it cannot be confused with the digest of an empty file.
  auto missing = sha256_file(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("couldn't open for hashing: ", 0), 0u);
}

}  // namespace
