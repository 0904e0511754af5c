/*
 * Checks the tone table. Each notation row parses one text and compares its first sounding tone
 * and its on/off cadence, then checks that what format() writes parses back to the same signal.
 * Each bad row must fail with a given fragment in the error and leave the target signal as it was.
 * Each tones.ini row writes the file into a temporary folder and loads it, matches every reported
 * problem and the resulting plan, then deletes the file and expects the shipped table back.
 * cleanup() calls TonePlans::install with an empty set after each test, so tones loaded by one
 * test do not carry into the next.
 */
#include "config/tonesfile.h"
#include "detection/adaptive/adaptivedetector.h"
#include "detection/detectorhost.h"
#include "detection/toneplans.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// The tone table: the notation, the shipped table, the operator's tones.ini, and that the
// adaptive detector hears tones of a country only tones.ini names.
class tst_ToneTable : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { TonePlans::install({}); }
    void notation_data();
    void notation();
    void badNotation_data();
    void badNotation();
    void shippedTable();
    void tonesFile_data();
    void tonesFile();
    void operatorCountryIsHeard();
};

void tst_ToneTable::notation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tone");     // the first tone that sounds, as f1/f2/modulation
    QTest::addColumn<QList<int>>("onOff"); // on and off times as a cadence reads
    QTest::newRow("one tone") << "425/1000,0/4000"
                              << "425/0/0" << QList<int> {1000, 4000};
    QTest::newRow("two tones") << "480+620/500,0/500"
                               << "480/620/0" << QList<int> {500, 500};
    // A * gives the modulation rate; each element of the double ring shows up in the cadence.
    QTest::newRow("modulated double ring") << "400*25/400,0/200,400*25/400,0/2000"
                                           << "400/0/25" << QList<int> {400, 200, 400, 2000};
    // Three tones back to back, each 330 ms, read as one on-time of 990 ms.
    QTest::newRow("information tones in a row") << "950/330,1400/330,1800/330,0/1000"
                                                << "950/0/0" << QList<int> {990, 1000};
    // The cadence starts at the first sounding element, so the leading 4000 ms of silence moves to
    // the end as the off-time.
    QTest::newRow("silence first is read from the tone") << "0/4000,425/1000"
                                                         << "425/0/0" << QList<int> {1000, 4000};
    // Spaces and the ! mark are accepted and do not change the tone or the cadence.
    QTest::newRow("blanks and play-once marks") << " !425 / 250 , 0/ 250 "
                                                << "425/0/0" << QList<int> {250, 250};
    QTest::newRow("decimal frequencies") << "913.8/274,0/100"
                                         << "913.8/0/0" << QList<int> {274, 100};
}

void tst_ToneTable::notation()
{
    QFETCH(QString, text);
    QFETCH(QString, tone);
    QFETCH(QList<int>, onOff);
    ToneSignal signal;
    QString error;
    QVERIFY2(ToneNotation::parse(text, &signal, &error), qPrintable(error));
    const ToneDefinition t = signal.tone();
    QCOMPARE(QStringLiteral("%1/%2/%3").arg(t.freq1).arg(t.freq2).arg(t.modulation), tone);
    const std::vector<int> got = signal.onOff();
    QCOMPARE(QList<int>(got.begin(), got.end()), onOff);
    // What format() writes reads back as the same signal.
    ToneSignal again;
    QVERIFY(ToneNotation::parse(ToneNotation::format(signal), &again, &error));
    QVERIFY(again == signal);
}

