// The command's PDF as a navigable document, read back with Poppler: link annotations, the outline,
// the document information, headers and footers, fillable form fields.

#include "platenprocess.h"
#include "support/hostprocess.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <poppler-form.h>
#include <poppler-qt5.h>

#include <memory>

namespace {

using Links = QList<Poppler::Link*>;

struct PageLinks {
    Links links;
    ~PageLinks() { qDeleteAll(links); }
};

QString pageText(Poppler::Document* document, int page)
{
    std::unique_ptr<Poppler::Page> p(document->page(page));
    return p ? p->text(QRectF()) : QString();
}

// One outline level as "title(children) title" text, so that order and nesting compare in one go.
QString outlineText(const QVector<Poppler::OutlineItem>& items)
{
    QStringList parts;
    for (const Poppler::OutlineItem& item : items) {
        const QVector<Poppler::OutlineItem> children = item.children();
        parts << (children.isEmpty() ? item.name() : item.name() + QLatin1Char('(') + outlineText(children) + QLatin1Char(')'));
    }
    return parts.join(QLatin1Char(' '));
}

}

class tst_PlatenDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void links();
    void noPdfLinks();
    void outline_data();
    void outline();
    void information_data();
    void information();
    void footerCountsEveryPage();
    void headerInTopMargin();
    void missingTemplateFailsTheConversion();
    void fillableForms();
    void formsStayPrintedWithoutTheOption();
    void reportExampleIsNavigable();
    void entryPdfStaysAsPrinted();

private:
    QString page(const QString& name, const QByteArray& html);
    std::unique_ptr<Poppler::Document> convert(const QString& input, const QStringList& options, const QString& name);

    QTemporaryDir dir;
};

void tst_PlatenDocument::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QFile::exists(platenProgram()));
}

QString tst_PlatenDocument::page(const QString& name, const QByteArray& html)
{
    const QString path = dir.filePath(name);
    if (!TestSupport::writeFile(path, html))
        return QString();
    return path;
}

std::unique_ptr<Poppler::Document> tst_PlatenDocument::convert(const QString& input, const QStringList& options,
                                                                const QString& name)
{
    const QString output = dir.filePath(name);
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", input, output} + options);
    if (!result.ended || result.exitCode != 0) {
        qWarning("platen failed: %s", result.err.constData());
        return nullptr;
    }
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(output));
    if (document && document->isLocked())
        return nullptr;
    return document;
}

