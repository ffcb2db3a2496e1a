// The embedded page on the real web engine: a page that opens a new window gets none of ours, and its address
// goes to the desktop opener (a fake xdg-open on PATH records it) when it is an http or https address, nowhere
// otherwise. Without a browser, Navigate is harmless.
#include "fake_opener.h"
#include "ui/widgets/simple_browser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

using morvel::ui::SimpleBrowser;

class SimpleBrowserTest : public QObject {
    Q_OBJECT

public slots:
    // Called by name through QDesktopServices, so it must be a slot. It is public because Qt Test
    // would run a private slot as a test.
    void recordHandedUrl(const QUrl& url) { handed << url.toString(); }

private:
    QStringList handed;

private slots:
    void withoutBrowserNavigateDoesNothing() {
        SimpleBrowser browser;
        QVERIFY(!browser.HasBrowser());
        browser.Navigate(QStringLiteral("http://127.0.0.1:9/"));
        // With no control to replace there is neither a parent nor a place for the page, and the
        // call reports failure.
        QVERIFY(!browser.CreateFromControl(nullptr));
    }

    void newWindowGoesToTheDefaultBrowser() {
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        // Each test's opener goes in front of earlier ones on PATH and has its own record file, so
        // calls from another test are not seen here.
        FakeOpener opener;
        QVERIFY(opener.Valid());

        QWidget window;
        window.resize(600, 400);
        // The browser takes over this widget's parent and rectangle, which the two comparisons
        // after CreateFromControl() check.
        auto* placeholder = new QWidget(&window);
        placeholder->setGeometry(20, 30, 494, 287);
        SimpleBrowser browser;
        QVERIFY(browser.CreateFromControl(placeholder));
        QCOMPARE(browser.parentWidget(), &window);
        QCOMPARE(browser.geometry(), QRect(20, 30, 494, 287));
        window.show();
        // Counted once the test's own window is showing, so that a window opened by the page would
        // be the only difference later.
        const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());

        // The spies are attached before the page is set; a signal sent earlier would be lost.
        QSignalSpy redirected(&browser, &SimpleBrowser::newWindowRedirected);
        QSignalSpy loaded(&browser, &SimpleBrowser::documentComplete);
        browser.View()->setHtml(
            QStringLiteral("<html><body><script>window.open('http://127.0.0.1:9/other?x=1');</script></body></html>"));
        // wait() looks for a new signal, and the count covers one that has already come.
        QVERIFY(loaded.wait(60000) || loaded.count() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(redirected.count(), 1, 60000);
        QCOMPARE(redirected.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/other?x=1")));
        QVERIFY(redirected.at(0).at(1).toBool());
        QCOMPARE(opener.Opened(), QStringLiteral("http://127.0.0.1:9/other?x=1"));
        QCOMPARE(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    }

    void onlyWebAddressesReachTheOpener() {
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        FakeOpener opener;
        QVERIFY(opener.Valid());
        QWidget window;
        window.resize(600, 400);
        SimpleBrowser browser;
        QVERIFY(browser.Create(QRect(0, 0, 494, 287), &window));
        window.show();

        QSignalSpy redirected(&browser, &SimpleBrowser::newWindowRedirected);
        // Requests that are turned down are reported by a signal of their own, so the test can
        // tell refused from lost.
        QSignalSpy refused(&browser, &SimpleBrowser::newWindowRefused);
        // A page from a file may open files: the hostile case, where the web engine itself lets the request through.
        // The https request comes last, so once it has arrived the others have been dealt with.
        browser.View()->setHtml(QStringLiteral("<html><body><script>"
                                               "window.open('file:///etc/hostname');"
                                               "window.open('smb://fileserver/share');"
                                               "window.open('morvel-custom:payload');"
                                               "window.open('https://127.0.0.1:9/after');"
                                               "</script></body></html>"),
                                QUrl(QStringLiteral("file:///tmp/page.html")));
        QTRY_COMPARE_WITH_TIMEOUT(redirected.count(), 1, 60000);
        QCOMPARE(redirected.at(0).at(0).toUrl(), QUrl(QStringLiteral("https://127.0.0.1:9/after")));
        // The whole record is compared, because Opened() gives just the last call and would hide
        // an earlier one for a refused address.
        QCOMPARE(opener.AllOpened(), QStringList{QStringLiteral("https://127.0.0.1:9/after")});
        QStringList refusedUrls;
        for (const auto& call : refused) {
            refusedUrls << call.at(0).toUrl().toString();
        }
        // The three refusals must come in the order the script asked for them, each with its
        // address unchanged.
        QCOMPARE(refusedUrls,
                 (QStringList{QStringLiteral("file:///etc/hostname"), QStringLiteral("smb://fileserver/share"),
                              QStringLiteral("morvel-custom:payload")}));
    }

    void clickedLinkToAnUnknownSchemeOpensNothing() {
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        FakeOpener opener;
        QVERIFY(opener.Valid());
        // Where the web engine hands links to schemes it does not know: the desktop services, which would start
        // whatever program claims the scheme.
        QDesktopServices::setUrlHandler(QStringLiteral("morvel-custom"), this, "recordHandedUrl");
        QWidget window;
        window.resize(600, 400);
        SimpleBrowser browser;
        QVERIFY(browser.Create(QRect(0, 0, 494, 287), &window));
        window.show();
        // The clicks below are aimed at positions in the page, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy loaded(&browser, &SimpleBrowser::documentComplete);
        QSignalSpy redirected(&browser, &SimpleBrowser::newWindowRedirected);
        // Two links, each 140 pixels high with no margin above: y = 60 hits the first (0 to 139)
        // and y = 200 the second (140 to 279), both inside the view's height of 287.
        browser.View()->setHtml(QStringLiteral(
            "<html><body style='margin:0'>"
            "<a href='morvel-custom:payload' style='display:block;height:140px'>custom</a>"
            "<a href='https://127.0.0.1:9/after' target='_blank' style='display:block;height:140px'>web</a>"
            "</body></html>"));
        QVERIFY(loaded.wait(60000) || loaded.count() > 0);
        // The web view passes input to an inner widget that may appear late; the clicks have to go
        // to that widget.
        QTRY_VERIFY_WITH_TIMEOUT(browser.View()->focusProxy() != nullptr, 10000);
        // A real click: the web engine lets unknown schemes out only on a user's gesture.
        QTest::mouseClick(browser.View()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 60));
        // This click is the control: its redirect shows that clicks do reach the page, so an empty
        // `handed` means something.
        QTest::mouseClick(browser.View()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 200));
        QTRY_COMPARE_WITH_TIMEOUT(redirected.count(), 1, 60000);
        // Leaves time for a late hand-over of the first link before its absence is checked.
        QTest::qWait(500);
        // Removed before the comparisons that follow, because a failing one leaves the function at
        // once.
        QDesktopServices::unsetUrlHandler(QStringLiteral("morvel-custom"));
        QCOMPARE(handed, QStringList());
        QCOMPARE(opener.AllOpened(), QStringList{QStringLiteral("https://127.0.0.1:9/after")});
    }
};

QTEST_MAIN(SimpleBrowserTest)
#include "simple_browser_test.moc"
