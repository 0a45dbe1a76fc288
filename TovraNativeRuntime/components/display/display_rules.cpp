#include "TovraNativeRuntime/components/display/display_rules.h"
#include "core/base/ascii.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tovra::native {

namespace {

using IconRow = std::pair<std::string_view, std::string_view>;

constexpr IconRow kIcons[] = {
    {"plus", "plus"},
    {"plus-circle", "plus.circle"},
    {"minus", "minus"},
    {"minus-circle", "minus.circle"},
    {"trash", "trash"},
    {"archive", "archivebox"},
    {"check", "checkmark"},
    {"check-circle", "checkmark.circle.fill"},
    {"check-circle-fill", "checkmark.circle.fill"},
    {"x", "xmark"},
    {"xmark", "xmark"},
    {"x-circle", "xmark.circle"},
    {"prohibit", "nosign"},
    {"eye", "eye"},
    {"eye-slash", "eye.slash"},
    {"magnifying-glass", "magnifyingglass"},
    {"search", "magnifyingglass"},
    {"funnel", "line.3.horizontal.decrease.circle"},
    {"filter", "line.3.horizontal.decrease.circle"},
    {"pencil", "pencil"},
    {"edit", "pencil"},
    {"copy", "doc.on.doc"},
    {"share", "square.and.arrow.up"},
    {"download", "arrow.down.circle"},
    {"upload", "arrow.up.circle"},
    {"floppy-disk", "square.and.arrow.down"},
    {"save", "square.and.arrow.down"},
    {"refresh", "arrow.clockwise"},
    {"arrow-clockwise", "arrow.clockwise"},
    {"arrow-counter-clockwise", "arrow.counterclockwise"},
    {"info", "info.circle"},
    {"info-circle", "info.circle"},
    {"exclamationmark-triangle", "exclamationmark.triangle"},
    {"warning", "exclamationmark.triangle"},
    {"exclamationmark-octagon", "exclamationmark.octagon"},
    {"exclamationmark", "exclamationmark"},
    {"question", "questionmark.circle"},
    {"bell", "bell"},
    {"bell-slash", "bell.slash"},
    {"arrow-left", "arrow.left"},
    {"arrow-right", "arrow.right"},
    {"arrow-up", "arrow.up"},
    {"arrow-down", "arrow.down"},
    {"arrow-square-out", "arrow.up.right.square"},
    {"external", "arrow.up.right.square"},
    {"chevron-left", "chevron.left"},
    {"chevron-right", "chevron.right"},
    {"chevron-up", "chevron.up"},
    {"caret-up", "chevron.up"},
    {"chevron-down", "chevron.down"},
    {"caret-down", "chevron.down"},
    {"dots-three", "ellipsis"},
    {"dots-three-vertical", "ellipsis"},
    {"link", "link"},
    {"house", "house"},
    {"home", "house"},
    {"inbox", "tray"},
    {"tray", "tray"},
    {"folder", "folder"},
    {"folder-open", "folder.fill"},
    {"file", "doc"},
    {"note", "note.text"},
    {"newspaper", "newspaper"},
    {"chat", "bubble.left"},
    {"chat-circle", "bubble.left"},
    {"chat-circle-dots", "bubble.left"},
    {"chat-teardrop", "bubble.left"},
    {"comment", "bubble.left"},
    {"list", "list.bullet"},
    {"list-checks", "list.bullet"},
    {"list-checks-fill", "checklist"},
    {"cards", "rectangle.stack"},
    {"cards-three", "rectangle.stack"},
    {"calendar", "calendar"},
    {"calendar-dots", "calendar"},
    {"calendar-blank", "calendar"},
    {"calendar-check", "calendar"},
    {"cake", "birthday.cake"},
    {"birthday", "birthday.cake"},
    {"confetti", "party.popper"},
    {"party", "party.popper"},
    {"clock", "clock"},
    {"tag", "tag"},
    {"bookmark", "bookmark"},
    {"flag", "flag"},
    {"heart", "heart"},
    {"heart-fill", "heart.fill"},
    {"heart-break", "heart.slash"},
    {"star", "star"},
    {"star-fill", "star.fill"},
    {"fire", "flame"},
    {"trophy", "trophy"},
    {"coffee", "cup.and.saucer"},
    {"wallet", "creditcard"},
    {"chart-pie", "chart.pie"},
    {"chart-bar", "chart.bar"},
    {"chart-line", "chart.line.uptrend.xyaxis"},
    {"photo", "photo"},
    {"image", "photo"},
    {"git-pull-request", "arrow.triangle.pull"},
    {"git-branch", "arrow.triangle.branch"},
    {"git-commit", "circle.dotted"},
    {"gear", "gearshape"},
    {"settings", "gearshape"},
    {"gear-six", "gearshape.fill"},
    {"user", "person"},
    {"user-circle", "person"},
    {"user-fill", "person.fill"},
    {"user-circle-gear", "person.crop.circle.badge.gearshape"},
    {"users", "person.2"},
    {"lock", "lock"},
    {"unlock", "lock.open"},
    {"key", "key"},
    {"play", "play"},
    {"play-circle", "play"},
    {"play-fill", "play.fill"},
    {"pause", "pause"},
    {"pause-circle", "pause.circle"},
    {"stop", "stop"},
    {"skip-back", "backward"},
    {"skip-forward", "forward"},
    {"circle", "circle"},
    {"circle-fill", "circle.fill"},
    {"circle-dashed", "circle.dashed"},
    {"square", "square"},
    {"square-fill", "square.fill"},
    {"pin", "pin"},
    {"push-pin", "pin"},
    {"pin-fill", "pin.fill"},
    {"push-pin-fill", "pin.fill"},
    {"push-pin-slash", "pin.slash"},
    {"envelope", "envelope"},
    {"mail", "envelope"},
    {"phone", "phone"},
    {"globe", "globe"},
    {"world", "globe"},
    {"wifi", "wifi"},
};
static_assert(std::size(kIcons) == 137);

const std::array<std::string_view, 137> &iconNameList() {
    static const auto names = [] {
        std::array<std::string_view, 137> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = kIcons[i].first;
        return out;
    }();
    return names;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

DynamicColor themeToken(std::string_view name) {
    return TvTheme::token(name).value_or(DynamicColor{});
}

DynamicColor systemColour(std::string_view name) {
    return systemColorByName(name).value_or(DynamicColor{});
}

} // namespace

std::string_view sfSymbol(std::string_view name) {
    for (const auto &[ui, symbol] : kIcons)
        if (ui == name)
            return symbol;
    return "circle";
}

std::span<const std::string_view> iconNames() {
    return iconNameList();
}

std::optional<Rgba> colorFromHex(std::string_view text) {
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    std::string_view digits = text.substr(1);
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    // An unsigned read as strtoull does it: one optional sign, then digits only; a minus
    // wraps, so only "-0..." survives as zero.
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    uint64_t n = 0;
    for (char c : digits) {
        int d = hexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        n = n * 16 + uint64_t(d);
    }
    if (negative && n != 0)
        return std::nullopt;
    auto byte = [&](int shift) { return double((n >> shift) & 0xff) / 255.0; };
    if (text.size() == 7)
        return Rgba{byte(16), byte(8), byte(0), 1.0};
    return Rgba{byte(24), byte(16), byte(8), byte(0)};
}

namespace {

// A hex colour or a semantic name's theme token; none for any other text.
std::optional<DynamicColor> namedBadgeColor(std::string_view text) {
    if (auto hex = colorFromHex(text))
        return DynamicColor{*hex, *hex};
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"primary", "accent"},   {"secondary", "fg-muted"}, {"success", "success"},
        {"warning", "warning"},  {"danger", "danger"},      {"destructive", "danger"},
    };
    for (const auto &[name, token] : kNames)
        if (name == text)
            return themeToken(token);
    return std::nullopt;
}

} // namespace

