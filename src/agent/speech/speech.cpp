/*
 * Cuts text into sentences and passes them one at a time to the given SpeakFn, either from a whole
 * text or from a queue still being filled.
 */
#include "agent/speech/speech.h"

#include "framework/core/text.h"

namespace halvex::agent {

std::optional<size_t> next_sentence_end(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') return i + 1;
    // A mark at the very end does not count: "Hi. Yes" gives 3, but "Hi." gives nullopt and
    // speak_sentences takes it as the last piece.
    if ((c == '.' || c == '!' || c == '?') && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n'))
      return i + 1;
  }
  return std::nullopt;
}

void speak_sentences(const SpeakFn& speak, std::string_view text, const std::string& voice, float speed,
                     const CancelFlag& cancel) {
  std::string_view rest = text;
  while (!cancel->load()) {
    std::string_view piece;
    if (auto end = next_sentence_end(rest)) {
      piece = trim_white_space(rest.substr(0, *end));
      std::string_view after = rest.substr(*end);
      std::string_view trimmed = trim_white_space(after);
      // Only the leading white space goes: the remainder ends where the text ends.
      rest = trimmed.empty() ? std::string_view() : after.substr(static_cast<size_t>(trimmed.data() - after.data()));
    } else {
      piece = trim_white_space(rest);
      rest = {};
    }
    if (!piece.empty()) (void)speak(std::string(piece), voice, speed, cancel);
    if (rest.empty()) break;
  }
}

void speak_reply(const EmitFn& emit, const SpeakFn& speak, SentenceQueue& sentences, const std::string& voice,
                 float speed, const CancelFlag& cancel) {
  // Set only once a sentence arrives, so a reply without any never reports "speaking".
  bool started = false;
  while (auto sentence = sentences.receive()) {
    if (cancel->load()) return;
    if (!started) {
      emit_agent_state(emit, "speaking");
      started = true;
    }
    (void)speak(*sentence, voice, speed, cancel);
  }
}

}  // namespace halvex::agent
