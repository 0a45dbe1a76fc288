// A window's cache of collection rows. Views register a (collection, query) pair, read its
// rows on every evaluation and move its page; rows come through the window's data
// dispatcher ("data.list"), each pair is subscribed once ("data.subscribe"), and the host's
// invalidation notice fetches a subscription's pair again.
//
// Main thread only. The dispatcher is held weakly: its owner keeps it alive. `changed`
// announces every store of rows or page state, whether or not the values differ.
#pragma once

#include "TovraNativeRuntime/core/dispatch.h"
#include "TovraNativeRuntime/core/signal.h"
#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

class DataController {
public:
    struct PageState {
        int64_t offset = 0;
        int64_t pageSize = 0;
        bool hasMore = false;
        int64_t total = 0;
        bool infinite = false;
        int64_t windowLimit = 0;
        bool operator==(const PageState &) const = default;
    };

    explicit DataController(std::weak_ptr<DataDispatcher> dispatcher);

    // The collection, U+0001, then the query as compact JSON with sorted members (nothing
    // after U+0001 for an absent or empty query).
    static std::string listKey(std::string_view collection, const std::optional<Object> &query);
    // The data object of an ok reply envelope.
    static std::optional<Object> parsePayload(const std::optional<std::string> &reply);

    // The key of a paged list's window over a collection and query: the list key, then U+0002.
    static std::string windowKey(std::string_view collection, const std::optional<Object> &query);
    // The rows of a query, or of a paged list's window over it.
    const std::vector<Value> &items(std::string_view collection, const std::optional<Object> &query,
                                    bool paged = false) const;
    void subscribe(std::string_view collection, const std::optional<Object> &query, std::optional<int64_t> pageSize,
                   bool infinite);
    std::optional<PageState> page(std::string_view collection) const;
    void setPage(std::string_view collection, int64_t offset);
    void loadMore(std::string_view collection, const std::optional<Object> &query);
    // The same with the window held to maxWindow rows (the host refuses larger limits); a
    // window already there loads nothing.
    void loadMore(std::string_view collection, const std::optional<Object> &query, int64_t maxWindow);
    void refresh(const std::string &key, std::string_view collection);
    // The host's invalidation notice ("subscriptionId" of its user info); ids that this
    // controller does not hold, and ids that are not text, are ignored. With a poster the
    // fetch is put off to the poster's next turn and every notice for the same key until then
    // joins it, so a burst of writes costs one fetch; without one it fetches at once.
    void noticeInvalidated(const std::optional<Value> &subscriptionId);
    // Where a notice's fetch is put off to (the window's main loop), or nothing. The poster
    // runs its task later on this thread, or drops it; set again (or to nothing) when the
    // loop it posts to ends, which forgets the fetches still due.
    using Poster = std::function<void(std::function<void()>)>;
    void setPoster(Poster poster);
    // Keys whose put-off fetch has not run yet.
    size_t fetchesDue() const { return dueKeys_.size(); }

    // The window's dispatcher while its owner keeps it; for requests that are not rows (the
    // markdown view's plugin call, made from a worker thread).
    std::shared_ptr<DataDispatcher> dispatcher() const { return dispatcher_.lock(); }
    const std::map<std::string, std::vector<Value>> &collections() const { return collections_; }
    const std::map<std::string, PageState> &pages() const { return pages_; }

    Signal changed;

private:
    struct SubInfo {
        std::string key;
        std::string collection;
        std::optional<Object> query;
    };
    const std::string *lastKey(std::string_view collection) const;

    std::map<std::string, std::vector<Value>> collections_;
    std::map<std::string, PageState> pages_;
    std::map<std::string, SubInfo> subscriptions_;
    std::map<std::string, std::string> listSubs_;
    std::map<std::string, Object> baseQueries_;
    std::map<std::string, std::vector<std::string>, std::less<>> keysByCollection_;
    std::weak_ptr<DataDispatcher> dispatcher_;
    Poster poster_;
    std::set<std::string> dueKeys_;
    // Held by the put-off fetches: one that runs after the controller or its poster is gone
    // does nothing.
    std::shared_ptr<int> posterLife_ = std::make_shared<int>(0);
};

} // namespace tovra::native
