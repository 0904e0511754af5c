#pragma once

#include "config/clsini.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The settings record: every key of section Config of config.ini, held as text exactly as
// read or set. Loaded once when constructed (missing or empty keys get their default, which
// is written back); written back as a whole by SaveConfig.
class clsConfig
{
public:
    struct Key
    {
        const char *name;
        const char *defaultValue;
    };
    // Every key in the order it is read, BusySignalLowerDuration first, CallTitle last.
    static const QList<Key> &keys();

    explicit clsConfig(const QString &dataFolder);

    // False when config.ini could not be created, read or written; errorString() says why.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString filePath() const;

    // Generic access by key name (case as in keys()); unknown keys read as empty.
    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &value);

    // Writes every key but CallTitle, in the save order. Returns false when the file could
    // not be written (errorString() says why); the previous file is then left untouched.
    bool SaveConfig();

#define VORALIN_SETTING(prop, key)                                                                                     \
    QString prop() const                                                                                               \
    {                                                                                                                  \
        return value(QStringLiteral(key));                                                                             \
    }                                                                                                                  \
    void set##prop(const QString &v)                                                                                   \
    {                                                                                                                  \
        setValue(QStringLiteral(key), v);                                                                              \
    }
    VORALIN_SETTING(BusySignalLowerDuration, "BusySignalLowerDuration")
    VORALIN_SETTING(BusySignalUpperDuration, "BusySignalUpperDuration")
    VORALIN_SETTING(BusySilenceLowerDuration, "BusySilenceLowerDuration")
    VORALIN_SETTING(BusySilenceUpperDuration, "BusySilenceUpperDuration")
    VORALIN_SETTING(RingBackSilenceLowerDuration, "RingBackSilenceLowerDuration")
    VORALIN_SETTING(RingBackSignalLowerDuration, "RingBackSignalLowerDuration")
    VORALIN_SETTING(RingBackSignalUpperDuration, "RingBackSignalUpperDuration")
    VORALIN_SETTING(RingBackSilenceUpperDuration, "RingBackSilenceUpperDuration")
    VORALIN_SETTING(SilenceSwing, "SilenceSwing")
    VORALIN_SETTING(SignalLowerFrequency, "SignalLowerFrequency")
    VORALIN_SETTING(SignalUpperFrequency, "SignalUpperFrequency")
    VORALIN_SETTING(ModemSerial, "ModemSerial")
    VORALIN_SETTING(AppName, "AppName")
    VORALIN_SETTING(WaitTime, "WaitTime")
    VORALIN_SETTING(RestartCount, "RestartCount")
    VORALIN_SETTING(MvWave1, "MvWave1")
    VORALIN_SETTING(EnableAutoCall, "EnableAutoCall")
    VORALIN_SETTING(EnableAutoShutDown, "EnableAutoShutDown")
    VORALIN_SETTING(AutoShutdown, "AutoShutDown")
    VORALIN_SETTING(CallTitle, "CallTitle")
#undef VORALIN_SETTING
    // CtStart1..5, CtEnd1..5, CtNo1..5, MvStart1..4, MvEnd1..4, MvWave2..4: through value().

private:
    clsINI m_ini;
    QHash<QString, QString> m_values;
    QString m_error;
};
