// Texts crossing into and out of the engine. JSStringCreateWithUTF8CString stops at a NUL
// and turns a text with one invalid byte into "", so every text is converted here: UTF-8
// to UTF-16 with each invalid sequence as U+FFFD, and back with lone surrogates as U+FFFD.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovra::scripts {

std::u16string utf16FromUtf8(std::string_view utf8);
void appendUtf8FromUtf16(std::string &out, const char16_t *units, size_t count);

// An owned engine string.
class JsString {
public:
    JsString() = default;
    explicit JsString(std::string_view utf8);
    explicit JsString(const std::string &utf8); // without a copy for plain ASCII
    explicit JsString(const char *utf8) : JsString(std::string_view(utf8)) {}
    // Adopts a string the engine created (a copy call's result); null stays null.
    static JsString adopt(JSStringRef s) {
        JsString r;
        r.s_ = s;
        return r;
    }
    JsString(JsString &&o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    JsString &operator=(JsString &&o) noexcept;
    JsString(const JsString &) = delete;
    JsString &operator=(const JsString &) = delete;
    ~JsString();

    JSStringRef get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    std::string utf8() const; // "" for a null string

private:
    JSStringRef s_ = nullptr;
};

// The engine's string conversion of a value (String(v)); none when it throws, with the
// exception in *exception when that is not null.
std::optional<std::string> valueToUtf8(JSContextRef ctx, JSValueRef value, JSValueRef *exception = nullptr);

JSValueRef makeString(JSContextRef ctx, std::string_view utf8);
JSValueRef makeString(JSContextRef ctx, const std::string &utf8);
inline JSValueRef makeString(JSContextRef ctx, const char *utf8) { return makeString(ctx, std::string_view(utf8)); }

} // namespace tovra::scripts