void tst_PlatenDocument::links()
{
    // Page 1: an external link, a link to a target printed on page 2, a link whose target is not
    // printed, and a link broken over two lines of a narrow column.
    const QString input = page(QStringLiteral("links.html"),
        "<html><body style='margin:0'>"
        "<p><a href='https://example.org/docs?x=1'>external</a></p>"
        "<p><a href='#later'>to later</a></p>"
        "<p><a href='#hidden'>to hidden</a></p>"
        "<p style='width:60px'><a href='https://example.org/broken'>alpha beta</a></p>"
        "<div id='hidden' style='display:none'>not printed</div>"
        "<h2 id='later' style='break-before:page'>Later</h2>"
        "</body></html>");
    const std::unique_ptr<Poppler::Document> document = convert(input, {"--side-file"}, QStringLiteral("links.pdf"));
    QVERIFY(document);
    QCOMPARE(document->numPages(), 2);

    std::unique_ptr<Poppler::Page> first(document->page(0));
    PageLinks found;
    found.links = first->links();
    QStringList addresses;
    QVector<QRectF> brokenAreas;
    QVector<int> gotoPages;
    for (Poppler::Link* link : found.links) {
        if (link->linkType() == Poppler::Link::Browse) {
            const QString url = static_cast<Poppler::LinkBrowse*>(link)->url();
            addresses << url;
            if (url.endsWith(QLatin1String("/broken")))
                brokenAreas << link->linkArea().normalized();
        } else if (link->linkType() == Poppler::Link::Goto) {
            gotoPages << static_cast<Poppler::LinkGoto*>(link)->destination().pageNumber();
        }
    }
    QVERIFY2(addresses.contains(QStringLiteral("https://example.org/docs?x=1")), qPrintable(addresses.join(' ')));
    // The internal link lands on page 2; the link to the unprinted target has no annotation.
    QCOMPARE(gotoPages, QVector<int> {2});
    // One rectangle per line of the broken link, one below the other.
    QCOMPARE(brokenAreas.size(), 2);
    QVERIFY(qAbs(brokenAreas.at(0).top() - brokenAreas.at(1).top()) > 0.005);

    // The external link's rectangle covers the word as printed.
    const QList<Poppler::TextBox*> words = first->textList();
    QRectF externalWord;
    for (Poppler::TextBox* word : words) {
        if (word->text() == QLatin1String("external"))
            externalWord = word->boundingBox();
    }
    qDeleteAll(words);
    QVERIFY(!externalWord.isEmpty());
    const QSizeF size = first->pageSizeF();
    bool covered = false;
    for (Poppler::Link* link : found.links) {
        if (link->linkType() != Poppler::Link::Browse
            || static_cast<Poppler::LinkBrowse*>(link)->url() != QLatin1String("https://example.org/docs?x=1"))
            continue;
        const QRectF area = link->linkArea().normalized();
        const QRectF points(area.left() * size.width(), area.top() * size.height(), area.width() * size.width(),
                            area.height() * size.height());
        covered = points.adjusted(-1, -1, 1, 1).contains(externalWord.center());
    }
    QVERIFY(covered);

    // The side file and the annotations come from the same places: the broken link's side-file
    // rectangle (truncated to whole points) is the union of its two line rectangles.
    const QByteArray side = TestSupport::readFile(dir.filePath(QStringLiteral("links.txt")));
    QByteArray line;
    for (const QByteArray& l : side.split('\n')) {
        if (l.startsWith("Hyperlink,https://example.org/broken,"))
            line = l;
    }
    const QList<QByteArray> fields = line.split(',');
    QCOMPARE(fields.size(), 7);
    const QRectF sideRect(fields.at(3).toDouble(), fields.at(4).toDouble(), fields.at(5).toDouble(), fields.at(6).toDouble());
    QRectF united;
    for (const QRectF& area : brokenAreas)
        united |= QRectF(area.left() * size.width(), area.top() * size.height(), area.width() * size.width(),
                         area.height() * size.height());
    QVERIFY2(qAbs(united.left() - sideRect.left()) < 1.01 && qAbs(united.top() - sideRect.top()) < 1.01
                 && qAbs(united.width() - sideRect.width()) < 2.01 && qAbs(united.height() - sideRect.height()) < 2.01,
             qPrintable(QStringLiteral("%1,%2,%3,%4 vs %5").arg(united.left()).arg(united.top()).arg(united.width())
                            .arg(united.height()).arg(QString::fromLatin1(line))));
}

void tst_PlatenDocument::noPdfLinks()
{
    const QString input = page(QStringLiteral("nolinks.html"),
        "<html><body><a href='https://example.org/'>external</a> <a href='#t'>in</a><p id='t'>t</p></body></html>");
    const std::unique_ptr<Poppler::Document> document =
        convert(input, {"--no-pdf-links"}, QStringLiteral("nolinks.pdf"));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> first(document->page(0));
    PageLinks found;
    found.links = first->links();
    QCOMPARE(found.links.size(), 0);
}

void tst_PlatenDocument::outline_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nested by level") << QByteArray("<h1>One</h1><h2>One.a</h2><h3>One.a.i</h3><h2>One.b</h2><h1>Two</h1>")
                                     << QStringList() << "One(One.a(One.a.i) One.b) Two";
    QTest::newRow("skipped level attaches to the nearest higher one")
        << QByteArray("<h1>Top</h1><h4>Deep</h4><h2>Mid</h2>") << QStringList() << "Top(Deep Mid)";
    QTest::newRow("document order, not level order")
        << QByteArray("<h2>Intro</h2><h1>Main</h1><h3>Detail</h3>") << QStringList() << "Intro Main(Detail)";
    QTest::newRow("empty and unprinted headings left out")
        << QByteArray("<h1>Shown</h1><h2></h2><h2 style='display:none'>Hidden</h2><h2>Also shown</h2>")
        << QStringList() << "Shown(Also shown)";
    QTest::newRow("--no-outline") << QByteArray("<h1>One</h1><h2>Two</h2>") << QStringList {"--no-outline"} << "";
}

