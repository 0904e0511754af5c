/*
 * Drives QtPrompter's three kinds of prompt through real modal dialogs. Each test arms whenModal
 * before calling the blocking prompter method, so the queued poll fires inside the dialog's own
 * event loop, then reads or answers the dialog and lets the call return a value to compare. The
 * data rows check that each Prompter::Icon maps to the matching QMessageBox icon and that a yes/no
 * answer comes back as a bool. The last test checks that text input returns the typed text, or an
 * empty optional on cancel.
 */
#include "ui/qtprompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the modal dialog once it is up (inside the dialog's own event loop).
void whenModal(std::function<void(QWidget *)> act)
{
    // The timer is heap-allocated and has no parent, so it outlives whenModal's return. It deletes
    // itself through deleteLater once it has found the dialog.
    auto *poll = new QTimer;
    // act is captured by value because the caller's std::function is gone by the time the timer
    // fires.
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // Before the prompter shows its dialog there is no active modal widget, so the timer keeps
        // firing until one appears.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopping before act runs keeps a later timeout from handing the same dialog, or the
            // next one, to act a second time.
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    // An interval of 0 fires on each pass of the event loop, including the modal dialog's nested
    // loop.
    poll->start(0);
}

} // namespace

class TestQtPrompter : public QObject
{
    Q_OBJECT
private slots:
    void messageShowsIconAndCaption_data()
    {
        // Both enums are carried as int on both sides, because the columns are declared int.
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("expected");
        QTest::newRow("critical") << int(Prompter::Icon::Critical) << int(QMessageBox::Critical);
        QTest::newRow("warning") << int(Prompter::Icon::Warning) << int(QMessageBox::Warning);
        QTest::newRow("information") << int(Prompter::Icon::Information) << int(QMessageBox::Information);
        QTest::newRow("question") << int(Prompter::Icon::Question) << int(QMessageBox::Question);
        QTest::newRow("none") << int(Prompter::Icon::None) << int(QMessageBox::NoIcon);
    }

    void messageShowsIconAndCaption()
    {
        QFETCH(int, icon);
        QFETCH(int, expected);
        QtPrompter prompter;
        QString seen;
        int seenIcon = -1;
        // The callback is armed before message() because message() blocks until the box closes.
        // The references it captures stay valid because the box is closed before this function
        // returns.
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // Joining title and text with '|' lets one comparison check both.
            seen = box->windowTitle() + "|" + box->text();
            seenIcon = box->icon();
            // Clicking Ok closes the box, so message() can return and the comparisons below run.
            box->button(QMessageBox::Ok)->click();
        });
        prompter.message(QStringLiteral("Voralin is running!"), QStringLiteral("Voralin"), Prompter::Icon(icon));
        QCOMPARE(seen, QStringLiteral("Voralin|Voralin is running!"));
        QCOMPARE(seenIcon, expected);
    }

    void askYesNoReturnsTheAnswer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void askYesNoReturnsTheAnswer()
    {
        QFETCH(bool, yes);
        QtPrompter prompter;
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // The row decides which button is clicked, so askYesNo must return true only when Yes
            // was clicked.
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QCOMPARE(prompter.askYesNo(QStringLiteral("Are you sure?"), QStringLiteral("Tarvo")), yes);
    }

    void inputTextGivesTextOrNothingOnCancel()
    {
        QtPrompter prompter;
        QString defaultSeen;
        whenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QInputDialog *>(w);
            QVERIFY(dialog);
            // This is read before setTextValue, so it holds the default the prompter passed, which
            // is checked after the call returns.
            defaultSeen = dialog->textValue();
            dialog->setTextValue(QStringLiteral("5551234 7"));
            dialog->accept();
        });
        QCOMPARE(
            prompter.inputText(QStringLiteral("Edit phone number"), QStringLiteral("Tarvo"), QStringLiteral("555")),
            std::optional<QString>(QStringLiteral("5551234 7")));
        QCOMPARE(defaultSeen, QStringLiteral("555"));

        // The second prompt has no default and is cancelled through QDialog::reject. inputText
        // must then give an empty optional, which is not equal to an optional that holds an empty
        // string.
        whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        QCOMPARE(prompter.inputText(QStringLiteral("Please input phone number"), QStringLiteral("Tarvo")),
            std::optional<QString>());
    }
};

QTEST_MAIN(TestQtPrompter)
#include "tst_qtprompter.moc"
