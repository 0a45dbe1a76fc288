// The form controls drawn offscreen in a host view: what each shows of the state, what a user's
// edit writes (once, through the scope), and that typing keeps the widget, focus and cursor.
// With TOVRA_WIDGETS_PNG_DIR set, the button variants and the fields are saved as pictures.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/controls/field_chrome.h"
#include "TovraNativeRuntime/components/controls/value_fields.h"
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tovra::native;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Recording final : ActionDispatcher {
    std::vector<std::string> sent;
    void dispatch(const Value &handler, const EvalCtx &ctx) override {
        sent.push_back(toJSON(handler) + " @ " + toJSON(ctx.state.value_or(Value())));
    }
};

// Answers every data.list with the rows given, and data.subscribe with an id.
struct Rows final : DataDispatcher {
    std::string items;
    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &) override {
        if (action == "data.subscribe")
            return R"({"ok":true,"data":{"subscriptionId":"s1"}})";
        return R"({"ok":true,"data":{"items":)" + items + "}}";
    }
};

struct Host {
    std::shared_ptr<Recording> actions = std::make_shared<Recording>();
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::unique_ptr<NativeHostView> view;
    std::vector<std::pair<std::string, std::string>> mirrored;

    explicit Host(const std::string &ui, std::string_view form = "{}", bool mirror = true, std::string items = "[]") {
        rows->items = std::move(items);
        auto data = std::make_shared<DataController>(rows);
        view = std::make_unique<NativeHostView>("test", "Test", ui, nullptr, actions, data, nullptr, nullptr);
        view->scope()->setForm(parseJSON(form)->asObject());
        if (mirror)
            installMirror();
        view->resize(480, 640);
        view->show();
        settle();
    }
    void installMirror() {
        view->scope()->installMirror(
            [this](const std::string &p, const std::string &v) { mirrored.emplace_back(p, v); });
    }
    QWidget *at(const QString &path) const {
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->property("tovraAxPath").toString() == path)
                return w;
        return nullptr;
    }
    template <class W> W *inside(const QString &path) const {
        QWidget *w = at(path);
        return w ? w->findChild<W *>() : nullptr;
    }
    QWidget *part(const QString &path, const char *name) const {
        QWidget *w = at(path);
        if (!w)
            return nullptr;
        for (QWidget *c : w->findChildren<QWidget *>())
            if (c->property("tovraPart").toString() == name)
                return c;
        return nullptr;
    }
    std::optional<Value> stored(std::string_view path) const {
        return jsonPointerGet(Value(view->scope()->stateTree()), path);
    }
    uint64_t passes() const { return view->reconciler().census().passes; }
    void png(const char *name) const {
        if (const char *dir = getenv("TOVRA_WIDGETS_PNG_DIR"))
            view->grab().save(QString(dir) + "/" + name + ".png");
    }
};

// Types one key per event-loop turn, as a user does.
void typeInto(QWidget *w, const QString &text) {
    for (QChar c : text) {
        QTest::keyClicks(w, QString(c));
        settle();
    }
}

// Draws its children with a trigger action that counts, standing in for an overlay.
class CountingTrigger final : public ComponentView {
public:
    static inline int opened = 0;
    explicit CountingTrigger(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QVBoxLayout(widget());
    }
    void applyProps(const Object &, const std::vector<std::string> &) override {}
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        RenderContext ctx = context();
        ctx.triggerAction = [] { ++opened; };
        if (r.renderChildren(childList("children"), node.children, ctx, widget()))
            fillBox(box_, Reconciler::widgetsOf(childList("children")));
    }

private:
    QVBoxLayout *box_;
};

// A row of its children, for pictures.
class TestRow final : public ComponentView {
public:
    explicit TestRow(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QHBoxLayout(widget());
        box_->setContentsMargins(4, 4, 4, 4);
    }
    void applyProps(const Object &, const std::vector<std::string> &) override {}
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        if (r.renderChildren(childList("children"), node.children, context(), widget()))
            fillBox(box_, Reconciler::widgetsOf(childList("children")));
    }

private:
    QHBoxLayout *box_;
};

