// What the store's card, detail page and screenshot viewer show, decided without a toolkit: the
// action control for an entry's flags, the author and keyword line, the detail page's metadata
// rows, which links may open (http and https only), and the viewer's position. Main thread, or
// any thread for the pure functions.
#pragma once

#include "Tovra/StoreView/store_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::store {

struct EntryFlags {
    bool isInstalled = false;
    bool updateAvailable = false;
    bool isInstalling = false;
    bool isUninstalling = false;
};

enum class ActionControl { uninstalling, installing, updateAndOpen, open, install };
// First match wins: uninstalling, installing, update (only when installed), open, install.
ActionControl actionControl(const EntryFlags &flags);
// The viewer has no uninstall: it shows only the installing state, then as above.
ActionControl viewerActionControl(const EntryFlags &flags);

// Only absolute http and https addresses become links; anything else is shown as plain text or
// left out, so a registry entry cannot make the host open a file or another scheme.
bool isWebLink(std::string_view url);

std::string authorName(const AuthorValue &author);
// The author's page when it is a web link.
std::optional<std::string> authorLink(const AuthorValue &author);
// "by %@" filled with the author's name (the host's text).
std::string byAuthor(const AuthorValue &author);
// The card's meta line: "by <name>", then three spaces, then the keywords joined by " · ";
// none when neither part exists.
std::optional<std::string> cardMetaLine(const StoreApp &app);

// Each word's first letter upper case, the rest lower case ("developer-tools" → "Developer-Tools").
std::string capitalizedWords(std::string_view text);

struct MetaRow {
    std::string labelKey; // "ID", "Version", "Category", "License", "Homepage", "Repository", "Keywords", "Updated"
    std::string value;    // the text shown (the link's text and destination for the two links)
    std::vector<std::string> chips; // the keywords, for "Keywords"
    bool isLink = false;
};
std::vector<MetaRow> detailMetaRows(const StoreApp &app);

// What the screenshot strip hands to the viewer.
struct ShotViewerContext {
    std::vector<Screenshot> screenshots;
    size_t index = 0;
    std::string appId;
    bool operator==(const ShotViewerContext &) const = default;
};

// The viewer's position among count screenshots (count > 0).
class ViewerPosition {
public:
    ViewerPosition(size_t count, size_t index) : count_(count), index_(index < count ? index : 0) {}
    size_t index() const { return index_; }
    bool canGoBack() const { return index_ >= 1; }
    bool canGoForward() const { return index_ + 1 < count_; }
    // Moves when the target is inside the list; answers whether it moved.
    bool go(int delta);
    // A drag that ended with this horizontal translation: beyond 60 points to the left goes
    // forward, beyond 60 to the right goes back.
    bool dragEnded(double dx);
    // "2 / 5".
    std::string subtitle() const;

private:
    size_t count_;
    size_t index_;
};

// The caption when it is not empty, else the host's "Screenshot".
std::string viewerTitle(const Screenshot &shot);

} // namespace tovra::store
