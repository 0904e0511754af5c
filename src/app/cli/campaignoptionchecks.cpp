#include "app/cli/campaignoptionchecks.h"

#include "app/cli/cliargs.h"
#include "numbers/numberzone.h"

QString checkHoursOption(const QString &value)
{
    QString error;
    return CallingWindow::parseOption(value, &error) ? QString() : error;
}

QString checkRegionOption(const QString &value)
{
    if (value.trimmed().size() == 2 && NumberZones::isKnownRegion(value))
        return {};
    return QStringLiteral("takes a two-letter country code such as US or GB, not \"%1\"").arg(value);
}

QString checkRetryOption(const QString &value)
{
    QString error;
    if (value.trimmed().isEmpty())
        return QStringLiteral("give at least one retry, such as busy=30*2");
    return RetryRules::parse(value, &error) ? QString() : error;
}

CampaignSettings campaignSettingsFor(const CliArgs &args, const QString &iniPath, QStringList *unreadable)
{
    CampaignSettings settings = readCampaignSettings(iniPath, unreadable);
    if (args.options.contains(QStringLiteral("--hours")))
        settings.hours = CallingWindow::parseOption(args.value(QStringLiteral("--hours")));
    if (args.options.contains(QStringLiteral("--region")))
        settings.region = args.value(QStringLiteral("--region")).trimmed().toUpper();
    if (args.options.contains(QStringLiteral("--retry")))
        settings.retries = RetryRules::parse(args.value(QStringLiteral("--retry"))).value_or(RetryRules());
    return settings;
}
