#include "core/packages/patch.h"
#include "core/storage/sqlite_stmt.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tovra;
using namespace tovra::packages;
using namespace tovra::packages::patch;

namespace {

constexpr const char *kPackage =
    R"({"manifest":{"id":"tasks","version":"1.0.0","name":"Tasks","permissions":["data:read"],)"
    R"("collections":{"items":{"schema":{"title":{"type":"string"},"due":{"type":"string"}},)"
    R"("indexes":["title","due","title"]},"tags":{"schema":{"label":{"type":"string"}}}}},"ui":{"type":"Page"}})";

class Patch : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tovra-patch-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        provider_ = std::move(*storage::Provider::open(dir_ + "/tovra.sqlite3"));
        ASSERT_TRUE(provider_->putTovra("tasks", kPackage, 3));
        ASSERT_TRUE(provider_->putTovra("other", R"({"manifest":{"id":"other"},"ui":{}})", 1));
        ASSERT_TRUE(provider_->buildFieldIndexes());
        for (const char *data : {R"({"title":"a","due":"mon"})", R"({"title":"b"})", R"({"due":"tue"})"})
            ASSERT_TRUE(provider_->create("tasks", "items", data));
        ASSERT_TRUE(provider_->create("tasks", "tags", R"({"label":"x"})"));
        ASSERT_TRUE(provider_->create("other", "items", R"({"title":"theirs"})"));
        ctx_.provider = provider_.get();
        ctx_.load = [this](std::string_view text) -> Status {
            loaded_ = std::string(text);
            return loadError_ ? Status(fail(*loadError_)) : Status{};
        };
    }
    void TearDown() override {
        provider_.reset();
        std::filesystem::remove_all(dir_);
    }

    // "ok <report>" or the error name.
    std::string apply(std::string_view patchText, bool allowDestructive = false, std::string_view app = "tasks") {
        Arena arena;
        auto v = json::parse(arena, patchText);
        EXPECT_TRUE(v) << patchText;
        std::string compact = json::toString(*v);
        auto r = applyPatch(ctx_, app, *v, compact, allowDestructive);
        return r ? "ok " + reportJson(*r) : std::string(errorName(r.error().error));
    }

    std::vector<std::string> column(const std::string &sql) {
        std::vector<std::string> out;
        auto s = storage::Stmt::prepare(provider_->db(), sql);
        EXPECT_TRUE(s) << sql;
        while (s->step().value_or(false))
            out.emplace_back(s->text(0));
        return out;
    }
    std::string one(const std::string &sql) {
        auto c = column(sql);
        return c.empty() ? "<none>" : c[0];
    }
    std::string package() { return *provider_->getTovraPackage("tasks").value(); }
    std::string itemsData() {
        std::string out;
        for (auto &d : column("SELECT data_json FROM records WHERE app_id = 'tasks' AND collection = 'items' "
                              "ORDER BY rowid"))
            out += d + ";";
        return out;
    }

    std::string dir_;
    std::unique_ptr<storage::Provider> provider_;
    PatchContext ctx_;
    std::string loaded_;
    std::optional<Error> loadError_;
};

TEST_F(Patch, EmptyPatchRaisesTheRevisionAndLeavesAnAuditRow) {
    EXPECT_EQ(apply(R"({"ops":[]})"),
              R"(ok {"ops_applied":0,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})");
    EXPECT_EQ(one("SELECT schema_revision FROM tovras WHERE id = 'tasks'"), "4");
    EXPECT_EQ(one("SELECT patch_json || ' ' || applied_at || ' ' || report_json FROM tovra_patches"),
              R"({"ops":[]} 0 {"ops_applied":0,"records_touched":0})");
    EXPECT_NE(package().find(R"("schema_revision":4)"), std::string::npos);
    EXPECT_EQ(loaded_, package());
}

