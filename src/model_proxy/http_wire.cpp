/*
 * Turns the bytes of one client socket into requests and writes the answers back. Received bytes
 * collect in `buffer_`; head, line and body readers take theirs from its front, so what remains is
 * the body or the next request. A body must therefore be read after its head is taken and before
 * the next head. Streamed answers share `chunked_reply_`, which `begin_stream` sets and the later
 * pieces and the end obey. Closing is a `begin_close` followed by repeated `drain_available`
 * calls.
 */
#include "model_proxy/http_wire.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "local_inference/http_exchange.h"

namespace halvex::model_proxy {

using Clock = std::chrono::steady_clock;

namespace {

// Time a client gets between pieces of a body.
constexpr std::chrono::seconds kReadIdle{10};
// What a closing connection still reads from a client before it gives up waiting for its end.
constexpr size_t kMaxDrain = kMaxRequestHead * 16;

// The casts matter: `std::tolower` is undefined for a negative `char`, which a byte of 0x80 or
// more can be.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Blanks, colons, control characters and the empty gap between words are not in the set, so a
// method or header name made only of these characters cannot hide a separator.
bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Strips only spaces and tabs. A stray CR or other control character stays in the text, where the
// caller's checks can still refuse it.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value lists `word` (any case).
bool lists_word(std::string_view value, std::string_view word) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    // With no comma left, `substr(0, npos)` is the whole remainder, so the last word is compared
    // too. For "keep-alive, Close" the second round compares "Close" after its blank is trimmed.
    if (equal_nocase(trim_blanks(value.substr(0, comma)), word)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

ReadFailure bad_request(std::string message) { return {400, "bad request: " + std::move(message)}; }
ReadFailure bad_body(int status, std::string message) { return {status, "bad request body: " + std::move(message)}; }

// Expects the head without its closing blank line, as `take_head` cuts it, so the last header line
// has no CRLF of its own.
std::expected<IncomingRequest, ReadFailure> parse_head(std::string_view head) {
  IncomingRequest request;
  size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  size_t sp1 = first.find(' ');
  // A missing first space is carried into `sp2`, so one check covers both. For "GET /v1 HTTP/1.1"
  // the spaces are at 3 and 7, the target is the 3 characters from 4, and the version starts at 8.
  // A third space is refused.
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || first.find(' ', sp2 + 1) != std::string_view::npos)
    return std::unexpected(bad_request("malformed request line"));
  request.method = std::string(first.substr(0, sp1));
  request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = first.substr(sp2 + 1);
  if (request.method.empty() || !std::ranges::all_of(request.method, is_token_char))
    return std::unexpected(bad_request("malformed method"));
  if (request.target.empty()) return std::unexpected(bad_request("empty request target"));
  if (version == "HTTP/1.1")
    request.http11 = true;
  else if (version == "HTTP/1.0")
    request.http11 = false;
  else
    return std::unexpected(ReadFailure{505, "only HTTP/1.0 and HTTP/1.1 are served"});

  // A head that is only a request line starts at its own end, which skips the header loop.
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string_view::npos) next = head.size();
    std::string_view line = head.substr(pos, next - pos);
    // After the last line this lies two past the end of `head`, which ends the loop.
    pos = next + 2;
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::unexpected(bad_request("malformed header line"));
    std::string_view name = line.substr(0, colon);
    // A name with white space or a folded line is how requests get smuggled past a proxy.
    if (!std::ranges::all_of(name, is_token_char)) return std::unexpected(bad_request("malformed header name"));
    std::string_view value = trim_blanks(line.substr(colon + 1));
    // Lines are split only at a CR LF pair, so a lone CR or LF can still be inside a value; it is
    // refused here. Bytes from 0x80 up pass, because the cast keeps them from comparing as
    // negative.
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        return std::unexpected(bad_request("control character in a header value"));
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  return request;
}

}  // namespace

std::optional<std::string> IncomingRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equal_nocase(n, name)) return v;
  return std::nullopt;
}