const bool registered = [] {
    DispatchTable::shared().registerExtra("CountingTrigger", factoryOf<CountingTrigger>());
    DispatchTable::shared().registerExtra("TestRow", factoryOf<TestRow>());
    return true;
}();

} // namespace

TEST(Controls, TypingIntoAnInputMirrorsEachKeystrokeAndKeepsTheField) {
    Host h(R"({"type":"TestStack","children":[{"type":"Input","props":{"name":"title","label":"Title"}}]})");
    h.view->activateWindow();
    auto *edit = h.inside<QLineEdit>("ui.children[0]");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    uint64_t passes = h.passes();
    typeInto(edit, "abc");
    EXPECT_EQ(h.passes(), passes + 3);
    EXPECT_EQ(h.mirrored, (std::vector<std::pair<std::string, std::string>>{
                              {"/form/title", R"("a")"}, {"/form/title", R"("ab")"}, {"/form/title", R"("abc")"}}));
    EXPECT_EQ(h.inside<QLineEdit>("ui.children[0]"), edit);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_EQ(edit->text(), "abc");
}

TEST(Controls, InputPathsAndStoredNumbers) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Input","props":{"bind":"/state/q","name":"x"}},
        {"type":"Input","props":{"placeholder":"nothing bound"}},
        {"type":"Input","props":{"name":"n"}},
        {"type":"Textarea","props":{"name":"notes"}}]})",
           R"({"x":"not me","n":42})");
    auto *bound = h.inside<QLineEdit>("ui.children[0]");
    auto *loose = h.inside<QLineEdit>("ui.children[1]");
    auto *number = h.inside<QLineEdit>("ui.children[2]");
    ASSERT_TRUE(bound && loose && number);
    typeInto(bound, "hi");
    EXPECT_EQ(h.stored("/state/q"), Value("hi"));
    EXPECT_EQ(h.stored("/form/x"), Value("not me"));
    EXPECT_FALSE(loose->isEnabled());
    EXPECT_EQ(loose->text(), "");
    EXPECT_EQ(loose->placeholderText(), "nothing bound");

    EXPECT_EQ(number->text(), "42");
    number->setFocus();
    number->end(false);
    typeInto(number, "1");
    EXPECT_EQ(h.stored("/form/n"), Value("421"));

    // Another writer's text reaches the field at the next pass.
    h.view->scope()->set("/state/q", Value(true));
    settle();
    EXPECT_EQ(bound->text(), "true");

    auto *area = h.inside<QPlainTextEdit>("ui.children[3]");
    ASSERT_NE(area, nullptr);
    EXPECT_GE(area->height(), 80);
    area->setFocus();
    typeInto(area, "ok");
    EXPECT_EQ(h.stored("/form/notes"), Value("ok"));
    EXPECT_EQ(area->textCursor().position(), 2);
}

TEST(Controls, APasswordShowsOnlyItsMaskAndLetsNothingOut) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Input","props":{"name":"pw","type":"password","label":"Password"}}]})");
    auto *edit = h.inside<QLineEdit>("ui.children[0]");
    auto *reveal = qobject_cast<QToolButton *>(h.part("ui.children[0]", "reveal"));
    ASSERT_TRUE(edit && reveal);
    edit->setFocus();
    typeInto(edit, "hunter2");
    EXPECT_EQ(h.stored("/form/pw"), Value("hunter2"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_NE(edit->displayText(), "hunter2");
    EXPECT_TRUE(edit->inputMethodHints().testFlags(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                                    Qt::ImhNoPredictiveText));
    h.png("input_password");

    QTest::mouseClick(reveal, Qt::LeftButton);
    settle();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit->displayText(), "hunter2");
    // Shown, it still cannot be copied or cut out.
    QApplication::clipboard()->setText("before");
    edit->selectAll();
    QTest::keySequence(edit, QKeySequence::Copy);
    QTest::keySequence(edit, QKeySequence::Cut);
    settle();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(h.stored("/form/pw"), Value("hunter2"));
    EXPECT_FALSE(edit->dragEnabled());
}

