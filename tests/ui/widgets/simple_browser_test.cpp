// The embedded page on the real web engine: a page that opens a new window gets none of ours, and its address
// goes to the desktop opener (a fake xdg-open on PATH records it). Without a browser, Navigate is harmless.
#include "fake_opener.h"
#include "ui/widgets/simple_browser.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

using morvel::ui::SimpleBrowser;

class SimpleBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void withoutBrowserNavigateDoesNothing() {
        SimpleBrowser browser;
        QVERIFY(!browser.HasBrowser());
        browser.Navigate(QStringLiteral("http://127.0.0.1:9/"));
        QVERIFY(!browser.CreateFromControl(nullptr));
    }

    void newWindowGoesToTheDefaultBrowser() {
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        FakeOpener opener;
        QVERIFY(opener.Valid());

        QWidget window;
        window.resize(600, 400);
        auto* placeholder = new QWidget(&window);
        placeholder->setGeometry(20, 30, 494, 287);
        SimpleBrowser browser;
        QVERIFY(browser.CreateFromControl(placeholder));
        QCOMPARE(browser.parentWidget(), &window);
        QCOMPARE(browser.geometry(), QRect(20, 30, 494, 287));
        window.show();
        const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());

        QSignalSpy redirected(&browser, &SimpleBrowser::newWindowRedirected);
        QSignalSpy loaded(&browser, &SimpleBrowser::documentComplete);
        browser.View()->setHtml(
            QStringLiteral("<html><body><script>window.open('http://127.0.0.1:9/other?x=1');</script></body></html>"));
        QVERIFY(loaded.wait(60000) || loaded.count() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(redirected.count(), 1, 60000);
        QCOMPARE(redirected.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/other?x=1")));
        QVERIFY(redirected.at(0).at(1).toBool());
        QCOMPARE(opener.Opened(), QStringLiteral("http://127.0.0.1:9/other?x=1"));
        QCOMPARE(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    }
};

QTEST_MAIN(SimpleBrowserTest)
#include "simple_browser_test.moc"
