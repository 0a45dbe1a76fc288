// Texts crossing into and out of the engine. JSStringCreateWithUTF8CString stops at a NUL
// and turns a text with one invalid byte into "", so every text is converted here: UTF-8
// to UTF-16 with each invalid sequence as U+FFFD, and back with lone surrogates as U+FFFD.
#pragma once

#include "core/scripts/output_sink.h"

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::scripts {

std::u16string utf16FromUtf8(std::string_view utf8);
// The same into `out`, which has room for utf8.size() units (never more are needed); the
// number of units written.
size_t utf16FromUtf8Into(std::string_view utf8, char16_t *out);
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

namespace tovra::scripts {

// A child's output made into one script string as it is read, exactly the string makeString
// gives for all the bytes taken. A text that stays under one piece goes through makeString.
// A longer one is converted in pieces of at most `pieceBytes`, each through the same reused
// buffers, and the pieces are joined by the engine's own concatenation: the script gets one
// ordinary string, which the engine flattens only once something reads its characters.
// Pieces are widened here, plain ASCII too: the engine's UTF-8 entry decodes byte by byte
// through a call, several times slower than its UTF-16 entry, which only copies. A piece
// ends before a byte that is no continuation byte, or where no sequence begun in the three
// bytes before could still be complete, so no piece splits a character or changes which
// bytes are replaced.
class JsTextBuilder final : public OutputSink {
public:
    static constexpr size_t kPieceBytes = size_t(64) << 10; // pieces of fewer than 4 bytes are not made
    explicit JsTextBuilder(JSContextRef ctx, size_t pieceBytes = kPieceBytes);
    ~JsTextBuilder();
    JsTextBuilder(const JsTextBuilder &) = delete;
    JsTextBuilder &operator=(const JsTextBuilder &) = delete;

    std::span<char> room() override;
    void took(size_t n) override;
    // The string of everything taken; null with *exception set when the engine failed.
    JSValueRef finish(JSValueRef *exception);

private:
    void convert(bool last);

    JSContextRef ctx_;
    size_t pieceBytes_;
    size_t capacity_;
    std::unique_ptr<char[]> bytes_;
    std::unique_ptr<char16_t[]> units_;
    size_t size_ = 0;
    JSObjectRef pieces_ = nullptr; // an array, kept from the collector until the join
    unsigned count_ = 0;
    JSValueRef failure_ = nullptr;
};

} // namespace tovra::scripts