TEST(Controls, CheckboxesAndSwitchesWriteBooleans) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Checkbox","props":{"name":"agree","label":"Agree","checked":true}},
        {"type":"Checkbox","props":{"name":"legacy"}},
        {"type":"Switch","props":{"name":"on","label":"On"}},
        {"type":"Checkbox","props":{"label":"Loose","checked":true}}]})",
           R"({"legacy":"no"})");
    auto *agree = qobject_cast<QAbstractButton *>(h.at("ui.children[0]"));
    auto *legacy = qobject_cast<QAbstractButton *>(h.at("ui.children[1]"));
    auto *sw = qobject_cast<QAbstractButton *>(h.at("ui.children[2]"));
    auto *loose = qobject_cast<QAbstractButton *>(h.at("ui.children[3]"));
    ASSERT_TRUE(agree && legacy && sw && loose);
    // Bound to a path that holds nothing: off, whatever `checked` says.
    EXPECT_FALSE(agree->isChecked());
    QTest::mouseClick(agree, Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/agree"), Value(true));
    QTest::mouseClick(agree, Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/agree"), Value(false));

    EXPECT_TRUE(legacy->isChecked());
    QTest::mouseClick(legacy, Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/legacy"), Value(false));

    QTest::mouseClick(sw, Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/on"), Value(true));
    EXPECT_TRUE(sw->isChecked());

    EXPECT_TRUE(loose->isChecked());
    EXPECT_FALSE(loose->isEnabled());
    h.png("toggles");
}

TEST(Controls, ButtonsSendTheirRawHandlerThenTheTriggerAction) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"CountingTrigger","children":[
            {"type":"Button","props":{"label":"Go","onClick":{"action":"setState","params":{"statePath":"/state/s",
                "value":{"op":"state","path":"/form/x"}}}}},
            {"type":"Button","props":{"label":"Off","disabled":true,"onClick":{"action":"a"}}},
            {"type":"Button","props":{"label":"Busy","loading":true,"onClick":{"action":"b"}}},
            {"type":"Button","props":{"label":"Bare"}}]},
        {"type":"Button","props":{"label":"Outside","onClick":[{"action":"c"},{"action":"d"}]}}]})",
           R"({"x":1})");
    CountingTrigger::opened = 0;
    auto click = [&](const char *path) {
        auto *b = qobject_cast<QAbstractButton *>(h.at(path));
        ASSERT_NE(b, nullptr) << path;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    };
    click("ui.children[0].children[0]");
    ASSERT_EQ(h.actions->sent.size(), 1u);
    // Unevaluated, with the state of the moment of the click.
    EXPECT_EQ(h.actions->sent[0].substr(0, h.actions->sent[0].find(" @ ")),
              R"({"action":"setState","params":{"statePath":"/state/s","value":{"op":"state","path":"/form/x"}}})");
    EXPECT_NE(h.actions->sent[0].find(R"("form":{"x":1})"), std::string::npos);
    EXPECT_EQ(CountingTrigger::opened, 1);

    click("ui.children[0].children[1]");
    click("ui.children[0].children[2]");
    EXPECT_EQ(h.actions->sent.size(), 1u);
    EXPECT_EQ(CountingTrigger::opened, 1);
    for (const char *path : {"ui.children[0].children[1]", "ui.children[0].children[2]"})
        EXPECT_DOUBLE_EQ(h.at(path)->property("tovraOpacity").toDouble(), 0.5) << path;

    click("ui.children[0].children[3]");
    EXPECT_EQ(h.actions->sent.size(), 1u);
    EXPECT_EQ(CountingTrigger::opened, 2);

    click("ui.children[1]");
    ASSERT_EQ(h.actions->sent.size(), 2u);
    EXPECT_TRUE(h.actions->sent[1].starts_with(R"([{"action":"c"},{"action":"d"}])"));
    EXPECT_EQ(CountingTrigger::opened, 2);
}

