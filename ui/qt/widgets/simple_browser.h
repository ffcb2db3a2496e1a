// SimpleBrowser: the embedded web page in the white area of the skin, on Qt WebEngine. No border and no scroll
// bars; keys typed into it (Tab, Enter, arrows, Ctrl+C) act inside the page, except Escape, which never reaches it. A
// page that asks for a new window gets none: an address the page policy allows (ui/common/page_policy.h) goes to the
// user's default browser (desktop opener), any other goes nowhere, and links to schemes the web engine does not know
// are not followed. The page itself may go only where the page policy lets it (web addresses on the host of the
// page last navigated to); loads started by the program (Navigate, the fallback) are its own. The page's events come
// out as signals that the owner may ignore. Failure: when the web engine cannot be used (for example run as root
// without the sandbox switched off by the environment, QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox or
// QTWEBENGINE_DISABLE_SANDBOX=1; this class never turns the sandbox off itself) or its page process dies, there is no
// browser: Navigate does nothing and the widget stays transparent, so the skin's white rectangle shows. A page that
// cannot be shown (connection refused, no answer within the load time limit, an HTTP error status) is replaced by the
// fallback page the owner set, a local page without any address; the next Navigate loads the real page again. GUI
// thread only.
#pragma once

#include "ui/common/page_policy.h"

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QWebEngineView;
class QWebEngineNewWindowRequest;
class QWebEngineLoadingInfo;

namespace morvel::ui {

class SimpleBrowser : public QWidget {
    Q_OBJECT

public:
    explicit SimpleBrowser(QWidget* parent = nullptr);
    ~SimpleBrowser() override;

    // Takes the place of `placeholder` (same parent and geometry) and deletes it. False when `placeholder` is
    // null or the browser cannot be created; the placeholder is removed in either case when it exists.
    bool CreateFromControl(QWidget* placeholder);
    // Becomes a child of `parent` at `rect` and creates the browser inside. False when the browser cannot be
    // created (the widget then stays as an empty transparent area).
    bool Create(const QRect& rect, QWidget* parent);
    // Loads `url`; does nothing without a browser.
    void Navigate(const QString& url);
    // The page shown instead of one that cannot be loaded (complete HTML, no external resources); empty (the
    // default) leaves failures to the web engine's own error page.
    void SetFallbackPage(const QString& html);
    // How long a page may take to load before it counts as not answering (default kDefaultLoadTimeLimitMs).
    void SetLoadTimeLimit(int ms) { loadTimer_.setInterval(ms); }
    // True while the fallback page stands in for the page last navigated to.
    bool ShowingFallback() const { return watch_.ShowingFallback(); }
    // Whether the page may go to `url` at the top level by itself (a link, a script, a redirect).
    bool MayNavigateTo(const QUrl& url) const;
    // True while a browser exists.
    bool HasBrowser() const { return view_ != nullptr; }
    // The browser view, or null.
    QWebEngineView* View() const { return view_; }

    // Whether the web engine can start in this process (false as root unless the environment disables the
    // sandbox). Create fails when this is false.
    static bool WebEngineUsable();

    static constexpr int kDefaultLoadTimeLimitMs = kPageLoadTimeLimitMs;

signals:
    void beforeNavigate(const QUrl& url); // a top-level navigation is about to start
    void documentComplete(const QUrl& url, bool ok);
    void downloadBegin();
    void progressChange(int progress, int progressMax);
    void downloadComplete();
    void navigateComplete(const QUrl& url);
    void statusTextChange(const QString& text);
    void titleChange(const QString& text);
    // A new-window request was handed to the default browser (`opened`: the opener reported success).
    void newWindowRedirected(const QUrl& url, bool opened);
    // A new-window request for an address the page policy refuses was dropped.
    void newWindowRefused(const QUrl& url);
    // The page process ended abnormally; the browser is gone.
    void browserLost();
    // `url` could not be shown and the fallback page now stands in for it.
    void fallbackShown(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnNewWindow(QWebEngineNewWindowRequest& request);
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void ShowFallback();
    void DropBrowser();

    QWebEngineView* view_ = nullptr;
    QString fallbackHtml_;
    QUrl target_;      // the page last navigated to
    QTimer loadTimer_; // runs while the target loads
    PageFallbackWatch watch_;
};

} // namespace morvel::ui