void tst_ToneTable::badNotation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // part of the error
    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("no duration in a cadence") << "425/1000,0"
                                              << "element 2 \"0\": a duration";
    QTest::newRow("second frequency missing") << "480+/500,0/500"
                                              << "element 1 \"480+/500\": second frequency";
    QTest::newRow("words") << "loud/500"
                           << "frequency \"loud\"";
    QTest::newRow("negative duration") << "425/-5,0/5"
                                       << "duration \"-5\"";
    // The number is far beyond the range of an int, so it is refused as a duration.
    QTest::newRow("huge duration") << "425/99999999999,0/5"
                                   << "duration";
    QTest::newRow("too high") << "9000/500,0/500"
                              << "from 1 to 4000";
    // A second frequency (+) and a modulation (*) cannot both appear in one element.
    QTest::newRow("both marks") << "400+450*25/400,0/200"
                                << "cannot be combined";
    QTest::newRow("silence only") << "0/500,0/500"
                                  << "no element sounds";
    QTest::newRow("empty element") << "425/500,,0/500"
                                   << "element 2";
    // Nine copies of two elements plus a final one make 19 elements, over the 16 allowed.
    QTest::newRow("too many elements") << QStringLiteral("425/100,0/100,").repeated(9) + QStringLiteral("425/1")
                                       << "more than 16";
    // The text nan, which a floating-point reader may accept, is refused as a frequency.
    QTest::newRow("not a number") << "nan/500,0/500"
                                  << "frequency \"nan\"";
}

void tst_ToneTable::badNotation()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    ToneSignal signal;
    // Filled with one segment beforehand, so the final check can show that a failed parse left it
    // untouched.
    signal.segments.push_back({{440}, 100});
    const ToneSignal before = signal;
    QString error;
    QVERIFY(!ToneNotation::parse(text, &signal, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(signal == before);
}

void tst_ToneTable::shippedTable()
{
    const std::vector<TonePlan> &plans = TonePlans::shipped();
    QVERIFY(plans.size() >= 100);
    // The seven plans stored settings may name come first, in their old order, with presets.
    const QStringList first = {"cn", "us", "uk", "de", "fr", "jp", "in"};
    for (int i = 0; i < first.size(); ++i) {
        QCOMPARE(plans[size_t(i)].name, first[i]);
        QVERIFY(plans[size_t(i)].hasClassicPreset());
    }
    for (const TonePlan &p : plans) {
        // Every plan has at least one on-time and one off-time for both ring and busy.
        QVERIFY2(p.ring.onOff().size() >= 2 && p.busy.onOff().size() >= 2, qPrintable(p.name));
        const ToneDefinition t = p.ring.tone();
        QVERIFY2(t.freq1 >= 300 && t.freq1 <= 1000, qPrintable(p.name));
    }
    // The lookup takes an upper-case code for the plan listed as "de".
    QCOMPARE(TonePlans::find(QStringLiteral("DE"))->label, QStringLiteral("Germany"));
    // The name "auto" comes last in the list of names.
    QCOMPARE(TonePlans::names().last(), QStringLiteral("auto"));
}

void tst_ToneTable::tonesFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("code"); // a plan to look at afterwards
    QTest::addColumn<QString>("busy"); // its busy tone then, in the notation; empty: no such plan
    QTest::addColumn<QString>("ring");
    QTest::addColumn<QStringList>("problems"); // what must be said, one line each
    QTest::newRow("new country") << QByteArray(
        "[zz]\nname = Zedland\nring = 435/1000,0/4000\nbusy = 480+720/500,0/500\n")
                                 << "zz"
                                 << "480+720/500,0/500"
                                 << "435/1000,0/4000" << QStringList();
    // The line starting with ; is skipped. Only busy is replaced, and Germany keeps its shipped
    // ring.
    QTest::newRow("override one key of a shipped country")
        << QByteArray("; faster busy here\n[de]\nbusy = 425/250,0/250\n") << "de"
        << "425/250,0/250"
        << "425/1000,0/4000" << QStringList();
    QTest::newRow("bad line named, the rest kept")
        << QByteArray("[de]\nbusy = 425/250,0/250\nring = 425/abc\n") << "de"
        << "425/250,0/250"
        << "425/1000,0/4000" << QStringList {"tones.ini line 3: ring: element 1 \"425/abc\": duration \"abc\""};
    // The unknown key is reported, and the plan keeps its shipped tones.
    QTest::newRow("unknown key") << QByteArray("[fr]\n\nringing = 440/1500,0/3500\n") << "fr"
                                 << "440/500,0/500"
                                 << "440/1500,0/3500" << QStringList {"tones.ini line 3: unknown key \"ringing\""};
    QTest::newRow("new country without busy")
        << QByteArray("\n[zz]\nring = 435/1000,0/4000\n") << "zz" << QString() << QString()
        << QStringList {"tones.ini line 2: [zz] is a new country and needs both ring and busy"};
    QTest::newRow("auto cannot be overridden")
        << QByteArray("[auto]\nbusy = 425/250,0/250\n") << "auto" << QString() << QString()
        << QStringList {"tones.ini line 1: [auto] is not a country code"};
    QTest::newRow("binary junk") << QByteArray("[\xff\xfe\x00]\n=\n\x01\x02=\x03\n[zz\n", 18) << "zz" << QString()
                                 << QString() << QStringList {"line 1: [", "line 4: [zz] is a new country"};
}