// Looks through every Connection header, since the words may be spread over several. "close" wins
// over "keep-alive"; with neither, HTTP/1.1 stays open and HTTP/1.0 does not.
bool IncomingRequest::keep_alive() const {
  bool close = false, keep = false;
  for (const auto& [n, v] : headers) {
    if (!equal_nocase(n, "connection")) continue;
    close |= lists_word(v, "close");
    keep |= lists_word(v, "keep-alive");
  }
  return !close && (http11 || keep);
}

ClientConnection::ClientConnection(UniqueFd fd) : fd_(std::move(fd)) {
  // Streamed tokens are small writes that must leave at once.
  int one = 1;
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Returns after one successful read, so callers loop until they have enough. `timed_out` is only
// ever set to true here; the caller must start it as false to tell a time-out from a closed
// connection.
bool ClientConnection::fill(Clock::time_point deadline, bool& timed_out) {
  char buf[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      return false;
    }
    pollfd p{fd_.get(), POLLIN, 0};
    // Waits in slices of at most a second, which also keeps the value within `int`; the time left
    // is worked out anew each round, so interrupted waits do not extend the deadline.
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
    // Readiness from `poll` is no promise that bytes are there, so an empty non-blocking read goes
    // back to waiting.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }
}

// Reads until the socket would block. Stopping at the size limit also returns true: the connection
// is still alive, and `take_head` decides what to answer. The last read may pass the limit by up
// to 16 KiB.
bool ClientConnection::receive_available() {
  char buf[16384];
  // A head larger than the limit is refused as soon as the limit is passed; nothing more is read.
  while (buffer_.size() <= kMaxRequestHead) {
    ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::expected<IncomingRequest, ReadFailure>> ClientConnection::take_head() {
  // Blank lines before a request are allowed between kept-alive exchanges.
  size_t blank = 0;
  while (buffer_.compare(blank, 2, "\r\n") == 0) blank += 2;
  if (blank > 0) {
    // `scanned_` is an offset into the old contents, so it has to restart whenever the front is
    // cut off.
    buffer_.erase(0, blank);
    scanned_ = 0;
  }
  // Only bytes that arrived since the last look are searched (a head may come a byte at a time).
  size_t end = buffer_.find("\r\n\r\n", scanned_ > 3 ? scanned_ - 3 : 0);
  // The search steps back three bytes because the end mark may be split between reads. If 100
  // bytes end in "\r\n\r", the next search starts at 97 and a single "\n" completes the mark.
  scanned_ = buffer_.size();
  // The limit includes the four bytes of the end mark: a complete head of exactly 65536 bytes
  // passes, while 65536 bytes without an end are refused, as the finished head could only be
  // larger.
  if (end == std::string::npos ? buffer_.size() >= kMaxRequestHead : end + 4 > kMaxRequestHead)
    return std::unexpected(ReadFailure{431, "the request head is larger than 64 KiB"});
  if (end == std::string::npos) return std::nullopt;
  std::string head = buffer_.substr(0, end);
  // What follows the head stays buffered, as the start of the body or of a pipelined request.
  buffer_.erase(0, end + 4);
  scanned_ = 0;
  return parse_head(head);
}

// Each wait gets a fresh deadline, so the time limit applies to the gap between pieces and not to
// the whole body. Bytes received beyond `length` stay in `buffer_`.
std::expected<void, ReadFailure> ClientConnection::read_exact(size_t length, std::string& out) {
  bool timed_out = false;
  while (buffer_.size() < length)
    if (!fill(Clock::now() + kReadIdle, timed_out))
      return std::unexpected(bad_body(400, timed_out ? "the body stopped arriving" : "the connection closed early"));
  out.append(buffer_, 0, length);
  buffer_.erase(0, length);
  return {};
}

std::expected<std::string, ReadFailure> ClientConnection::read_line(size_t limit) {
  bool timed_out = false;
  for (;;) {
    size_t end = buffer_.find("\r\n");
    if (end != std::string::npos && end <= limit) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    if (buffer_.size() > limit) return std::unexpected(bad_body(400, "malformed chunk"));
    if (!fill(Clock::now() + kReadIdle, timed_out))
      return std::unexpected(bad_body(400, timed_out ? "the body stopped arriving" : "the connection closed early"));
  }
}

std::expected<void, ReadFailure> ClientConnection::read_chunked(std::string& body) {
  for (;;) {
    auto line = read_line(4096);
    if (!line) return std::unexpected(line.error());
    std::string_view size_text = *line;
    // Anything after a semicolon is a chunk extension and is dropped: "1a;x=y" gives "1a", a chunk
    // of 26 bytes.
    size_text = trim_blanks(size_text.substr(0, size_text.find(';')));
    size_t size = 0;
    auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
    // The number must fill the whole text. "0x10" fails because parsing stops at the "x", and a
    // size too big for `size_t` fails through `ec`.
    if (size_text.empty() || ec != std::errc{} || end != size_text.data() + size_text.size())
      return std::unexpected(bad_body(400, "malformed chunk size"));
    if (size == 0) break;
    // Subtracting instead of adding avoids overflow with a huge size; earlier chunks passed the
    // same check, so the difference cannot wrap. With 60 MiB gathered, a 5 MiB chunk exceeds the
    // remaining 4 and is refused.
    if (size > kMaxBody - body.size()) return std::unexpected(bad_body(413, "larger than 64 MiB"));
    if (auto read = read_exact(size, body); !read) return read;
    auto crlf = read_line(0);
    if (!crlf) return std::unexpected(crlf.error());
  }
  // Trailer lines up to the blank line end the body; their content is not forwarded.
  for (size_t total = 0;;) {
    auto line = read_line(kMaxRequestHead);
    if (!line) return std::unexpected(line.error());
    if (line->empty()) return {};
    if ((total += line->size()) > kMaxRequestHead) return std::unexpected(bad_body(400, "trailers too large"));
  }
}

// Settles how the body is delimited from all the headers before reading a byte of it, because a
// wrong guess would make body bytes look like the next request.
std::expected<void, ReadFailure> ClientConnection::read_body(IncomingRequest& request) {
  std::optional<std::string> length_text;
  bool chunked = false;
  for (const auto& [n, v] : request.headers) {
    if (equal_nocase(n, "transfer-encoding")) {
      // Only "chunked" (alone) is understood; anything else could be read two ways.
      if (chunked || !equal_nocase(v, "chunked"))
        return std::unexpected(bad_body(501, "unsupported transfer encoding"));
      chunked = true;
    } else if (equal_nocase(n, "content-length")) {
      // Repeated lengths are accepted only when their text is identical; "5" and "05" conflict.
      if (length_text && *length_text != v) return std::unexpected(bad_body(400, "conflicting content lengths"));
      length_text = v;
    }
  }
  if (chunked && length_text) return std::unexpected(bad_body(400, "both a length and a transfer encoding"));
  size_t length = 0;
  if (length_text) {
    auto [end, ec] = std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
    if (length_text->empty() || ec != std::errc{} || end != length_text->data() + length_text->size())
      return std::unexpected(bad_body(400, "malformed content length"));
    if (length > kMaxBody) return std::unexpected(bad_body(413, "larger than 64 MiB"));
  }
  // Returning here also means that a request without a body never triggers the interim answer
  // below.
  if (!chunked && length == 0) return {};
  // Bytes already in `buffer_` show that the client did not wait, so no interim answer is sent
  // then. If sending it fails, the default failure with status 0 tells the caller to answer
  // nothing.
  if (auto expect = request.header("expect"); expect && equal_nocase(*expect, "100-continue") && request.http11 &&
                                              buffer_.empty() && !send_all("HTTP/1.1 100 Continue\r\n\r\n"))
    return std::unexpected(ReadFailure{});
  // A chunked body does not announce its total, so there is nothing to reserve for it.
  request.body.reserve(chunked ? 0 : length);
  return chunked ? read_chunked(request.body) : read_exact(length, request.body);
}

// A zero time-out makes this an instant check. A client that has shut down only its sending side
// counts as gone too.
bool ClientConnection::gone() const {
  pollfd p{fd_.get(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void ClientConnection::begin_close() {
  buffer_.clear();
  scanned_ = 0;
  ::shutdown(fd_.get(), SHUT_WR);
}

// True means that the socket is empty for now and the call should be repeated later. `drained_`
// adds up over all calls, so a client that keeps sending is given up after 1 MiB.
bool ClientConnection::drain_available() {
  char buf[16384];
  while (drained_ < kMaxDrain) {
    ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    drained_ += static_cast<size_t>(n);
  }
  return false;
}

// The kernel may take only part of the bytes, so the rest is offered again. It relies on a
// blocking socket: a send that would block counts as failure. `MSG_NOSIGNAL` turns a write to a
// closed connection into an error instead of a signal that could end the process.
bool ClientConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// When the reason is empty the space before it stays, as the status line format requires.
std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
}

void append_headers(std::string& head, const HeaderList& headers) {
  for (const auto& [n, v] : headers) head.append(n).append(": ").append(v).append("\r\n");
}

// Adds the length and Connection headers itself, so `headers` must not carry them.
std::string whole_answer(int status, const HeaderList& headers, std::string_view body, bool keep_alive,
                         bool head_only) {
  std::string out = status_line(status);
  append_headers(out, headers);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  // An answer to a HEAD request still states the length of the body it leaves out.
  if (!head_only) out.append(body);
  return out;
}

const HeaderList kPlainText = {{"Content-Type", "text/plain; charset=utf-8"}};

}  // namespace

bool ClientConnection::send_whole(int status, const HeaderList& headers, std::string_view body, bool keep_alive,
                                  bool head_only) {
  return send_all(whole_answer(status, headers, body, keep_alive, head_only));
}

bool ClientConnection::send_error(int status, std::string_view message) {
  return send_whole(status, kPlainText, message, false, false);
}

// Makes a single attempt with no retry, so the calling thread is never held up by a client that
// does not read.
void ClientConnection::try_send_error(int status, std::string_view message) {
  std::string out = whole_answer(status, kPlainText, message, false, false);
  (void)::send(fd_.get(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Remembers the framing for this answer, so it has to run before `send_piece` and `end_stream`.
bool ClientConnection::begin_stream(int status, const HeaderList& headers, bool http11) {
  chunked_reply_ = http11;
  std::string out = status_line(status);
  append_headers(out, headers);
  // Without chunked framing (an HTTP/1.0 client) the answer ends when the connection does.
  out += http11 ? "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return send_all(out);
}

bool ClientConnection::send_piece(std::string_view piece) {
  // An empty piece must not be framed: a chunk of size zero would tell the client that the answer
  // is over.
  if (piece.empty()) return true;
  if (!chunked_reply_) return send_all(piece);
  char size[24];
  // The two bytes held back leave room for the CR LF added below. A piece of 26 bytes gives
  // "1a\r\n".
  auto [end, ec] = std::to_chars(size, size + sizeof size - 2, piece.size(), 16);
  (void)ec;
  *end++ = '\r';
  *end++ = '\n';
  // The frame goes out in one write without copying the piece.
  iovec parts[3] = {{size, static_cast<size_t>(end - size)},
                    {const_cast<char*>(piece.data()), piece.size()},
                    {const_cast<char*>("\r\n"), 2}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 3;
  while (message.msg_iovlen > 0) {
    ssize_t n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto sent = static_cast<size_t>(n);
    // After a partial write, finished parts are skipped and the current one is moved forward. With
    // parts of 4, 26 and 2 bytes and 10 sent, the first is dropped, 6 bytes come off the second,
    // and 20 of it remain.
    while (message.msg_iovlen > 0 && sent >= message.msg_iov->iov_len) {
      sent -= message.msg_iov->iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + sent;
      message.msg_iov->iov_len -= sent;
    }
  }
  return true;
}

// Sends the closing zero-size chunk. Without chunked framing nothing is written, and the caller
// has to close the connection to mark the end.
bool ClientConnection::end_stream() { return !chunked_reply_ || send_all("0\r\n\r\n"); }

std::string reason_phrase(int status) {
  std::string text = local_inference::http_status_text(status);
  // Keeps what follows the first space. Without a space, `npos + 1` wraps to 0 and the whole text
  // is kept.
  std::string reason = text.substr(text.find(' ') + 1);
  return reason.starts_with("<") ? "" : reason;
}

}  // namespace halvex::model_proxy