TEST(Controls, SelectChoicesFromRowsAndChildren) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Select","props":{"name":"tag","collection":"tags","optionLabel":"name","placeholder":"Pick"}},
        {"type":"Select","props":{"name":"color"},"children":[
            {"type":"Option","props":{"value":"3","label":"Three"}},{"type":"Option","props":{"value":"7","label":"Seven"}}]},
        {"type":"Select","props":{"placeholder":"Nothing"},"children":[{"type":"Option","props":{"value":"a"}}]}]})",
           R"({"color":7})", true, R"([{"id":1,"name":"A"},{"id":"b"},{"id":""},"row"])");
    ASSERT_TRUE(waitFor([&] { return h.inside<QComboBox>("ui.children[0]")->count() == 3; }));
    auto *rows = h.inside<QComboBox>("ui.children[0]");
    EXPECT_EQ(rows->itemText(0), "Pick");
    EXPECT_EQ(rows->currentIndex(), 0);
    EXPECT_EQ(rows->itemText(1), "A");
    EXPECT_EQ(rows->itemData(1).toString(), "1");
    EXPECT_EQ(rows->itemText(2), "b");
    EXPECT_EQ(h.at("ui.children[0]")->property("tovraOptions").toString(), R"([["1","A"],["b","b"]])");

    auto *colors = h.inside<QComboBox>("ui.children[1]");
    EXPECT_EQ(colors->currentText(), "Seven");
    colors->setFocus();
    QTest::keyClick(colors, Qt::Key_Up);
    settle();
    EXPECT_EQ(h.stored("/form/color"), Value("3"));
    QTest::keyClick(colors, Qt::Key_Down);
    settle();
    EXPECT_EQ(h.stored("/form/color"), Value("7"));

    auto *loose = h.inside<QComboBox>("ui.children[2]");
    EXPECT_FALSE(loose->isEnabled());
    EXPECT_EQ(loose->currentText(), "Nothing");
}

TEST(Controls, ComboboxFiltersWhileTypingAndWritesOnlyAPick) {
    Host h(R"({"type":"TestStack","children":[{"type":"Combobox","props":{"name":"fruit","placeholder":"Fruit"},
        "children":[{"type":"Option","props":{"value":"apple","label":"Apple"}},
                    {"type":"Option","props":{"value":"apricot","label":"apricot"}},
                    {"type":"Option","props":{"value":"banana","label":"Banana"}}]}]})");
    h.view->activateWindow();
    auto *edit = h.inside<QLineEdit>("ui.children[0]");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    auto list = [&] { return h.view->findChild<QListWidget *>(); };
    auto shown = [&] {
        std::vector<std::string> out;
        if (QListWidget *l = list(); l && l->isVisible())
            for (int i = 0; i < l->count(); ++i)
                out.push_back(l->item(i)->data(Qt::UserRole).toString().toStdString());
        return out;
    };
    typeInto(edit, "AP");
    EXPECT_EQ(shown(), (std::vector<std::string>{"apple", "apricot"}));
    h.png("combobox_open");
    typeInto(edit, "x");
    EXPECT_TRUE(shown().empty());
    QLabel *noMatch = nullptr;
    for (QLabel *l : h.view->findChildren<QLabel *>())
        if (l->property("tovraText").toString() == "No match")
            noMatch = l;
    ASSERT_NE(noMatch, nullptr);
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_TRUE(h.mirrored.empty());
    EXPECT_EQ(h.stored("/form/fruit"), std::nullopt);

    edit->selectAll();
    typeInto(edit, "b");
    ASSERT_EQ(shown(), (std::vector<std::string>{"banana"}));
    QListWidget *l = list();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
    settle();
    EXPECT_EQ(h.stored("/form/fruit"), Value("banana"));
    EXPECT_EQ(edit->text(), "Banana");
    EXPECT_FALSE(l->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(h.at("ui.children[0]")->property("tovraQuery").toString(), "");
    // Opened again: the whole list, the pick checked.
    QTest::mouseClick(edit, Qt::LeftButton);
    settle();
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_TRUE(l->item(2)->text().endsWith(QString::fromUtf8("\u2713")));
}

TEST(Controls, AComboboxWithoutPathStillOpensItsList) {
    Host h(R"({"type":"TestStack","children":[{"type":"Combobox","children":[
        {"type":"Option","props":{"value":"a","label":"A"}}]}]})");
    auto *edit = h.inside<QLineEdit>("ui.children[0]");
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isEnabled());
    QTest::mouseClick(edit, Qt::LeftButton);
    settle();
    EXPECT_TRUE(h.at("ui.children[0]")->property("tovraOpen").toBool());
    QListWidget *l = h.view->findChild<QListWidget *>();
    ASSERT_NE(l, nullptr);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
    settle();
    EXPECT_TRUE(h.mirrored.empty());
}

