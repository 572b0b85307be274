// The help page on its own, with help files written into the test's working
// folder: the source rewriting, the topics, missing files, the language and
// the browser's painting.

#include "app/ParamManager.h"
#include "tests/support/DebugLines.h"
#include "tests/support/FifoInPlace.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestMain.h"
#include "ui/pages/CustomTextBrowser.h"
#include "ui/pages/HelpModuleForm.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QGraphicsEffect>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <memory>

#include <time.h>

namespace {
const char* const Buttons[] = {"btn_index1", "btn_main1", "btn_sensitivity1", "btn_save1",
                               "btn_config1"};
const char* const Files[] = {"index", "main", "sensitivity", "save", "config"};

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void writeImage(const QString& path, const QColor& colour)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// One help file whose text names it and that shows one image beside it.
QByteArray helpFile(const QString& name)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><h1>Topic %1 主题</h1>"
                          "<p><img width=\"24\" src=\"images/%1.png\"></p></body></html>")
        .arg(name)
        .toUtf8();
}

QStringList imageNames(QTextDocument* doc)
{
    QStringList names;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

// The rewriting as the regular expression defines it, the reference for the
// page's own scanner (the expression itself backtracks for minutes over a page
// of "<img " without an end), with the join of folder and source the page makes
// for a folder without a drive.
QString rewrittenByTheExpression(const QString& html, const QString& baseDir)
{
    static const QRegularExpression tag(
        QStringLiteral(R"(<\s*(img|script|link)\s+[^>]*\s+src=["']([^"']+)["'][^>]*>)"));
    QString out;
    int copied = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString source = match.captured(2);
        if (source.startsWith("http://") || source.startsWith("https://") ||
            source.startsWith("file://"))
            continue;
        QUrl folder;
        folder.setPath(baseDir, QUrl::DecodedMode);
        QUrl url;
        url.setPath(folder.path(QUrl::FullyEncoded) + '/' + source, QUrl::TolerantMode);
        out += html.midRef(copied, match.capturedStart(2) - copied) + url.toString();
        copied = match.capturedEnd(2);
    }
    return out + html.midRef(copied);
}

struct Page
{
    ParamManager hub;
    std::unique_ptr<HelpModuleForm> page;
    QTextBrowser* browser = nullptr;

    explicit Page(int isChinese = 0)
    {
        hub.isChinese = isChinese;
        page = std::make_unique<HelpModuleForm>(&hub);
        page->resize(1173, 610);
        browser = page->findChild<QTextBrowser*>("textBrowser");
    }
    QPushButton* button(int i) { return page->findChild<QPushButton*>(Buttons[i]); }
    QString shown() const { return browser->toPlainText(); }
};
} // namespace

class TstHelpModuleForm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fixResourcePaths_data();
    void fixResourcePaths();
    void rewritingAsTheExpressionOnTheShippedPages();
    void rewritingAsTheExpressionOnRandomTexts();
    void rewritingInLinearTime_data();
    void rewritingInLinearTime();
    void sourcesUnderADriveKeepTheDrive();
    void topicsShowTheirFiles();
    void opensOnTheIndex();
    void missingOrUnreadableFileKeepsThePage_data();
    void missingOrUnreadableFileKeepsThePage();
    void withoutHelpFolderThePageStaysEmpty();
    void fifoInPlaceOfAPageKeepsThePage();
    void pageLargerThanTheBoundShowsAMessage_data();
    void pageLargerThanTheBoundShowsAMessage();
    void worstPageUnderTheBoundShowsWithinASecond_data();
    void worstPageUnderTheBoundShowsWithinASecond();
    void imagesResolveInAFolderWithBlanksAndHash();
    void onlyPlainFilesOfTheHelpFolderLoad_data();
    void onlyPlainFilesOfTheHelpFolderLoad();
    void languageChangesOnlyTheButtons();
    void browserPaintsTheDocument();

private:
    void writeHelp();
};

void TstHelpModuleForm::init()
{
    QDir("help").removeRecursively();
    QDir("helpx").removeRecursively();
    QFile::remove("shortcut");
}

