/*
 * Table-driven test for DialText: each row gives a number as typed, the text normalized() must
 * return, and whether isDiallable() accepts that normalized text. The rows show blanks, tabs,
 * dashes, dots and brackets being dropped, while digits, star, hash and a leading plus are kept.
 * Any other character stays in the text and makes it undiallable, so it cannot quietly turn into a
 * shorter number.
 */
#include "common/dialtext.h"

#include <QTest>

class tst_DialText : public QObject
{
    Q_OBJECT
private slots:
    void readsNumbersAsWritten_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("diallable");
        QTest::newRow("plain") << "5550000001"
                               << "5550000001" << true;
        QTest::newRow("dashes") << "555-000-0001"
                                << "5550000001" << true;
        QTest::newRow("trailing blank") << "5550000001 "
                                        << "5550000001" << true;
        QTest::newRow("brackets and space") << "(555) 0000001"
                                            << "5550000001" << true;
        QTest::newRow("dots and tab") << "555.000\t0001"
                                      << "5550000001" << true;
        QTest::newRow("international") << "+44 20 7946 0000"
                                       << "+442079460000" << true;
        QTest::newRow("keys") << "*31#555"
                              << "*31#555" << true;
        // A plus is kept but accepted only at the start.
        QTest::newRow("plus inside") << "55+5"
                                     << "55+5" << false;
        // A plus with no digits after it cannot be dialled.
        QTest::newRow("only plus") << "+"
                                   << "+" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
        // The dots are dropped here too, but @, colon, semicolon and equals are kept, so the
        // result is refused.
        QTest::newRow("uri smuggled") << "5551@127.0.0.1:31002;x="
                                      << "5551@127001:31002;x=" << false;
        QTest::newRow("letters") << "555ABC"
                                 << "555ABC" << false;
        // Full-width digits are neither turned into ASCII digits nor accepted.
        QTest::newRow("full-width digits") << QString::fromUtf8("５５５") << QString::fromUtf8("５５５") << false;
    }
    void readsNumbersAsWritten()
    {
        QFETCH(QString, written);
        QFETCH(QString, normalized);
        QFETCH(bool, diallable);
        QCOMPARE(DialText::normalized(written), normalized);
        // Diallability is checked on the normalized text, the form a caller would pass on.
        QCOMPARE(DialText::isDiallable(DialText::normalized(written)), diallable);
    }
};

QTEST_GUILESS_MAIN(tst_DialText)
#include "tst_dialtext.moc"
