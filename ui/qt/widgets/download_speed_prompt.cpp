/*
 * Shows a small modal notice whose link label opens a page through OpenOtherDownloadsLink. A mouse
 * press gets to OpenLink through the dialog's event filter, a screen reader's press action through
 * PromptLinkAccessible, and both end in the linkOpened signal. The accessible factory recognises
 * the label by asking the dialog for Link(), so link_ has to be set before anything asks for the
 * label's interface.
 */
#include "ui/qt/widgets/download_speed_prompt.h"

#include "ui/common/other_downloads_link.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <mutex>

namespace morvel::ui {
namespace {

const QColor kLinkColour(178, 178, 178);

// The link as a screen reader has it: a link by its words, whose press action opens the page as a click does
// (it takes no focus, so the keyboard alone never reaches it).
class PromptLinkAccessible : public QAccessibleWidget {
public:
    PromptLinkAccessible(QLabel* link, CDownloadSpeedPrompt* prompt)
        : QAccessibleWidget(link, QAccessible::Link), prompt_(prompt) {}

    // An accessible name set on the label wins; without one the words it shows become the name,
    // which the base class would leave out for a plain label.
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(type);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            prompt_->OpenLink();
        }
    }

private:
    CDownloadSpeedPrompt* prompt_;
};

QAccessibleInterface* PromptLinkInterface(const QString& className, QObject* object) {
    // Qt offers the factory objects of other classes too, so whatever is not this dialog's link
    // gets null and keeps its usual interface.
    auto* prompt = object != nullptr ? qobject_cast<CDownloadSpeedPrompt*>(object->parent()) : nullptr;
    if (prompt == nullptr || className != QLatin1String("QLabel") || prompt->Link() != object) {
        return nullptr;
    }
    return new PromptLinkAccessible(static_cast<QLabel*>(object), prompt);
}

} // namespace

CDownloadSpeedPrompt::CDownloadSpeedPrompt(int x, int y, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), x_(x),
      y_(y) {
    setWindowTitle(QString::fromUtf8("下载速度提示"));
    static std::once_flag installed;
    // The factory serves the whole process, so one installation covers later prompts. It comes
    // before the labels exist because Qt caches the interface an object first gets.
    std::call_once(installed, [] { QAccessible::installFactory(PromptLinkInterface); });

    auto* first = new QLabel(QString::fromUtf8("检测到您的下载速度过慢，可以"), this);
    // The text only once link_ points at it: setting it announces the label, which decides its interface.
    link_ = new QLabel(this);
    link_->setText(QString::fromUtf8("点击这里"));
    link_->setObjectName(QStringLiteral("link"));
    auto* rest = new QLabel(QString::fromUtf8("选择其他的下载方式。"), this);
    QPalette palette = link_->palette();
    palette.setColor(QPalette::WindowText, kLinkColour);
    link_->setPalette(palette);
    link_->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so eventFilter picks up the presses.
    link_->installEventFilter(this);

    auto* secondLine = new QHBoxLayout;
    secondLine->setSpacing(0);
    secondLine->addWidget(link_);
    secondLine->addWidget(rest);
    secondLine->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 14, 14, 14);
    layout->setSpacing(6);
    layout->addWidget(first);
    layout->addLayout(secondLine);
    // Taken last, as the size hint comes from the layout filled above.
    setFixedSize(sizeHint());
}

void CDownloadSpeedPrompt::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // QDialog's own show handling may place the dialog over its parent, so the wanted position is
    // set after it.
    move(x_, y_);
}

void CDownloadSpeedPrompt::keyPressEvent(QKeyEvent* e) {
    // Without a button Enter would do nothing; the notice closes on it as on Escape.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool CDownloadSpeedPrompt::eventFilter(QObject* watched, QEvent* e) {
    if (watched == link_ && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        OpenLink();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CDownloadSpeedPrompt::OpenLink() {
    // The signal goes out even when opening failed; the listener tells the cases apart by
    // link.opened.
    const OpenedLink link = OpenOtherDownloadsLink();
    emit linkOpened(QString::fromStdString(link.url), link.opened);
}

void ShowDownloadSpeedPrompt(QWidget* progressBar) {
    QPoint corner;
    QWidget* parent = nullptr;
    if (progressBar != nullptr) {
        // The point just below the bar's left edge: a bar 20 pixels high at screen (100, 300)
        // gives (100, 320). Without a bar the notice opens at (0, 0) with no parent.
        corner = progressBar->mapToGlobal(QPoint(0, progressBar->height()));
        parent = progressBar->window();
    }
    CDownloadSpeedPrompt prompt(corner.x(), corner.y(), parent);
    prompt.exec();
}

} // namespace morvel::ui