void TstHelpModuleForm::writeHelp()
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta};
    for (int i = 0; i < 5; ++i) {
        writeFile(QStringLiteral("help/%1.html").arg(Files[i]), helpFile(Files[i]));
        writeImage(QStringLiteral("help/images/%1.png").arg(Files[i]), colours[i]);
    }
}

void TstHelpModuleForm::fixResourcePaths_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    const QString base = "/opt/app/help";

    QTest::newRow("img with an attribute before src")
        << R"(<img class="shot" src="img/a.png" alt="a">)"
        << R"(<img class="shot" src="/opt/app/help/img/a.png" alt="a">)";
    QTest::newRow("img with its src alone") << R"(<img src="img/a.png">)"
                                            << R"(<img src="img/a.png">)";
    QTest::newRow("single quotes and a line break")
        << "<img width='10'\n src='a.png'>"
        << "<img width='10'\n src='/opt/app/help/a.png'>";
    QTest::newRow("script")
        << R"(<script type="text/javascript" src="js/a.js"></script>)"
        << R"(<script type="text/javascript" src="/opt/app/help/js/a.js"></script>)";
    QTest::newRow("link src, not href")
        << R"(<link rel="icon" src="i.png"><link rel="stylesheet" href="s.css">)"
        << R"(<link rel="icon" src="/opt/app/help/i.png"><link rel="stylesheet" href="s.css">)";
    QTest::newRow("web and file sources stay")
        << R"(<img a="1" src="http://x/a.png"><img a="1" src="https://x/b.png"><img a="1" src="file:///c.png">)"
        << R"(<img a="1" src="http://x/a.png"><img a="1" src="https://x/b.png"><img a="1" src="file:///c.png">)";
    QTest::newRow("a prefix in capitals is a relative source")
        << R"(<img a="1" src="HTTP://x/a.png">)"
        << R"(<img a="1" src="/opt/app/help/HTTP://x/a.png">)";
    QTest::newRow("the same source twice, each once")
        << R"(<img a="1" src="a.png"> text a.png <img b="2" src="a.png">)"
        << R"(<img a="1" src="/opt/app/help/a.png"> text a.png <img b="2" src="/opt/app/help/a.png">)";
    QTest::newRow("other tags untouched") << R"(<a class="x" src="a.png">a</a>)"
                                          << R"(<a class="x" src="a.png">a</a>)";
}

void TstHelpModuleForm::fixResourcePaths()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    HelpModuleForm::fixResourcePaths(html, "/opt/app/help");
    QCOMPARE(html, expected);
}