TEST_F(Patch, RequestShapesAndRevisionChecks) {
    std::string before = package();
    struct Case {
        const char *patch;
        const char *want;
    } cases[] = {
        {R"("x")", "ValidationPatch"},
        {R"({})", "ValidationPatch"},
        {R"({"ops":{}})", "ValidationPatch"},
        {R"({"ops":[{}]})", "ValidationPatch"},
        {R"({"ops":[{"op":5}]})", "ValidationPatch"},
        {R"({"ops":[7]})", "ValidationPatch"},
        {R"({"ops":[{"op":"dropTable"}]})", "UnsupportedOp"},
        {R"({"schema_revision_from":2,"ops":[]})", "ConflictSchemaRevision"},
        {R"({"schema_revision_from":"3","ops":[]})", "ValidationPatch"},
        {R"({"schema_revision_from":3.0,"ops":[]})", "ValidationPatch"},
        {R"({"ops":[{"op":"addPermission","name":"data:write"},{"op":"renameField","collection":"items","from":"x","to":"y"}]})",
         "NotFoundField"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(apply(c.patch), c.want) << c.patch;
    EXPECT_EQ(package(), before);
    EXPECT_EQ(one("SELECT count(*) FROM tovra_patches"), "0");
    EXPECT_EQ(apply(R"({"ops":[]})", false, "ghost"), "NotFoundTovra");
    EXPECT_TRUE(apply(R"({"schema_revision_from":3,"ops":[]})").starts_with("ok "));
}

TEST_F(Patch, AFailingOperationUndoesTheEarlierOnes) {
    std::string before = package(), data = itemsData();
    EXPECT_EQ(apply(R"({"ops":[{"op":"addField","collection":"items","field":"n","schema":{"type":"number"},"default":1},)"
                    R"({"op":"removeField","collection":"items","field":"due"}]})"),
              "MigrationDestructiveNotAllowed");
    EXPECT_EQ(package(), before);
    EXPECT_EQ(itemsData(), data);
}

TEST_F(Patch, Operations) {
    struct Case {
        const char *what;
        const char *ops;
        bool destructive;
        const char *want;         // report or error
        const char *packageHas;   // a fragment of the stored package afterwards
        const char *items;        // the items' data afterwards, or null for unchanged
    } cases[] = {
        {"addField of an existing field",
         R"([{"op":"addField","collection":"items","field":"title","schema":{}}])", false, "ConflictDuplicate", "", nullptr},
        {"addField default", R"([{"op":"addField","collection":"items","field":"n","schema":{"type":"number"},"default":5}])",
         false, R"({"ops_applied":1,"records_touched":3,"new_schema_revision":4,"affected_collections":["items"],"warnings":[]})",
         R"("due":{"type":"string"},"n":{"type":"number"}})",
         R"({"title":"a","due":"mon","n":5};{"title":"b","n":5};{"due":"tue","n":5};)"},
        {"addField without default", R"([{"op":"addField","collection":"tags","field":"n","schema":{"type":"number"}}])",
         false, R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":["tags"],"warnings":[]})",
         R"("label":{"type":"string"},"n":{"type":"number"})", nullptr},
        {"addField default with an apostrophe",
         R"([{"op":"addField","collection":"items","field":"n","schema":{},"default":"it's"}])", false,
         "ValidationPatch", "", nullptr},
        {"addField default with a quotation mark",
         R"([{"op":"addField","collection":"items","field":"n","schema":{},"default":"a\"b"}])", false,
         "ValidationPatch", "", nullptr},
        {"addField default with a line break",
         R"([{"op":"addField","collection":"items","field":"n","schema":{},"default":"a\nb"}])", false,
         "ValidationPatch", "", nullptr},
        {"addField array default", R"([{"op":"addField","collection":"items","field":"n","schema":{},"default":[]}])",
         false, "ValidationPatch", "", nullptr},
        {"addField schema not an object", R"([{"op":"addField","collection":"items","field":"n","schema":1}])", false,
         "ValidationPatch", "", nullptr},
        {"addField unknown collection", R"([{"op":"addField","collection":"nope","field":"n","schema":{}}])", false,
         "NotFoundCollection", "", nullptr},
        {"renameField", R"([{"op":"renameField","collection":"items","from":"title","to":"name"}])", false,
         R"({"ops_applied":1,"records_touched":3,"new_schema_revision":4,"affected_collections":["items"],"warnings":[]})",
         R"({"due":{"type":"string"},"name":{"type":"string"}},"indexes":["name","due","name"]})",
         R"({"due":"mon","name":"a"};{"name":"b"};{"due":"tue","name":null};)"},
        {"renameField to itself", R"([{"op":"renameField","collection":"items","from":"due","to":"due"}])", false,
         "ValidationPatch", "", nullptr},
        {"renameField onto a field", R"([{"op":"renameField","collection":"items","from":"due","to":"title"}])", false,
         "ConflictDuplicate", "", nullptr},
        {"removeField needs the flag before anything", R"([{"op":"removeField"}])", false,
         "MigrationDestructiveNotAllowed", "", nullptr},
        {"removeField", R"([{"op":"removeField","collection":"items","field":"title"}])", true,
         R"({"ops_applied":1,"records_touched":3,"new_schema_revision":4,"affected_collections":["items"],"warnings":[]})",
         R"("items":{"schema":{"due":{"type":"string"}},"indexes":["due"]})", R"({"due":"mon"};{};{"due":"tue"};)"},
        {"removeField absent", R"([{"op":"removeField","collection":"items","field":"zzz"}])", true, "NotFoundField", "",
         nullptr},
        {"removeCollection", R"([{"op":"removeCollection","name":"items"}])", true,
         R"({"ops_applied":1,"records_touched":3,"new_schema_revision":4,"affected_collections":["items"],"warnings":[]})",
         R"("collections":{"tags":)", ""},
        {"removeCollection without the flag", R"([{"op":"removeCollection","name":"items"}])", false,
         "MigrationDestructiveNotAllowed", "", nullptr},
        {"addCollection", R"([{"op":"addCollection","name":"logs","schema":{"at":{"type":"number"}}}])", false,
         R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})",
         R"("logs":{"schema":{"at":{"type":"number"}}})", nullptr},
        {"addCollection existing", R"([{"op":"addCollection","name":"tags","schema":{}}])", false, "ConflictDuplicate",
         "", nullptr},
        {"addPermission already granted", R"([{"op":"addPermission","name":"data:read"}])", false,
         R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})",
         R"("permissions":["data:read"])", nullptr},
        {"addPermission new", R"([{"op":"addPermission","name":"settings:read"}])", false,
         R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})",
         R"("permissions":["data:read","settings:read"])", nullptr},
        {"addPermission unknown", R"([{"op":"addPermission","name":"secrets:read"}])", false, "ValidationPatch", "",
         nullptr},
        {"removePermission", R"([{"op":"removePermission","name":"data:read"}])", false,
         R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})",
         R"("permissions":[])", nullptr},
        {"removePermission absent", R"([{"op":"removePermission","name":"data:write"}])", false, "NotFoundField", "",
         nullptr},
        {"setUi", R"([{"op":"setUi","value":{"type":"Page","props":{"title":"T"}}}])", false,
         R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})",
         R"("ui":{"type":"Page","props":{"title":"T"}})", nullptr},
        {"setUi refused by the validator", R"([{"op":"setUi","value":{"type":"NoSuchNode"}}])", false, "ValidationUi",
         "", nullptr},
        {"setUi without value", R"([{"op":"setUi"}])", false, "ValidationPatch", "", nullptr},
        {"setMetadata", R"([{"op":"setMetadata","field":"description","value":"D"}])", false,
         R"({"ops_applied":1,"records_touched":0,"new_schema_revision":4,"affected_collections":[],"warnings":[]})",
         R"("description":"D")", nullptr},
        {"setMetadata author", R"([{"op":"setMetadata","field":"author","value":"me"}])", false, "ValidationPatch", "",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = package(), data = itemsData();
        std::string got = apply(std::string(R"({"ops":)") + c.ops + "}", c.destructive);
        bool ok = got.starts_with("ok ");
        EXPECT_EQ(ok ? got.substr(3) : got, c.want);
        if (ok) {
            EXPECT_NE(package().find(c.packageHas), std::string::npos) << package();
            EXPECT_EQ(itemsData(), c.items ? c.items : data);
            EXPECT_EQ(one("SELECT count(*) FROM records WHERE app_id = 'other'"), "1");
        } else {
            EXPECT_EQ(package(), before);
            EXPECT_EQ(itemsData(), data);
        }
        // Back to the starting point for the next case.
        ASSERT_TRUE(storage::exec(provider_->db(), "DELETE FROM tovra_patches"));
        ASSERT_TRUE(provider_->putTovra("tasks", kPackage, 3));
        ASSERT_TRUE(storage::exec(provider_->db(), "DELETE FROM records WHERE app_id = 'tasks'"));
        for (const char *d : {R"({"title":"a","due":"mon"})", R"({"title":"b"})", R"({"due":"tue"})"})
            ASSERT_TRUE(provider_->create("tasks", "items", d));
    }
}

