// Unicode text helpers of the store: full lower-casing, canonical composition and trimming of
// horizontal space, over UTF-8. Invalid UTF-8 is passed through the ICU conversion (each bad
// byte becomes U+FFFD). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovra::store {

// Full Unicode lower-casing (the root locale's), then NFC.
std::string foldForSearch(std::string_view text);
// NFC alone.
std::string composed(std::string_view text);
// Without leading and trailing space, tab and other horizontal space separators (Zs); line
// breaks stay.
std::string_view trimHorizontalSpace(std::string_view text);
// Without leading and trailing white space, line breaks included.
std::string_view trimWhiteSpace(std::string_view text);

} // namespace tovra::store
