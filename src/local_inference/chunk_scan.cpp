/*
 * Walks a chunk's JSON by recursive descent, carrying down a tag for where each value sits, so the
 * few wanted paths are recognised without a tree. scan_chunk clears the facts and refuses deep
 * nesting before the walk begins. value() then dispatches on the first character, and object() and
 * array() work out their children's tags and call it again. Facts are written as the walk goes, so
 * they may be partly filled when the result is Invalid.
 */
#include "local_inference/chunk_scan.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "framework/core/json_read.h"
#include "framework/core/json_tokens.h"

namespace halvex::local_inference {
namespace {

// Where in the chunk a value sits, as far as the facts care.
enum class At { Other, Root, Choices, FirstChoice, Delta, Content, Reasoning, Finish };

class Scanner {
 public:
  Scanner(std::string_view text, ChunkFacts& facts) : t_(text), f_(facts) {}

  // The caller has checked the nesting: the recursion below is bounded by it.
  ChunkScan run() {
    t_.skip_space();
    if (!value(At::Root)) return ChunkScan::Invalid;
    t_.skip_space();
    return t_.at_end() ? ChunkScan::Read : ChunkScan::Invalid;
  }

 private:
  // A later value at the same place replaces what an earlier one said.
  void forget(At at) {
    // Clearing runs downward: in {"choices":[...],"choices":null} the second member wipes the
    // finish reason, the content and the reasoning flags, since all of them lay under the first. A
    // repeated "delta" leaves the finish reason alone, because that is its sibling. has_error is
    // not cleared here: once the root has shown an "error" member it stays set.
    switch (at) {
      case At::Choices:
      case At::FirstChoice: f_.finish_reason.reset(); [[fallthrough]];
      case At::Delta:
        f_.content.reset();
        f_.reasoning_is_string = f_.reasoning_is_text = false;
        break;
      case At::Content: f_.content.reset(); break;
      case At::Reasoning: f_.reasoning_is_string = f_.reasoning_is_text = false; break;
      case At::Finish: f_.finish_reason.reset(); break;
      default: break;
    }
  }

  bool value(At at) {
    if (t_.at_end()) return false;
    forget(at);
    switch (t_.peek()) {
      case '{': return object(at);
      case '[': return array(at);
      case '"': {
        // Stays null where the text is not needed, so the string is read without being kept. For a
        // wanted place the optional is engaged before reading, so even "" counts as a string that
        // is present.
        std::string* into = nullptr;
        if (at == At::Content)
          into = &f_.content.emplace();
        else if (at == At::Finish)
          into = &f_.finish_reason.emplace();
        if (at == At::Reasoning) {
          f_.reasoning_is_string = true;
          std::string reasoning;
          if (!t_.string(&reasoning)) return false;
          f_.reasoning_is_text = !reasoning.empty();
          return true;
        }
        return t_.string(into);
      }
      case 't': return t_.literal("true");
      case 'f': return t_.literal("false");
      case 'n': return t_.literal("null");
      default: return number();
    }
  }

  bool number() {
    std::string_view text;
    if (!t_.number(&text)) return false;
    // A document parser refuses a number too large for a double; only long or floating numbers
    // can be, so only they are converted.
    if (text.find_first_of(".eE") != std::string_view::npos || text.size() > 19) {
      // strtod needs a terminated string, which a view into the chunk is not. 1e400 comes back
      // infinite and is refused; a plain integer of 19 characters or fewer is below 1e19 and skips
      // this.
      std::string copy(text);
      if (!std::isfinite(std::strtod(copy.c_str(), nullptr))) return false;
    }
    return true;
  }

  static At member_place(At parent, std::string_view key) {
    switch (parent) {
      case At::Root: return key == "choices" ? At::Choices : At::Other;
      // The facts follow JSON pointer paths, where "/choices/0" also matches an object member
      // named "0", so {"choices":{"0":{...}}} is read like an array's first element.
      case At::Choices: return key == "0" ? At::FirstChoice : At::Other;
      case At::FirstChoice: return key == "delta" ? At::Delta : key == "finish_reason" ? At::Finish : At::Other;
      case At::Delta: return key == "content" ? At::Content : key == "reasoning_content" ? At::Reasoning : At::Other;
      default: return At::Other;
    }
  }

  bool object(At at) {
    t_.take('{');
    t_.skip_space();
    if (t_.take('}')) return true;
    std::string key;
    for (;;) {
      // Also reached after a comma, so a trailing one, as in {"a":1,}, is refused here.
      if (t_.peek() != '"') return false;
      key.clear();
      // Nothing below Other can become a wanted place again, so its keys are not collected.
      if (!t_.string(at == At::Other ? nullptr : &key)) return false;
      t_.skip_space();
      if (!t_.take(':')) return false;
      t_.skip_space();
      // The member's presence is what counts: even "error": null sets the flag.
      if (at == At::Root && key == "error") f_.has_error = true;
      if (!value(at == At::Other ? At::Other : member_place(at, key))) return false;
      t_.skip_space();
      if (t_.take(',')) {
        t_.skip_space();
        continue;
      }
      if (t_.take('}')) return true;
      return false;
    }
  }

  bool array(At at) {
    t_.take('[');
    t_.skip_space();
    if (t_.take(']')) return true;
    for (size_t index = 0;; ++index) {
      if (!value(at == At::Choices && index == 0 ? At::FirstChoice : At::Other)) return false;
      t_.skip_space();
      if (t_.take(',')) {
        t_.skip_space();
        continue;
      }
      if (t_.take(']')) return true;
      return false;
    }
  }

  JsonTokens t_;
  ChunkFacts& f_;
};

}  // namespace

ChunkScan scan_chunk(std::string_view text, ChunkFacts& facts) {
  facts = {};
  if (json_nesting_exceeds(text)) return ChunkScan::TooDeep;
  return Scanner(text, facts).run();
}

}  // namespace halvex::local_inference
