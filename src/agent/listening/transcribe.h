#pragma once
// Speech-to-text: each utterance is resampled to 16 kHz, wrapped as a WAV file and sent to the
// Groq service (with the user's own key) or to the local engine; the text comes back cleaned of
// bracketed tags and goes to the page and, unless the director takes it, to a chat reply.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/agent_state.h"
#include "agent/listening/capture.h"
#include "agent/listening/engine.h"
#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr std::string_view kTranscriptEvent = "agent://stt-final";
inline constexpr std::string_view kLocalBoundary = "----halvexagentFormBoundary7s8d9f";
inline constexpr std::string_view kGroqBoundary = "----halvexGroqFormBoundary7s8d9f";
inline constexpr std::string_view kGroqPath = "/openai/v1/audio/transcriptions";
inline constexpr const char* kDefaultGroqBaseUrl = "https://api.groq.com";

// Linear interpolation to 16,000 Hz; empty input and 16 kHz input come back unchanged.
std::vector<float> resample_to_16k(const std::vector<float>& samples, int rate);

// 16 kHz mono signed 16-bit PCM with the 44-byte header; samples clamped to -1..1.
std::string encode_wav(const std::vector<float>& samples);

// The hand-built form: the text fields in order, then the WAV as file "audio.wav", then the end.
std::string multipart_body(std::string_view boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                           std::string_view wav);

// Drops bracketed text (nested brackets included, stray closing brackets too) and joins the
// remaining words with single spaces.
std::string clean_transcript(std::string_view text);

// Errors: "Engine is not running.", "transcription request failed: {}",
// "reading transcription response: {}".
Result<std::string> transcribe_local(Engine& engine, const std::string& wav, const std::string& language);

// Errors: "Groq request failed: {}", "Groq returned HTTP {} (check your API key)",
// "reading Groq response: {}".
Result<std::string> transcribe_groq(const std::string& base_url, const std::string& wav, const std::string& language,
                                    const std::string& key);

// What the transcriber needs of the application.
struct TranscriberHost {
  EmitFn emit;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<MicSettings> settings;
  std::shared_ptr<Agent> agent;
  std::function<void(const std::string&)> start_reply;  // a chat reply to the text
  std::string groq_base_url = kDefaultGroqBaseUrl;
};

// One utterance, start to end; every failure is reported and swallowed.
void transcribe_utterance(const TranscriberHost& host, const Utterance& utterance);

// The speech-to-text thread's body: one utterance after another until the channel closes.
void transcribe_utterances(TranscriberHost host, std::shared_ptr<UtteranceChannel> utterances);

}  // namespace halvex::agent
