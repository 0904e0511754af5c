/*
 * Finds the time zone of a telephone number in two steps. internationalDigits has libphonenumber
 * parse the number with the configured region, or "ZZ" when none is set, so only numbers carrying
 * their own country code parse. It then joins the country code and the national significant
 * number. zoneOf tries up to the first eight of those digits against the prefix table, dropping
 * one digit at a time. The table is read from a resource file on first use and shared by every
 * NumberZones object.
 */
#include "numbers/numberzone.h"

#include <QFile>
#include <QHash>

#include <phonenumbers/phonenumberutil.h>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

constexpr int longestPrefix = 8;

// Prefix -> zone id, read once from the shipped table.
const QHash<QString, QByteArray> &prefixTable()
{
    // The static initialiser runs once, even with several threads. An unreadable resource leaves
    // the table empty for the rest of the process, so every lookup then gives no zone.
    static const QHash<QString, QByteArray> table = [] {
        QHash<QString, QByteArray> read;
        QFile file(QStringLiteral(":/timezones/prefixes.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return read;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> fields = line.split('\t');
            // Lines without exactly one tab are skipped.
            if (fields.size() == 2)
                read.insert(QString::fromLatin1(fields[0]), fields[1].trimmed());
        }
        return read;
    }();
    return table;
}

} // namespace

NumberZones::NumberZones(const QString &region)
    : m_region(region.trimmed().toUpper().toStdString())
{}

bool NumberZones::isKnownRegion(const QString &region)
{
    return PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(region.trimmed().toUpper().toStdString()) != 0;
}

QString NumberZones::internationalDigits(const QString &number) const
{
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    const std::string region = m_region.empty() ? std::string("ZZ") : m_region;
    if (util.Parse(number.trimmed().toStdString(), region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return {};
    std::string national;
    util.GetNationalSignificantNumber(parsed, &national);
    return QString::number(parsed.country_code()) + QString::fromStdString(national);
}

std::optional<QTimeZone> NumberZones::zoneOf(const QString &number) const
{
    // Empty digits, from a number that does not parse, skip the loop and give no zone.
    const QString digits = internationalDigits(number);
    const QHash<QString, QByteArray> &table = prefixTable();
    // Example: "12125550100" tries "12125550", then "1212555", and so on down to "1". The first
    // prefix found in the table decides.
    for (qsizetype length = qMin<qsizetype>(digits.size(), longestPrefix); length > 0; --length) {
        const auto it = table.constFind(digits.left(length));
        if (it == table.constEnd())
            continue;
        const QTimeZone zone(it.value());
        if (zone.isValid())
            return zone;
        // The longest matching prefix decides even when QTimeZone does not know its zone id, so
        // shorter prefixes are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}