// Every shipped page comes out as the regular expression made it, and each has
// sources that were rewritten.
void TstHelpModuleForm::rewritingAsTheExpressionOnTheShippedPages()
{
    const QDir shipped(MAG_HELP_SOURCE_DIR);
    const QStringList pages = shipped.entryList({"*.html"}, QDir::Files);
    QCOMPARE(pages.size(), 5);
    for (const QString& name : pages) {
        QFile file(shipped.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        const QString base = QFileInfo(file).absolutePath();
        QString rewritten = html;
        HelpModuleForm::fixResourcePaths(rewritten, base);
        QCOMPARE(rewritten, rewrittenByTheExpression(html, base));
        QVERIFY2(rewritten.count("src=\"" + base + "/images/") >= 2, qPrintable(name));
    }
}

// Texts made of the pieces the expression turns on, in random order: the same
// matches, the same rewriting.
void TstHelpModuleForm::rewritingAsTheExpressionOnRandomTexts()
{
    const QStringList pieces = {"<",
                                ">",
                                "<img",
                                "<script",
                                "<link",
                                "< img",
                                "<IMG",
                                "<imgx",
                                "<links",
                                " ",
                                "  ",
                                "\n",
                                "\t",
                                "\v",
                                "\u00a0",
                                "src=",
                                "src",
                                "=",
                                "\"",
                                "'",
                                "a",
                                "b.png",
                                "c>d",
                                "http://x",
                                "https://",
                                "file://",
                                "/",
                                "<img ",
                                "<script ",
                                "<link  ",
                                " src=\"a.png\"",
                                " src='c>d'",
                                " src=\"\"",
                                " alt=\"x\"",
                                " src=\"http://x\"",
                                " src=\"b'"};
    QRandomGenerator random(16);
    int rewrittenTexts = 0;
    for (int round = 0; round < 30000; ++round) {
        QString html;
        const int count = 1 + random.bounded(40);
        for (int i = 0; i < count; ++i)
            html += pieces.at(random.bounded(pieces.size()));
        QString rewritten = html;
        HelpModuleForm::fixResourcePaths(rewritten, "/opt/app/help");
        const QString expected = rewrittenByTheExpression(html, "/opt/app/help");
        if (rewritten != expected)
            QFAIL(qPrintable(QString("rewriting of \"%1\":\n \"%2\"\n expected \"%3\"")
                                 .arg(html, rewritten, expected)));
        rewrittenTexts += rewritten != html;
    }
    QVERIFY2(rewrittenTexts > 1000, qPrintable(QString::number(rewrittenTexts)));
}

// Texts on which the expression backtracks (23 s for the last one), or on which
// a search from every tag to its end would: rewritten in milliseconds, as they
// were (nothing in them matches).
void TstHelpModuleForm::rewritingInLinearTime_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("<img and a blank, 300 KB, one end") << QString("<img ").repeated(60000) + ">";
    QTest::newRow("<img and 300 KB of blanks") << "<img" + QString(300000, ' ');
    QTest::newRow("tags with a src but no end, 300 KB")
        << QString("<img  src='a' ").repeated(20000);
}

void TstHelpModuleForm::rewritingInLinearTime()
{
    QFETCH(QString, html);
    QString rewritten = html;
    // The thread's CPU time: the work itself, whatever else the machine runs.
    const qint64 start = threadCpuMs();
    HelpModuleForm::fixResourcePaths(rewritten, "/opt/app/help");
    const qint64 elapsed = threadCpuMs() - start;
    QVERIFY2(elapsed < 1000, qPrintable(QString("%1 ms").arg(elapsed)));
    QCOMPARE(rewritten, html);
}

// On a system with drive letters the folder keeps its drive, as a file URL.
void TstHelpModuleForm::sourcesUnderADriveKeepTheDrive()
{
    const QString web = "<img a=\"1\" src=\"http://x/c.png\">";
    QString html = "<img class=\"shot\" src=\"img/a%20b.png\">" + web;
    HelpModuleForm::fixResourcePaths(html, "C:/Program Files/app/help");
    QCOMPARE(html,
             "<img class=\"shot\" src=\"file:///C:/Program Files/app/help/img/a b.png\">" + web);
}

void TstHelpModuleForm::topicsShowTheirFiles()
{
    writeHelp();
    Page p;
    for (int i : {2, 4, 0, 3, 1}) {
        p.button(i)->click();
        QVERIFY(p.button(i)->isChecked());
        QVERIFY(p.shown().contains(QStringLiteral("Topic %1 主题").arg(Files[i])));
        const QStringList images = imageNames(p.browser->document());
        const QString expected =
            QDir::current().absoluteFilePath(QStringLiteral("help/images/%1.png").arg(Files[i]));
        QCOMPARE(images, QStringList{expected});
        const QImage image = p.browser->document()
                                 ->resource(QTextDocument::ImageResource, QUrl(images.first()))
                                 .value<QImage>();
        QCOMPARE(image.size(), QSize(24, 16));
        // The checked button carries the shadow; the others none.
        for (int j = 0; j < 5; ++j)
            QCOMPARE(p.button(j)->graphicsEffect() != nullptr, j == i);
    }
}