void tst_PlatenDocument::outline()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    const QString input = page(name + QStringLiteral(".html"), "<html><body>" + body + "</body></html>");
    const std::unique_ptr<Poppler::Document> document = convert(input, options, name + QStringLiteral(".pdf"));
    QVERIFY(document);
    const QVector<Poppler::OutlineItem> items = document->outline();
    QCOMPARE(outlineText(items), expected);
}

void tst_PlatenDocument::information_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("keywords");

    QTest::newRow("title from the page") << QStringList() << QString::fromUtf8("Quarterly report – Zürich")
                                         << QString() << QString() << QString();
    QTest::newRow("options") << QStringList {"--title", "Given", "--author", "Ada", "--subject", "Sales",
                                             "--keywords", "q1, sales"}
                             << "Given" << "Ada" << "Sales" << "q1, sales";
}

void tst_PlatenDocument::information()
{
    QFETCH(QStringList, options);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(QString, subject);
    QFETCH(QString, keywords);

    const QString input = page(QStringLiteral("info.html"), QString::fromUtf8(
        "<html><head><meta charset='utf-8'><title>Quarterly report – Zürich</title></head><body>text</body></html>").toUtf8());
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + QStringLiteral(".pdf");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const std::unique_ptr<Poppler::Document> document = convert(input, options, name);
    QVERIFY(document);
    QCOMPARE(document->info(QStringLiteral("Title")), title);
    QCOMPARE(document->info(QStringLiteral("Author")), author);
    QCOMPARE(document->info(QStringLiteral("Subject")), subject);
    QCOMPARE(document->info(QStringLiteral("Keywords")), keywords);
    QVERIFY2(document->info(QStringLiteral("Creator")).startsWith(QStringLiteral("platen ")),
             qPrintable(document->info(QStringLiteral("Creator"))));
    const QDateTime created = document->date(QStringLiteral("CreationDate"));
    QVERIFY(created.isValid());
    QVERIFY(created >= before && created <= QDateTime::currentDateTimeUtc().addSecs(2));
}

void tst_PlatenDocument::footerCountsEveryPage()
{
    const QString footer = page(QStringLiteral("footer.html"),
        "<html><body style='margin:0;font:10px sans-serif;text-align:center'>"
        "Page <span class='pageNumber'></span> of <span class='totalPages'></span></body></html>");
    QByteArray body;
    for (int i = 1; i <= 3; ++i)
        body += "<p style='break-before:page'>Section " + QByteArray::number(i) + "</p>";
    const QString input = page(QStringLiteral("pages.html"), "<html><body>" + body + "</body></html>");
    const std::unique_ptr<Poppler::Document> document =
        convert(input, {"--footer-html", footer, "--margin", "20mm", "--footer-spacing", "5mm"},
                QStringLiteral("footer.pdf"));
    QVERIFY(document);
    QCOMPARE(document->numPages(), 3);
    const double marginPoints = 20 * 72 / 25.4;
    for (int i = 0; i < 3; ++i) {
        const QString text = pageText(document.get(), i);
        const QString expected = QStringLiteral("Page %1 of 3").arg(i + 1);
        QVERIFY2(text.contains(expected), qPrintable(text));
        // The footer lies in the bottom margin, its spacing below the content.
        std::unique_ptr<Poppler::Page> p(document->page(i));
        const QList<Poppler::TextBox*> words = p->textList();
        double footerTop = -1;
        for (Poppler::TextBox* word : words) {
            if (word->text() == QLatin1String("Page"))
                footerTop = word->boundingBox().top();
        }
        qDeleteAll(words);
        const double contentBottom = p->pageSizeF().height() - marginPoints;
        QVERIFY2(footerTop >= contentBottom + 5 * 72 / 25.4 - 1, qPrintable(QString::number(footerTop)));
    }
}

