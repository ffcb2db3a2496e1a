// The main dialog: controls on the skin and the window side of the download controller.
#include "ui/qt/window/verizur_dlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QWebEngineView>
#include <cstdio>

#include "ui/common/accessible_names.h"
#include "ui/common/ids.h"
#include "ui/common/main_dialog_model.h"
#include "ui/common/page_policy.h"
#include "ui/common/status_trace.h"
#include "ui/qt/widgets/accessible.h"
#include "ui/qt/widgets/art.h"
#include "ui/qt/widgets/download_speed_prompt.h"
#include "ui/qt/widgets/focus_ring.h"
#include "ui/qt/widgets/hot_button.h"
#include "ui/qt/widgets/network_setting_dlg.h"
#include "ui/qt/widgets/pic_progress.h"
#include "ui/qt/widgets/simple_browser.h"
#include "ui/qt/widgets/v_edit.h"
#include "ui/qt/widgets/vud_msg_box.h"

namespace morvel::ui {
namespace {

// Joins the dialog's widgets to the download controller in both directions. The constructor
// attaches the dialog as host and wires the controls, and OnInitDialog places them, loads their
// pictures and only then starts the controller. Clicks, edits and timer ticks go to the
// controller, which answers through the host methods that change the widgets. Apart from that, an
// application-wide event filter and the focusChanged signal drive the focus ring. EndProcess stops
// the timer, hides the window and ends the event loops.
constexpr int kStatusTimerMs = 500;
// Stands in for the design's 12-pixel SimSun on the status lines.
constexpr int kStatusFontPixels = 12;
const QColor kBackgroundColor(0, 255, 0);
// The skin's frame around the page and its recess under the folder box, where the focus ring follows the skin's
// own outline (outer edge, corner radius).
const QRect kPageFrame(315, 104, 504, 297);
// Both rectangles are x, y, width and height in dialog coordinates, which equal skin pixels
// because the dialog covers the skin from its top-left corner. The page frame ends at row 400 (104
// + 297 - 1) and this recess starts at row 402, so the two outlines stay apart.
const QRect kFolderRecess(316, 402, 390, 43);
constexpr int kSkinCornerRadius = 6;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The object name is built from the id, so id 7 would give "ctl7". The focus trace prints these
// names, so changing the pattern changes the trace.
template <typename T> T* MakeControl(QWidget* parent, int id) {
    auto* control = new T(parent);
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
    return control;
}

} // namespace

// Host calls pass from tracingHost_ through attentionHost_ to this dialog. Each wrapper is built
// on the member before it, so the declaration order in the class has to stay attention_,
// attentionHost_, tracingHost_.
REVAravaDez::REVAravaDez(QWidget* parent, DownloadController& controller)
    : CStandardDlg(parent), controller_(controller), attention_(this), attentionHost_(*this, attention_),
      tracingHost_(attentionHost_, StatusTraceEnabled()) {
    // Most host methods use the controls without a null check, so the controller may call them
    // only once the controls below exist.
    controller_.AttachHost(tracingHost_);
    SetKeyColor(kBackgroundColor);

    // Created in the order of the dialog template; LayoutControls raises the visible ones.
    progress_ = MakeControl<CPicProgress>(this, IDC_PROGRESS);
    progress_->hide();
    folderEdit_ = MakeControl<CVEdit>(this, IDC_FOLDER_EDIT);
    browse_ = MakeControl<CHotButton>(this, IDC_BROWSE);
    statusLine_ = MakeControl<QLabel>(this, IDC_STATUS_LINE);
    closeButton_ = MakeControl<CHotButton>(this, IDC_CLOSE);
    minimizeButton_ = MakeControl<CHotButton>(this, IDC_MINIMIZE);
    settingsButton_ = MakeControl<CHotButton>(this, IDC_SETTINGS);
    start_ = MakeControl<CHotButton>(this, IDC_START);
    secondLine_ = MakeControl<QLabel>(this, IDC_SECOND_LINE);
    pagePlaceholder_ = MakeControl<QWidget>(this, IDC_WEB_PAGE);

    for (QLabel* label : {statusLine_, secondLine_}) {
        // Plain text shows characters such as < and & in a status as they are instead of reading
        // them as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(false);
        // Static texts take no mouse input: a press on them moves the window like one on the bare skin.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    // The template's texts: never drawn, but they name the buttons and give the browse button its Alt+S.
    browse_->setText(QStringLiteral("浏览(&S)"));
    closeButton_->setText(QStringLiteral("CLOSE"));
    minimizeButton_->setText(QStringLiteral("MIN"));
    settingsButton_->setText(QStringLiteral("SETTING"));
    start_->setText(QStringLiteral("开始"));
    // What a screen reader announces instead: the shared names, the start button's following its mode.
    for (const int id : {IDC_SETTINGS, IDC_MINIMIZE, IDC_CLOSE, IDC_BROWSE, IDC_START, IDC_FOLDER_EDIT, IDC_PROGRESS}) {
        SetAccessibleNameOf(Control(id), id);
    }
    // Reachable with Tab (the start button too, or a keyboard alone could never start); a click leaves the focus
    // where it was, as it always did.
    for (CHotButton* button : {closeButton_, minimizeButton_, settingsButton_, browse_, start_}) {
        button->setFocusPolicy(Qt::TabFocus);
    }
    focusRing_ = new FocusRing(this);
    // The filter sits on the application object because key presses go to whichever widget has the
    // focus, which may lie deep inside the page. It therefore sees the events of every object on
    // the GUI thread and has to check what it is given.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateFocusRing(); });

    settingsMenu_ = new QMenu(this);
    for (const MenuItem& item : SettingsMenu()) {
        // The command is copied because the action outlives this loop's item.
        const int command = item.command;
        settingsMenu_->addAction(QString::fromUtf8(item.text), this, [this, command] { OnCommand(command); });
    }

    // This sets only the interval; the ticks begin when the controller calls StartStatusTimer.
    statusTimer_.setInterval(kStatusTimerMs);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { controller_.OnStatusTick(); });
    connect(start_, &CHotButton::clicked, this, [this] { controller_.OnStartButton(); });
    connect(browse_, &CHotButton::clicked, this, [this] { controller_.OnBrowseButton(); });
    connect(closeButton_, &CHotButton::clicked, this, [this] { RequestClose(); });
    connect(minimizeButton_, &CHotButton::clicked, this, [this] { MinimizeWindow(); });
    connect(settingsButton_, &CHotButton::clicked, this, [this] { ShowSettingsMenu(); });
    connect(folderEdit_, &CVEdit::textChanged, this,
            [this](const QString& text) { controller_.OnFolderEditChanged(text.toStdString()); });
}

REVAravaDez::~REVAravaDez() {
    // The controls go before this object's connections do, and their going moves the focus.
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
    // With the pointer cleared, UpdateFocusRing returns at once and cannot touch controls that are
    // being destroyed. The ring itself is still deleted as a child widget.
    focusRing_ = nullptr;
    statusTimer_.stop();
    // The controller outlives the dialog, so it must let go of tracingHost_ before that member is
    // destroyed.
    controller_.DetachHost();
}

// The order matters. LayoutControls creates the browser, without which NavigatePage does nothing,
// and the controller comes last because its initialisation may already change controls, open
// message boxes or end the program.
void REVAravaDez::OnInitDialog() {
    LayoutControls();
    LoadButtonBitmaps();
    controller_.OnInitDialog();
}

// Both ways to close meet here: the skin window calls it directly for a window-manager close, and
// RequestClose queues a call to it. Nothing closes at this point; the controller decides what
// follows.
void REVAravaDez::OnOwnerClose() {
    controller_.OnClose();
}

void REVAravaDez::LayoutControls() {
    // The page takes the placeholder's place; the controller navigates it during its initialisation.
    if (browser_ == nullptr && pagePlaceholder_ != nullptr) {
        // The result is dereferenced unchecked, so the layout table must keep an entry for the
        // page.
        const ControlPlace page = *PlaceOf(IDC_WEB_PAGE);
        pagePlaceholder_->setGeometry(page.x, page.y, page.width, page.height);
        browser_ = new SimpleBrowser(this);
        SetAccessibleNameOf(browser_, IDC_WEB_PAGE);
        browser_->setObjectName(QStringLiteral("ctl%1").arg(IDC_WEB_PAGE));
        const std::string_view fallback = PageFallbackHtml();
        browser_->SetFallbackPage(QString::fromUtf8(fallback.data(), static_cast<qsizetype>(fallback.size())));
        connect(browser_, &SimpleBrowser::fallbackShown, this, [] { TraceStatus("page", "fallback"); });
        browser_->CreateFromControl(pagePlaceholder_);
        // Clearing the pointer, together with the browser_ test above, makes this block run once,
        // so LayoutControls can be called again just to place the controls.
        pagePlaceholder_ = nullptr;
    }
    for (const ControlPlace& place : ControlPlaces()) {
        // For the page id this is the browser made above, so the loop places it like the other
        // controls.
        QWidget* control = Control(place.id);
        if (control == nullptr) {
            continue;
        }
        control->setGeometry(place.x, place.y, place.width, place.height);
        if (place.raised) {
            control->show();
            control->raise();
        }
    }
    // The loop shows every raised control, which may include the bar. It has to start hidden until
    // the controller calls ShowProgressBar.
    progress_->hide();
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(kStatusFontPixels);
    font.setStyleHint(QFont::SansSerif);
    statusLine_->setFont(font);
    secondLine_->setFont(font);

    const QList<QWidget*> order = TabOrder();
    // Neighbours are linked in pairs, so A, B, C becomes A to B and then B to C. Starting at 1
    // leaves a list of one entry or none alone.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    UpdateFocusRing();
}

// The page id gives null until LayoutControls has created the browser, and an unknown id gives
// null at any time, so callers either check the result or pass ids known to exist.
QWidget* REVAravaDez::Control(int id) const {
    switch (id) {
    case IDC_PROGRESS:
        return progress_;
    case IDC_FOLDER_EDIT:
        return folderEdit_;
    case IDC_SECOND_LINE:
        return secondLine_;
    case IDC_BROWSE:
        return browse_;
    case IDC_STATUS_LINE:
        return statusLine_;
    case IDC_CLOSE:
        return closeButton_;
    case IDC_MINIMIZE:
        return minimizeButton_;
    case IDC_SETTINGS:
        return settingsButton_;
    case IDC_START:
        return start_;
    case IDC_WEB_PAGE:
        return browser_;
    default:
        return nullptr;
    }
}

QList<QWidget*> REVAravaDez::TabOrder() const {
    QList<QWidget*> order;
    // The ui:: prefix picks the shared id list; without it the name would mean this method itself.
    // Each id in that list must be known to Control, because the callers use the entries without a
    // null check.
    for (const int id : ui::TabOrder()) {
        order.append(Control(id));
    }
    if (browser_ != nullptr && browser_->View() != nullptr) {
        // The view is added rather than its holder, since the view is the widget that takes the
        // focus.
        order.append(browser_->View());
    }
    return order;
}

bool REVAravaDez::eventFilter(QObject* watched, QEvent* e) {
    // Like a dialog that hides its focus until the keyboard is used: Tab, Shift+Tab or a key with Alt, pressed
    // anywhere in this window (the page included).
    if (!keyboardCues_ && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window()) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Qt reports Shift+Tab as Key_Backtab, so it needs its own test.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Alt ||
            (key->modifiers() & Qt::AltModifier)) {
            ShowKeyboardCues();
        }
    }
    // The key is only observed: the base class returns false, and the event goes on to its widget.
    return CStandardDlg::eventFilter(watched, e);
}