void TstHelpModuleForm::opensOnTheIndex()
{
    writeHelp();
    Page p;
    QVERIFY(p.button(0)->isChecked());
    QVERIFY(p.shown().contains("Topic index"));
    QCOMPARE(p.page->topics().size(), 5);
    QCOMPARE(p.page->topics().at(3).pagePath, QStringLiteral("help/save.html"));
    QCOMPARE(p.page->topics().at(3).title, QStringLiteral("Save"));
    QCOMPARE(Page(1).page->topics().at(3).title, QStringLiteral("数据保存模块"));
}

void TstHelpModuleForm::missingOrUnreadableFileKeepsThePage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a folder in its place") << "folder";
}

void TstHelpModuleForm::missingOrUnreadableFileKeepsThePage()
{
    QFETCH(QString, damage);
    writeHelp();
    QFile::remove("help/save.html");
    if (damage == "folder")
        QVERIFY(QDir().mkpath("help/save.html"));
    Page p;
    p.button(2)->click();
    const QString before = p.browser->toHtml();
    p.button(3)->click();
    QVERIFY(p.button(3)->isChecked());
    QCOMPARE(p.browser->toHtml(), before);
    p.button(4)->click();
    QVERIFY(p.shown().contains("Topic config"));
}

void TstHelpModuleForm::withoutHelpFolderThePageStaysEmpty()
{
    Page p;
    QVERIFY(p.browser->document()->isEmpty());
    for (int i = 0; i < 5; ++i) {
        p.button(i)->click();
        QVERIFY(p.browser->document()->isEmpty());
    }
}

// A FIFO in place of a page: the page returns at once and keeps what it showed
// (a plain open() would wait for a writer, and the window with it).
void TstHelpModuleForm::fifoInPlaceOfAPageKeepsThePage()
{
    writeHelp();
    QFile::remove("help/save.html");
    FifoInPlace fifo("help/save.html");
    QVERIFY(fifo.isValid());
    Page p;
    p.button(2)->click();
    const QString before = p.browser->toHtml();
    QVERIFY2(fifo.returnsWithin(3000, [&] { p.button(3)->click(); }), "blocked on the FIFO");
    QVERIFY(p.button(3)->isChecked());
    QCOMPARE(p.browser->toHtml(), before);
}

// A page over the bound is not laid out: a short message in the page's
// language says why, in plain text (not in the format of the link the page
// before began with). A page of exactly the bound is shown.
void TstHelpModuleForm::pageLargerThanTheBoundShowsAMessage_data()
{
    QTest::addColumn<int>("startLanguage");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << 1 << 0 << "This help page is too large to show (more than 48 KB)";
    QTest::newRow("Chinese") << 0 << 1 << "此帮助页面太大（超过 48 KB），无法显示";
    QTest::newRow("Chinese from the start") << 1 << 1 << "此帮助页面太大（超过 48 KB），无法显示";
}

void TstHelpModuleForm::pageLargerThanTheBoundShowsAMessage()
{
    QFETCH(int, startLanguage);
    QFETCH(int, language);
    QFETCH(QString, message);
    writeHelp();
    const QByteArray head = "<html><head><style>a { color: #1667BA; }</style></head><body><p "
                            "align=\"right\"><a href=\"#en\">Topic</a> save ";
    const QByteArray tail = "</p></body></html>";
    const QByteArray fits =
        head + QByteArray(HelpModuleForm::MaxPageBytes - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(fits.size(), HelpModuleForm::MaxPageBytes);
    writeFile("help/save.html", fits);
    writeFile("help/config.html",
              head + QByteArray(fits.size() - head.size() - tail.size() + 1, 'x') + tail);
    Page p(startLanguage);
    if (language != startLanguage)
        p.page->slot_setLanguage(language);
    p.button(3)->click();
    QVERIFY(p.shown().startsWith("Topic save xxx"));
    QTextCursor inLink(p.browser->document());
    inLink.setPosition(2);
    p.browser->setTextCursor(inLink); // as a click on the link leaves it
    p.button(4)->click();
    QVERIFY2(p.shown().startsWith(message), qPrintable(p.shown().left(80)));
    QVERIFY(p.shown().endsWith("help/config.html"));
    const QString html = p.browser->toHtml();
    QVERIFY2(!html.contains("href") && !html.contains("underline"), qPrintable(html));
    p.button(0)->click();
    QVERIFY(p.shown().contains("Topic index"));
}

// The pages that Qt lays out slowest, at the bound: one unbroken line (the time
// grows with the square of its length) and lists nested in each other. Each
// shows within about a second here (0.3 s and 1.0 s measured on the
// development machine, in CPU time); the limit leaves room for a slower one.
void TstHelpModuleForm::worstPageUnderTheBoundShowsWithinASecond_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::newRow("one unbroken line") << QByteArray("a");
    QTest::newRow("nested lists") << QByteArray("<ul><li>a");
}

