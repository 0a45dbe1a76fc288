#include "core/ui/style.h"

#include "core/ui/number_text.h"

#include <charconv>
#include <cmath>

namespace tovra::ui::style {

namespace {

struct Lch {
    float l, c, h;
};

struct Family {
    std::string_view name;
    Lch shades[11];
};

constexpr std::string_view kShades[] = {"50", "100", "200", "300", "400", "500", "600", "700", "800", "900", "950"};

constexpr Family kPalette[] = {
    {"amber", {{0.987f, 0.022f, 95.277f}, {0.962f, 0.059f, 95.617f}, {0.924f, 0.12f, 95.746f}, {0.879f, 0.169f, 91.605f}, {0.828f, 0.189f, 84.429f}, {0.769f, 0.188f, 70.08f}, {0.666f, 0.179f, 58.318f}, {0.555f, 0.163f, 48.998f}, {0.473f, 0.137f, 46.201f}, {0.414f, 0.112f, 45.904f}, {0.279f, 0.077f, 45.635f}}},
    {"blue", {{0.97f, 0.014f, 254.604f}, {0.932f, 0.032f, 255.585f}, {0.882f, 0.059f, 254.128f}, {0.809f, 0.105f, 251.813f}, {0.707f, 0.165f, 254.624f}, {0.623f, 0.214f, 259.815f}, {0.546f, 0.245f, 262.881f}, {0.488f, 0.243f, 264.376f}, {0.424f, 0.199f, 265.638f}, {0.379f, 0.146f, 265.522f}, {0.282f, 0.091f, 267.935f}}},
    {"cyan", {{0.984f, 0.019f, 200.873f}, {0.956f, 0.045f, 203.388f}, {0.917f, 0.08f, 205.041f}, {0.865f, 0.127f, 207.078f}, {0.789f, 0.154f, 211.53f}, {0.715f, 0.143f, 215.221f}, {0.609f, 0.126f, 221.723f}, {0.52f, 0.105f, 223.128f}, {0.45f, 0.085f, 224.283f}, {0.398f, 0.07f, 227.392f}, {0.302f, 0.056f, 229.695f}}},
    {"emerald", {{0.979f, 0.021f, 166.113f}, {0.95f, 0.052f, 163.051f}, {0.905f, 0.093f, 164.15f}, {0.845f, 0.143f, 164.978f}, {0.765f, 0.177f, 163.223f}, {0.696f, 0.17f, 162.48f}, {0.596f, 0.145f, 163.225f}, {0.508f, 0.118f, 165.612f}, {0.432f, 0.095f, 166.913f}, {0.378f, 0.077f, 168.94f}, {0.262f, 0.051f, 172.552f}}},
    {"fuchsia", {{0.977f, 0.017f, 320.058f}, {0.952f, 0.037f, 318.852f}, {0.903f, 0.076f, 319.62f}, {0.833f, 0.145f, 321.434f}, {0.74f, 0.238f, 322.16f}, {0.667f, 0.295f, 322.15f}, {0.591f, 0.293f, 322.896f}, {0.518f, 0.253f, 323.949f}, {0.452f, 0.211f, 324.591f}, {0.401f, 0.17f, 325.612f}, {0.293f, 0.136f, 325.661f}}},
    {"gray", {{0.985f, 0.002f, 247.839f}, {0.967f, 0.003f, 264.542f}, {0.928f, 0.006f, 264.531f}, {0.872f, 0.01f, 258.338f}, {0.707f, 0.022f, 261.325f}, {0.551f, 0.027f, 264.364f}, {0.446f, 0.03f, 256.802f}, {0.373f, 0.034f, 259.733f}, {0.278f, 0.033f, 256.848f}, {0.21f, 0.034f, 264.665f}, {0.13f, 0.028f, 261.692f}}},
    {"green", {{0.982f, 0.018f, 155.826f}, {0.962f, 0.044f, 156.743f}, {0.925f, 0.084f, 155.995f}, {0.871f, 0.15f, 154.449f}, {0.792f, 0.209f, 151.711f}, {0.723f, 0.219f, 149.579f}, {0.627f, 0.194f, 149.214f}, {0.527f, 0.154f, 150.069f}, {0.448f, 0.119f, 151.328f}, {0.393f, 0.095f, 152.535f}, {0.266f, 0.065f, 152.934f}}},
    {"indigo", {{0.962f, 0.018f, 272.314f}, {0.93f, 0.034f, 272.788f}, {0.87f, 0.065f, 274.039f}, {0.785f, 0.115f, 274.713f}, {0.673f, 0.182f, 276.935f}, {0.585f, 0.233f, 277.117f}, {0.511f, 0.262f, 276.966f}, {0.457f, 0.24f, 277.023f}, {0.398f, 0.195f, 277.366f}, {0.359f, 0.144f, 278.697f}, {0.257f, 0.09f, 281.288f}}},
    {"lime", {{0.986f, 0.031f, 120.757f}, {0.967f, 0.067f, 122.328f}, {0.938f, 0.127f, 124.321f}, {0.897f, 0.196f, 126.665f}, {0.841f, 0.238f, 128.85f}, {0.768f, 0.233f, 130.85f}, {0.648f, 0.2f, 131.684f}, {0.532f, 0.157f, 131.589f}, {0.453f, 0.124f, 130.933f}, {0.405f, 0.101f, 131.063f}, {0.274f, 0.072f, 132.109f}}},
    {"mauve", {{0.985f, 0.0f, 0.0f}, {0.96f, 0.003f, 325.6f}, {0.922f, 0.005f, 325.62f}, {0.865f, 0.012f, 325.68f}, {0.711f, 0.019f, 323.02f}, {0.542f, 0.034f, 322.5f}, {0.435f, 0.029f, 321.78f}, {0.364f, 0.029f, 323.89f}, {0.263f, 0.024f, 320.12f}, {0.212f, 0.019f, 322.12f}, {0.145f, 0.008f, 326.0f}}},
    {"mist", {{0.987f, 0.002f, 197.1f}, {0.963f, 0.002f, 197.1f}, {0.925f, 0.005f, 214.3f}, {0.872f, 0.007f, 219.6f}, {0.723f, 0.014f, 214.4f}, {0.56f, 0.021f, 213.5f}, {0.45f, 0.017f, 213.2f}, {0.378f, 0.015f, 216.0f}, {0.275f, 0.011f, 216.9f}, {0.218f, 0.008f, 223.9f}, {0.148f, 0.004f, 228.8f}}},
    {"neutral", {{0.985f, 0.0f, 0.0f}, {0.97f, 0.0f, 0.0f}, {0.922f, 0.0f, 0.0f}, {0.87f, 0.0f, 0.0f}, {0.708f, 0.0f, 0.0f}, {0.556f, 0.0f, 0.0f}, {0.439f, 0.0f, 0.0f}, {0.371f, 0.0f, 0.0f}, {0.269f, 0.0f, 0.0f}, {0.205f, 0.0f, 0.0f}, {0.145f, 0.0f, 0.0f}}},
    {"olive", {{0.988f, 0.003f, 106.5f}, {0.966f, 0.005f, 106.5f}, {0.93f, 0.007f, 106.5f}, {0.88f, 0.011f, 106.6f}, {0.737f, 0.021f, 106.9f}, {0.58f, 0.031f, 107.3f}, {0.466f, 0.025f, 107.3f}, {0.394f, 0.023f, 107.4f}, {0.286f, 0.016f, 107.4f}, {0.228f, 0.013f, 107.4f}, {0.153f, 0.006f, 107.1f}}},
    {"orange", {{0.98f, 0.016f, 73.684f}, {0.954f, 0.038f, 75.164f}, {0.901f, 0.076f, 70.697f}, {0.837f, 0.128f, 66.29f}, {0.75f, 0.183f, 55.934f}, {0.705f, 0.213f, 47.604f}, {0.646f, 0.222f, 41.116f}, {0.553f, 0.195f, 38.402f}, {0.47f, 0.157f, 37.304f}, {0.408f, 0.123f, 38.172f}, {0.266f, 0.079f, 36.259f}}},
    {"pink", {{0.971f, 0.014f, 343.198f}, {0.948f, 0.028f, 342.258f}, {0.899f, 0.061f, 343.231f}, {0.823f, 0.12f, 346.018f}, {0.718f, 0.202f, 349.761f}, {0.656f, 0.241f, 354.308f}, {0.592f, 0.249f, 0.584f}, {0.525f, 0.223f, 3.958f}, {0.459f, 0.187f, 3.815f}, {0.408f, 0.153f, 2.432f}, {0.284f, 0.109f, 3.907f}}},
    {"purple", {{0.977f, 0.014f, 308.299f}, {0.946f, 0.033f, 307.174f}, {0.902f, 0.063f, 306.703f}, {0.827f, 0.119f, 306.383f}, {0.714f, 0.203f, 305.504f}, {0.627f, 0.265f, 303.9f}, {0.558f, 0.288f, 302.321f}, {0.496f, 0.265f, 301.924f}, {0.438f, 0.218f, 303.724f}, {0.381f, 0.176f, 304.987f}, {0.291f, 0.149f, 302.717f}}},
    {"red", {{0.971f, 0.013f, 17.38f}, {0.936f, 0.032f, 17.717f}, {0.885f, 0.062f, 18.334f}, {0.808f, 0.114f, 19.571f}, {0.704f, 0.191f, 22.216f}, {0.637f, 0.237f, 25.331f}, {0.577f, 0.245f, 27.325f}, {0.505f, 0.213f, 27.518f}, {0.444f, 0.177f, 26.899f}, {0.396f, 0.141f, 25.723f}, {0.258f, 0.092f, 26.042f}}},
    {"rose", {{0.969f, 0.015f, 12.422f}, {0.941f, 0.03f, 12.58f}, {0.892f, 0.058f, 10.001f}, {0.81f, 0.117f, 11.638f}, {0.712f, 0.194f, 13.428f}, {0.645f, 0.246f, 16.439f}, {0.586f, 0.253f, 17.585f}, {0.514f, 0.222f, 16.935f}, {0.455f, 0.188f, 13.697f}, {0.41f, 0.159f, 10.272f}, {0.271f, 0.105f, 12.094f}}},
    {"sky", {{0.977f, 0.013f, 236.62f}, {0.951f, 0.026f, 236.824f}, {0.901f, 0.058f, 230.902f}, {0.828f, 0.111f, 230.318f}, {0.746f, 0.16f, 232.661f}, {0.685f, 0.169f, 237.323f}, {0.588f, 0.158f, 241.966f}, {0.5f, 0.134f, 242.749f}, {0.443f, 0.11f, 240.79f}, {0.391f, 0.09f, 240.876f}, {0.293f, 0.066f, 243.157f}}},
    {"slate", {{0.984f, 0.003f, 247.858f}, {0.968f, 0.007f, 247.896f}, {0.929f, 0.013f, 255.508f}, {0.869f, 0.022f, 252.894f}, {0.704f, 0.04f, 256.788f}, {0.554f, 0.046f, 257.417f}, {0.446f, 0.043f, 257.281f}, {0.372f, 0.044f, 257.287f}, {0.279f, 0.041f, 260.031f}, {0.208f, 0.042f, 265.755f}, {0.129f, 0.042f, 264.695f}}},
    {"stone", {{0.985f, 0.001f, 106.423f}, {0.97f, 0.001f, 106.424f}, {0.923f, 0.003f, 48.717f}, {0.869f, 0.005f, 56.366f}, {0.709f, 0.01f, 56.259f}, {0.553f, 0.013f, 58.071f}, {0.444f, 0.011f, 73.639f}, {0.374f, 0.01f, 67.558f}, {0.268f, 0.007f, 34.298f}, {0.216f, 0.006f, 56.043f}, {0.147f, 0.004f, 49.25f}}},
    {"taupe", {{0.986f, 0.002f, 67.8f}, {0.96f, 0.002f, 17.2f}, {0.922f, 0.005f, 34.3f}, {0.868f, 0.007f, 39.5f}, {0.714f, 0.014f, 41.2f}, {0.547f, 0.021f, 43.1f}, {0.438f, 0.017f, 39.3f}, {0.367f, 0.016f, 35.7f}, {0.268f, 0.011f, 36.5f}, {0.214f, 0.009f, 43.1f}, {0.147f, 0.004f, 49.3f}}},
    {"teal", {{0.984f, 0.014f, 180.72f}, {0.953f, 0.051f, 180.801f}, {0.91f, 0.096f, 180.426f}, {0.855f, 0.138f, 181.071f}, {0.777f, 0.152f, 181.912f}, {0.704f, 0.14f, 182.503f}, {0.6f, 0.118f, 184.704f}, {0.511f, 0.096f, 186.391f}, {0.437f, 0.078f, 188.216f}, {0.386f, 0.063f, 188.416f}, {0.277f, 0.046f, 192.524f}}},
    {"violet", {{0.969f, 0.016f, 293.756f}, {0.943f, 0.029f, 294.588f}, {0.894f, 0.057f, 293.283f}, {0.811f, 0.111f, 293.571f}, {0.702f, 0.183f, 293.541f}, {0.606f, 0.25f, 292.717f}, {0.541f, 0.281f, 293.009f}, {0.491f, 0.27f, 292.581f}, {0.432f, 0.232f, 292.759f}, {0.38f, 0.189f, 293.745f}, {0.283f, 0.141f, 291.089f}}},
    {"yellow", {{0.987f, 0.026f, 102.212f}, {0.973f, 0.071f, 103.193f}, {0.945f, 0.129f, 101.54f}, {0.905f, 0.182f, 98.111f}, {0.852f, 0.199f, 91.936f}, {0.795f, 0.184f, 86.047f}, {0.681f, 0.162f, 75.834f}, {0.554f, 0.135f, 66.442f}, {0.476f, 0.114f, 61.907f}, {0.421f, 0.095f, 57.708f}, {0.286f, 0.066f, 53.813f}}},
    {"zinc", {{0.985f, 0.0f, 0.0f}, {0.967f, 0.001f, 286.375f}, {0.92f, 0.004f, 286.32f}, {0.871f, 0.006f, 286.286f}, {0.705f, 0.015f, 286.067f}, {0.552f, 0.016f, 285.938f}, {0.442f, 0.017f, 285.786f}, {0.37f, 0.013f, 285.805f}, {0.274f, 0.006f, 286.033f}, {0.21f, 0.006f, 285.885f}, {0.141f, 0.005f, 285.823f}}},
};

uint8_t toByte(float linear) {
    float v = std::fmin(std::fmax(linear, 0.0f), 1.0f);
    float encoded = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::round(255.0f * encoded));
}

// OKLCH to sRGB bytes in 32-bit floats, with the OKLab matrices.
Color fromOklch(Lch c) {
    float hue = c.h * 3.14159265358979f / 180.0f;
    float a = c.c * std::cos(hue), b = c.c * std::sin(hue);
    float l_ = c.l + 0.3963377774f * a + 0.2158037573f * b;
    float m_ = c.l - 0.1055613458f * a - 0.0638541728f * b;
    float s_ = c.l - 0.0894841775f * a - 1.2914855480f * b;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
    float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
    float bl = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
    return Color{toByte(r), toByte(g), toByte(bl), 255};
}

using Table = std::array<std::array<Color, 11>, std::size(kPalette)>;

const Table &paletteTable() {
    static const Table table = [] {
        Table t{};
        for (size_t f = 0; f < std::size(kPalette); ++f)
            for (size_t s = 0; s < 11; ++s)
                t[f][s] = fromOklch(kPalette[f].shades[s]);
        return t;
    }();
    return table;
}

struct SizeRow {
    float px, line;
};
constexpr SizeRow kFontSizes[] = {{12, 16}, {14, 20}, {16, 24}, {18, 28}, {20, 28},  {24, 32},  {30, 36},
                                  {36, 40}, {48, 48}, {60, 60}, {72, 72}, {96, 96}, {128, 128}};
constexpr float kRadii[] = {0, 2, 4, 6, 8, 12, 16, 24, 9999};
struct ShadowRow {
    float radius, y, opacity;
};
constexpr ShadowRow kShadows[] = {{0, 0, 0},   {2, 1, 0.05f},  {3, 1, 0.1f},   {6, 4, 0.1f},
                                  {15, 10, 0.1f}, {25, 20, 0.1f}, {50, 25, 0.25f}, {0, 0, 0}};

constexpr const char *kAppleSizes[] = {"caption2", "caption1", "body",    "callout", "title3",  "title2", "title1",
                                       "largeTitle", nullptr,    nullptr,   nullptr,   nullptr,   nullptr};
constexpr const char *kAndroidSizes[] = {"labelSmall",    "labelMedium",  "bodyMedium",   "bodyLarge",  "titleSmall",
                                         "titleMedium",   "titleLarge",   "headlineSmall", "headlineMedium",
                                         "headlineLarge", "displaySmall", "displayMedium", "displayLarge"};

void appendUint(std::string &out, uint64_t v) {
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(ptr - buf));
}

