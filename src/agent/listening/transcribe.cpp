/*
 * Turns one captured utterance at a time into text and passes it on. The samples are brought to 16
 * kHz, encoded as an in-memory WAV and posted as a multipart form, either to Groq with the local
 * engine as fallback or straight to the local engine. The two request functions hand failures back
 * as results, and transcribe_utterance alone decides what is reported. It works on copies of the
 * settings taken under their mutex, so changes made meanwhile apply from the next utterance.
 */
#include "agent/listening/transcribe.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "agent/http_client.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

constexpr int kTargetRate = 16000;

// Writes the low byte first, as WAV headers require, whatever the machine's own byte order: 16000
// (0x3e80) becomes 80 3e 00 00.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

// Bytes are read as unsigned so that those of 0x80 and above, as in UTF-8 text, don't turn
// negative and pass for control characters.
bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::vector<float> resample_to_16k(const std::vector<float>& samples, int rate) {
  // A rate of zero or less also returns the samples as they are, which keeps the division below
  // away from zero.
  if (samples.empty() || rate == kTargetRate || rate <= 0) return samples;
  const float r = static_cast<float>(kTargetRate) / static_cast<float>(rate);
  const auto length = static_cast<size_t>(std::lround(static_cast<double>(r) * static_cast<double>(samples.size())));
  std::vector<float> out(length);
  for (size_t i = 0; i < length; ++i) {
    // Maps an output index back to a position in the input. From 8000 Hz r is 2, so {0, 1} gives
    // four samples at positions 0, 0.5, 1 and 1.5, with values 0, 0.5, 1, 1.
    float p = static_cast<float>(i) / r;
    auto k = static_cast<size_t>(std::floor(p));
    float a = k < samples.size() ? samples[k] : 0.0f;
    // Past the last input sample there is no right neighbour, so the last value is held instead of
    // fading towards zero.
    float b = k + 1 < samples.size() ? samples[k + 1] : a;
    out[i] = a + (b - a) * (p - static_cast<float>(k));
  }
  return out;
}

std::string encode_wav(const std::vector<float>& samples) {
  const auto data_size = static_cast<uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_size);
  out += "RIFF";
  // The RIFF size leaves out its own 8 leading bytes: the 44-byte header less 8 is 36, plus the
  // data.
  put_u32(out, 36 + data_size);
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, kTargetRate);
  put_u32(out, kTargetRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_size);
  for (float s : samples) {
    // NaN becomes silence first, because converting NaN to an integer is undefined. After
    // clamping, the product fits int16_t and is cut towards zero: 0.5 gives 16383 and -1 gives
    // -32767.
    float clamped = std::isnan(s) ? 0.0f : std::fmax(-1.0f, std::fmin(1.0f, s));
    put_u16(out, static_cast<uint16_t>(static_cast<int16_t>(clamped * 32767.0f)));
  }
  return out;
}

std::string multipart_body(std::string_view boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                           std::string_view wav) {
  std::string body;
  body.reserve(wav.size() + 512);
  const std::string b(boundary);
  for (const auto& [name, value] : fields)
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  // The file part comes last, and the closing boundary differs from the others by its two trailing
  // dashes.
  body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
  body += "Content-Type: audio/wav\r\n\r\n";
  body.append(wav);
  body += "\r\n--" + b + "--\r\n";
  return body;
}

