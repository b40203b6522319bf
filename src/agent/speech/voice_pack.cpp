#include "agent/speech/voice_pack.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace halvex::agent {
namespace {

// No voice array comes near this; a larger entry is refused before it is read.
constexpr zip_uint64_t kMaxEntryBytes = 256ull * 1024 * 1024;

std::string zip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string out = zip_error_strerror(&error);
  zip_error_fini(&error);
  return out;
}

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The value after `key` in the NPY header's dictionary text, up to the next top-level comma.
std::string_view header_value(std::string_view header, std::string_view key) {
  for (char quote : {'\'', '"'}) {
    std::string quoted = std::string(1, quote) + std::string(key) + quote;
    size_t at = header.find(quoted);
    if (at == std::string_view::npos) continue;
    size_t colon = header.find(':', at + quoted.size());
    if (colon == std::string_view::npos) return {};
    size_t start = colon + 1;
    while (start < header.size() && header[start] == ' ') ++start;
    int depth = 0;
    size_t end = start;
    for (; end < header.size(); ++end) {
      char c = header[end];
      if (c == '(' || c == '[')
        ++depth;
      else if (c == ')' || c == ']')
        --depth;
      else if ((c == ',' || c == '}') && depth == 0)
        break;
    }
    return header.substr(start, end - start);
  }
  return {};
}

std::string_view unquote(std::string_view v) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

Result<std::vector<size_t>> parse_shape(std::string_view v) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.size() < 2 || v.front() != '(' || v.back() != ')') return fail("unreadable shape");
  v = v.substr(1, v.size() - 2);
  std::vector<size_t> shape;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (v[i] == ' ' || v[i] == ',')) ++i;
    if (i >= v.size()) break;
    size_t value = 0;
    size_t digits = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
      if (value > (std::numeric_limits<size_t>::max() - 9) / 10) return fail("shape too large");
      value = value * 10 + static_cast<size_t>(v[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return fail("unreadable shape");
    shape.push_back(value);
  }
  return shape;
}

}  // namespace

Result<FloatArray> parse_npy(std::string_view bytes) {
  static constexpr std::string_view kMagic = "\x93NUMPY";
  if (bytes.size() < 10 || bytes.substr(0, 6) != kMagic) return fail("not an NPY array");
  auto major = static_cast<unsigned char>(bytes[6]);
  size_t header_length = 0;
  size_t header_start = 0;
  if (major == 1) {
    header_length =
        static_cast<unsigned char>(bytes[8]) | (static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    header_start = 10;
  } else if (major == 2 || major == 3) {
    if (bytes.size() < 12) return fail("truncated NPY header");
    for (int i = 3; i >= 0; --i) header_length = (header_length << 8) | static_cast<unsigned char>(bytes[8 + i]);
    header_start = 12;
  } else {
    return fail("NPY format version " + std::to_string(major) + " is not supported");
  }
  if (header_length > bytes.size() - header_start) return fail("truncated NPY header");
  std::string_view header = bytes.substr(header_start, header_length);
  std::string_view data = bytes.substr(header_start + header_length);

  std::string_view descr = unquote(header_value(header, "descr"));
  if (descr != "<f4") return fail("expected 32-bit little-endian floats, found '" + std::string(descr) + "'");
  std::string_view order = unquote(header_value(header, "fortran_order"));
  if (order != "False") return fail("Fortran-ordered arrays are not supported");
  auto shape = parse_shape(header_value(header, "shape"));
  if (!shape) return fail(shape.error());
  size_t count = 1;
  for (size_t d : *shape) {
    if (d != 0 && count > std::numeric_limits<size_t>::max() / 4 / d) return fail("shape too large");
    count *= d;
  }
  if (data.size() != count * 4)
    return fail("the data holds " + std::to_string(data.size()) + " bytes, the shape needs " +
                std::to_string(count * 4));
  FloatArray out{*shape, std::vector<float>(count)};
  if (count) std::memcpy(out.values.data(), data.data(), count * 4);
  return out;
}

Result<std::vector<float>> style_row(const FloatArray& array, size_t index) {
  if (array.shape.empty() || index >= array.shape[0])
    return fail("the voice has only " + std::to_string(array.shape.empty() ? 0 : array.shape[0]) + " style rows, row " +
                std::to_string(index) + " is needed");
  size_t row = 1;
  for (size_t i = 1; i < array.shape.size(); ++i) row *= array.shape[i];
  auto begin = array.values.begin() + static_cast<std::ptrdiff_t>(index * row);
  return std::vector<float>(begin, begin + static_cast<std::ptrdiff_t>(row));
}

Result<FloatArray> read_voice(const std::filesystem::path& path, const std::string& voice) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("couldn't open voices pack: " + std::string(std::strerror(errno)));
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(fd);
    return fail("voices pack isn't a valid npz: " + zip_text(code));
  }
  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries < 0) return fail("couldn't read voices pack: " + std::string(zip_strerror(archive.get())));
  std::string found;
  for (zip_int64_t i = 0; i < entries && found.empty(); ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) return fail("couldn't read voices pack: " + std::string(zip_strerror(archive.get())));
    std::string_view n = name;
    if (n == voice || (n.size() == voice.size() + 4 && n.ends_with(".npy") && n.substr(0, voice.size()) == voice))
      found = name;
  }
  if (found.empty()) return fail("voice '" + voice + "' isn't in the pack");

  auto load = [&]() -> Result<FloatArray> {
    std::string name = found;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), name.c_str(), 0, &stat) != 0) {
      if (zip_error_code_zip(zip_get_error(archive.get())) != ZIP_ER_NOENT) return fail(zip_strerror(archive.get()));
      name += ".npy";
      if (zip_stat(archive.get(), name.c_str(), 0, &stat) != 0) return fail(zip_strerror(archive.get()));
    }
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxEntryBytes) return fail("the entry is too large");
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen(archive.get(), name.c_str(), 0));
    if (!file) return fail(zip_strerror(archive.get()));
    std::string bytes(static_cast<size_t>(stat.size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0) return fail(zip_file_strerror(file.get()));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != bytes.size()) return fail("the entry ended early");
    return parse_npy(bytes);
  };
  auto array = load();
  if (!array) return fail("couldn't load voice '" + voice + "': " + array.error());
  return array;
}

}  // namespace halvex::agent
