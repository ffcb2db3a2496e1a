// Metrics are kept in dialog units and converted with the dialog font's base units, so the box keeps its
// proportions with any font. The message is measured with a copy of the document it shows.
#include "ui/qt/widgets/vud_msg_box.h"

#include "app/string_table.h"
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

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvel::ui {
namespace {

// Dialog units.
constexpr int kLeftMargin = 20;
constexpr int kRightMargin = 20;
constexpr int kTopMargin = 20;
constexpr int kBottomMargin = 10;
constexpr int kIconGap = 10;
constexpr int kButtonBandGap = 16;
constexpr int kButtonMarginX = 7;
constexpr int kButtonMarginY = 4;
constexpr int kButtonGap = 10;
constexpr int kMinButtonWidth = 40;

constexpr int kMessageFontPixels = 14;
constexpr int kLineHeightPercent = 130;

QFont MessageFont() {
    QFont font;
    font.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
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
    format.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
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

int CVudMsgBox::DluX(int v) const {
    return v * xScale_ / 1000;
}

int CVudMsgBox::DluY(int v) const {
    return v * yScale_ / 1000;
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

    // Base units of the dialog font: average letter width and line height.
    const QFontMetrics metrics(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int baseY = metrics.height();
    xScale_ = 1000 * baseX / 4;
    yScale_ = 1000 * baseY / 8;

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
    MeasureMessage();

    if (!icon_.isNull()) {
        iconLabel_ = new QLabel(this);
        iconLabel_->setPixmap(icon_);
        iconLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    buttonWidth_ = DluX(kMinButtonWidth);
    buttonHeight_ = 0;
    for (const BtnData& entry : buttons_) {
        buttonWidth_ = std::max(buttonWidth_, metrics.horizontalAdvance(entry.text));
        buttonHeight_ = std::max(buttonHeight_, metrics.height());
        auto* button = new QPushButton(entry.text, this);
        button->setAutoDefault(false);
        const int id = static_cast<int>(entry.id);
        connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        buttonWidgets_.push_back(button);
    }
    buttonWidth_ += 2 * DluX(kButtonMarginX);
    buttonHeight_ += 2 * DluY(kButtonMarginY);

    const int n = static_cast<int>(buttons_.size());
    const int iconPart = icon_.isNull() ? 0 : DluX(kIconGap) + iconWidth_;
    const int contentWidth = textWidth_ + iconPart;
    const int contentHeight = icon_.isNull() ? textHeight_ : std::max(textHeight_, iconHeight_);
    const int textX = DluX(kLeftMargin) + iconPart;
    const int buttonsWidth = n * buttonWidth_ + (n - 1) * DluX(kButtonGap);
    const int clientWidth = std::max(contentWidth, buttonsWidth) + DluX(kLeftMargin) + DluX(kRightMargin);
    const int clientHeight =
        contentHeight + DluY(kButtonBandGap) + buttonHeight_ + DluY(kBottomMargin) + DluY(kTopMargin);
    setFixedSize(clientWidth, clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(clientWidth / 2, clientHeight / 2));
    }

    if (iconLabel_ != nullptr) {
        iconLabel_->setGeometry(DluX(kLeftMargin), DluY(kTopMargin), iconWidth_, iconHeight_);
    }
    textWidth_ += 2;
    // Centred between the text's left edge and the right margin.
    messageView_->setGeometry((clientWidth - DluX(kRightMargin) + textX - textWidth_) / 2, DluY(kTopMargin), textWidth_,
                              textHeight_);
    int x = (clientWidth - buttonsWidth) / 2;
    const int y = clientHeight - buttonHeight_ - DluY(kBottomMargin);
    for (QPushButton* button : buttonWidgets_) {
        button->setGeometry(x, y, buttonWidth_, buttonHeight_);
        x += buttonWidth_ + DluX(kButtonGap);
    }

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (escapeId_ != kNoId) {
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
    switch (e->key()) {
    case Qt::Key_Escape:
        if (escapeId_ != kNoId) {
            done(escapeId_);
        }
        e->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QWidget* focused = focusWidget();
        for (std::size_t i = 0; i < buttonWidgets_.size(); ++i) {
            if (buttonWidgets_[i] == focused) {
                defaultId_ = static_cast<int>(buttons_[i].id);
            }
        }
        done(defaultId_);
        e->accept();
        return;
    }
    default:
        QDialog::keyPressEvent(e);
    }
}

void CVudMsgBox::closeEvent(QCloseEvent* e) {
    if (escapeId_ != kNoId) {
        done(escapeId_);
        e->accept();
    } else {
        e->ignore();
    }
}

int ShowNoticeBox(const QString& title, const QString& text) {
    CVudMsgBox box;
    box.SetMessage(text);
    box.SetTitle(title);
    const QPixmap icon = LoadArtBitmap(IDI_WARNING);
    box.SetIcon(icon, icon.width(), icon.height());
    box.AddButtonFromString(IDS_BUTTON_GOT_IT, IDS_BUTTON_GOT_IT);
    return box.DoModal();
}

} // namespace morvel::ui
