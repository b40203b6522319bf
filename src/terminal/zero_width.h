#pragma once
// Which characters take no column of their own (combining marks, format characters, zero-width
// space, Hangul medial vowels and final consonants): the same set libvterm 0.1.4 joins to the
// character before them.
namespace halvex::terminal {

bool is_zero_width(char32_t cp);

}  // namespace halvex::terminal
