// Project scan and folder listing on large generated trees, against `find` on the same tree.
//
//   build/bench/project_bench [--dir /tmp/halvex-bench-project] [--rounds 7]
//
// The trees are generated once under --dir and reused (warm page cache). Variants run
// round-robin after one warm-up round; the medians are printed with min and max.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project/brain_scan.h"
#include "project/file_access.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Indexed by i % 8 in both generators, so names cycle through all eight entries; index 6 is the
// empty one, which makes "file6" a name without an extension.
const char* kExtensions[] = {".cc", ".h", ".md", ".ts", ".json", ".py", "", ".txt"};

// An existing file is left as it is, since O_TRUNC is not set. Failure ends the program, because a
// tree with missing files would skew the counts being compared.
void touch(const fs::path& p) {
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(p.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// `files` empty files in three levels of folders, 100 files per leaf folder.
// A stamp beside the tree (not inside it, where it would be counted) marks a finished tree.
fs::path stamp(const fs::path& root) { return root.string() + ".complete"; }

// Each "s" folder holds 10 x 100 = 1,000 files and each "m" folder 10,000. So 100,000 files fill
// m0 to m9, while 39,000 fill m0 to m2 and then s0 to s8 of m3. The `made < files` test in every
// loop stops the tree at the exact count.
void make_tree(const fs::path& root, int files) {
  // The stamp records that a tree was finished, not its size: after changing a count or the
  // naming, delete the stamp to get a new tree.
  if (fs::exists(stamp(root))) return;
  // Without a stamp, whatever is here may come from an interrupted run; leftovers would be counted
  // too.
  fs::remove_all(root);
  int made = 0;
  for (int a = 0; made < files; ++a)
    for (int b = 0; b < 10 && made < files; ++b)
      for (int c = 0; c < 10 && made < files; ++c) {
        fs::path leaf = root / ("m" + std::to_string(a)) / ("s" + std::to_string(b)) / ("d" + std::to_string(c));
        fs::create_directories(leaf);
        for (int i = 0; i < 100 && made < files; ++i, ++made)
          touch(leaf / ("file" + std::to_string(i) + kExtensions[i % 8]));
      }
  // Must come last, so that an interrupted run leaves no stamp and the next one starts over.
  touch(stamp(root));
}

// Every tenth entry is a folder: 10,000 entries give 1,000 folders and 9,000 files, all directly
// under `root`.
void make_flat(const fs::path& root, int entries) {
  if (fs::exists(stamp(root))) return;
  fs::remove_all(root);
  fs::create_directories(root);
  for (int i = 0; i < entries; ++i) {
    if (i % 10 == 0)
      fs::create_directories(root / ("Dir" + std::to_string(i)));
    else
      touch(root / ("Entry_" + std::to_string(i) + kExtensions[i % 8]));
  }
  touch(stamp(root));
}

struct Variant {
  std::string name;
  std::function<std::string()> run;  // returns a short result text printed once
  std::vector<double> ms;
  std::string result;
};

// Takes a copy, so sorting leaves the caller's samples in order. An even count yields the upper
// middle value: four samples give the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void run_round_robin(const char* title, std::vector<Variant>& variants, int rounds) {
  // Untimed, and the only run whose text is kept; it also loads the page cache, so the first
  // variant doesn't pay for cold reads.
  for (auto& v : variants) v.result = v.run();  // warm-up
  // Interleaving the variants spreads any drift in machine load over all of them.
  for (int r = 0; r < rounds; ++r)
    for (auto& v : variants) {
      auto start = Clock::now();
      v.run();
      v.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  std::printf("\n## %s (%d rounds)\n\n| variant | median ms | min | max | result |\n|---|---|---|---|---|\n", title,
              rounds);
  for (auto& v : variants) {
    std::printf("| %s | %.1f | %.1f | %.1f | %s |\n", v.name.c_str(), median(v.ms),
                *std::min_element(v.ms.begin(), v.ms.end()), *std::max_element(v.ms.begin(), v.ms.end()),
                v.result.c_str());
  }
  // Below 1 means the first variant is faster: 30 ms against 60 ms prints 0.50.
  if (variants.size() >= 2)
    std::printf("\nratio %s / %s = %.2f\n", variants[0].name.c_str(), variants[1].name.c_str(),
                median(variants[0].ms) / median(variants[1].ms));
}

// The command goes through the shell, so pipes work, and the measured time includes starting those
// processes. Only the first output line is read, up to 63 characters; no output gives an empty
// string.
std::string shell_count(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  char buf[64] = {0};
  if (p) {
    if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
    ::pclose(p);
  }
  // A trailing newline would split the row of the printed table.
  std::string out(buf);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// An error becomes the result text, so a failed scan shows up in the table instead of ending the
// run.
std::string scan_text(const fs::path& root) {
  auto scan = halvex::project::project_brain_scan(root.string());
  if (!scan) return scan.error();
  return "files " + std::to_string(scan->files) + ", dirs " + std::to_string(scan->dirs) +
         (scan->truncated ? ", truncated" : "");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "/tmp/halvex-bench-project";
  int rounds = 7;
  // Arguments are read as flag and value pairs: an unknown flag is skipped with its value, and a
  // last flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--dir")
      dir = argv[i + 1];
    else if (key == "--rounds")
      rounds = std::atoi(argv[i + 1]);
  }
  std::printf("# project bench: trees under %s\n", dir.c_str());
  const fs::path big = dir / "tree100k", under = dir / "tree39k", flat = dir / "flat10k";
  make_tree(big, 100000);
  make_tree(under, 39000);
  make_flat(flat, 10000);

  // The inner lambda copies `root`, so the returned variant doesn't depend on the reference
  // parameter.
  auto find_variant = [](const fs::path& root) {
    return Variant{"find -type f, counted by wc -l",
                   [root] { return shell_count("find '" + root.string() + "' -type f | wc -l"); }};
  };
  {
    std::vector<Variant> v{{"project_brain_scan", [&] { return scan_text(big); }}, find_variant(big)};
    run_round_robin("100,000-file tree (the scan stops at its 40,000-file limit)", v, rounds);
  }
  {
    std::vector<Variant> v{{"project_brain_scan", [&] { return scan_text(under); }}, find_variant(under)};
    run_round_robin("39,000-file tree (whole tree scanned)", v, rounds);
  }
  {
    // `ls -f` also lists "." and "..", so its count is two above the number of entries made.
    std::vector<Variant> v{{"project_list_dir",
                            [&] {
                              auto listing = halvex::project::project_list_dir(flat.string(), "");
                              if (!listing) return listing.error();
                              return std::to_string(listing->entries.size()) + " entries" +
                                     (listing->truncated ? ", truncated" : "");
                            }},
                           {"ls -f (no sort, no stat), counted by wc -l",
                            [&] { return shell_count("ls -f '" + flat.string() + "' | wc -l"); }}};
    run_round_robin("10,000-entry folder", v, rounds);
  }
  return 0;
}