void TstHelpModuleForm::worstPageUnderTheBoundShowsWithinASecond()
{
    QFETCH(QByteArray, unit);
    const QByteArray head = "<html><body>";
    QByteArray page = head;
    while (page.size() + unit.size() <= HelpModuleForm::MaxPageBytes)
        page += unit;
    writeFile("help/worst.html", page);
    Page p;
    p.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.page.get()));
    // The GUI thread's CPU time: the work itself, whatever else the machine runs.
    const qint64 start = threadCpuMs();
    p.page->loadHtmlFile("help/worst.html");
    p.browser->document()->documentLayout()->documentSize();
    p.browser->viewport()->repaint();
    const qint64 elapsed = threadCpuMs() - start;
    qInfo("%s: %lld ms", QTest::currentDataTag(), elapsed);
    QVERIFY(!p.browser->document()->isEmpty());
    QVERIFY2(elapsed < 3000, qPrintable(QString("%1 ms").arg(elapsed)));
}

void TstHelpModuleForm::imagesResolveInAFolderWithBlanksAndHash()
{
    const QString folder = "help files #1";
    writeFile(folder + "/page.html",
              R"(<p>x<img width="24" src="a%20b.png"><img width="24" src="sub/c.png"></p>)");
    writeImage(folder + "/a b.png", Qt::red);
    writeImage(folder + "/sub/c.png", Qt::blue);
    Page p;
    p.page->loadHtmlFile(folder + "/page.html");
    const QStringList images = imageNames(p.browser->document());
    QCOMPARE(images.size(), 2);
    for (const QString& name : images) {
        const QVariant resource =
            p.browser->document()->resource(QTextDocument::ImageResource, QUrl(name));
        // The image itself, not the missing-image icon.
        QCOMPARE(resource.value<QImage>().size(), QSize(24, 16));
    }
    QDir(folder).removeRecursively();
}

// What a page refers to loads only from its own folder, and only as a plain
// file of a bounded size; an image also only up to a bounded size. Anything
// else shows as an image that does not exist shows (a page that names a
// missing file is the reference), or as a missing style sheet, and the debug
// output says why. Reading such a source as Qt does stalled the window for
// seconds and took gigabytes (/dev/zero) or blocked it (a FIFO): here the page
// has a bounded address space and the FIFO a watchdog, so that such a fault
// fails the test instead of taking the machine.
void TstHelpModuleForm::onlyPlainFilesOfTheHelpFolderLoad_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("shown");
    // A class before src, as the pages write their tags: the source is rewritten.
    const QString image = R"(<img class="a" width="24" height="16" src="%1">)";
    const QString sheet = R"(<link type="text/css" rel="stylesheet" href="%1">)";
    const QString up = QString("../").repeated(30);
    QTest::newRow("image in the help folder") << image << "images/ok.png"
                                              << "" << true;
    QTest::newRow("image through a link in the folder") << image << "images/alias.png"
                                                        << "link to an image inside" << true;
    QTest::newRow("help folder reached through a link") << image << "images/ok.png"
                                                        << "help folder through a link" << true;
    QTest::newRow("file URL of an image in the help folder")
        << image
        << QUrl::fromLocalFile(QDir::current().absoluteFilePath("help/images/ok.png")).toString()
        << "" << true;
    QTest::newRow("file URL of /dev/zero") << image << "file:///dev/zero"
                                           << "" << false;
    QTest::newRow("relative path out to /dev/zero") << image << up + "dev/zero"
                                                    << "" << false;
    QTest::newRow("link to /dev/zero") << image << "images/zero.png"
                                       << "link to /dev/zero" << false;
    QTest::newRow("FIFO") << image << "images/fifo.png"
                          << "FIFO" << false;
    QTest::newRow("folder") << image << "images"
                            << "" << false;
    QTest::newRow("image outside the help folder") << image << "../outside.png"
                                                   << "" << false;
    QTest::newRow("image in a sibling folder whose name begins with the help folder's")
        << image << "../helpx/ok.png"
        << "" << false;
    QTest::newRow("link to an image outside") << image << "images/out.png"
                                              << "link to an image outside" << false;
    QTest::newRow("file larger than the bound") << image << "images/big.png"
                                                << "too many bytes" << false;
    QTest::newRow("image larger than the bound") << image << "images/huge.png"
                                                 << "too many pixels" << false;
    // A link's href is not rewritten: Qt takes it from the working directory.
    QTest::newRow("style sheet in the help folder") << sheet << "help/red.css"
                                                    << "" << true;
    QTest::newRow("style sheet from /dev/zero") << sheet << "file:///dev/zero"
                                                << "" << false;
    QTest::newRow("style sheet FIFO") << sheet << "help/red.css"
                                      << "FIFO" << false;
}

