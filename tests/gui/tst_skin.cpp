// The painted window frame: the values every window hands over, the shipped artwork, and the
// fall-back to the standard frame whenever the skin cannot be drawn.
#include "meta/colproperties.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "support/testsupport.h"
#include "ui/diamain.h"
#include "ui/diaresproperty.h"
#include "ui/frmnotcall.h"
#include "ui/frmquery.h"
#include "ui/skin.h"

#include <QDialog>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTest>

class TestSkin : public QObject
{
    Q_OBJECT
private slots:
    // Test mode sends standard locations to test folders, so the windows built here do not touch
    // the user's real settings or data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Several tests switch the skin on through VORALIN_SKIN, so unsetting it here starts the next
    // test with the skin off.
    void cleanup() { qunsetenv("VORALIN_SKIN"); }

    void descriptionCarriesTheFixedValues()
    {
        const QFont font = Skin::simSunFont();
        // The Standard and Main palettes differ at least in highlight; Main is checked below.
        const SkinDescription d = Skin::describe(font, Skin::Palette::Standard);
        QCOMPARE(d.captionText, QColor(255, 255, 255));
        QCOMPARE(d.captionColour, QColor(47, 122, 151));
        QCOMPARE(d.style, 0);
        QCOMPARE(d.inactiveText, QColor(255, 255, 255));
        QCOMPARE(d.frameColour, QColor(47, 122, 151));
        QCOMPARE(d.highlight, QColor(123, 189, 214));
        QCOMPARE(Skin::describe(font, Skin::Palette::Main).highlight, QColor(122, 122, 222));
        QCOMPARE(d.captionFont, font);
        QCOMPARE(d.textFont, font);
        // The seven geometry values are compared as one list, so a failure prints them all side by
        // side.
        QCOMPARE((QList<int> {d.buttonWidth, d.buttonHeight, d.captionHeight, d.tabWidth, d.buttonBandX,
                     d.inactiveBandX, d.framePieces}),
            (QList<int> {19, 20, 30, 140, 240, 400, 7}));
        // The font itself is checked because captionFont and textFont are only compared against
        // it.
        QCOMPARE(font.pointSize(), 9);
        QCOMPARE(font.families().first(), QString("SimSun"));
    }

    void shippedArtworkFitsTheLayout()
    {
        const SkinDescription d = Skin::describe(QFont(), Skin::Palette::Standard);
        QCOMPARE(d.problem(), QString());
        // 70 by 10 holds framePieces 7 at 10 pixels each. The six-piece row in the fallback test
        // breaks exactly this.
        QCOMPARE(d.captionBitmap.size(), QSize(640, 50));
        QCOMPARE(d.frameBitmap.size(), QSize(70, 10));
        QVERIFY(!d.captionBitmap.hasAlphaChannel()); // 24-bit artwork
        // The button band's background is magenta, the bars are not.
        QCOMPARE(d.captionBitmap.pixelColor(399, 45), QColor(255, 0, 255));
        QVERIFY(d.captionBitmap.pixelColor(10, 10) != QColor(255, 0, 255));
        // x 410 is 10 pixels past inactiveBandX 400, the same offset as the reference point at x
        // 10 in the active bar.
        QVERIFY(d.captionBitmap.pixelColor(410, 10) != d.captionBitmap.pixelColor(10, 10)); // greys when inactive
    }

    void fallsBackToTheStandardFrame_data()
    {
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<QSize>("captionSize"); // empty: no bitmap
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<bool>("attached");
        // Each failing row breaks exactly one condition. The skin is not switched on, the caption
        // bitmap is missing, the caption is half its 640 width, or the frame is 60 wide, which at
        // 10 pixels a piece holds six pieces instead of seven.
        QTest::newRow("skin switched off") << false << QSize(640, 50) << QSize(70, 10) << false;
        QTest::newRow("caption bitmap missing") << true << QSize() << QSize(70, 10) << false;
        QTest::newRow("caption bitmap too small") << true << QSize(320, 50) << QSize(70, 10) << false;
        QTest::newRow("frame bitmap with six pieces") << true << QSize(640, 50) << QSize(60, 10) << false;
        QTest::newRow("both fit") << true << QSize(640, 50) << QSize(70, 10) << true;
    }