void tst_PlatenDocument::headerInTopMargin()
{
    const QString header = page(QStringLiteral("header.html"),
        "<html><body style='margin:0;font:10px sans-serif'><span class='title'></span> "
        "<span class='url'></span></body></html>");
    const QString input = page(QStringLiteral("headed.html"),
        "<html><head><title>Headed document</title></head><body><p>Body text</p></body></html>");
    const std::unique_ptr<Poppler::Document> document =
        convert(input, {"--header-html", header, "--margin", "20mm"}, QStringLiteral("header.pdf"));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> p(document->page(0));
    const QList<Poppler::TextBox*> words = p->textList();
    double titleBottom = -1;
    double bodyTop = -1;
    bool url = false;
    for (Poppler::TextBox* word : words) {
        if (word->text() == QLatin1String("Headed"))
            titleBottom = word->boundingBox().bottom();
        if (word->text() == QLatin1String("Body"))
            bodyTop = word->boundingBox().top();
        url = url || word->text().contains(QLatin1String("headed.html"));
    }
    qDeleteAll(words);
    QVERIFY(titleBottom > 0);
    QVERIFY(url);
    QVERIFY2(titleBottom <= 20 * 72 / 25.4 + 0.5, qPrintable(QString::number(titleBottom)));
    QVERIFY(bodyTop > titleBottom);
}

void tst_PlatenDocument::missingTemplateFailsTheConversion()
{
    const QString input = page(QStringLiteral("plain.html"), "<html><body>text</body></html>");
    const QString output = dir.filePath(QStringLiteral("missing-template.pdf"));
    const TestSupport::HostRun result = runPlaten({"pdf", input, output, "--footer-html", dir.filePath("no-such-footer.html")});
    QVERIFY(result.ended);
    QVERIFY(result.exitCode != 0);
    QVERIFY2(result.err.contains("footer template"), result.err.constData());
    QVERIFY(!QFile::exists(output));
}