void TstHelpModuleForm::onlyPlainFilesOfTheHelpFolderLoad()
{
    QFETCH(QString, tag);
    QFETCH(QString, source);
    QFETCH(QString, file);
    QFETCH(bool, shown);
    const bool isImage = tag.startsWith("<img");
    // An image in the text, a style sheet in the head.
    const auto pageWith = [&](const QString& src) {
        return QString("<html><head>%1</head><body><p>Topic <b>x</b>%2 y</p></body></html>")
            .arg(isImage ? QString() : tag.arg(src), isImage ? tag.arg(src) : QString())
            .toUtf8();
    };
    writeFile("help/reference.html", pageWith(isImage ? "images/none.png" : "help/none.css"));
    writeFile("help/page.html", pageWith(source));
    QVERIFY(QDir().mkpath("help/images"));
    writeImage("help/images/ok.png", Qt::red);
    writeImage("outside.png", Qt::red);
    writeImage("helpx/ok.png", Qt::red);
    writeFile("help/red.css", "p { color: #ff0000; font-size: 40px; }");
    const QString target = QDir::current().absoluteFilePath(isImage ? "help/" + source : source);
    QString pagePath = "help/page.html";
    std::unique_ptr<FifoInPlace> fifo;
    if (file == "help folder through a link") {
        QVERIFY(QFile::link(QDir::current().absoluteFilePath("help"), "shortcut"));
        pagePath = "shortcut/page.html";
    } else if (file == "FIFO") {
        QFile::remove(target);
        fifo = std::make_unique<FifoInPlace>(target);
        QVERIFY(fifo->isValid());
    } else if (file.startsWith("link to")) {
        const QString to = file == "link to /dev/zero"          ? "/dev/zero"
                           : file == "link to an image outside" ? "../../outside.png"
                                                                : "ok.png";
        QVERIFY(QFile::link(to, target));
    } else if (file == "too many bytes") {
        writeImage(target, Qt::red);
        QFile big(target);
        QVERIFY(big.open(QIODevice::Append));
        // Bytes after the image's end: Qt shows it all the same.
        QVERIFY(big.write(QByteArray(HelpResources::MaxImageBytes + 1 - big.size(), '\0')) > 0);
    } else if (file == "too many pixels") {
        // One bit a pixel: 8 MB decoded, a few KB on disk.
        QImage huge(8000, 8000, QImage::Format_Mono);
        huge.fill(0);
        QVERIFY(huge.save(target));
        QVERIFY(QFileInfo(target).size() < HelpResources::MaxImageBytes);
    }

    Page p;
    p.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.page.get()));
    p.page->loadHtmlFile("help/reference.html");
    const QImage reference = p.browser->viewport()->grab().toImage();
    QImage shot;
    DebugLines debug;
    {
        AddressSpaceLimit limit(rlim_t(1) << 30);
        QVERIFY(limit.ok());
        const auto load = [&] {
            p.page->loadHtmlFile(pagePath);
            shot = p.browser->viewport()->grab().toImage();
        };
        if (fifo)
            QVERIFY2(fifo->returnsWithin(3000, load), "blocked on the FIFO");
        else
            load();
    }
    QVERIFY(p.shown().startsWith("Topic x"));
    if (shown) {
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                red += shot.pixelColor(x, y).red() > 200 && shot.pixelColor(x, y).green() < 60;
        QVERIFY2(red > 100, qPrintable(QString::number(red)));
    } else {
        QVERIFY2(shot == reference, "not shown as a missing one");
    }
    QCOMPARE(debug.count("not shown"), shown ? 0 : 1);
}

