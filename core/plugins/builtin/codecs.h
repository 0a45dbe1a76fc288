// The text encodings of the encoding plugin: Base32 (RFC 4648), Base58 (the Bitcoin
// alphabet), hexadecimal and Ascii85 (btoa form with "z", no delimiters). Base64 is the
// packages module's. Decoders answer none for input they refuse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::plugins::codecs {

// Base58 is quadratic in its input: callers bound it (kBase58MaxBytes to encode,
// kBase58MaxChars to decode).
inline constexpr size_t kBase58MaxBytes = 4096;
inline constexpr size_t kBase58MaxChars = 5600;

std::string encodeBase32(std::string_view bytes);
// Case-insensitive; tabs, line breaks, spaces and "-" are left out and trailing "=" dropped.
std::optional<std::string> decodeBase32(std::string_view text);

std::string encodeBase58(std::string_view bytes);
std::optional<std::string> decodeBase58(std::string_view text);

std::string encodeHex(std::string_view bytes); // lower case
// Either case; tabs, line breaks and spaces are left out.
std::optional<std::string> decodeHex(std::string_view text);

std::string encodeAscii85(std::string_view bytes);
// White space left out; no delimiters.
std::optional<std::string> decodeAscii85(std::string_view text);

} // namespace tovra::plugins::codecs