void tst_PlatenDocument::fillableForms()
{
    const QString input = page(QStringLiteral("form.html"),
        "<html><body><form>"
        "<p><input type='text' name='first' value='Ada'></p>"
        "<p><input name='locked' value='fixed' readonly> <input name='off' value='no' disabled></p>"
        "<p><textarea name='notes' rows='3'>line one\nline two</textarea></p>"
        "<p><input type='checkbox' name='agree' checked> <input type='checkbox' name='spam'></p>"
        "<p><input type='radio' name='size' value='s'> <input type='radio' name='size' value='m' checked>"
        " <input type='radio' name='size' value='l'></p>"
        "<p><select name='city'><option>Oslo</option><option selected>Bergen</option><option>Tromso</option></select></p>"
        "<p><input type='submit' value='Send'></p>"
        "</form><script>document.getElementsByName('first')[0].value = 'Ada Lovelace';</script></body></html>");
    const std::unique_ptr<Poppler::Document> document =
        convert(input, {"--fillable-forms"}, QStringLiteral("form.pdf"));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> p(document->page(0));
    const QList<Poppler::FormField*> fields = p->formFields();
    QMap<QString, Poppler::FormField*> byName;
    int radios = 0;
    for (Poppler::FormField* field : fields) {
        if (field->type() == Poppler::FormField::FormButton
            && static_cast<Poppler::FormFieldButton*>(field)->buttonType() == Poppler::FormFieldButton::Radio) {
            ++radios;
            QCOMPARE(field->fullyQualifiedName(), QStringLiteral("size"));
            if (static_cast<Poppler::FormFieldButton*>(field)->state())
                byName.insert(QStringLiteral("size checked"), field);
            continue;
        }
        byName.insert(field->fullyQualifiedName(), field);
    }
    QStringList names = byName.keys();
    QCOMPARE(names, (QStringList {"agree", "city", "first", "locked", "notes", "off", "size checked", "spam"}));
    QCOMPARE(radios, 3);

    auto* first = static_cast<Poppler::FormFieldText*>(byName.value("first"));
    QCOMPARE(first->type(), Poppler::FormField::FormText);
    // The page's current value, not the markup's.
    QCOMPARE(first->text(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(first->textType(), Poppler::FormFieldText::Normal);
    QVERIFY(!first->isReadOnly());
    QVERIFY(byName.value("locked")->isReadOnly());
    QVERIFY(byName.value("off")->isReadOnly());

    auto* notes = static_cast<Poppler::FormFieldText*>(byName.value("notes"));
    QCOMPARE(notes->textType(), Poppler::FormFieldText::Multiline);
    QCOMPARE(notes->text(), QStringLiteral("line one\nline two"));

    auto* agree = static_cast<Poppler::FormFieldButton*>(byName.value("agree"));
    QCOMPARE(agree->buttonType(), Poppler::FormFieldButton::CheckBox);
    QVERIFY(agree->state());
    QVERIFY(!static_cast<Poppler::FormFieldButton*>(byName.value("spam"))->state());

    auto* city = static_cast<Poppler::FormFieldChoice*>(byName.value("city"));
    QCOMPARE(city->type(), Poppler::FormField::FormChoice);
    QCOMPARE(city->choiceType(), Poppler::FormFieldChoice::ComboBox);
    QCOMPARE(city->choices(), (QStringList {"Oslo", "Bergen", "Tromso"}));
    QCOMPARE(city->currentChoices(), QList<int> {1});

    // Each field shows through its own appearance, and the printed control is not drawn beneath it:
    // the page's text (fields included) holds each value once, and the rendered page shows it in the box.
    const QString text = pageText(document.get(), 0);
    QCOMPARE(text.count(QStringLiteral("Lovelace")), 1);
    QCOMPARE(text.count(QStringLiteral("Bergen")), 1);
    const QRectF area = first->rect();
    const QImage image = p->renderToImage(144, 144);
    const QRect box(int(area.left() * image.width()), int(area.top() * image.height()),
                    int(area.width() * image.width()), int(area.height() * image.height()));
    int dark = 0;
    for (int y = box.top() + 3; y < box.bottom() - 3; ++y) {
        for (int x = box.left() + 3; x < box.right() - 3; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    }
    QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
    qDeleteAll(fields);
}

void tst_PlatenDocument::formsStayPrintedWithoutTheOption()
{
    const QString input = page(QStringLiteral("plainform.html"),
        "<html><body><input name='first' value='Grace'></body></html>");
    const std::unique_ptr<Poppler::Document> document = convert(input, {}, QStringLiteral("plainform.pdf"));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> p(document->page(0));
    const QList<Poppler::FormField*> fields = p->formFields();
    QCOMPARE(fields.size(), 0);
    QVERIFY(pageText(document.get(), 0).contains(QStringLiteral("Grace")));
}

void tst_PlatenDocument::reportExampleIsNavigable()
{
    const std::unique_ptr<Poppler::Document> document =
        convert(TestSupport::sourcePath(QStringLiteral("examples/report.html")), {}, QStringLiteral("report.pdf"));
    QVERIFY(document);
    QVERIFY(!document->outline().isEmpty());
    QVERIFY(!document->info(QStringLiteral("Title")).isEmpty());
    int links = 0;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> p(document->page(i));
        PageLinks found;
        found.links = p->links();
        links += found.links.size();
    }
    QVERIFY(links > 0);
}

void tst_PlatenDocument::entryPdfStaysAsPrinted()
{
    // Hosts of the C entries build links and bookmarks from the side file; the PDF holds none of its own.
    const QString output = dir.filePath(QStringLiteral("entry.pdf"));
    const TestSupport::HostRun run = TestSupport::runEntryHost(
        {"pdf", TestSupport::sourcePath(QStringLiteral("examples/report.html")), "8.27", "11.69", output,
         "--links", "1", "--headings", "1", "--forms", "1", "--js-delay", "0"},
        dir.path());
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(output));
    QVERIFY(document);
    QVERIFY(document->outline().isEmpty());
    QVERIFY(document->info(QStringLiteral("Creator")).isEmpty() || !document->info(QStringLiteral("Creator")).startsWith("platen"));
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> p(document->page(i));
        PageLinks found;
        found.links = p->links();
        QCOMPARE(found.links.size(), 0);
        const QList<Poppler::FormField*> fields = p->formFields();
        QCOMPARE(fields.size(), 0);
    }
    // The side file still lists the links.
    QString sidePath = output;
    sidePath.replace(QStringLiteral(".pdf"), QStringLiteral(".txt"));
    QVERIFY(TestSupport::readFile(sidePath).contains("Hyperlink,https://example.org/ledger"));
}

QTEST_GUILESS_MAIN(tst_PlatenDocument)
#include "tst_platendocument.moc"
