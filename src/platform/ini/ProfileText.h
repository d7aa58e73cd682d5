// The rules of the Windows profile functions over the text of one INI file,
// without any file access: the posix layer and the in-memory layer both read
// and write link files through these two functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace liaison::profile_text {

// GetPrivateProfileStringA over `text` (the whole file; `std::nullopt` for a
// missing file). Returns the number of bytes copied into `buffer` without the
// final terminator.
std::uint32_t Read(std::optional<std::string_view> text, std::string_view section,
                   std::optional<std::string_view> key, std::string_view def, char* buffer,
                   std::uint32_t size);

// WritePrivateProfileStringA over `text` (`std::nullopt` for a missing
// file): the new text of the file. Every line that the write does not concern
// is kept byte for byte. New lines end as the file's first line does;
// `new_line_end` is the end for a file that has no line end yet.
std::string Write(std::optional<std::string_view> text, std::string_view section,
                  std::string_view key, std::string_view value,
                  std::string_view new_line_end = "\n");

// --- A file's encoding -------------------------------------------------------
// The rules above work on 8-bit text: a file in an 8-bit code page (ANSI) or
// in UTF-8 as it is, a UTF-16 file once turned into UTF-8 (Decode) and back
// (Encode).

enum class Encoding {
  kAnsi,     // the system's 8-bit code page
  kUtf8,     // with or without its byte order mark
  kUtf16Le,  // with its byte order mark FF FE
  kUtf16Be,  // with its byte order mark FE FF
};

// A byte order mark decides (EF BB BF, FF FE, FE FF). Without one, bytes that
// are valid UTF-8 and hold at least one character beyond ASCII are UTF-8, and
// anything else is ANSI.
Encoding DetectEncoding(std::string_view bytes);

// True when `bytes` are well-formed UTF-8 (no overlong form, no surrogate,
// nothing beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// A file's bytes as the 8-bit text that Read and Write take.
struct DecodedText {
  Encoding encoding = Encoding::kAnsi;
  // The text: the file's own bytes for ANSI and UTF-8; for UTF-16, every
  // 16-bit unit, the byte order mark included, in UTF-8 (a lone surrogate in
  // the three bytes that UTF-8 would give it), so that nothing is lost.
  std::string text;
  // The last byte of a UTF-16 file of an odd length, which no unit takes:
  // kept at the file's end.
  std::string odd_byte;
};

DecodedText Decode(std::string_view bytes);

// The file's bytes for `text` in `file`'s encoding: Encode(Decode(b)) == b
// for any bytes b, and a text changed by Write changes the bytes of the
// changed lines only. Bytes of `text` that are not UTF-8 become U+FFFD in a
// UTF-16 file.
std::string Encode(const DecodedText& file, std::string_view text);

}  // namespace liaison::profile_text