void REVAravaDez::ShowKeyboardCues() {
    // The flag is never reset, so the ring stays in use for the rest of the dialog's life.
    keyboardCues_ = true;
    UpdateFocusRing();
}

// Works from the current state alone, so it can be called at any time: after a focus change, after
// a layout or when the keyboard cues begin. The ring is hidden when the focus is in another
// window, on a widget outside the Tab order or on an invisible control.
void REVAravaDez::UpdateFocusRing() {
    if (focusRing_ == nullptr) {
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    QWidget* control = nullptr;
    if (keyboardCues_ && focus != nullptr && focus->window() == window()) {
        for (QWidget* candidate : TabOrder()) {
            // The focus may rest on an inner child, as it can inside the web view, so the Tab stop
            // that contains it counts as the focused control.
            if (candidate == focus || candidate->isAncestorOf(focus)) {
                control = candidate;
                break;
            }
        }
    }
    if (control == nullptr || !control->isVisible()) {
        focusRing_->hide();
        return;
    }
    // The view is not named here, so the page is traced under its holder's name, which carries the
    // control id.
    const QString name =
        browser_ != nullptr && control == browser_->View() ? browser_->objectName() : control->objectName();
    // The name is kept while the ring is hidden, so leaving a control and coming back to it writes
    // no second line. Only a move to a different control is traced.
    if (name != tracedFocus_) {
        tracedFocus_ = name;
        TraceStatus("focus", name.toStdString());
    }
    constexpr int kOutside = FocusRing::kGap + FocusRing::kWidth;
    if (browser_ != nullptr && control == browser_->View()) {
        focusRing_->ShowAround(kPageFrame, kSkinCornerRadius);
    } else if (control == folderEdit_) {
        focusRing_->ShowAround(kFolderRecess, kSkinCornerRadius);
    } else if (control == start_) {
        // Around the button's face; the picture's last rows are its shadow.
        const QRect face = start_->geometry().adjusted(1, 1, -1, -3);
        // A button of 100 x 40 at (400, 410) has its face at (401, 411), 98 x 36. If kOutside were
        // 4, the ring's rectangle would start at (397, 407) and measure 106 x 44.
        focusRing_->ShowAround(face.adjusted(-kOutside, -kOutside, kOutside, kOutside), 10);
    } else {
        // The remaining controls get one pixel more than kOutside on each side, so with kOutside
        // at 4 a 20 x 20 button would get a 30 x 30 rectangle.
        focusRing_->ShowAround(control->geometry().adjusted(-kOutside - 1, -kOutside - 1, kOutside + 1, kOutside + 1),
                               5);
    }
}

void REVAravaDez::LoadButtonBitmaps() {
    for (const int id : {IDC_SETTINGS, IDC_MINIMIZE, IDC_CLOSE, IDC_BROWSE, IDC_START}) {
        // Each id listed here needs an entry in InitialPictures, which is dereferenced unchecked,
        // and must map to a CHotButton in Control, because the cast below is not checked either.
        const ButtonPictures pictures = *InitialPictures(id);
        static_cast<CHotButton*>(Control(id))
            ->SetBitmaps(pictures.normal, pictures.pressed, pictures.hover, pictures.disabled);
    }
    progress_->LoadImages();
}

void REVAravaDez::UpdateStartButton(int mode) {
    if (const auto pictures = StartButtonPictures(mode)) {
        start_->SetBitmaps(pictures->normal, pictures->pressed, pictures->hover, pictures->disabled);
    }
}

void REVAravaDez::OnCommand(int command) {
    switch (MenuCommandAction(command)) {
    case MenuAction::OpenDownloadFolder:
        controller_.OpenDownloadFolder();
        break;
    case MenuAction::NetworkSettings:
        OpenNetworkSettings();
        break;
    case MenuAction::OpenLogFolder:
        controller_.OpenLogFolder();
        break;
    case MenuAction::None:
        break;
    }
}

void REVAravaDez::ShowSettingsMenu() {
    // The height is the first row below the button, so this global point lets a menu open directly
    // under its left edge.
    const QPoint corner = settingsButton_->mapToGlobal(QPoint(0, settingsButton_->height()));
    const QPoint pointer = QCursor::pos();
    const MenuOpening opening =
        SettingsMenuOpening(settingsButton_->ClickedByKeyboard(), corner.x(), corner.y(), pointer.x(), pointer.y());
    if (opening.selectFirst) {
        // value(0) gives null for an empty menu, where indexing would be invalid. The entry is
        // chosen before exec, which does not return until the menu closes.
        settingsMenu_->setActiveAction(settingsMenu_->actions().value(0));
    }
    settingsMenu_->exec(QPoint(opening.x, opening.y));
}

void REVAravaDez::MinimizeWindow() {
    // The skin window and this dialog are one top-level window here.
    window()->showMinimized();
}

void REVAravaDez::OpenNetworkSettings() {
    if (networkDialog_ == nullptr) {
        // The dialog is created on first use and kept for later ones. The top-level window is its
        // parent and deletes it.
        networkDialog_ = new CNetworkSettingDlg(window());
    }
    NetworkSettingValues values = NetworkSettingValuesOf(controller_.Settings());
    // The edit works on a local copy, so a dialog that is not confirmed leaves the controller's
    // settings as they were.
    if (networkDialog_->Edit(values)) {
        controller_.ApplyNetworkSettings(values);
    }
}

// --- ControllerHost ------------------------------------------------------------------------------------------

void REVAravaDez::SetStatusText(const std::string& text) {
    statusLine_->setText(FromUtf8(text));
}

void REVAravaDez::SetProgressRange(int lower, int upper) {
    progress_->setRange(lower, upper);
}

void REVAravaDez::SetProgressPosition(int position) {
    progress_->setValue(position);
}

void REVAravaDez::ShowFolderEdit(bool visible) {
    folderEdit_->setVisible(visible);
}

void REVAravaDez::ShowBrowseButton(bool visible) {
    browse_->setVisible(visible);
}

void REVAravaDez::ShowProgressBar(bool visible) {
    progress_->setVisible(visible);
}

void REVAravaDez::SetFolderEditText(const std::string& text) {
    folderEdit_->setText(FromUtf8(text));
}

void REVAravaDez::MoveFolderEditCaretToEnd() {
    folderEdit_->end(false);
}

void REVAravaDez::SetStartButtonMode(ControllerMode mode) {
    // The mode shows in two places, the pictures and the name a screen reader speaks, and both
    // have to change together.
    UpdateStartButton(static_cast<int>(mode));
    start_->setAccessibleName(QString::fromUtf8(StartButtonAccessibleName(mode)));
}

void REVAravaDez::SetStartButtonEnabled(bool enabled) {
    // Disabling moves the focus on to the next control; a keyboard user pausing must find it back on the button.
    const bool regain = startFocus_.OnSetEnabled(enabled, start_->hasFocus());
    // The focus had to be read before this call, because a button that has just been disabled no
    // longer holds it.
    start_->setEnabled(enabled);
    if (regain && start_->isVisible()) {
        start_->setFocus(Qt::OtherFocusReason);
    }
}

MessageAnswer REVAravaDez::ShowMessageBox(const MessageBoxRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case MessageIcon::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageIcon::Information:
        icon = QMessageBox::Information;
        break;
    case MessageIcon::None:
        break;
    }
    const bool yesNo = request.buttons == MessageButtons::YesNo;
    // exec runs a nested event loop, so status ticks and queued calls still reach the controller
    // while the box is open. Code that shows a box must expect the controller's state to have
    // changed when it returns.
    QMessageBox box(icon, FromUtf8(request.title), FromUtf8(request.text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    request.ownedByDialog ? window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        // Escape, or closing the box by its frame, counts as No.
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    if (yesNo) {
        // Only a clear Yes is passed on as Yes; a box that ends in any other way gives No.
        return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    return MessageAnswer::Ok;
}

std::optional<std::string> REVAravaDez::ChooseFolder(const std::string& title) {
    const QString folder =
        QFileDialog::getExistingDirectory(nullptr, FromUtf8(title), QDir::homePath(), QFileDialog::ShowDirsOnly);
    // A cancelled picker returns an empty string, which becomes nullopt so that the caller cannot
    // take it for a path.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

void REVAravaDez::ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) {
    ShowNoticeBox(FromUtf8(title), FromUtf8(text));
}

void REVAravaDez::ShowSlowDownloadPrompt() {
    ShowDownloadSpeedPrompt(progress_);
}

void REVAravaDez::RequestClose() {
    // Handled from the event loop, as a posted close would be, so the caller's handler finishes first.
    QMetaObject::invokeMethod(
        this, [this] { OnOwnerClose(); }, Qt::QueuedConnection);
}

void REVAravaDez::NavigatePage(const std::string& url) {
    // Before LayoutControls has run there is no browser, and the request is dropped, not kept for
    // later.
    if (browser_ != nullptr) {
        browser_->Navigate(FromUtf8(url));
    }
}

void REVAravaDez::StartStatusTimer() {
    statusTimer_.start();
}

void REVAravaDez::StopStatusTimer() {
    statusTimer_.stop();
}

void REVAravaDez::RequestStatusTickSoon() {
    // Any thread: the tick is queued to the window's own (and dropped with the window).
    QMetaObject::invokeMethod(
        this, [this] { controller_.OnStatusTick(); }, Qt::QueuedConnection);
}

void REVAravaDez::EndProcess(int exitCode) {
    // Only the first call counts: its exit code stands, and a later call with another code changes
    // nothing.
    if (ended_) {
        return;
    }
    ended_ = true;
    // No further timer ticks should reach the controller while the event loops unwind.
    statusTimer_.stop();
    window()->hide();
    // Ends every running event loop (a message box's too); the queued call covers a main loop not yet started.
    QCoreApplication::exit(exitCode);
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

} // namespace morvel::ui