void TstHelpModuleForm::languageChangesOnlyTheButtons()
{
    writeHelp();
    Page p;
    p.button(1)->click();
    const QString shown = p.browser->toHtml();
    const QString titles[] = {"帮助首页", "主模块", "灵敏度模块", "数据保存模块", "配置模块"};
    const QString english[] = {"Index", "Main", "Sensitivity", "Save", "Config"};
    QCOMPARE(p.button(0)->text(), QStringLiteral(" Index")); // the form's own text
    p.page->slot_setLanguage(1);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(p.button(i)->text(), titles[i]);
    QCOMPARE(p.browser->toHtml(), shown);
    QVERIFY(p.button(1)->isChecked());
    p.page->slot_setLanguage(0);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(p.button(i)->text(), english[i]);
    QCOMPARE(p.browser->toHtml(), shown);
    QCOMPARE(p.page->topics().at(1).title, QStringLiteral("Main"));
}

// The browser draws the document with its render hints: text and images show,
// and a scaled image is smoothed (a one-pixel checkerboard shrunk to 37 % comes
// out grey, where unsmoothed scaling keeps only black and white).
void TstHelpModuleForm::browserPaintsTheDocument()
{
    writeHelp();
    auto debug = std::make_unique<DebugLines>(DebugLines::AndWarnings);
    Page p;
    p.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.page.get()));
    const QImage shot = p.browser->viewport()->grab().toImage();
    const QStringList warnings = debug->warnings();
    debug.reset();
    QVERIFY2(warnings.filter("Paint").isEmpty(), qPrintable(warnings.join("; ")));

    int red = 0, dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c == QColor(Qt::red);
            dark += c.lightness() < 100;
        }
    QVERIFY2(red >= 24 * 16 / 2, qPrintable(QString::number(red))); // the index's image
    QVERIFY2(dark > 50, "no text drawn");

    QImage board(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QVERIFY(board.save("help/board.png"));
    writeFile("help/board.html", R"(<p><img width="37" height="37" src="board.png"></p>)");
    p.page->loadHtmlFile("help/board.html");
    const QImage scaled = p.browser->viewport()->grab().toImage();
    int greys = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const QColor c = scaled.pixelColor(x, y);
            greys += c.red() > 60 && c.red() < 200 && c.red() == c.blue();
        }
    QVERIFY2(greys > 37 * 37 / 2, qPrintable(QString::number(greys)));
    p.page->loadHtmlFile("help/index.html");
    // A jump to an anchor of the page keeps the page.
    p.browser->setSource(QUrl("#en"));
    QVERIFY(p.shown().contains("Topic index"));
    p.browser->backward();
    QVERIFY(p.shown().contains("Topic index"));
    p.button(1)->click();
    p.browser->setSource(QUrl("#zh"));
    p.browser->backward();
    p.browser->backward();
    QVERIFY(p.shown().contains("Topic main"));
}

MAG_TEST_MAIN(TstHelpModuleForm)
#include "tst_helpmoduleform.moc"
