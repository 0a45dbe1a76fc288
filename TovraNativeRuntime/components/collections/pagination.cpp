// Pagination: previous and next around the page label; moves the page of a collection.
#include "TovraNativeRuntime/components/collections/collection_rules.h"
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/widgets/symbol_icon.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace tovra::native {

namespace {

class PaginationView final : public ComponentView {
public:
    explicit PaginationView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        QWidget *w = widget();
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        prev_ = button("previous", "chevron.left");
        label_ = makePlainLabel(w);
        markPart(label_, "label");
        markForeground(label_, themeColor("fg-muted"));
        next_ = button("next", "chevron.right");
        h->addWidget(prev_);
        h->addWidget(label_);
        h->addWidget(next_);
        w->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        QObject::connect(prev_, &QPushButton::clicked, w, [this] { move(false); });
        QObject::connect(next_, &QPushButton::clicked, w, [this] { move(true); });
    }

    void applyProps(const Object &props, const std::vector<std::string> &) override {
        collection_ = props::PaginationProps::decode(props).collection.value_or("");
    }

    void renderChildren(Reconciler &, const Node &node, const Object &) override {
        // The buttons answer to the pager's path, as a router's back button does to its own.
        for (auto [b, part] : {std::pair{prev_, ".previous"}, std::pair{next_, ".next"}}) {
            const QString name = node.axPath() ? QString::fromStdString(*node.axPath() + part) : QString();
            if (b->objectName() != name)
                b->setObjectName(name);
        }
        DataController *dc = context().dataController;
        page_ = dc && !collection_.empty() ? dc->page(collection_) : std::nullopt;
        std::string text = page_ ? collections::pageLabel(page_->offset, page_->pageSize, page_->total,
                                                          page_->hasMore, true)
                                 : collections::pageLabel(std::nullopt, 0, 0, false, false);
        setPlainText(label_, text);
        label_->setFont(textFont(TextStyle::caption, label_->font(), page_.has_value()));
        prev_->setEnabled(page_ && page_->offset > 0);
        next_->setEnabled(page_ && page_->hasMore);
    }

private:
    // A bordered button showing the symbol set's chevron.
    QPushButton *button(const char *part, const char *symbol) {
        auto *b = new QPushButton(widget());
        b->setIcon(QIcon(symbolPixmap(symbol, 14, themeColor("fg"), widget()->devicePixelRatioF())));
        b->setAccessibleName(QString::fromUtf8(part));
        markPart(b, part);
        markIcon(b, symbol);
        return b;
    }

    // With the page state read when the view was last drawn.
    void move(bool forward) {
        DataController *dc = context().dataController;
        if (!dc || !page_)
            return;
        int64_t step = page_->pageSize, target = 0;
        if (__builtin_add_overflow(page_->offset, forward ? step : -step, &target))
            target = forward ? INT64_MAX : 0;
        dc->setPage(collection_, target);
    }

    QPushButton *prev_, *next_;
    QLabel *label_;
    std::string collection_;
    std::optional<DataController::PageState> page_;
};

} // namespace

void registerPaginationView(DispatchTable &table) {
    table.registerFactory("Pagination", factoryOf<PaginationView>());
}

} // namespace tovra::native