// Writes one member at a time, each followed by a comma; the last comma becomes "}".
class RecordWriter {
public:
    explicit RecordWriter(std::string &out) : out_(out) { out_ += '{'; }
    void finish() { out_.back() = '}'; }

    void name(std::string_view n) {
        out_ += '"';
        out_ += n;
        out_ += "\":";
    }
    void null() { out_ += "null,"; }
    void number(float f) {
        appendPlainFloat(out_, f);
        out_ += ',';
    }
    void uint(uint64_t v) {
        appendUint(out_, v);
        out_ += ',';
    }

    void color(std::string_view n, const std::optional<Color> &c) {
        name(n);
        if (!c)
            return null();
        colorValue(*c);
        out_ += ',';
    }
    void colorValue(const Color &c) {
        out_ += '[';
        appendUint(out_, c.r);
        out_ += ',';
        appendUint(out_, c.g);
        out_ += ',';
        appendUint(out_, c.b);
        out_ += ',';
        appendUint(out_, c.a);
        out_ += ']';
    }
    void optStr(std::string_view n, const char *s) {
        name(n);
        if (s == nullptr)
            return null();
        out_ += '"';
        out_ += s;
        out_ += "\",";
    }
    void dim(std::string_view n, const std::optional<Dim> &d) {
        name(n);
        if (!d)
            return null();
        switch (d->kind) {
        case Dim::Kind::Spacing:
            out_ += "{\"spacing\":";
            appendUint(out_, d->spacing);
            out_ += "},";
            return;
        case Dim::Kind::Px:
            out_ += "{\"px\":";
            appendPlainFloat(out_, d->px);
            out_ += "},";
            return;
        case Dim::Kind::Full: out_ += "\"full\","; return;
        case Dim::Kind::Auto: out_ += "\"auto\","; return;
        case Dim::Kind::Screen: out_ += "\"screen\","; return;
        case Dim::Kind::Fit: out_ += "\"fit\","; return;
        }
    }
    template <class T> void optUint(std::string_view n, const std::optional<T> &v) {
        name(n);
        if (!v)
            return null();
        uint(*v);
    }
    void boolean(std::string_view n, bool b) {
        name(n);
        out_ += b ? "true," : "false,";
    }
    void raw(std::string_view s) { out_ += s; }
    void optNumber(std::string_view n, const std::optional<float> &f) {
        name(n);
        if (!f)
            return null();
        number(*f);
    }

private:
    std::string &out_;
};

} // namespace