DynamicColor badgeColor(std::string_view text) { return namedBadgeColor(text).value_or(themeToken("fg")); }

DynamicColor confirmTint(std::string_view text) { return namedBadgeColor(text).value_or(themeToken("accent")); }

std::string bandColorToken(double value, const Object &props, std::string_view fallback) {
    const Value *bands = props.find("bands");
    if (!bands || !bands->isList())
        return std::string(fallback);
    const List &list = bands->asList();
    if (!std::all_of(list.begin(), list.end(), [](const Value &b) { return b.isObject(); }))
        return std::string(fallback);
    std::optional<std::string> catchAll;
    for (const Value &b : list) {
        const Value *color = b.find("color");
        if (!color || !color->isString())
            continue;
        const Value *upTo = b.find("upTo");
        if (upTo && upTo->isNumber()) {
            if (upTo->asDouble() >= value)
                return color->asString();
            continue;
        }
        catchAll = color->asString();
    }
    return catchAll ? *catchAll : std::string(fallback);
}

std::optional<DynamicColor> iconColor(const std::optional<std::string> &word) {
    if (!word)
        return std::nullopt;
    const std::string w = lower(*word);
    if (w == "primary")
        return themeToken("accent");
    if (w == "success" || w == "green")
        return systemColour("systemGreen");
    if (w == "warning" || w == "yellow")
        return systemColour("systemYellow");
    if (w == "danger" || w == "error" || w == "red")
        return systemColour("systemRed");
    if (w == "info" || w == "blue")
        return systemColour("systemBlue");
    if (w == "muted" || w == "secondary")
        return systemColour("secondaryLabelColor");
    return std::nullopt;
}

int iconPixelSize(std::string_view size) {
    const std::string s = lower(size);
    if (s == "sm" || s == "small")
        return 12;
    if (s == "lg" || s == "large")
        return 20;
    if (s == "xl")
        return 24;
    return 16;
}

std::string_view defaultAlertIcon(std::string_view color) {
    if (color == "danger" || color == "destructive")
        return "exclamationmark-octagon";
    if (color == "warning")
        return "exclamationmark-triangle";
    if (color == "success")
        return "check-circle";
    if (color == "primary")
        return "info-circle";
    return "info";
}

