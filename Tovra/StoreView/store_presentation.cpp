#include "Tovra/StoreView/store_presentation.h"

#include "Tovra/Shell/l10n.h"
#include "Tovra/StoreView/remote_picture.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tovra::store {

ActionControl actionControl(const EntryFlags &f) {
    if (f.isUninstalling)
        return ActionControl::uninstalling;
    if (f.isInstalling)
        return ActionControl::installing;
    if (f.isInstalled)
        return f.updateAvailable ? ActionControl::updateAndOpen : ActionControl::open;
    return ActionControl::install;
}

ActionControl viewerActionControl(const EntryFlags &f) {
    EntryFlags viewer = f;
    viewer.isUninstalling = false;
    return actionControl(viewer);
}

bool isWebLink(std::string_view url) { return isRemotePictureAddress(url); }

std::string authorName(const AuthorValue &author) {
    if (const auto *name = std::get_if<std::string>(&author))
        return *name;
    return std::get<AuthorObj>(author).name;
}

std::optional<std::string> authorLink(const AuthorValue &author) {
    const auto *obj = std::get_if<AuthorObj>(&author);
    if (!obj || !obj->url || !isWebLink(*obj->url))
        return std::nullopt;
    return obj->url;
}

std::string byAuthor(const AuthorValue &author) {
    std::string format = host::L10n::t("by %@");
    std::string name = authorName(author);
    if (auto at = format.find("%@"); at != std::string::npos)
        return format.replace(at, 2, name);
    return format + " " + name;
}

std::optional<std::string> cardMetaLine(const StoreApp &app) {
    std::vector<std::string> parts;
    if (app.author)
        parts.push_back(byAuthor(*app.author));
    if (app.keywords && !app.keywords->empty()) {
        std::string joined;
        for (const auto &k : *app.keywords)
            joined += (joined.empty() ? "" : " \u00b7 ") + k;
        parts.push_back(joined);
    }
    if (parts.empty())
        return std::nullopt;
    return parts.size() == 1 ? parts[0] : parts[0] + "   " + parts[1];
}

std::string capitalizedWords(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::vector<MetaRow> detailMetaRows(const StoreApp &app) {
    std::vector<MetaRow> rows;
    rows.push_back({"ID", app.id, {}, false});
    rows.push_back({"Version", app.latest, {}, false});
    if (app.category)
        rows.push_back({"Category", *app.category, {}, false});
    if (app.license)
        rows.push_back({"License", *app.license, {}, false});
    if (app.homepage && isWebLink(*app.homepage))
        rows.push_back({"Homepage", *app.homepage, {}, true});
    if (app.repository && isWebLink(*app.repository))
        rows.push_back({"Repository", *app.repository, {}, true});
    if (app.keywords && !app.keywords->empty())
        rows.push_back({"Keywords", "", *app.keywords, false});
    if (app.updatedAt)
        rows.push_back({"Updated", *app.updatedAt, {}, false});
    return rows;
}

bool ViewerPosition::go(int delta) {
    long target = static_cast<long>(index_) + delta;
    if (target < 0 || target >= static_cast<long>(count_))
        return false;
    index_ = static_cast<size_t>(target);
    return true;
}

bool ViewerPosition::dragEnded(double dx) {
    if (dx < -60)
        return go(1);
    if (dx > 60)
        return go(-1);
    return false;
}

std::string ViewerPosition::subtitle() const {
    return std::to_string(index_ + 1) + " / " + std::to_string(count_);
}

std::string viewerTitle(const Screenshot &shot) {
    if (shot.caption && !shot.caption->empty())
        return *shot.caption;
    return host::L10n::t("Screenshot");
}

} // namespace tovra::store