TEST(Controls, NumberFieldsClampAndRefuseWhatIsNotFinite) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"NumberField","props":{"name":"n","min":0,"max":10,"step":1}},
        {"type":"NumberField","props":{"name":"s","max":10,"step":5}}]})",
           R"({"n":5,"s":8})");
    auto *edit = h.inside<QLineEdit>("ui.children[0]");
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char *typed;
        Value stored;
    } cases[] = {{"25", Value(10)}, {"-3", Value(0)}, {"4.5", Value(4.5)}, {"1e999", Value(4.5)}, {"abc", Value(4.5)}};
    edit->setFocus();
    for (const Case &c : cases) {
        edit->selectAll();
        typeInto(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        settle();
        EXPECT_EQ(h.stored("/form/n"), c.stored) << c.typed;
        EXPECT_EQ(edit->text(), QString::fromStdString(stringify(c.stored))) << c.typed;
    }
    size_t writes = h.mirrored.size();
    EXPECT_EQ(writes, 3u);

    auto *up = qobject_cast<QToolButton *>(h.part("ui.children[1]", "up"));
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/s"), Value(10));
    QTest::mouseClick(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/s"), Value(10));
    h.png("number_fields");
}

TEST(Controls, NumberTextFollowsTheLocale) {
    QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(readLocaleNumber("4,5", de), 4.5);
    EXPECT_EQ(readLocaleNumber("4.5", de), 4.5);
    EXPECT_EQ(localeNumberText(4.5, de), "4,5");
    EXPECT_EQ(localeNumberText(12345678, de), "12345678");
    for (const char *bad : {"", " ", "1e999", "-1e999", "nan", "inf", "12abc"})
        EXPECT_EQ(readLocaleNumber(bad, QLocale::c()), std::nullopt) << bad;
}

TEST(Controls, DatePickersSeedOnlyOnceTheirWritesReachTheCore) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"DatePicker","props":{"name":"day"}},
        {"type":"DatePicker","props":{"name":"bad","mode":"date"}},
        {"type":"DatePicker","props":{"name":"at","mode":"datetime"}},
        {"type":"DatePicker","props":{"name":"t","mode":"time"}}]})",
           R"({"bad":"2024-02-30","t":"2:30 PM"})", false);
    EXPECT_EQ(h.stored("/form/day"), std::nullopt);
    h.installMirror();
    settle();
    QString today = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(h.stored("/form/day"), Value(today.toStdString()));
    ASSERT_EQ(h.mirrored.size(), 1u);
    EXPECT_EQ(h.mirrored[0].first, "/form/day");
    EXPECT_EQ(h.stored("/form/bad"), Value("2024-02-30"));
    EXPECT_EQ(h.stored("/form/at"), std::nullopt);

    auto *at = h.inside<QDateTimeEdit>("ui.children[2]");
    ASSERT_NE(at, nullptr);
    at->setDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
    settle();
    EXPECT_EQ(h.stored("/form/at"), Value("2025-03-07T09:05"));
    auto *t = h.inside<QDateTimeEdit>("ui.children[3]");
    t->setTime(QTime(14, 30));
    settle();
    EXPECT_EQ(h.stored("/form/t"), Value("14:30"));

    // Stored texts in local time, read back only when they name a real date.
    EXPECT_EQ(parseStoredDate(Value("2024-02-29"), "date")->date(), QDate(2024, 2, 29));
    EXPECT_EQ(parseStoredDate(Value("2024-02-30"), "date"), std::nullopt);
    EXPECT_EQ(parseStoredDate(Value("2025-03-07T09:05"), "datetime")->time(), QTime(9, 5));
    EXPECT_EQ(parseStoredDate(Value("2:30 PM"), "time"), std::nullopt);
    EXPECT_EQ(parseStoredDate(Value(20240229), "date"), std::nullopt);
    EXPECT_EQ(storedDateText(QDateTime(QDate(2024, 2, 29), QTime(23, 59)), "month"), "2024-02-29");
}

