// The settings form's model, shared by the per-tovra settings sheet and the login gate: the
// fields of a tovra's "auth" and "settings" blocks, their texts and stored-secret marks kept
// per (block, key), the loading of stored values and the writing of changed ones. Toolkit-free:
// the background pool, the hand-back to the main thread and the timer are given. Every member
// is used on the main thread; requests run on the pool, one sheet's writes one after another.
#pragma once

#include "Tovra/AppSettingsSheet/settings_schema.h"
#include "Tovra/Runtime/tovra_client.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

// A field's identity in a form: the block ("auth" or "settings") and its key.
struct FieldRef {
    std::string block;
    std::string key;
    auto operator<=>(const FieldRef &) const = default;
};

struct FormField {
    std::string block;
    SettingsField field;
    FieldRef ref() const { return {block, field.key}; }
    // The row's object name, by which tests reach it: "sheet.<block>.<key>".
    std::string objectName() const { return "sheet." + block + "." + field.key; }
};

struct FormGroup {
    std::string block;
    std::optional<LocStr> title, help;
    std::vector<FormField> fields;
};

// The groups of the blocks named, in that order, each block read on its own.
std::vector<FormGroup> decodeFormGroups(const json::Value &manifest, std::string_view language,
                                        const std::vector<std::string> &blocks = {"auth", "settings"});

// What the form's requests run on.
struct FormPlatform {
    std::function<void(std::function<void()>)> background; // a worker thread of the pool
    std::function<void(std::function<void()>)> toMain;     // queued to the main thread, in order
    // Runs fn on the main thread after the delay; the answer cancels it when it has not run.
    std::function<std::function<void()>(double seconds, std::function<void()> fn)> after;
};

// Runs tasks one after another, in the order given, on the form's own pool (unlike the
// windows' SerialQueue, which keeps a thread of its own). Any thread; held by a
// shared_ptr, which the running drain keeps.
class SerialWork : public std::enable_shared_from_this<SerialWork> {
public:
    explicit SerialWork(std::function<void(std::function<void()>)> background) : background_(std::move(background)) {}
    void push(std::function<void()> task);

private:
    void drain();
    std::function<void(std::function<void()>)> background_;
    std::mutex m_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
};

class SettingsForm : public std::enable_shared_from_this<SettingsForm> {
public:
    // tag: the requests' envelope id ("set" for the sheet, "gate" for the login gate).
    static std::shared_ptr<SettingsForm> make(std::string appId, std::shared_ptr<TovraClient> client,
                                              FormPlatform platform, std::string tag = "set");

    const std::string &appId() const { return appId_; }
    const std::shared_ptr<TovraClient> &client() const { return client_; }
    const FormPlatform &platform() const { return platform_; }

    // Called on the main thread after every change of what the form shows.
    std::function<void()> changed;

    // Fetches the manifest, which secrets are stored (one "secrets.list", and a "secrets.get" for
    // each listed one, whose empty text is no secret) and the stored settings (a number or a
    // Boolean as its text), then replaces the groups and the texts of every field not edited
    // meanwhile.
    void load();
    bool loading() const { return loading_; }
    const std::vector<FormGroup> &groups() const { return groups_; }
    // The manifest's name for the interface language; "" until one is known.
    const std::string &resolvedTitle() const { return resolvedTitle_; }

    std::optional<std::string> value(const FieldRef &f) const;
    bool secretSet(const FieldRef &f) const;
    // The last write's failure, shown under the row; "" when none.
    std::string message(const FieldRef &f) const;
    // Disabled while the field it names (in the same block) holds the text it names.
    bool isDisabled(const FormField &f) const;
    const FormField *find(const FieldRef &f) const;

    // An edit of the text (a text input); nothing is written yet.
    void edit(const FieldRef &f, std::string text);
    // Writes the field when it changed since its last write, then schedules the run of the
    // tovra's jobs. Empty secrets write nothing; OAuth fields have nothing to write.
    void apply(const FieldRef &f);
    // edit then apply: the controls that write on every change.
    void set(const FieldRef &f, std::string text) {
        edit(f, std::move(text));
        apply(f);
    }
    // Writes every changed field, and every field the load found without a stored value (the
    // sheet's switches and pickers only when changed: they write on each change).
    void flush();
    // Called on the main thread after each write's answer (ok or not), for the login gate.
    std::function<void(const FieldRef &, bool ok)> written;
    // Whether the next write is followed by "scheduler.run_app" (the sheet) or not (the gate).
    bool runAppAfterWrites = true;
    // The login gate's form: only its blocks, no defaults shown in place of stored values, and
    // writes only when the form flushes (its "Connect"), never at each change.
    std::vector<std::string> blocks = {"auth", "settings"};
    bool fillDefaults = true;
    bool writeOnFlushOnly = false;
    // Runs on the pool after every write queued so far has been answered.
    void afterWrites(std::function<void()> onWorker);

private:
    SettingsForm(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform, std::string tag);
    void notify();
    void scheduleRunApp();
    struct Entry {
        std::optional<std::string> text;
        bool dirty = false;
        bool edited = false; // by the user since the form opened: a load keeps it
        bool unset = false;  // the load found no stored value: a flush writes what the row shows
        bool secretSet = false;
        uint64_t generation = 0;
        std::string message;
    };
    Entry &entry(const FieldRef &f) { return entries_[f]; }

    std::string appId_;
    std::shared_ptr<TovraClient> client_;
    FormPlatform platform_;
    std::string tag_;
    std::shared_ptr<SerialWork> writes_;
    std::vector<FormGroup> groups_;
    std::map<FieldRef, Entry> entries_;
    std::string resolvedTitle_;
    bool loading_ = true;
    bool flushing_ = false;
    std::function<void()> cancelRunApp_;
};

// The per-tovra settings window's value: scope, U+0001, app id. Without a U+0001 that has text
// after it (a leading one does not count) the whole value is the app id, in scope "default".
struct ScopedKey {
    std::string scope;
    std::string appId;
};
ScopedKey splitScopedKey(const std::string &value);

// Resolves a manifest's "name" for a language: a text as it is, an object's member for the
// language, "default" or any other when not empty; none otherwise.
std::optional<std::string> localizedName(const json::Value *name, std::string_view language);

} // namespace tovra::host
