// The dialog units come from the dialog font's base units, so the box keeps its proportions with any font. The
// message is measured with a copy of the document it shows.
#include "ui/qt/widgets/vud_msg_box.h"

#include "app/string_table.h"
#include "ui/common/message_box_model.h"
#include "ui/common/text_fit.h"
#include "ui/qt/widgets/art.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <memory>

namespace morvel::ui {
namespace {

QFont MessageFont() {
    QFont font;
    font.setFamilies(
        {QString::fromUtf8(kMessageFontFamily), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(kMessageFontPixels);
    font.setWeight(QFont::Normal);
    return font;
}

// Plain text with 1.3 line spacing, wrapping anywhere when a word does not fit (as the CJK text needs).
void FillDocument(QTextDocument& doc, const QString& text) {
    doc.setDefaultFont(MessageFont());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    QTextCursor cursor(&doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kMessageLinePercent, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

CVudMsgBox::CVudMsgBox() : QDialog(nullptr), title_(QGuiApplication::applicationDisplayName()) {}

CVudMsgBox::~CVudMsgBox() = default;

void CVudMsgBox::SetMessage(const QString& text) {
    message_ = text;
}

void CVudMsgBox::SetTitle(const QString& title) {
    title_ = title;
}

void CVudMsgBox::SetIcon(const QPixmap& icon, int width, int height) {
    icon_ = icon;
    iconWidth_ = icon.isNull() ? 0 : width;
    iconHeight_ = icon.isNull() ? 0 : height;
}

void CVudMsgBox::AddButton(unsigned id, const QString& text) {
    buttons_.push_back({id, text});
}

void CVudMsgBox::AddButtonFromString(unsigned id, int stringId) {
    AddButton(id, QString::fromStdString(LoadResourceString(stringId)));
}

void CVudMsgBox::MeasureMessage() {
    QTextDocument doc;
    FillDocument(doc, message_);
    const auto probe = [&doc](int width) {
        doc.setTextWidth(width);
        return static_cast<int>(std::ceil(doc.size().height()));
    };
    // The narrowest width that does not make the text taller than at half the screen width. The result is the
    // last probe, which may be a little too narrow; the control gets 2 pixels more below.
    const QScreen* screen = QGuiApplication::primaryScreen();
    int high = screen != nullptr ? screen->availableGeometry().width() : 1024;
    const TextFit fit = BisectTextWidth(high, probe);
    textWidth_ = fit.width;
    textHeight_ = fit.height;
}

void CVudMsgBox::Build() {
    if (built_) {
        return;
    }
    built_ = true;
    setWindowTitle(title_);

    const QFontMetrics metrics(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const DialogUnits units = DialogUnitsFromFont(metrics.horizontalAdvance(letters), metrics.height());

    messageView_ = new QTextEdit(this);
    messageView_->setReadOnly(true);
    messageView_->setFrameStyle(QFrame::NoFrame);
    messageView_->setFocusPolicy(Qt::NoFocus);
    messageView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageView_->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette palette = messageView_->palette();
    palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
    messageView_->setPalette(palette);
    FillDocument(*messageView_->document(), message_);
    // The message is a read-only text nobody tabs to: name it, and describe the box by it, as a reader announces
    // a dialog's description when it opens.
    messageView_->setAccessibleName(message_);
    setAccessibleDescription(message_);
    MeasureMessage();

    if (!icon_.isNull()) {
        iconLabel_ = new QLabel(this);
        iconLabel_->setPixmap(icon_);
        iconLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    std::vector<BoxSize> captions;
    for (const BtnData& entry : buttons_) {
        captions.push_back({metrics.horizontalAdvance(entry.text), metrics.height()});
        auto* button = new QPushButton(entry.text, this);
        button->setAutoDefault(false);
        const int id = static_cast<int>(entry.id);
        connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        buttonWidgets_.push_back(button);
    }
    std::optional<BoxSize> iconSize;
    if (!icon_.isNull()) {
        iconSize = BoxSize{iconWidth_, iconHeight_};
    }
    const MessageBoxLayout layout = LayOutMessageBox({units, {textWidth_, textHeight_}, captions, iconSize});
    setFixedSize(layout.client.width, layout.client.height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(layout.client.width / 2, layout.client.height / 2));
    }
    const auto place = [](QWidget* widget, const BoxRect& r) { widget->setGeometry(r.x, r.y, r.width, r.height); };
    if (iconLabel_ != nullptr) {
        place(iconLabel_, layout.icon);
    }
    textWidth_ = layout.text.width;
    place(messageView_, layout.text);
    for (std::size_t i = 0; i < buttonWidgets_.size(); ++i) {
        place(buttonWidgets_[i], layout.buttons[i]);
    }

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (BoxHasCloseBox(escapeId_)) {
        flags |= Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);

    if (defaultId_ != kNoId) {
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            if (static_cast<int>(buttons_[i].id) == defaultId_) {
                buttonWidgets_[i]->setDefault(true);
                buttonWidgets_[i]->setFocus();
            }
        }
    }
}

int CVudMsgBox::DoModal() {
    Build();
    return exec();
}

void CVudMsgBox::keyPressEvent(QKeyEvent* e) {
    BoxKey key = BoxKey::Enter;
    switch (e->key()) {
    case Qt::Key_Escape:
        key = BoxKey::Escape;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break;
    default:
        QDialog::keyPressEvent(e);
        return;
    }
    if (const std::optional<int> result = BoxResult(key, FocusedButtonId(), defaultId_, escapeId_)) {
        done(*result);
    }
    e->accept();
}

void CVudMsgBox::closeEvent(QCloseEvent* e) {
    if (const std::optional<int> result = BoxResult(BoxKey::Close, std::nullopt, defaultId_, escapeId_)) {
        done(*result);
        e->accept();
    } else {
        e->ignore();
    }
}

std::optional<int> CVudMsgBox::FocusedButtonId() const {
    const QWidget* focused = focusWidget();
    for (std::size_t i = 0; i < buttonWidgets_.size(); ++i) {
        if (buttonWidgets_[i] == focused) {
            return static_cast<int>(buttons_[i].id);
        }
    }
    return std::nullopt;
}

int ShowNoticeBox(const QString& title, const QString& text) {
    CVudMsgBox box;
    box.SetMessage(text);
    box.SetTitle(title);
    const NoticeBoxContent notice = NoticeBox();
    const QPixmap icon = LoadArtBitmap(notice.iconId);
    box.SetIcon(icon, icon.width(), icon.height());
    box.AddButtonFromString(notice.buttonId, notice.buttonStringId);
    return box.DoModal();
}

} // namespace morvel::ui