TEST(Controls, SlidersSnapFromMin) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Slider","props":{"name":"a","min":0,"max":100,"step":5,"showValue":true,"label":"A"}},
        {"type":"Slider","props":{"name":"b","min":1,"max":9,"step":2}},
        {"type":"Slider","props":{"name":"c","min":0,"max":1e12,"step":0.01}}]})",
           R"({"a":250})");
    auto *a = h.inside<QSlider>("ui.children[0]");
    auto *b = h.inside<QSlider>("ui.children[1]");
    auto *c = h.inside<QSlider>("ui.children[2]");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->value(), a->maximum());
    EXPECT_EQ(qobject_cast<QLabel *>(h.part("ui.children[0]", "value"))->text(), "250");
    a->setValue(9);
    settle();
    EXPECT_EQ(h.stored("/form/a"), Value(45));
    EXPECT_EQ(qobject_cast<QLabel *>(h.part("ui.children[0]", "value"))->text(), "45");
    b->setValue(1);
    settle();
    EXPECT_EQ(h.stored("/form/b"), Value(3));
    b->setValue(0);
    settle();
    EXPECT_EQ(h.stored("/form/b"), Value(1));
    EXPECT_LE(c->maximum(), SliderTrack::kMaxTicks);
    c->setValue(c->maximum());
    settle();
    EXPECT_EQ(h.stored("/form/c"), Value(1e12));
}

TEST(Controls, RadioGroupsAndSegments) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"RadioGroup","props":{"name":"size","orientation":"horizontal"},"children":[
            {"type":"Radio","props":{"value":"sm","label":"S"}},{"type":"Radio","props":{"value":"md"}},
            {"type":"Radio","props":{"value":null}},{"type":"Option","props":{"value":"x"}},
            {"type":"VStack","children":[{"type":"Radio","props":{"value":"deep"}}]}]},
        {"type":"SegmentedControl","props":{"name":"view","options":[{"value":"list","label":"List"},
            {"value":"grid","label":"Grid","icon":"grid"}]}},
        {"type":"Radio","props":{"value":"lone","label":"Small"}}]})",
           R"({"size":"md"})");
    auto radios = h.at("ui.children[0]")->findChildren<QRadioButton *>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[0]->text(), "S");
    EXPECT_EQ(radios[1]->text(), "md");
    EXPECT_TRUE(radios[1]->isChecked());
    // On its indicator: a radio button takes clicks only there and on its text.
    QTest::mouseClick(radios[0], Qt::LeftButton, {}, QPoint(8, radios[0]->height() / 2));
    settle();
    EXPECT_EQ(h.stored("/form/size"), Value("sm"));
    EXPECT_TRUE(radios[0]->isChecked());

    auto segments = h.at("ui.children[1]")->findChildren<QToolButton *>();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[1]->text(), "Grid");
    QTest::mouseClick(segments[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(h.stored("/form/view"), Value("grid"));
    // A handler clears the value: nothing is selected.
    h.view->scope()->set("/form/view", Value(""));
    settle();
    EXPECT_FALSE(segments[0]->isChecked() || segments[1]->isChecked());

    auto *lone = qobject_cast<QLabel *>(h.at("ui.children[2]"));
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->text(), "Small");
    EXPECT_EQ(lone->font().pixelSize(), 12);
}