void tst_ToneTable::tonesFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, code);
    QFETCH(QString, busy);
    QFETCH(QString, ring);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("tones.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    const QStringList said = TonesFile::load(dir.path());
    // The problems must come in the given order, one string each, and each must contain the
    // expected text.
    QCOMPARE(said.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(said[i].contains(problems[i]), qPrintable(said[i]));
    const TonePlan *plan = TonePlans::find(code);
    // A plan exists exactly when the row gives a busy tone.
    QCOMPARE(plan != nullptr, !busy.isEmpty());
    if (plan) {
        // The comparison is on formatted text, so format() must write the same spelling the rows
        // use.
        QCOMPARE(ToneNotation::format(plan->busy), busy);
        QCOMPARE(ToneNotation::format(plan->ring), ring);
    }
    // Without the file the shipped table is back.
    QVERIFY(file.remove());
    QVERIFY(TonesFile::load(dir.path()).isEmpty());
    QCOMPARE(TonePlans::all().size(), TonePlans::shipped().size());
}

// A busy tone of two frequencies no shipped country uses, at a cadence none of them has for
// busy (1 s on, 1 s off is ring-back-like in length): chosen as that country, it is busy.
void tst_ToneTable::operatorCountryIsHeard()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("tones.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Ring and busy share the same two frequencies and differ only in the off-time, so the
    // detector has to tell them apart by cadence.
    file.write("[zz]\nring = 375+475/1000,0/4000\nbusy = 375+475/1000,0/1000\n");
    file.close();
    QVERIFY(TonesFile::load(dir.path()).isEmpty());
    // At 8000 samples per second, each cycle is 1 s of the two tones, each at amplitude 3000,
    // followed by 1 s of zeros. Four cycles make 8 s.
    std::vector<int16_t> s;
    for (int cycle = 0; cycle < 4; ++cycle) {
        for (int i = 0; i < 8000; ++i) {
            const double t = i / 8000.0;
            s.push_back(int16_t(3000 * (std::sin(2 * M_PI * 375 * t) + std::sin(2 * M_PI * 475 * t))));
        }
        s.insert(s.end(), 8000, 0);
    }
    StandaloneDetectorHost host;
    AdaptiveDetector detector(&host);
    detector.setPlan(QStringLiteral("zz"));
    // The plan is accepted only because tones.ini added zz.
    QCOMPARE(detector.plan(), QStringLiteral("zz"));
    detector.resetForCall();
    detector.feed(s.data(), s.size());
    // The detector reports through the host, whose result holds the word it gave for this call.
    QCOMPARE(host.result, QStringLiteral("Busy"));
}

QTEST_GUILESS_MAIN(tst_ToneTable)
#include "tst_tonetable.moc"
