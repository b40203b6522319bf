#pragma once
// The server side of HTTP/1.1 on one accepted connection, as much as a loopback proxy needs:
// request heads and bodies (length-delimited or chunked) read within deadlines and size limits,
// whole answers with a length, and streamed answers sent piece by piece as they come. Nothing is
// ever compressed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/result.h"
#include "framework/core/unique_fd.h"

namespace halvex::model_proxy {

inline constexpr size_t kMaxRequestHead = 64 * 1024;
inline constexpr size_t kMaxBody = 64 * 1024 * 1024;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct IncomingRequest {
  std::string method;
  std::string target;  // as received
  bool http11 = true;  // false for HTTP/1.0
  HeaderList headers;  // names as sent
  std::string body;

  // The first value of header `name` (any case); nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
  // Whether the client wants the connection kept after this exchange.
  bool keep_alive() const;
};

// Why a request could not be read, and what to answer (status 0: answer nothing, the client left).
struct ReadFailure {
  int status = 0;
  std::string message;
};

// One accepted connection. Its request heads are gathered without waiting (by the proxy's
// connection loop, from bytes already received); bodies are read and answers sent blocking (by a
// serving thread).
class ClientConnection {
 public:
  explicit ClientConnection(UniqueFd fd);

  int fd() const { return fd_.get(); }

  // Takes in whatever bytes have arrived, without waiting. False when the client has closed its
  // side or the connection failed (bytes already taken stay for take_head).
  bool receive_available();
  // The next request's head once it is complete (a failure when it cannot be one); nothing while
  // it is still incomplete.
  std::optional<std::expected<IncomingRequest, ReadFailure>> take_head();
  // Whether part of a request has arrived and is waiting for the rest.
  bool has_partial_request() const { return !buffer_.empty(); }

  // The request's body (answering "100 Continue" first when the client waits for it).
  std::expected<void, ReadFailure> read_body(IncomingRequest& request);
  // Whether the client has hung up (checked without reading).
  bool gone() const;

  // Ending the connection so that an answer already sent is not lost (closing with unread bytes
  // would reset the connection under the client): stop sending, then read and drop what the client
  // still sends until it closes too. drain_available returns false once there is nothing more to wait for.
  void begin_close();
  bool drain_available();

  // A whole answer with its length. False when the client could not be written to.
  bool send_whole(int status, const HeaderList& headers, std::string_view body, bool keep_alive, bool head_only);
  // A plain-text error answer, after which the connection closes.
  bool send_error(int status, std::string_view message);
  // The same without waiting: what the socket does not take at once is dropped.
  void try_send_error(int status, std::string_view message);
  // A streamed answer: the head, then each piece as soon as it is given, then the end.
  bool begin_stream(int status, const HeaderList& headers, bool http11);
  bool send_piece(std::string_view piece);
  bool end_stream();

 private:
  bool send_all(std::string_view bytes);
  // Reads more bytes into `buffer_` before `deadline`; false on end, error or time-out.
  bool fill(std::chrono::steady_clock::time_point deadline, bool& timed_out);
  std::expected<void, ReadFailure> read_chunked(std::string& body);
  std::expected<void, ReadFailure> read_exact(size_t length, std::string& out);
  std::expected<std::string, ReadFailure> read_line(size_t limit);

  UniqueFd fd_;
  std::string buffer_;  // bytes read but not used yet (the start of a pipelined request)
  bool chunked_reply_ = false;
  size_t scanned_ = 0;  // how much of `buffer_` is known to hold no end of a head
  size_t drained_ = 0;
};

// "Too Many Requests"; empty for a code without a standard reason.
std::string reason_phrase(int status);

}  // namespace halvex::model_proxy