std::optional<Color> paletteColor(std::string_view family, std::string_view shade) {
    for (size_t f = 0; f < std::size(kPalette); ++f) {
        if (kPalette[f].name != family)
            continue;
        for (size_t s = 0; s < 11; ++s)
            if (kShades[s] == shade)
                return paletteTable()[f][s];
        return std::nullopt;
    }
    return std::nullopt;
}

const char *fontSizeSemanticName(FontSize size, Target target) {
    switch (target) {
    case Target::Apple: return kAppleSizes[size_t(size)];
    case Target::Android: return kAndroidSizes[size_t(size)];
    default: return nullptr;
    }
}

float lineHeightPx(float sizePx) { return std::round(1.3f * sizePx); }

void writeRecord(std::string &out, const Style &s) {
    RecordWriter w(out);
    w.color("bg", s.bg);
    w.color("fg", s.fg);
    w.color("border_color", s.borderColor);
    w.optStr("bg_semantic", s.bgSemantic);
    w.optStr("fg_semantic", s.fgSemantic);
    w.optStr("border_semantic", s.borderSemantic);
    w.optStr("font_size_semantic", s.fontSizeSemantic);
    w.dim("w", s.w);
    w.dim("h", s.h);
    w.dim("min_w", s.minW);
    w.dim("max_w", s.maxW);
    w.dim("min_h", s.minH);
    w.dim("max_h", s.maxH);
    w.optUint("p", s.p);
    w.optUint("pt", s.pt);
    w.optUint("pr", s.pr);
    w.optUint("pb", s.pb);
    w.optUint("pl", s.pl);
    w.optUint("m", s.m);
    w.optUint("mt", s.mt);
    w.optUint("mr", s.mr);
    w.optUint("mb", s.mb);
    w.optUint("ml", s.ml);
    w.name("font_size");
    if (s.fontPx) {
        w.raw("{\"size_px\":");
        appendPlainFloat(out, *s.fontPx);
        w.raw(",\"line_px\":");
        appendPlainFloat(out, lineHeightPx(*s.fontPx));
        w.raw("},");
    } else if (s.fontSize) {
        const SizeRow &row = kFontSizes[size_t(*s.fontSize)];
        w.raw("{\"size_px\":");
        appendPlainFloat(out, row.px);
        w.raw(",\"line_px\":");
        appendPlainFloat(out, row.line);
        w.raw("},");
    } else {
        w.null();
    }
    w.optUint("font_weight", s.fontWeight);
    w.optStr("text_align", s.textAlign);
    w.boolean("truncate", s.truncate);
    w.name("rounded");
    if (s.rounded) {
        w.raw("{\"px\":");
        appendPlainFloat(out, kRadii[size_t(*s.rounded)]);
        w.raw(*s.rounded == Radius::Full ? ",\"is_pill\":true}," : ",\"is_pill\":false},");
    } else {
        w.null();
    }
    w.optUint("border_width", s.borderWidth);
    w.optUint("opacity", s.opacity);
    w.boolean("flex", s.flex);
    w.optStr("flex_direction", s.flexDirection);
    w.optStr("flex_wrap", s.flexWrap);
    w.optStr("justify", s.justify);
    w.optStr("align", s.align);
    w.optUint("gap", s.gap);
    w.boolean("hidden", s.hidden);
    w.optStr("overflow", s.overflow);
    w.boolean("user_select_none", s.userSelectNone);
    w.optStr("text_decoration", s.textDecoration);
    w.optStr("text_transform", s.textTransform);
    w.optStr("whitespace", s.whitespace);
    w.optStr("font_family", s.fontFamily);
    w.boolean("tabular_nums", s.tabularNums);
    w.optNumber("letter_spacing", s.letterSpacing);
    w.optUint("flex_grow", s.flexGrow);
    w.boolean("mx_auto", s.mxAuto);
    w.boolean("my_auto", s.myAuto);
    w.name("shadow");
    if (s.shadow) {
        const ShadowRow &row = kShadows[size_t(*s.shadow)];
        w.raw("{\"radius\":");
        appendPlainFloat(out, row.radius);
        w.raw(",\"y\":");
        appendPlainFloat(out, row.y);
        w.raw(",\"opacity\":");
        appendPlainFloat(out, row.opacity);
        w.raw("},");
    } else {
        w.null();
    }
    w.name("gradient");
    if (s.gradient) {
        w.raw("{\"dir\":\"");
        w.raw(s.gradient->dir);
        w.raw("\"");
        const std::pair<const char *, const std::optional<Color> *> stops[] = {
            {",\"from\":", &s.gradient->from}, {",\"via\":", &s.gradient->via}, {",\"to\":", &s.gradient->to}};
        for (const auto &[label, stop] : stops) {
            w.raw(label);
            if (*stop)
                w.colorValue(**stop);
            else
                w.raw("null");
        }
        w.raw("},");
    } else {
        w.null();
    }
    w.optStr("position", s.position);
    w.optUint("inset_top", s.insetTop);
    w.optUint("inset_right", s.insetRight);
    w.optUint("inset_bottom", s.insetBottom);
    w.optUint("inset_left", s.insetLeft);
    w.finish();
}

} // namespace tovra::ui::style
