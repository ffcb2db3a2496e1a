#include "ui/qt/widgets/simple_browser.h"

#include "platform/desktop.h"
#include "ui/common/page_policy.h"
#include "ui/qt/widgets/accessible.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <optional>
#include <string>

#include <unistd.h>

namespace morvel::ui {
namespace {

// Reports top-level navigations before they start and cancels those the page policy refuses; frames inside the
// page are not reported.
class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(SimpleBrowser* browser, QObject* parent) : QWebEnginePage(parent), browser_(browser) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isMainFrame) {
            // Typed: started by the program itself (load, setHtml).
            if (type != NavigationTypeTyped && !browser_->MayNavigateTo(url)) {
                return false;
            }
            emit browser_->beforeNavigate(url);
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    SimpleBrowser* browser_;
};

bool SandboxDisabledByEnvironment() {
    if (qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 0) {
        return true;
    }
    const QString noSandbox = QStringLiteral("--no-sandbox");
    if (qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' ')).contains(noSandbox)) {
        return true;
    }
    return QCoreApplication::arguments().contains(noSandbox);
}

} // namespace

SimpleBrowser::SimpleBrowser(QWidget* parent) : QWidget(parent) {
    // A named group (a panel) rather than a filler, so a reader says which area the focus entered. First, as the
    // role is fixed once anything has asked for it.
    SetAccessibleRole(this, QAccessible::Grouping);
    // Without a browser the area must show what lies beneath (the skin's white page), not a painted background.
    setAttribute(Qt::WA_NoSystemBackground);
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(kDefaultLoadTimeLimitMs);
    connect(&loadTimer_, &QTimer::timeout, this, [this] {
        // A server that takes the connection and never answers would keep the page empty for minutes.
        if (view_ != nullptr && watch_.TimeLimitReached()) {
            view_->stop();
            ShowFallback();
        }
    });
}

void SimpleBrowser::SetFallbackPage(const QString& html) {
    fallbackHtml_ = html;
    if (view_ != nullptr) {
        view_->page()->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, fallbackHtml_.isEmpty());
    }
}

SimpleBrowser::~SimpleBrowser() = default;

bool SimpleBrowser::WebEngineUsable() {
    // Chromium refuses to start as root with its sandbox on and takes the whole process down; that choice
    // belongs to whoever runs us, so without it the page is simply left out.
    return ::geteuid() != 0 || SandboxDisabledByEnvironment();
}

bool SimpleBrowser::CreateFromControl(QWidget* placeholder) {
    if (placeholder == nullptr) {
        return false;
    }
    QWidget* parent = placeholder->parentWidget();
    const QRect rect = placeholder->geometry();
    placeholder->hide();
    placeholder->deleteLater();
    return Create(rect, parent);
}

bool SimpleBrowser::Create(const QRect& rect, QWidget* parent) {
    if (parentWidget() != parent) {
        setParent(parent);
    }
    setGeometry(rect);
    show();
    if (view_ != nullptr) {
        return true;
    }
    if (!WebEngineUsable()) {
        return false;
    }
    view_ = new QWebEngineView(this);
    auto* page = new BrowserPage(this, view_);
    view_->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // Links to schemes the web engine does not know (mailto:, smb:, custom handlers) would otherwise go to the
    // desktop's opener past OnNewWindow.
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The engine's own error page is English and shows the whole address; the fallback page replaces it.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, fallbackHtml_.isEmpty());
    view_->setGeometry(0, 0, rect.width(), rect.height());

    connect(view_, &QWebEngineView::loadStarted, this, &SimpleBrowser::downloadBegin);
    connect(view_, &QWebEngineView::loadProgress, this, [this](int progress) { emit progressChange(progress, 100); });
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (view_ != nullptr) {
            emit documentComplete(view_->url(), ok);
        }
        emit downloadComplete();
    });
    connect(view_, &QWebEngineView::urlChanged, this, &SimpleBrowser::navigateComplete);
    connect(page, &QWebEnginePage::linkHovered, this, &SimpleBrowser::statusTextChange);
    connect(view_, &QWebEngineView::titleChanged, this, &SimpleBrowser::titleChange);
    connect(page, &QWebEnginePage::newWindowRequested, this, &SimpleBrowser::OnNewWindow);
    connect(page, &QWebEnginePage::loadingChanged, this, &SimpleBrowser::OnLoadingChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int /*exitCode*/) {
                if (status != QWebEnginePage::NormalTerminationStatus) {
                    DropBrowser();
                    emit browserLost();
                }
            });
    // The page's input widget is created inside the view later; watch for it to keep Escape away from the page.
    view_->installEventFilter(this);
    view_->show();
    return true;
}

void SimpleBrowser::Navigate(const QString& url) {
    if (view_ != nullptr) {
        target_ = QUrl(url);
        watch_.Navigate();
        loadTimer_.start();
        view_->load(target_);
    }
}

bool SimpleBrowser::MayNavigateTo(const QUrl& url) const {
    if (watch_.LoadingFallback() && (url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about"))) {
        return true;
    }
    return TopLevelNavigationAllowed(url.toString(QUrl::FullyEncoded).toStdString(),
                                     target_.toString(QUrl::FullyEncoded).toStdString());
}

void SimpleBrowser::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (watch_.LoadingFallback()) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            watch_.FallbackLoaded();
            emit fallbackShown(target_);
        }
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus ||
        info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
        return;
    }
    // An error status counts like a refused connection, whatever page the server sends with it. A navigation
    // that was only superseded by the next one (net::ERR_ABORTED) is no failure.
    constexpr int kAborted = -3;
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400;
    PageLoadEnd end = PageLoadEnd::Finished;
    if (httpError || (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != kAborted)) {
        end = PageLoadEnd::Failed;
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        end = PageLoadEnd::Superseded;
    }
    if (watch_.LoadEnded(end)) {
        ShowFallback();
    }
    if (!watch_.Waiting()) {
        loadTimer_.stop();
    }
}

void SimpleBrowser::ShowFallback() {
    loadTimer_.stop();
    if (view_ == nullptr || fallbackHtml_.isEmpty()) {
        return;
    }
    // From the event loop: the engine is still inside the failed load's notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view_ != nullptr && watch_.LoadingFallback()) {
                view_->setHtml(fallbackHtml_, QUrl(QStringLiteral("about:blank")));
            }
        },
        Qt::QueuedConnection);
}

void SimpleBrowser::OnNewWindow(QWebEngineNewWindowRequest& request) {
    // The request is never opened in a page of ours, so no second window appears.
    const QUrl url = request.requestedUrl();
    const std::optional<std::string> address =
        url.isValid() ? NewWindowAddress(url.toString(QUrl::FullyEncoded).toStdString()) : std::nullopt;
    if (!address) {
        emit newWindowRefused(url);
        return;
    }
    const bool opened = platform::OpenWithDesktop(*address);
    emit newWindowRedirected(url, opened);
}

void SimpleBrowser::DropBrowser() {
    if (view_ != nullptr) {
        view_->hide();
        view_->deleteLater();
        view_ = nullptr;
    }
}

bool SimpleBrowser::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType()) {
            child->installEventFilter(this);
        }
    } else if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease ||
                e->type() == QEvent::ShortcutOverride) &&
               static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void SimpleBrowser::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (view_ != nullptr) {
        view_->setGeometry(0, 0, e->size().width(), e->size().height());
    }
}

} // namespace morvel::ui
