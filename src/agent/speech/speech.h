#pragma once
// Speaking texts: the sentence rule that cuts replies into pieces, speaking a longer text piece
// by piece, and the speaker thread that speaks a chat reply's sentences while the rest of the
// reply is still being written. How one piece becomes sound is the `SpeakFn` given.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_state.h"
#include "agent/channel.h"
#include "framework/core/result.h"

namespace halvex::agent {

// Speaks one piece and returns when it ended; stops early (and succeeds) once `cancel` is set.
using SpeakFn = std::function<Result<void>(const std::string& text, const std::string& voice, float speed,
                                           const CancelFlag& cancel)>;

// The byte index just after the first sentence: after a line feed, or after ".", "!" or "?"
// followed directly by a space or a line feed (so "3.14" and "Hello.World" do not end one).
std::optional<size_t> next_sentence_end(std::string_view text);

// Speaks `text` sentence by sentence, skipping empty pieces; a piece's error is dropped. The
// cancel flag is checked between pieces.
void speak_sentences(const SpeakFn& speak, std::string_view text, const std::string& voice, float speed,
                     const CancelFlag& cancel);

using SentenceQueue = Channel<std::string>;

// The speaker thread of a chat reply: speaks each queued sentence until the queue closes;
// reports "speaking" before its first sentence and ends at the first sentence it receives after
// a cancel. It never reports "idle": the reply does, once the speaker has ended.
void speak_reply(const EmitFn& emit, const SpeakFn& speak, SentenceQueue& sentences, const std::string& voice,
                 float speed, const CancelFlag& cancel);

}  // namespace halvex::agent
