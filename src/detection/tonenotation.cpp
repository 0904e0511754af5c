/*
 * Reads and writes the comma-separated cadence notation, and derives from a parsed signal its
 * first sounding tone, its alternating on/off times and its cycle length. parse checks the text's
 * length and element count, then reads each element as a tone through parseTone, which uses
 * readNumber for every bounded number, plus an optional "/ms" duration. The caller's signal is
 * written only when every element passes. format writes each segment back in the same notation.
 */
#include "detection/tonenotation.h"

#include <QStringList>

namespace {

constexpr int maxElements = 16;
constexpr int maxTextLength = 1024;
constexpr double maxFrequency = 4000;
constexpr int maxDurationMs = 60000;

bool readNumber(const QString &text, double low, double high, double *out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Written as a negated range test so that NaN also fails, since every comparison with NaN is
    // false.
    if (!ok || !(v >= low && v <= high))
        return false;
    *out = v;
    return true;
}

// "f", "f+f", "f*m" or "0".
bool parseTone(const QString &text, ToneDefinition *tone, QString *why)
{
    const QString t = text.trimmed();
    // A bare "0" means silence; any other frequency must be at least 1, so "0+620" fails.
    if (t == QLatin1String("0")) {
        *tone = ToneDefinition();
        return true;
    }
    const int plus = int(t.indexOf(QLatin1Char('+')));
    const int star = int(t.indexOf(QLatin1Char('*')));
    if (plus >= 0 && star >= 0) {
        *why = QStringLiteral("'+' and '*' cannot be combined");
        return false;
    }
    const int sep = plus >= 0 ? plus : star;
    const QString first = sep >= 0 ? t.left(sep) : t;
    if (!readNumber(first, 1, maxFrequency, &tone->freq1)) {
        *why = QStringLiteral("frequency \"%1\" is not a number of Hz from 1 to 4000").arg(first.trimmed());
        return false;
    }
    // Clears the second frequency and the modulation, so a plain tone never keeps values left in
    // the caller's struct.
    tone->freq2 = tone->modulation = 0;
    if (sep < 0)
        return true;
    const QString second = t.mid(sep + 1);
    double *target = plus >= 0 ? &tone->freq2 : &tone->modulation;
    if (!readNumber(second, 1, maxFrequency, target)) {
        *why
            = QStringLiteral("%1 \"%2\" is not a number of Hz from 1 to 4000")
                  .arg(plus >= 0 ? QStringLiteral("second frequency") : QStringLiteral("modulation"), second.trimmed());
        return false;
    }
    return true;
}

QString number(double v)
{
    return QString::number(v, 'g', 8);
}

} // namespace

ToneDefinition ToneSignal::tone() const
{
    for (const ToneSegment &s : segments) {
        if (!s.tone.isSilence())
            return s.tone;
    }
    return {};
}

std::vector<int> ToneSignal::onOff() const
{
    std::vector<int> out;
    bool lastOn = false;
    for (const ToneSegment &s : segments) {
        const bool on = !s.tone.isSilence();
        // When every segment is silent, nothing is ever pushed and the leading-silence step below
        // is skipped, so the result is empty.
        if (out.empty() && !on)
            continue; // a cycle written silence first is read from its first tone
        if (!out.empty() && on == lastOn)
            out.back() += s.ms;
        else
            out.push_back(s.ms);
        lastOn = on;
    }
    // A leading silence belongs after the last tone of the cycle.
    if (!segments.empty() && segments.front().tone.isSilence() && !out.empty()) {
        int lead = 0;
        for (const ToneSegment &s : segments) {
            if (!s.tone.isSilence())
                break;
            lead += s.ms;
        }
        // Example: "0/200,425/1000,0/4000" first gives [1000,4000]; the size is even, so the 200
        // ms joins the last off time, giving [1000,4200]. "0/200,425/1000" gives [1000]; the size
        // is odd, so 200 is appended, giving [1000,200].
        if (out.size() % 2 == 0)
            out.back() += lead;
        else
            out.push_back(lead);
    }
    return out;
}

int ToneSignal::cycleMs() const
{
    int total = 0;
    for (const ToneSegment &s : segments)
        total += s.ms;
    return total;
}

namespace ToneNotation {

bool parse(const QString &text, ToneSignal *signal, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The length is checked before splitting, so oversized text is rejected without building its
    // element list.
    if (text.size() > maxTextLength)
        return fail(QStringLiteral("longer than %1 characters").arg(maxTextLength));
    const QStringList elements = text.split(QLatin1Char(','));
    // Text of only whitespace is rejected here, before any element reports itself as empty.
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("empty"));
    if (elements.size() > maxElements)
        return fail(QStringLiteral("more than %1 elements").arg(maxElements));
    ToneSignal out;
    for (int i = 0; i < elements.size(); ++i) {
        QString element = elements[i].trimmed();
        const auto bad = [&](const QString &why) {
            return fail(QStringLiteral("element %1 \"%2\": %3").arg(i + 1).arg(elements[i].trimmed(), why));
        };
        if (element.startsWith(QLatin1Char('!'))) // "play once" in some notations: the same tone
            element.remove(0, 1);
        if (element.isEmpty())
            return bad(QStringLiteral("empty"));
        ToneSegment segment;
        const int slash = int(element.indexOf(QLatin1Char('/')));
        QString why;
        if (!parseTone(slash < 0 ? element : element.left(slash), &segment.tone, &why))
            return bad(why);
        // Only a single-element signal may omit the duration; it is then continuous, with ms 0.
        if (slash < 0) {
            if (elements.size() > 1)
                return bad(QStringLiteral("a duration \"/ms\" is missing"));
            segment.ms = 0; // a continuous tone
        } else {
            bool ok = false;
            const QString ms = element.mid(slash + 1).trimmed();
            segment.ms = ms.toInt(&ok);
            // toInt rejects fractions such as "1.5", as well as any text after the number.
            if (!ok || segment.ms < 1 || segment.ms > maxDurationMs)
                return bad(
                    QStringLiteral("duration \"%1\" is not a number of ms from 1 to %2").arg(ms).arg(maxDurationMs));
        }
        out.segments.push_back(segment);
    }
    // A cadence made only of silences, such as "0/500,0/500", passes every element check and is
    // refused here.
    if (out.tone().isSilence())
        return fail(QStringLiteral("no element sounds a tone"));
    *signal = std::move(out);
    return true;
}

QString format(const ToneSignal &signal)
{
    QStringList parts;
    for (const ToneSegment &s : signal.segments) {
        QString tone = number(s.tone.freq1);
        if (s.tone.freq2 > 0)
            tone += QLatin1Char('+') + number(s.tone.freq2);
        else if (s.tone.modulation > 0)
            tone += QLatin1Char('*') + number(s.tone.modulation);
        // A silent tone prints as "0" whatever its other fields hold.
        if (s.tone.isSilence())
            tone = QStringLiteral("0");
        // A duration of 0 prints without "/ms", which is the form parse accepts as a continuous
        // tone.
        parts << (s.ms > 0 ? tone + QLatin1Char('/') + QString::number(s.ms) : tone);
    }
    return parts.join(QLatin1Char(','));
}

} // namespace ToneNotation