TEST_F(Patch, AddCollectionNeedsCollections) {
    ASSERT_TRUE(provider_->putTovra("bare", R"({"manifest":{"id":"bare","version":"1","name":"B"},"ui":{"type":"Page"}})", 1));
    EXPECT_EQ(apply(R"({"ops":[{"op":"addCollection","name":"x","schema":{}}]})", false, "bare"), "NotFoundCollection");
    EXPECT_EQ(one("SELECT package_json FROM tovras WHERE id = 'bare'").find("collections"), std::string::npos);
}

TEST_F(Patch, RevisionsWrapAndNeverCollideWithEarlierAuditRows) {
    ASSERT_TRUE(provider_->putTovra("tasks", kPackage, 4294967295u));
    EXPECT_NE(apply(R"({"ops":[]})").find(R"("new_schema_revision":0)"), std::string::npos);

    // Patched to 4 and 5, then reinstalled at revision 3: the next patch passes over 4 and 5.
    ASSERT_TRUE(storage::exec(provider_->db(), "DELETE FROM tovra_patches"));
    ASSERT_TRUE(provider_->putTovra("tasks", kPackage, 3));
    ASSERT_TRUE(apply(R"({"ops":[]})").starts_with("ok "));
    ASSERT_TRUE(apply(R"({"ops":[]})").starts_with("ok "));
    ASSERT_TRUE(provider_->deleteTovra("tasks"));
    ASSERT_TRUE(provider_->putTovra("tasks", kPackage, 3));
    EXPECT_NE(apply(R"({"ops":[]})").find(R"("new_schema_revision":6)"), std::string::npos);
    EXPECT_EQ(column("SELECT schema_revision FROM tovra_patches ORDER BY 1").size(), 3u);
}