double progressFraction(double value, double max) {
    if (!(max > 0))
        return 0;
    double f = value / max;
    if (!(f >= 0))
        return 0;
    return std::min(f, 1.0);
}

int64_t progressPercent(double fraction) {
    return int64_t(std::llround(std::clamp(fraction, 0.0, 1.0) * 100));
}

double meterFraction(double value, double min, double max) {
    if (!std::isfinite(min))
        return 0;
    double hi = std::max(min, max);
    if (!(hi > min))
        return value >= min ? 1 : 0;
    double f = (value - min) / (hi - min);
    if (!(f >= 0))
        return 0;
    return std::min(f, 1.0);
}

int skeletonBars(double lines) {
    if (!(lines >= 2))
        return 1;
    if (lines >= kMaxSkeletonBars)
        return kMaxSkeletonBars;
    return int(lines);
}

int avatarSide(std::string_view size) {
    if (size == "sm")
        return 24;
    if (size == "lg")
        return 56;
    return 36;
}

namespace {

// The first grapheme cluster of a UTF-8 word, by ICU's character break rules.
std::string firstGrapheme(std::string_view word) {
    UErrorCode st = U_ZERO_ERROR;
    int32_t len = 0;
    // A cluster of more than 64 code units is no initial worth drawing whole.
    std::string_view head = word.substr(0, std::min<size_t>(word.size(), 256));
    u_strFromUTF8Lenient(nullptr, 0, &len, head.data(), int32_t(head.size()), &st);
    if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st))
        return std::string(head.substr(0, 1));
    std::vector<UChar> u16(size_t(len) + 1);
    st = U_ZERO_ERROR;
    u_strFromUTF8Lenient(u16.data(), int32_t(u16.size()), &len, head.data(), int32_t(head.size()), &st);
    if (U_FAILURE(st) || len == 0)
        return {};
    UBreakIterator *bi = ubrk_open(UBRK_CHARACTER, "", u16.data(), len, &st);
    int32_t end = U_SUCCESS(st) ? ubrk_following(bi, 0) : 1;
    ubrk_close(bi);
    if (end == UBRK_DONE || end <= 0)
        end = len;
    end = std::min(end, int32_t(64));
    int32_t outLen = 0;
    st = U_ZERO_ERROR;
    std::string out(size_t(end) * 3 + 1, '\0');
    u_strToUTF8(out.data(), int32_t(out.size()), &outLen, u16.data(), end, &st);
    if (U_FAILURE(st))
        return {};
    out.resize(size_t(outLen));
    return out;
}

} // namespace

std::string avatarInitials(std::string_view name) {
    std::string out;
    int taken = 0;
    size_t i = 0;
    while (taken < 2 && i < name.size()) {
        while (i < name.size() && name[i] == ' ')
            ++i;
        size_t end = name.find(' ', i);
        if (end == std::string_view::npos)
            end = name.size();
        if (end > i) {
            out += firstGrapheme(name.substr(i, end - i));
            ++taken;
        }
        i = end;
    }
    return out.empty() ? "?" : out;
}

std::optional<std::string> urlScheme(std::string_view text) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !alpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon))
        if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return lower(text.substr(0, colon));
}

bool mayOpenURL(std::string_view text) {
    auto scheme = urlScheme(text);
    if (!scheme)
        return false;
    if (*scheme == "mailto")
        return text.size() > 7;
    if (*scheme != "http" && *scheme != "https")
        return false;
    // A web address names a host: "https:foo" and "https:///x" open nothing.
    std::string_view rest = text.substr(scheme->size() + 1);
    return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
}

bool isExternalHref(std::string_view href) {
    return href.starts_with("http://") || href.starts_with("https://");
}

PictureSource pictureSource(std::string_view src) {
    auto scheme = urlScheme(src);
    if (!scheme)
        return {};
    if (*scheme == "http" || *scheme == "https")
        return mayOpenURL(src) ? PictureSource{PictureSource::Kind::web, {}} : PictureSource{};
    if (*scheme != "file")
        return {};
    // file:///abs/path or file://localhost/abs/path; percent escapes decoded.
    std::string_view rest = src.substr(5);
    if (rest.starts_with("//localhost/"))
        rest.remove_prefix(11);
    else if (rest.starts_with("///"))
        rest.remove_prefix(2);
    else if (!rest.starts_with("/") || rest.starts_with("//"))
        return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigitValue(rest[i + 1]) >= 0 && hexDigitValue(rest[i + 2]) >= 0) {
            char c = char(hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2]));
            if (c == '\0')
                return {};
            path += c;
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path += rest[i];
        }
    }
    // stat follows a link to its target: what is read is what is checked. A FIFO, a device or
    // a directory would block or never end; a huge file would fill the memory.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPictureBytes)
        return {};
    return PictureSource{PictureSource::Kind::file, std::move(path)};
}

std::optional<std::string> readPictureFile(const std::string &path) {
    // Non-blocking, so a FIFO swapped in after the check cannot hold the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPictureBytes) {
        std::string data;
        data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        data.resize(got);
        out = std::move(data);
    }
    ::close(fd);
    return out;
}

} // namespace tovra::native
