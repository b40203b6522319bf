// Output throughput of a terminal session: `cat` of a large text file through the whole session
// pipeline (PTY read, screen model, UTF-8 checking, the output handed on as the application's
// sink does) against a bare loop that only reads the same kind of PTY. Also the resident
// memory an idle 120x40 session costs the application. When tmux is installed, the same `cat` in a
// detached tmux session is timed in each round too.
//
//   terminal_throughput [--file PATH] [--size-mib N] [--rounds N] [--sessions N]
//
// The file is generated once (sorted /usr/include headers plus a block of mixed UTF-8 per
// 16 MiB) and kept for later runs.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "framework/core/json_write.h"
#include "framework/core/process.h"
#include "framework/core/text.h"
#include "terminal/pty.h"
#include "terminal/terminal_manager.h"

using namespace halvex;
using namespace halvex::terminal;
using Wall = std::chrono::steady_clock;

namespace {

constexpr uint16_t kRows = 40, kCols = 120;

std::vector<std::string> header_files() {
  std::vector<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(
           "/usr/include", std::filesystem::directory_options::skip_permission_denied))
    if (e.is_regular_file() && e.path().extension() == ".h") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// 15 MiB of C headers then 1 MiB of mixed UTF-8 text, repeated; LF line ends, no escapes.
void generate(const std::string& path, size_t size) {
  std::string headers;
  for (const auto& f : header_files()) {
    std::ifstream in(f, std::ios::binary);
    headers.append(std::istreambuf_iterator<char>(in), {});
    if (headers.size() > (15u << 20)) break;
  }
  headers.resize(15u << 20);
  std::string utf8;
  const char* words[] = {"café ", "naïve ", "Привет ", "мир ", "αβγδ ", "中文字符 ", "日本語 ", "╔══╗ ", "😀 ", "ok "};
  for (size_t i = 0; utf8.size() < (1u << 20); ++i) {
    utf8 += words[i % 10];
    if (i % 12 == 11) utf8 += '\n';
  }
  utf8.resize(1u << 20);
  // Do not end the block inside a character.
  while (!utf8.empty() && (static_cast<unsigned char>(utf8.back()) & 0xC0) == 0x80) utf8.pop_back();
  while (!utf8.empty() && static_cast<unsigned char>(utf8.back()) >= 0xC0) utf8.pop_back();
  utf8.back() = '\n';
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  while (written < size) {
    for (const std::string* block : {&headers, &utf8}) {
      size_t n = std::min(block->size(), size - written);
      out.write(block->data(), static_cast<std::streamsize>(n));
      written += n;
    }
  }
}

// The physical limit: `cat` on a PTY of the same size, read with blocking 8 KiB reads until the
// terminal is closed.
double bare_reader(const std::string& file) {
  auto pty = open_pty(kRows, kCols);
  if (!pty) throw std::runtime_error(pty.error());
  int flags = ::fcntl(pty->master.get(), F_GETFL);
  ::fcntl(pty->master.get(), F_SETFL, flags & ~O_NONBLOCK);
  SpawnOptions o;
  o.argv = {"/bin/cat", file};
  o.terminal = pty->slave_path;
  o.new_session = true;
  const auto start = Wall::now();
  auto child = spawn_process(o);
  if (!child) throw std::runtime_error(child.error());
  pty->slave.reset();
  std::vector<char> buf(8192);
  for (;;) {
    ssize_t n = ::read(pty->master.get(), buf.data(), buf.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  child->wait_for(std::nullopt);
  return std::chrono::duration<double>(Wall::now() - start).count();
}

// The session pipeline, timed from the spawn to the exit event.
// Runs `tmux ARGS...` and waits for it; true when it exited with 0.
bool run_tmux(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("tmux")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::execvp("tmux", argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `cat FILE` in a detached 120x40 tmux session on a private server, timed until cat is done (the
// tmux server has read and parsed all of it). Negative when tmux cannot be run.
double tmux_server(const std::string& file) {
  const std::string socket = "halvex-bench-" + std::to_string(::getpid());
  std::string quoted = "'";
  for (char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = "cat " + quoted + "; tmux -L " + socket + " wait-for -S done";
  auto start = std::chrono::steady_clock::now();
  bool ok = run_tmux({"-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "40", command}) &&
            run_tmux({"-L", socket, "wait-for", "done"});
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run_tmux({"-L", socket, "kill-server"});
  return ok ? seconds : -1;
}

// Where the session's time goes besides the reading: from the spawn to the first output event,
// and from the last output event to the exit event.
struct SessionEnds {
  std::vector<double> first_ms, exit_after_last_ms, events;
};

double session_pipeline(const std::string& file, size_t* payload_bytes, SessionEnds& ends) {
  TerminalManager manager;
  std::promise<void> exited;
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> events{0};
  std::atomic<Wall::rep> first{0}, last{0};
  EmitFn emit = [&](const std::string& event, nlohmann::ordered_json payload) {
    bytes += halvex::to_json_text(payload).size();
    if (event == "terminal://exit") exited.set_value();
  };
  // What the application's output sink does on the reporting thread: the payload's head up to the
  // id, the text moved on as it is (the main thread encodes it for the page).
  OutputFn output = [&](const std::string& id, std::string text) {
    std::string head = "{\"id\":";
    halvex::append_json_string(head, id);
    head += '}';
    const size_t size = text.size();
    bytes += head.size() + size;
    const auto now = Wall::now().time_since_epoch().count();
    Wall::rep unset = 0;
    first.compare_exchange_strong(unset, now);
    last = now;
    ++events;
    // A page that keeps up: its widget takes each event as it comes.
    manager.acknowledge("bench", size);
  };
  SpawnRequest r;
  r.id = "bench";
  r.shell = "/bin/cat";
  r.args = {file};
  r.cols = kCols;
  r.rows = kRows;
  const auto start = Wall::now();
  if (auto spawned = manager.spawn(r, emit, output); !spawned) throw std::runtime_error(spawned.error());
  exited.get_future().wait();
  const auto end = Wall::now();
  const double secs = std::chrono::duration<double>(end - start).count();
  *payload_bytes = bytes;
  const double ms_per_tick = 1e3 * Wall::period::num / Wall::period::den;
  ends.first_ms.push_back((first - start.time_since_epoch().count()) * ms_per_tick);
  ends.exit_after_last_ms.push_back((end.time_since_epoch().count() - last) * ms_per_tick);
  ends.events.push_back(static_cast<double>(events));
  return secs;
}

// The screen model alone on the bytes a cooked PTY delivers (LF as CR LF), fed in 8 KiB pieces,
// against libvterm's parser and state with callbacks that do nothing (the floor for any model
// built on libvterm).
void model_only(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  std::string crlf;
  crlf.reserve(raw.size() + raw.size() / 20);
  for (char c : raw) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto rate = [&](auto&& feed) {
    const auto start = Wall::now();
    for (size_t i = 0; i < crlf.size(); i += 8192) feed(std::string_view(crlf).substr(i, 8192));
    return crlf.size() / 1e6 / std::chrono::duration<double>(Wall::now() - start).count();
  };
  ScreenModel model(kRows, kCols);
  const double ours = rate([&](std::string_view b) { model.feed(b); });

  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  static const VTermStateCallbacks nothing = {
      .putglyph = [](VTermGlyphInfo*, VTermPos, void*) { return 1; },
      .scrollrect = [](VTermRect, int, int, void*) { return 1; },
  };
  vterm_state_set_callbacks(vterm_obtain_state(vt), &nothing, nullptr);
  vterm_state_reset(vterm_obtain_state(vt), 1);
  const double floor = rate([&](std::string_view b) { vterm_input_write(vt, b.data(), b.size()); });
  vterm_free(vt);
  std::printf("screen model alone: %.1f MB/s; libvterm state with empty callbacks: %.1f MB/s\n", ours, floor);
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void idle_memory(int sessions) {
  TerminalManager manager;
  EmitFn emit = [](const std::string&, nlohmann::ordered_json) {};
  // Warm up allocator and libraries with one session first, so the delta is per session.
  SpawnRequest warm;
  warm.id = "warm";
  warm.shell = "/bin/sh";
  warm.cols = kCols;
  warm.rows = kRows;
  if (auto s = manager.spawn(warm, emit); !s) throw std::runtime_error(s.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = rss_kib();
  for (int i = 0; i < sessions; ++i) {
    SpawnRequest r = warm;
    r.id = "idle" + std::to_string(i);
    if (auto s = manager.spawn(r, emit); !s) throw std::runtime_error(s.error());
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Fill each screen once, as a real prompt and some output would.
  for (int i = 0; i < sessions; ++i) {
    const auto id = "idle" + std::to_string(i);
    if (auto w = manager.write(id, "i=0; while [ $i -lt 40 ]; do echo line $i; i=$((i+1)); done\n"); !w)
      throw std::runtime_error(w.error());
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long after = rss_kib();
  std::printf("idle 120x40 sessions: %d, application RSS %+.1f MiB, %.1f KiB per session\n", sessions,
              (after - before) / 1024.0, static_cast<double>(after - before) / sessions);
  stop_all_terminals(manager);
}

// CPU seconds this process has used so far (all threads).
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = "/tmp/halvex-bench/text256.txt";
  size_t size_mib = 256;
  int rounds = 3, sessions = 50;
  std::string only;  // "bare" or "session": run one side only (for profiling)
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--file")
      file = v;
    else if (k == "--size-mib")
      size_mib = std::stoul(v);
    else if (k == "--rounds")
      rounds = std::stoi(v);
    else if (k == "--sessions")
      sessions = std::stoi(v);
    else if (k == "--only")
      only = v;
  }
  const size_t size = size_mib << 20;
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) != size) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::printf("generating %s (%zu MiB)...\n", file.c_str(), size_mib);
    generate(file, size);
  }

  std::vector<double> bare, pipeline, bare_cpu, pipeline_cpu, tmux;
  size_t payload = 0;
  SessionEnds ends;
  if (only.empty()) bare_reader(file);  // warm-up: page cache
  for (int r = 0; r < rounds; ++r) {
    if (only == "model") break;
    auto run_bare = [&] {
      const double cpu = cpu_seconds();
      bare.push_back(only == "session" ? 1 : bare_reader(file));
      bare_cpu.push_back(cpu_seconds() - cpu);
    };
    auto run_session = [&] {
      const double cpu = cpu_seconds();
      pipeline.push_back(only == "bare" ? 1 : session_pipeline(file, &payload, ends));
      pipeline_cpu.push_back(cpu_seconds() - cpu);
    };
    // Each side goes first in every other round, so neither always meets the machine as the other
    // left it.
    if (r % 2 == 0) {
      run_bare();
      run_session();
    } else {
      run_session();
      run_bare();
    }
    if (only.empty()) {
      if (double t = tmux_server(file); t > 0) tmux.push_back(t);
    }
    std::printf("round %d: bare %.2f s, session %.2f s", r + 1, bare.back(), pipeline.back());
    if (!tmux.empty() && only.empty()) std::printf(", tmux %.2f s", tmux.back());
    std::printf("\n");
  }
  if (bare.empty()) bare = pipeline = bare_cpu = pipeline_cpu = {1};
  const double mb = size / 1e6;
  const double bare_rate = mb / median(bare), pipe_rate = mb / median(pipeline);
  std::printf("bare reader:      median %.2f s  %.1f MB/s  reader CPU %.2f s\n", median(bare), bare_rate,
              median(bare_cpu));
  std::printf("session pipeline: median %.2f s  %.1f MB/s  session CPU %.2f s (payload %.0f MB)\n", median(pipeline),
              pipe_rate, median(pipeline_cpu), payload / 1e6);
  if (!ends.events.empty())
    std::printf(
        "session: first output %.1f ms after the spawn, exit event %.1f ms after the last output, %.0f events\n",
        median(ends.first_ms), median(ends.exit_after_last_ms), median(ends.events));
  std::printf("ratio session/bare: %.2f\n", pipe_rate / bare_rate);
  if (!tmux.empty()) {
    const double tmux_rate = mb / median(tmux);
    std::printf("tmux server:      median %.2f s  %.1f MB/s\n", median(tmux), tmux_rate);
    std::printf("ratio session/tmux: %.2f\n", pipe_rate / tmux_rate);
  }
  if (only.empty() || only == "model") model_only(file);
  if (sessions > 0) idle_memory(sessions);
  return 0;
}