TEST(Controls, FieldOutlinesFollowFocusAndError) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Input","props":{"name":"a","label":"Plain","placeholder":"type here"}},
        {"type":"Input","props":{"name":"b","label":"With error","error":"Required","prefix":"$","suffix":"USD"}},
        {"type":"Input","props":{"name":"c","label":"Small","size":"sm"}},
        {"type":"Input","props":{"name":"d","label":"Large","size":"lg"}}]})");
    h.view->activateWindow();
    auto surfaceOf = [&](const char *path) { return h.at(path)->findChild<FieldSurface *>(); };
    auto *plain = surfaceOf("ui.children[0]");
    auto *failed = surfaceOf("ui.children[1]");
    ASSERT_TRUE(plain && failed);
    EXPECT_EQ(plain->outlineColor(), tokenColor("border"));
    EXPECT_EQ(plain->outlineWidth(), 1);
    EXPECT_EQ(failed->outlineColor(), tokenColor("danger"));
    EXPECT_EQ(failed->outlineWidth(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(h.part("ui.children[1]", "error"))->text(), "Required");
    EXPECT_TRUE(h.part("ui.children[1]", "prefix")->isVisible());
    EXPECT_FALSE(h.part("ui.children[0]", "prefix")->isVisible());
    h.png("fields_unfocused");

    h.inside<QLineEdit>("ui.children[0]")->setFocus();
    settle();
    EXPECT_EQ(plain->outlineColor(), tokenColor("accent"));
    EXPECT_EQ(plain->outlineWidth(), 2);
    h.png("fields_focus_plain");
    h.inside<QLineEdit>("ui.children[1]")->setFocus();
    settle();
    EXPECT_EQ(failed->outlineColor(), tokenColor("danger"));
    EXPECT_EQ(failed->outlineWidth(), 2);
    h.png("fields_focus_error");

    struct Case {
        const char *path;
        int hPad, vPad, px;
    } cases[] = {{"ui.children[0]", 11, 7, 16}, {"ui.children[2]", 8, 5, 12}, {"ui.children[3]", 14, 10, 17}};
    for (const Case &c : cases) {
        auto *e = h.inside<QLineEdit>(c.path);
        EXPECT_EQ(e->contentsMargins(), QMargins(c.hPad, c.vPad, c.hPad, c.vPad)) << c.path;
        EXPECT_EQ(e->font().pixelSize(), c.px) << c.path;
    }
}

TEST(Controls, ButtonVariantsPicture) {
    std::string ui = R"({"type":"TestStack","children":[)";
    const char *variants[] = {"solid", "bordered", "ghost", "flat", "light"};
    const char *colors[] = {"default", "primary", "success", "danger"};
    bool first = true;
    for (const char *v : variants) {
        ui += std::string(first ? "" : ",") + R"({"type":"TestRow","children":[)";
        first = false;
        for (int i = 0; i < 4; ++i)
            ui += std::string(i ? "," : "") + R"({"type":"Button","props":{"label":")" + v + " " + colors[i] +
                  R"(","variant":")" + v + R"(","color":")" + colors[i] + R"("}})";
        ui += "]}";
    }
    ui += R"(,{"type":"TestRow","children":[
        {"type":"Button","props":{"label":"Pressed","pressed":true,"variant":"solid","color":"danger"}},
        {"type":"Button","props":{"label":"Small","size":"sm","color":"primary","variant":"solid"}},
        {"type":"Button","props":{"label":"Large","size":"lg","color":"primary","variant":"solid"}},
        {"type":"Button","props":{"label":"Save","leftIcon":"check","rightIcon":"chevron-right","variant":"bordered"}},
        {"type":"Button","props":{"label":"Busy","loading":true,"variant":"solid","color":"primary"}},
        {"type":"Button","props":{"label":"Off","disabled":true,"variant":"solid","color":"primary"}}]},
      {"type":"TestRow","children":[
        {"type":"Button","props":{"label":"Class danger","className":"px-4 py-2 rounded-lg","color":"danger","variant":"solid"}},
        {"type":"Button","props":{"label":"Class default","className":"px-4 py-2 bg-gray-200","variant":"solid"}},
        {"type":"Button","props":{"label":"+","className":"fixed w-12 h-12","color":"primary","variant":"solid"}},
        {"type":"Button"}]}]})";
    Host h(ui);
    h.view->resize(900, 420);
    settle();
    auto *danger = h.at("ui.children[6].children[0]");
    ASSERT_NE(danger, nullptr);
    EXPECT_EQ(danger->property("tovraFg").toString(), "#ffffff");
    auto *plain = h.at("ui.children[6].children[1]");
    EXPECT_EQ(plain->property("tovraFg").toString(), tokenColor("fg").name());
    // Without label or icons: the chrome's padding alone.
    QWidget *empty = h.at("ui.children[6].children[3]");
    EXPECT_EQ(empty->sizeHint().width(), 26);
    h.png("button_variants");
}
