/*
 * Checks and applies the `run` command's campaign options, all read from the same CliArgs through
 * the option names above. usageError is meant to run first and rejects flags that conflict or are
 * malformed. merged then lays the accepted flags over the saved CampaignOptions. renderMessage
 * speaks --message-text into a file in the data folder, in the voice that merged settled on.
 */
#include "app/cli/runcampaignoptions.h"

#include "audio/speechrenderer.h"

namespace {
const QString optOutKeyOption = QStringLiteral("--optout-key");
const QString callerIdOption = QStringLiteral("--caller-id");
const QString messageTextOption = QStringLiteral("--message-text");
const QString voiceOption = QStringLiteral("--voice");
} // namespace

namespace RunCampaignOptions {

bool hasMessageText(const CliArgs &args)
{
    return args.options.contains(messageTextOption);
}

QString usageError(const CliArgs &args)
{
    // The first rule that fails decides the message, so a run with both --message and a bad
    // --optout-key reports only the message conflict.
    if (hasMessageText(args) && args.options.contains(QStringLiteral("--message")))
        return QStringLiteral("give either --message WAV or --message-text TEXT, not both");
    if (args.options.contains(voiceOption) && !hasMessageText(args))
        return QStringLiteral("--voice goes with --message-text");
    if (hasMessageText(args) && args.value(messageTextOption).trimmed().isEmpty())
        return QStringLiteral("--message-text needs the text to speak");
    const QString key = args.value(optOutKeyOption);
    // The key is judged only when the option was given, and an empty value is refused before
    // isOptOutKey is asked.
    if (args.options.contains(optOutKeyOption) && (key.isEmpty() || !CampaignOptionRules::isOptOutKey(key)))
        return QStringLiteral("--optout-key takes one key: 0-9, * or #, not \"%1\"").arg(key);
    // Only the part before the first comma is checked: for "+15551234,Front desk" the number is
    // "+15551234". The name is never validated.
    const QString number = args.value(callerIdOption).section(QLatin1Char(','), 0, 0).trimmed();
    if (args.options.contains(callerIdOption) && (number.isEmpty() || !CampaignOptionRules::isCallerId(number)))
        return QStringLiteral("--caller-id takes NUMBER[,NAME], the number digits with an optional leading +");
    return {};
}

CampaignOptions merged(const CliArgs &args, CampaignOptions saved, bool sipLine)
{
    // Without a SIP line the saved caller ID and name are dropped, so only --caller-id can set
    // them. On a SIP line the saved ones stay unless they are overridden.
    if (!sipLine) {
        saved.callerId.clear();
        saved.callerName.clear();
    }
    if (args.options.contains(optOutKeyOption))
        saved.optOutKey = args.value(optOutKeyOption);
    if (args.options.contains(callerIdOption)) {
        const QString value = args.value(callerIdOption);
        saved.callerId = value.section(QLatin1Char(','), 0, 0).trimmed();
        // section(',', 1) takes everything after the first comma, so a name may itself hold
        // commas. With no comma the name comes out empty and clears any saved one.
        saved.callerName = value.section(QLatin1Char(','), 1).trimmed();
    }
    if (args.options.contains(voiceOption))
        saved.messageVoice = args.value(voiceOption);
    return saved;
}

QString renderMessage(const CliArgs &args, const CampaignOptions &options, const QString &dataFolder, QString *error)
{
    // A shell passes "\n" as two characters; it stands for a new line, as in the window's box.
    QString text = args.value(messageTextOption);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    // The path is computed from the converted text, the same text that is then spoken.
    const QString path = SpeechRenderer::renderedPath(dataFolder, text, options.messageVoice);
    // On failure error is written without a null check, so callers must pass a valid pointer. The
    // returned path is then empty.
    if (const QString why = SpeechRenderer::renderToFile(text, options.messageVoice, path); !why.isEmpty()) {
        *error = QStringLiteral("The message text cannot be spoken: ") + why;
        return {};
    }
    return path;
}

} // namespace RunCampaignOptions
