#pragma once

#include <string>
#include <string_view>

namespace zunova {

// Song names are kept on the flash as the bytes the program that stored them wrote: UTF-8
// from this one, often a Windows code page from others, and a short name cut at 8 bytes
// may end inside a UTF-8 character. Commands compare the stored bytes; these turn them
// into text for people.

// The stored bytes as UTF-8 text: unchanged when they are valid UTF-8, else each byte read
// as Windows-1252 (the five bytes that code page leaves undefined read as Latin-1).
std::string NameText(std::string_view stored);

// The bytes of text's first part of at most most bytes that ends on a character boundary when
// text is UTF-8; most (or the whole text when shorter) when it is not, whose bytes are then
// characters of their own.
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t most);

// UTF-8 text safe to print on a terminal line: control characters (C0, DEL and C1), which
// could end the line or start an escape sequence, become \n, \t, \r, \e or \xHH (C1 ones
// as \u0080 to \u009f), and a backslash becomes \\ so that the escapes cannot be confused
// with the name's own characters.
std::string TerminalText(std::string_view utf8);

}  // namespace zunova