    void fallsBackToTheStandardFrame()
    {
        QFETCH(bool, switchedOn);
        QFETCH(QSize, captionSize);
        QFETCH(QSize, frameSize);
        if (switchedOn)
            qputenv("VORALIN_SKIN", "1");
        SkinDescription d = Skin::describe(QFont(), Skin::Palette::Standard);
        // Cropping from the top-left of the shipped artwork changes only the size and keeps real
        // pixels. An empty size stands for no bitmap at all.
        d.captionBitmap = captionSize.isEmpty() ? QImage() : d.captionBitmap.copy(QRect(QPoint(), captionSize));
        d.frameBitmap = d.frameBitmap.copy(QRect(QPoint(), frameSize));
        QDialog window;
        window.resize(300, 200);
        SkinAttacher *attacher = SkinAttacher::attach(&window, d);
        // QTEST takes the expected value from the "attached" column, so attach must return null in
        // every failing row.
        QTEST(attacher != nullptr, "attached");
        // Falling back keeps the system frame: no frameless flag and no top margin. An attached
        // skin instead reserves captionHeight at the top for its painted caption.
        QCOMPARE(bool(window.windowFlags() & Qt::FramelessWindowHint), attacher != nullptr);
        QCOMPARE(window.contentsMargins().top(), attacher ? d.captionHeight : 0);
    }

    void paintedFrameDrawsAndItsCloseButtonCloses()
    {
        qputenv("VORALIN_SKIN", "1");
        QDialog window;
        window.setWindowTitle("Do Not Call");
        window.resize(300, 200);
        SkinAttacher *attacher = SkinAttacher::attach(&window, Skin::describe(QFont(), Skin::Palette::Standard));
        QVERIFY(attacher);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        // The pixel must have the captionColour (47,122,151) from the description.
        QCOMPARE(shot.pixelColor(5, 5), QColor(47, 122, 151)); // the caption tab
        // From the right edge of the 300-wide window, step in by the border, a 4-pixel gap and the
        // 19-pixel buttonWidth, then add 9 to land near mid-button. y 15 is half of the 30-pixel
        // caption.
        const QPoint close(300 - attacher->border() - 4 - 19 + 9, 15);
        QTest::mouseClick(&window, Qt::LeftButton, {}, close);
        // The window is frameless, so only the painted button can have closed it.
        QVERIFY(!window.isVisible());
    }

    // With the skin on, each of the four windows attaches it while loading and keeps its
    // controls clear of the painted caption and frame.
    void everyWindowKeepsItsControlsInsideTheFrame()
    {
        // The skin switch is set before frmNotCall and frmQuery are built, so they attach the skin
        // as they load.
        qputenv("VORALIN_SKIN", "1");
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        ScriptedPrompter prompter;
        NumberListModel numbers;
        frmNotCall notCall({db.get(), &prompter, "Tarvo", nullptr});
        // frmNotCall must have the 9-point size of Skin::simSunFont.
        QCOMPARE(notCall.font().pointSize(), 9);
        frmQuery::Context context;
        context.database = db.get();
        context.numbers = &numbers;
        context.prompter = &prompter;
        frmQuery query(context);
        // Both editors load the same way, so any size difference between them comes only from the
        // skin.
        const auto loadEditor = [&](diaResproperty &editor) {
            editor.inobj().clsid = "psn";
            editor.inobj().classprosInitialize();
            editor.load();
        };
        // Switching the skin off for the first editor gives a plain twin, whose size is the
        // reference for the skinned editor at the end.
        qunsetenv("VORALIN_SKIN");
        diaResproperty plainEditor(*db, prompter);
        loadEditor(plainEditor);
        qputenv("VORALIN_SKIN", "1");
        diaResproperty editor(*db, prompter);
        loadEditor(editor);
        diaMain main {diaMainServices {}};
        const QSize mainSize = main.size();
        // diaMain gets its skin through SelectNewSkin, so its size is taken first to measure how
        // much it grows.
        main.SelectNewSkin();
        // Example: a 300 by 200 window grows by 4 left and right, 30 on top and 4 at the bottom,
        // to 308 by 234.
        QCOMPARE(main.size(), mainSize.grownBy(QMargins(4, 30, 4, 4))); // fixed windows grow by the frame
        QWidget *windows[] = {&notCall, &query, &editor, &main};
        for (QWidget *window : windows) {
            QVERIFY2(window->findChild<SkinAttacher *>(), qPrintable(window->objectName()));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QRect inside = window->contentsRect();
            // The contents of every window start 30 pixels down, the captionHeight from the
            // description.
            QCOMPARE(inside.top(), 30);
            // Only direct children are checked, because deeper widgets are placed in their
            // parent's coordinates, not the window's.
            for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                // The size grip belongs in the corner: a frameless window is resized by it.
                if (child->isVisible() && !child->isWindow() && !qobject_cast<QSizeGrip *>(child))
                    QVERIFY2(inside.contains(child->geometry()),
                        qPrintable(window->objectName() + "/" + child->metaObject()->className()));
            }
            window->hide();
        }
        // No attacher here shows that the switch is read for each window as it loads, not once for
        // the program.
        QVERIFY(!plainEditor.findChild<SkinAttacher *>());
        // The skinned editor is its plain twin plus the same 4/30/4/4 frame that diaMain gains.
        QCOMPARE(editor.size(), plainEditor.size().grownBy(QMargins(4, 30, 4, 4)));
    }
};

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
