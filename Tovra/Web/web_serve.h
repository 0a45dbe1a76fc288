// What the "tovra" URL scheme answers: files of the web folder, and for the page itself the
// page with the tovra's boot data (its style sheet and four page globals) written in before
// its own scripts. Toolkit-free: the web view's scheme handler is a thin shell over serve().
#pragma once

#include "Tovra/Runtime/tovra_client.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host::web {

enum class ServeOutcome {
    ok,
    urlInvalid, // the request had no URL
    denied,     // the path holds ".." (or a byte no file name of ours holds)
    notFound,   // no such file, or it could not be read
};

struct ServeResult {
    ServeOutcome outcome = ServeOutcome::notFound;
    std::string contentType; // set when ok
    std::string body;
};

// Who the page is served for; fixed for the life of one web view.
struct ServeContext {
    std::string webRoot;                 // the folder holding index.html
    TovraClient *client = nullptr;       // asked for the package; none: the data text is null
    std::string appId;
    std::optional<std::string> locale;   // the window's language; none: hostLanguage
    std::string hostLanguage = "en";     // the host's effective language now
    std::string nonce;                   // the boot script's; empty: a fresh one per page
};

// path: the URL's decoded path (no query), or nullopt when the request had no URL. "" and "/"
// are the page. Blocks on the core while the page is served.
ServeResult serve(std::optional<std::string_view> path, const ServeContext &ctx);

// The content type by suffix, case-sensitively; unknown suffixes are octet-stream.
std::string_view mimeType(std::string_view path);

// The page with boot data before its first "</head>" (or at its start when it has none);
// a page that is not valid UTF-8 comes back unchanged.
std::string injectBootData(std::string page, const ServeContext &ctx);

// The boot data's run of text for a package reply of tovra.getManifest (nullopt: none came):
// the page's content policy first, then the tovra's style sheet without remote references and
// the script of page globals, which carries the nonce the policy names.
std::string bootData(const std::optional<std::string> &reply, std::string_view appId, std::string_view localeTag,
                     std::string_view nonce);

// The language tag written into the page: the window's locale when it is a plain tag
// ([A-Za-z0-9_-], 1 to 35 bytes), else the host's language; "_" becomes "-".
std::string localeTag(const std::optional<std::string> &locale, std::string_view hostLanguage);

// Text as one double-quoted JavaScript string literal (a JSON string: quote, backslash and
// control characters escaped), for evaluation in a page.
std::string jsString(std::string_view text);

// Makes text safe inside an element of the page: "</" becomes "<\/", so it cannot end the
// element. JSON text (which holds "<" only inside strings) also gets "<!--" as "\u003c!--",
// so it cannot start the parser's escaped script states and swallow the rest of the page.
std::string escapeForElement(std::string text, bool json);

// A request of the page whose action names a script function ("scripts.<name>"): the handler
// ({"action", "params"}) that runs it on the core's handler path, which is where script functions
// run; nullopt for every other request, which goes to the bridge as it is. The page sends the
// params resolved already.
std::optional<std::string> scriptHandlerOf(std::string_view request);

// The window's merged state (the core's snapshot text) as the events that bring a freshly
// loaded page up to it: one "state.changed" event per namespace (form, settings, state, t)
// that the snapshot holds as an object, whose path is "/" and the namespace's name.
std::vector<std::string> snapshotEvents(std::string_view snapshot);

} // namespace tovra::host::web
