#include "Tovra/AppSettingsSheet/settings_form.h"

#include "Tovra/AppSettingsSheet/settings_request.h"
#include "Tovra/AppSettingsSheet/settings_status.h"
#include "Tovra/Shell/l10n.h"

#include <algorithm>
#include <set>

namespace tovra::host {

namespace {

// The sheet's switches and pickers write when the user changes them, and only then.
bool isChoice(const std::string &type) { return type == "bool" || type == "select"; }

// A setting as one "settings.get" reads it: a stored text, nothing stored (no value, null or the
// empty text), or not known (a failed read, or a list or object the tovra wrote). A number or a
// Boolean the tovra stored shows as its text ("5", "2.5", "true"): the row shows what the tovra
// reads, and writes it back only when the user changes it.
struct StoredSetting {
    std::optional<std::string> text;
    bool unset = false;
};
StoredSetting readSetting(TovraClient &client, const std::string &appId, std::string_view tag,
                          const std::string &key) {
    auto r = bridgeRequest(client, appId, tag, "settings.get", {{"key", key}});
    const json::Value *d = r ? r->data() : nullptr;
    const json::Value *v = d ? d->find("value") : nullptr;
    if (v != nullptr && v->isString() && !v->asString().empty())
        return {std::string(v->asString()), false};
    if (v != nullptr && (v->isBool() || v->isNumber()))
        return {json::toString(*v), false};
    return {std::nullopt, r && r->ok() && (v == nullptr || v->isNull() || v->isString())};
}

} // namespace

std::vector<FormGroup> decodeFormGroups(const json::Value &manifest, std::string_view language,
                                        const std::vector<std::string> &blocks) {
    std::vector<FormGroup> out;
    for (const std::string &block : blocks) {
        for (SettingsGroup &g : decodeSettingsGroups(manifest, block, language)) {
            FormGroup fg{block, std::move(g.title), std::move(g.help), {}};
            for (SettingsField &f : g.fields)
                fg.fields.push_back({block, std::move(f)});
            out.push_back(std::move(fg));
        }
    }
    return out;
}

std::optional<std::string> localizedName(const json::Value *name, std::string_view language) {
    if (name == nullptr)
        return std::nullopt;
    if (name->isString())
        return std::string(name->asString());
    std::string s = L10n::resolve(name, "", language);
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

ScopedKey splitScopedKey(const std::string &value) {
    size_t start = value.find_first_not_of('\x01');
    size_t sep = start == std::string::npos ? std::string::npos : value.find('\x01', start);
    if (sep == std::string::npos || sep + 1 >= value.size())
        return {"default", value};
    return {value.substr(0, sep), value.substr(sep + 1)};
}

void SerialWork::push(std::function<void()> task) {
    {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(task));
        if (running_)
            return;
        running_ = true;
    }
    background_([self = shared_from_this()] { self->drain(); });
}

void SerialWork::drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_);
            if (tasks_.empty()) {
                running_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

std::shared_ptr<SettingsForm> SettingsForm::make(std::string appId, std::shared_ptr<TovraClient> client,
                                                 FormPlatform platform, std::string tag) {
    return std::shared_ptr<SettingsForm>(
        new SettingsForm(std::move(appId), std::move(client), std::move(platform), std::move(tag)));
}

SettingsForm::SettingsForm(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform,
                           std::string tag)
    : appId_(std::move(appId)), client_(std::move(client)), platform_(std::move(platform)), tag_(std::move(tag)) {
    // The queue lives as long as the last write or run that holds it, past the form.
    writes_ = std::make_shared<SerialWork>(platform_.background);
}

void SettingsForm::notify() {
    if (changed)
        changed();
}

void SettingsForm::load() {
    struct Loaded {
        std::vector<FormGroup> groups;
        std::optional<std::string> title;
        std::map<FieldRef, std::string> values;
        std::set<FieldRef> unset; // the runtime said so; a failed read is not known to be unset
        std::set<std::string> secretKeys;
    };
    auto self = shared_from_this();
    platform_.background([self, blocks = blocks] {
        auto out = std::make_shared<Loaded>();
        TovraClient &client = *self->client_;
        std::string lang = L10n::effectiveLanguage();
        auto manifestReply = bridgeRequest(client, self->appId_, self->tag_, "tovra.getManifest");
        const json::Value *data = manifestReply ? manifestReply->data() : nullptr;
        if (const json::Value *manifest = data ? data->findObject("manifest") : nullptr) {
            out->groups = decodeFormGroups(*manifest, lang, blocks);
            out->title = localizedName(manifest->find("name"), lang);
        }
        bool anySecret = false;
        for (const FormGroup &g : out->groups) {
            for (const FormField &f : g.fields) {
                const std::string &type = f.field.typeOrText();
                if (type == "secret") {
                    anySecret = true;
                } else if (type != "oauth") {
                    StoredSetting stored = readSetting(client, self->appId_, self->tag_, f.field.key);
                    if (stored.text)
                        out->values[f.ref()] = std::move(*stored.text);
                    else if (stored.unset)
                        out->unset.insert(f.ref());
                }
            }
        }
        // Which secrets are stored: the listed keys, less those stored as the empty text. No
        // secret's text is kept.
        if (anySecret) {
            auto r = bridgeRequest(client, self->appId_, self->tag_, "secrets.list");
            const json::Value *d = r ? r->data() : nullptr;
            const json::Value *keys = d ? d->find("keys") : nullptr;
            std::set<std::string> listed;
            if (keys && keys->isArray())
                for (const json::Value &k : *keys)
                    if (k.isString())
                        listed.emplace(k.asString());
            // A secret stored as the empty text is no secret set.
            for (const FormGroup &g : out->groups)
                for (const FormField &f : g.fields)
                    if (f.field.typeOrText() == "secret" && listed.contains(f.field.key) &&
                        !AppSettingsStatus::storedSecretEmpty(client, self->appId_, self->tag_, f.field.key))
                        out->secretKeys.insert(f.field.key);
        }
        self->platform_.toMain([self, out] {
            self->groups_ = std::move(out->groups);
            for (const FormGroup &g : self->groups_) {
                for (const FormField &f : g.fields) {
                    Entry &e = self->entry(f.ref());
                    if (f.field.typeOrText() == "secret") {
                        e.secretSet = e.secretSet || out->secretKeys.contains(f.field.key);
                        continue;
                    }
                    // An edit made while loading is the user's: the load keeps it.
                    if (e.edited)
                        continue;
                    e.unset = out->unset.contains(f.ref());
                    auto v = out->values.find(f.ref());
                    if (v != out->values.end())
                        e.text = v->second;
                    else if (self->fillDefaults && f.field.defaultValue && !f.field.defaultValue->empty())
                        e.text = *f.field.defaultValue;
                    else
                        e.text.reset();
                    e.dirty = false;
                }
            }
            self->loading_ = false;
            if (out->title && !out->title->empty())
                self->resolvedTitle_ = *out->title;
            self->notify();
        });
    });
}

const FormField *SettingsForm::find(const FieldRef &ref) const {
    for (const FormGroup &g : groups_)
        for (const FormField &f : g.fields)
            if (f.block == ref.block && f.field.key == ref.key)
                return &f;
    return nullptr;
}

std::optional<std::string> SettingsForm::value(const FieldRef &f) const {
    auto it = entries_.find(f);
    return it == entries_.end() ? std::nullopt : it->second.text;
}

bool SettingsForm::secretSet(const FieldRef &f) const {
    auto it = entries_.find(f);
    return it != entries_.end() && it->second.secretSet;
}

std::string SettingsForm::message(const FieldRef &f) const {
    auto it = entries_.find(f);
    return it == entries_.end() ? std::string() : it->second.message;
}

bool SettingsForm::isDisabled(const FormField &f) const {
    if (!f.field.disabledWhen)
        return false;
    return value({f.block, f.field.disabledWhen->key}).value_or("") == f.field.disabledWhen->equals;
}

void SettingsForm::edit(const FieldRef &f, std::string text) {
    Entry &e = entry(f);
    if (e.text == text && e.edited)
        return;
    e.text = std::move(text);
    e.dirty = true;
    e.edited = true;
    ++e.generation;
    notify();
}

void SettingsForm::apply(const FieldRef &ref) {
    const FormField *f = find(ref);
    if (f == nullptr || f->field.typeOrText() == "oauth")
        return;
    Entry &e = entry(ref);
    if (writeOnFlushOnly && !flushing_)
        return;
    // A flush also writes what the user accepted without touching it: a field with no stored
    // value gets the text it shows (its default or the empty text). A stored value the user did
    // not change is left alone, so what the tovra wrote meanwhile stays.
    bool accepted = flushing_ && e.unset && (writeOnFlushOnly || !isChoice(f->field.typeOrText()));
    if (!e.dirty && !accepted)
        return;
    // Untouched, it is written only while still nothing is stored for it.
    bool onlyIfUnset = !e.dirty;
    e.dirty = false;
    e.unset = false;
    bool secret = f->field.typeOrText() == "secret";
    std::string text = e.text.value_or("");
    // An empty secret input keeps the stored secret.
    if (secret && text.empty())
        return;
    uint64_t generation = e.generation;
    auto self = shared_from_this();
    writes_->push([self, ref, secret, text = std::move(text), generation, onlyIfUnset] {
        if (onlyIfUnset && !readSetting(*self->client_, self->appId_, self->tag_, ref.key).unset)
            return;
        auto r = bridgeRequest(*self->client_, self->appId_, self->tag_, secret ? "secrets.set" : "settings.set",
                               {{"key", ref.key}, {"value", text}});
        bool ok = r && r->ok();
        std::string message;
        if (!ok)
            message = (r ? r->errorMessage() : std::nullopt).value_or(L10n::t("Not saved"));
        self->platform_.toMain([self, ref, secret, ok, message = std::move(message), generation] {
            Entry &e = self->entry(ref);
            e.message = message;
            if (ok && secret) {
                e.secretSet = true;
                // The stored secret's text leaves the form: it is shown as set from now on.
                if (e.generation == generation)
                    e.text.reset();
            }
            if (!ok && e.generation == generation)
                e.dirty = true; // the next flush tries again
            if (self->written)
                self->written(ref, ok);
            self->notify();
        });
    });
    if (runAppAfterWrites)
        scheduleRunApp();
}

void SettingsForm::flush() {
    flushing_ = true;
    for (const FormGroup &g : groups_)
        for (const FormField &f : g.fields)
            apply(f.ref());
    flushing_ = false;
}

void SettingsForm::afterWrites(std::function<void()> onWorker) { writes_->push(std::move(onWorker)); }

void SettingsForm::scheduleRunApp() {
    if (cancelRunApp_)
        cancelRunApp_();
    std::string appId = appId_;
    auto client = client_;
    auto writes = writes_;
    // After the writes queued before it, so the jobs start on the stored values.
    cancelRunApp_ = platform_.after(0.4, [appId, client, writes] {
        writes->push([appId, client] {
            if (!AppSettingsStatus::requiredUnconfigured(appId, *client))
                verbRequest(*client, "ra", "scheduler.run_app", {{"app_id", appId}});
        });
    });
}

} // namespace tovra::host
