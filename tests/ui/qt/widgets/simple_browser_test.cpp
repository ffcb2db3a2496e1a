// The embedded page on the real web engine: a page that opens a new window gets none of ours, and its address
// goes to the desktop opener (a fake xdg-open on PATH records it) when the page policy allows it, nowhere
// otherwise. Without a browser, Navigate is harmless.
#include "fake_opener.h"
#include "ui/qt/widgets/simple_browser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using morvel::ui::SimpleBrowser;

namespace {

const QString kFallbackHtml =
    QStringLiteral("<html><body style='background:#121621;color:#ecba5c'>页面暂时无法显示</body></html>");

// A local web server whose every answer is `reply` (raw HTTP); with an empty reply it takes the connection and
// never answers.
class ScriptedServer : public QTcpServer {
public:
    explicit ScriptedServer(QByteArray reply) : reply_(std::move(reply)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    if (!request.contains("\r\n\r\n") || reply_.isEmpty()) {
                        return;
                    }
                    requestLines << QString::fromLatin1(request.left(request.indexOf("\r\n")));
                    socket->write(reply_);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    // The first line of every request answered.
    QStringList requestLines;

private:
    QByteArray reply_;
};

QByteArray HttpReply(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The page's visible text, as the web engine reports it.
QString PageText(QWebEngineView* view) {
    QString text;
    bool done = false;
    view->page()->toPlainText([&](const QString& result) {
        text = result;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return text.trimmed();
}

} // namespace

class SimpleBrowserTest : public QObject {
    Q_OBJECT

public slots:
    void recordHandedUrl(const QUrl& url) { handed << url.toString(); }

private:
    QStringList handed;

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
        QSignalSpy refused(&browser, &SimpleBrowser::newWindowRefused);
        // A page from a file may open files: the hostile case, where the web engine itself lets the request through.
        // Web addresses with user information or past the length limit are refused as in the Win32 window. The
        // https request comes last, so once it has arrived the others have been dealt with.
        const QString overlong = QStringLiteral("https://127.0.0.1:9/") + QString(3000, QLatin1Char('a'));
        browser.View()->setHtml(QStringLiteral("<html><body><script>"
                                               "window.open('file:///etc/hostname');"
                                               "window.open('smb://fileserver/share');"
                                               "window.open('morvel-custom:payload');"
                                               "window.open('https://user:secret@127.0.0.1:9/creds');"
                                               "window.open('%1');"
                                               "window.open('https://127.0.0.1:9/after');"
                                               "</script></body></html>")
                                    .arg(overlong),
                                QUrl(QStringLiteral("file:///tmp/page.html")));
        QTRY_COMPARE_WITH_TIMEOUT(redirected.count(), 1, 60000);
        QCOMPARE(redirected.at(0).at(0).toUrl(), QUrl(QStringLiteral("https://127.0.0.1:9/after")));
        QCOMPARE(opener.AllOpened(), QStringList{QStringLiteral("https://127.0.0.1:9/after")});
        QStringList refusedUrls;
        for (const auto& call : refused) {
            refusedUrls << call.at(0).toUrl().toString();
        }
        QCOMPARE(refusedUrls,
                 (QStringList{QStringLiteral("file:///etc/hostname"), QStringLiteral("smb://fileserver/share"),
                              QStringLiteral("morvel-custom:payload"),
                              QStringLiteral("https://user:secret@127.0.0.1:9/creds"), overlong}));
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
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy loaded(&browser, &SimpleBrowser::documentComplete);
        QSignalSpy redirected(&browser, &SimpleBrowser::newWindowRedirected);
        browser.View()->setHtml(QStringLiteral(
            "<html><body style='margin:0'>"
            "<a href='morvel-custom:payload' style='display:block;height:140px'>custom</a>"
            "<a href='https://127.0.0.1:9/after' target='_blank' style='display:block;height:140px'>web</a>"
            "</body></html>"));
        QVERIFY(loaded.wait(60000) || loaded.count() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(browser.View()->focusProxy() != nullptr, 10000);
        // A real click: the web engine lets unknown schemes out only on a user's gesture.
        QTest::mouseClick(browser.View()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 60));
        QTest::mouseClick(browser.View()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 200));
        QTRY_COMPARE_WITH_TIMEOUT(redirected.count(), 1, 60000);
        QTest::qWait(500);
        QDesktopServices::unsetUrlHandler(QStringLiteral("morvel-custom"));
        QCOMPARE(handed, QStringList());
        QCOMPARE(opener.AllOpened(), QStringList{QStringLiteral("https://127.0.0.1:9/after")});
    }

    void pageGoesOnlyToTheGiftPagesHost() {
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        // The same server under another host name is another host: the page's move there is cancelled, so its
        // script goes on to a page on its own host.
        ScriptedServer server(HttpReply("200 OK",
                                        "<html><body><script>"
                                        "if (location.pathname == '/download/gift/') {"
                                        "  location.href = 'http://localhost:' + location.port + '/elsewhere';"
                                        "  setTimeout(function () { location.href = '/next'; }, 200);"
                                        "}</script>page</body></html>"));
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QWidget window;
        window.resize(600, 400);
        SimpleBrowser browser;
        QVERIFY(browser.Create(QRect(0, 0, 494, 287), &window));
        window.show();
        QSignalSpy before(&browser, &SimpleBrowser::beforeNavigate);
        browser.Navigate(server.Url(QStringLiteral("/download/gift/?uuId=a")));
        QTRY_COMPARE_WITH_TIMEOUT(browser.View()->url(), QUrl(server.Url(QStringLiteral("/next"))), 60000);
        QVERIFY(!browser.ShowingFallback());
        // (The engine may ask for the site's icon as well.)
        server.requestLines.removeIf([](const QString& line) { return line.contains(QStringLiteral("favicon")); });
        QCOMPARE(server.requestLines, (QStringList{QStringLiteral("GET /download/gift/?uuId=a HTTP/1.1"),
                                                   QStringLiteral("GET /next HTTP/1.1")}));
        for (const auto& call : before) {
            QVERIFY(!call.at(0).toUrl().toString().contains(QStringLiteral("elsewhere")));
        }
        QVERIFY(browser.MayNavigateTo(QUrl(server.Url(QStringLiteral("/x")))));
        for (const char* refused : {"file:///etc/hostname", "smb://127.0.0.1/share", "javascript:alert(1)",
                                    "http://localhost/", "data:text/html,x", "about:blank"}) {
            QVERIFY2(!browser.MayNavigateTo(QUrl(QString::fromLatin1(refused))), refused);
        }
    }

    void unreachablePageGivesWayToTheFallback_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("server error") << QStringLiteral("500");
        QTest::newRow("not found") << QStringLiteral("404");
        QTest::newRow("no answer") << QStringLiteral("silent");
    }
    void unreachablePageGivesWayToTheFallback() {
        QFETCH(QString, kind);
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        const QByteArray englishError = "<html><body>Internal Server Error</body></html>";
        QByteArray reply;
        if (kind == QStringLiteral("500")) {
            reply = HttpReply("500 Internal Server Error", englishError);
        } else if (kind == QStringLiteral("404")) {
            reply = HttpReply("404 Not Found", englishError);
        }
        ScriptedServer server(reply);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = server.Url(QStringLiteral("/download/gift/?uuId=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
        if (kind == QStringLiteral("refused")) {
            server.close(); // nothing listens on the port any more
        }

        QWidget window;
        window.resize(600, 400);
        SimpleBrowser browser;
        browser.SetFallbackPage(kFallbackHtml);
        browser.SetLoadTimeLimit(3000);
        QVERIFY(browser.Create(QRect(0, 0, 494, 287), &window));
        window.show();
        QSignalSpy fallback(&browser, &SimpleBrowser::fallbackShown);
        browser.Navigate(url);
        QTRY_COMPARE_WITH_TIMEOUT(fallback.count(), 1, 60000);
        QCOMPARE(fallback.at(0).at(0).toUrl(), QUrl(url));
        QVERIFY(browser.ShowingFallback());
        // Only the local page's text: no address, no id, nothing of the server's or the engine's error page.
        QCOMPARE(PageText(browser.View()), QStringLiteral("页面暂时无法显示"));
        QVERIFY(!browser.View()->url().toString().contains(QStringLiteral("uuId")));
        QTest::qWait(500);
        QCOMPARE(fallback.count(), 1);
    }

    void nextNavigationLoadsTheRealPageAgain() {
        if (!SimpleBrowser::WebEngineUsable()) {
            QSKIP("the web engine cannot start here (root without --no-sandbox in the environment)");
        }
        ScriptedServer server(HttpReply("200 OK", "<html><body>gift</body></html>"));
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();

        QWidget window;
        window.resize(600, 400);
        SimpleBrowser browser;
        browser.SetFallbackPage(kFallbackHtml);
        QVERIFY(browser.Create(QRect(0, 0, 494, 287), &window));
        window.show();
        QSignalSpy fallback(&browser, &SimpleBrowser::fallbackShown);
        QSignalSpy loaded(&browser, &SimpleBrowser::documentComplete);
        browser.Navigate(QStringLiteral("http://127.0.0.1:%1/download/gift/?uuId=a").arg(port));
        QTRY_COMPARE_WITH_TIMEOUT(fallback.count(), 1, 60000);

        // The server is back on the same port: the next navigation shows its page, not the fallback.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        loaded.clear();
        browser.Navigate(QStringLiteral("http://127.0.0.1:%1/download/gift/?uuId=b").arg(port));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(1).toBool(), 60000);
        QVERIFY(!browser.ShowingFallback());
        QCOMPARE(PageText(browser.View()), QStringLiteral("gift"));
        QCOMPARE(browser.View()->url(), QUrl(QStringLiteral("http://127.0.0.1:%1/download/gift/?uuId=b").arg(port)));
        QCOMPARE(fallback.count(), 1);
    }
};

QTEST_MAIN(SimpleBrowserTest)
#include "simple_browser_test.moc"
