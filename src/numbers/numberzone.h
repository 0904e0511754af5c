#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

// The time zone a telephone number rings in, for calling hours. libphonenumber reads the
// number (its country code, or the default region's for a number written without one); the
// leading digits of its international form are then looked up in the shipped prefix table
// (resources/timezones/prefixes.tsv), longest prefix first, as the Debian build of the library
// has no time-zone mapper of its own.
class NumberZones
{
public:
    // region: two letters such as "US", for numbers without a country code; blank leaves those
    // numbers without a zone.
    explicit NumberZones(const QString &region = {});

    // None when the number's zone is not known (the caller then uses the workstation's).
    std::optional<QTimeZone> zoneOf(const QString &number) const;
    // The number in international digits ("12125550100"), or empty when it cannot be read.
    QString internationalDigits(const QString &number) const;

    // Whether libphonenumber knows region as a country ("US", "GB", ...).
    static bool isKnownRegion(const QString &region);

private:
    std::string m_region;
};