std::string clean_transcript(std::string_view text) {
  std::string kept;
  // Counts open brackets. Text is kept only at depth 0, so an opening bracket that is never closed
  // drops everything after it. "[a [b] c] hi ] there" comes out as "hi there".
  int depth = 0;
  for (char c : text) {
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      kept.push_back(c);
    }
  }
  std::string out;
  for (std::string_view word : split_white_space(kept)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

Result<std::string> transcribe_local(Engine& engine, const std::string& wav, const std::string& language) {
  if (!whisper_engine_running(engine)) return fail("Engine is not running.");
  PostRequest request{
      .url = engine_base_url(engine) + "/inference",
      .content_type = "multipart/form-data; boundary=" + std::string(kLocalBoundary),
      .body = multipart_body(kLocalBoundary,
                             {{"response_format", "text"}, {"temperature", "0.0"}, {"language", language}}, wav),
      .timeout = std::chrono::seconds(120)};
  auto reply = http_post(request);
  if (!reply) return fail("transcription request failed: " + reply.error());
  // The status is checked before body_error, so an HTTP error is reported as such even when its
  // body couldn't be read.
  if (reply->status >= 400)
    return fail("transcription request failed: HTTP status " + std::to_string(reply->status) + " for url (" +
                request.url + ")");
  if (!reply->body_error.empty()) return fail("reading transcription response: " + reply->body_error);
  return std::move(reply->body);
}

Result<std::string> transcribe_groq(const std::string& base_url, const std::string& wav, const std::string& language,
                                    const std::string& key) {
  // Trimmed before the control-character check, so that check judges the same text that goes into
  // the header.
  std::string token(trim_white_space(key));
  // The key only ever travels encrypted, and never as more than one header line.
  if (!credential_safe_url(base_url)) return fail("Groq request failed: the service address must use https");
  if (has_control_character(token)) return fail("Groq request failed: the API key contains control characters");
  auto reply = http_post({.url = base_url + std::string(kGroqPath),
                          .content_type = "multipart/form-data; boundary=" + std::string(kGroqBoundary),
                          .body = multipart_body(kGroqBoundary,
                                                 {{"model", "whisper-large-v3-turbo"},
                                                  {"response_format", "text"},
                                                  {"temperature", "0"},
                                                  {"language", language}},
                                                 wav),
                          .headers = {{"Authorization", "Bearer " + token}},
                          .timeout = std::chrono::seconds(30)});
  if (!reply) return fail("Groq request failed: " + reply.error());
  if (reply->status >= 400)
    return fail("Groq returned HTTP " + std::to_string(reply->status) + " (check your API key)");
  if (!reply->body_error.empty()) return fail("reading Groq response: " + reply->body_error);
  return std::move(reply->body);
}

void transcribe_utterance(const TranscriberHost& host, const Utterance& utterance) {
  std::string language, provider, key;
  {
    // Copied in one go so that the three values belong together and the mutex isn't held during
    // the requests, which may take up to 120 seconds.
    std::lock_guard g(host.settings->mutex);
    language = host.settings->language;
    provider = host.settings->stt_provider;
    key = host.settings->groq_api_key;
  }
  std::string wav = encode_wav(resample_to_16k(utterance.samples, utterance.sample_rate));
  // A starting value only: both branches below replace it.
  Result<std::string> text = fail("");
  if (provider == "groq" && !trim_white_space(key).empty()) {
    text = transcribe_groq(host.groq_base_url, wav, language, key);
    if (!text) {
      // Kept apart because text is overwritten by the fallback, and the final message names both
      // failures.
      std::string groq_error = text.error();
      std::fprintf(stderr, "[agent] Groq STT failed, using local whisper: %s\n", groq_error.c_str());
      text = transcribe_local(*host.engine, wav, language);
      if (!text) text = fail("Groq STT failed (" + groq_error + "); local fallback failed: " + text.error());
    }
  } else {
    text = transcribe_local(*host.engine, wav, language);
  }
  if (!text) {
    emit_agent_state(host.emit, "error", text.error());
    host.emit(std::string(kErrorEvent), text.error());
    return;
  }
  std::string cleaned = clean_transcript(*text);
  // Nothing but tags or white space was heard, so no transcript event goes out and the state
  // returns to idle.
  if (cleaned.empty()) {
    emit_agent_state(host.emit, "idle");
    return;
  }
  host.emit(std::string(kTranscriptEvent), cleaned);
  // The transcript event has already gone out; on the director route neither the "thinking" state
  // nor a reply follows.
  if (host.agent && host.agent->director_route.load()) return;
  emit_agent_state(host.emit, "thinking");
  if (host.start_reply) host.start_reply(cleaned);
}

// Utterances are handled strictly one by one, so transcripts come out in the order they were
// spoken.
void transcribe_utterances(TranscriberHost host, std::shared_ptr<UtteranceChannel> utterances) {
  while (auto utterance = utterances->receive()) transcribe_utterance(host, *utterance);
}

}  // namespace halvex::agent