TEST_F(Patch, ARefusedLoadRollsThePatchBack) {
    std::string before = package();
    loadError_ = Error::NotFoundPlugin;
    Arena arena;
    auto v = json::parse(arena, R"({"ops":[{"op":"addField","collection":"items","field":"n","schema":{"type":"number"},"default":1}]})");
    auto r = applyPatch(ctx_, "tasks", *v, json::toString(*v), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, Error::NotFoundPlugin);
    EXPECT_TRUE(r.error().atLoad);
    EXPECT_EQ(package(), before);
    EXPECT_EQ(itemsData().find("\"n\""), std::string::npos);
    EXPECT_EQ(one("SELECT count(*) FROM tovra_patches"), "0");
}

TEST(PatchDefault, TextOfEachKind) {
    struct Case {
        const char *json, *want;
    } cases[] = {
        {"null", "null"},    {"true", "true"},   {"false", "false"},   {"-42", "-42"},
        {"2.5", "2.5e0"},    {"100.0", "1e2"},   {"0.00001", "1e-5"},  {"-0.5", "-5e-1"},
        {"1e400", "1e400"},  {"123456789012345678901234", "123456789012345678901234"},
        {R"("plain")", R"("plain")"},          {R"("tab\there")", "error"}, {R"("back\\slash")", "error"},
        {"{}", "error"},     {"[1]", "error"},
    };
    for (const Case &c : cases) {
        Arena a;
        auto v = json::parse(a, c.json);
        ASSERT_TRUE(v) << c.json;
        auto t = defaultText(*v);
        EXPECT_EQ(t ? *t : "error", c.want) << c.json;
    }
}

} // namespace

namespace {

// The user is asked with the summary of the package the patch would make. Another writer
// that widens the outcome while the question is open makes the patch ask again; a patch that
// adds no permission asks nothing.
TEST_F(Patch, AddedPermissionsWaitForTheUsersApproval) {
    std::vector<std::string> asked;
    std::vector<bool> answers;
    std::function<void()> whileAsking;
    InstallContext consent;
    consent.confirm = [&](const json::Value &summary) -> Result<std::string> {
        asked.push_back(json::toString(*summary.find("permissions")));
        if (whileAsking)
            std::exchange(whileAsking, {})();
        bool yes = answers.size() >= asked.size() && answers[asked.size() - 1];
        return std::string(yes ? R"({"ok":true,"data":{"approve":true}})" : R"({"ok":true,"data":{"approve":false}})");
    };
    std::string before = package();
    // The host's own patches run without consent.
    auto attemptAs = [&](const InstallContext *asking, std::string_view patchText) {
        PatchContext ctx = ctx_;
        ctx.consent = asking;
        Arena arena;
        auto v = json::parse(arena, patchText).value();
        return applyPatch(ctx, "tasks", v, json::toString(v), false);
    };
    auto attempt = [&](std::string_view patchText) { return attemptAs(&consent, patchText); };

    loaded_.clear();
    auto declined = attempt(R"({"ops":[{"op":"addPermission","name":"data:write"}]})");
    ASSERT_FALSE(declined);
    EXPECT_TRUE(declined.error().declined);
    EXPECT_EQ(asked, std::vector<std::string>{R"(["data:read","data:write"])"});
    EXPECT_EQ(package(), before);
    EXPECT_EQ(loaded_, "");
    EXPECT_EQ(one("SELECT count(*) FROM tovra_patches"), "0");

    // The host's own patch adds settings:read while the user looks at data:write: this patch
    // still adds only what was approved, so it commits without a second question. The
    // question is asked with no transaction open, or the host's patch could not begin.
    asked.clear();
    answers = {true, true};
    whileAsking = [&] { EXPECT_TRUE(attemptAs(nullptr, R"({"ops":[{"op":"addPermission","name":"settings:read"}]})")); };
    auto approved = attempt(R"({"ops":[{"op":"addPermission","name":"data:write"}]})");
    ASSERT_TRUE(approved) << errorName(approved.error().error);
    EXPECT_EQ(asked, std::vector<std::string>{R"(["data:read","data:write"])"});
    EXPECT_NE(package().find(R"("permissions":["data:read","settings:read","data:write"])"), std::string::npos)
        << package();
    EXPECT_EQ(loaded_, package());

    // A write meanwhile that makes this patch add more than was approved asks again.
    asked.clear();
    answers = {true, false};
    whileAsking = [&] { EXPECT_TRUE(attemptAs(nullptr, R"({"ops":[{"op":"removePermission","name":"data:read"}]})")); };
    before = package();
    auto widened = attempt(R"({"ops":[{"op":"addPermission","name":"settings:write"},)"
                           R"({"op":"addPermission","name":"data:read"}]})");
    ASSERT_FALSE(widened);
    EXPECT_TRUE(widened.error().declined);
    EXPECT_EQ(asked, (std::vector<std::string>{R"(["data:read","settings:read","data:write","settings:write"])",
                                               R"(["settings:read","data:write","settings:write","data:read"])"}));
    EXPECT_NE(package().find(R"("permissions":["settings:read","data:write"])"), std::string::npos) << package();

    // Nothing added, nothing asked.
    asked.clear();
    EXPECT_TRUE(attempt(R"({"ops":[{"op":"removePermission","name":"data:write"}]})"));
    EXPECT_TRUE(asked.empty());
}

} // namespace

// The database's indexes over record fields follow the patches that rename and remove the
// fields the collection indexes; a patch that fails leaves them as they were.
TEST_F(Patch, FieldIndexesFollowRenamesAndRemovals) {
    auto indexed = [this] {
        std::string out;
        for (const std::string &name : column("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                              "name LIKE 'idx_records_%field_%' ORDER BY name"))
            out += name.substr(name.rfind('_') + 1) + " ";
        return out;
    };
    // Fields in hexadecimal: due 647565, title 7469746c65, name 6e616d65 (the names end in them).
    EXPECT_EQ(indexed(), "647565 7469746c65 ");
    struct Step {
        const char *patch;
        bool destructive;
        const char *after;
    } steps[] = {
        {R"({"ops":[{"op":"renameField","collection":"items","from":"title","to":"name"}]})", false, "647565 6e616d65 "},
        {R"({"ops":[{"op":"renameField","collection":"items","from":"due","to":"x"},{"op":"dropTable"}]})", false,
         "647565 6e616d65 "},
        {R"({"ops":[{"op":"removeField","collection":"items","field":"due"}]})", true, "6e616d65 "},
    };
    for (const Step &s : steps) {
        (void)apply(s.patch, s.destructive);
        EXPECT_EQ(indexed(), s.after) << s.patch;
    }
}
