#include "ui/detectorpanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

const std::array<DetectorParameter, 12> &detectorParameters()
{
    static const std::array<DetectorParameter, 12> params{{
        {"Param1:", "sBusySignalLowerDuration", "BusySignalLowerDuration"},
        {"Param2:", "sBusySignalUpperDuration", "BusySignalUpperDuration"},
        {"Param3:", "sBusySilenceLowerDuration", "BusySilenceLowerDuration"},
        {"Param4:", "sBusySilenceUpperDuration", "BusySilenceUpperDuration"},
        {"Param5:", "sRingBackSilenceLowerDuration", "RingBackSilenceLowerDuration"},
        {"Param6:", "sRingBackSilenceUpperDuration", "RingBackSilenceUpperDuration"},
        {"Param7:", "sRingBackSignalLowerDuration", "RingBackSignalLowerDuration"},
        {"Param8:", "sRingBackSignalUpperDuration", "RingBackSignalUpperDuration"},
        {"Param9:", "sSilenceSwing", "SilenceSwing"},
        {"Param10:", "sSignalLowerFrequency", "SignalLowerFrequency"},
        {"Param11:", "sSignalUpperFrequency", "SignalUpperFrequency"},
        {"Param12:", "sWaitTime", "WaitTime"},
    }};
    return params;
}

DetectorPanel::DetectorPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout;
    const auto &params = detectorParameters();
    constexpr int rows = 3;
    for (int i = 0; i < int(params.size()); ++i) {
        const int row = i % rows;
        const int column = (i / rows) * 2;
        auto *label = new QLabel(QString::fromLatin1(params[i].label), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(params[i].boxName));
        label->setBuddy(edit);
        grid->addWidget(label, row, column);
        grid->addWidget(edit, row, column + 1);
        m_boxes.append(edit);
    }
    // Keyboard focus walks the boxes in label order, column by column.
    for (int i = 1; i < m_boxes.size(); ++i)
        setTabOrder(m_boxes[i - 1], m_boxes[i]);

    auto *note = new QLabel(QStringLiteral("Turn on diagnostic mode and analyse the current line status "
                                           "before you change these values."),
                            this);
    note->setObjectName(QStringLiteral("lbDetectorNote"));
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("Command16"));

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_apply);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(note);
    layout->addLayout(bottom);
}

QLineEdit *DetectorPanel::boxForSetting(const QString &key) const
{
    const auto &params = detectorParameters();
    for (int i = 0; i < int(params.size()); ++i) {
        if (key == QLatin1String(params[i].setting))
            return m_boxes.value(i);
    }
    return nullptr;
}

void DetectorPanel::fill(const DetectorSettingsAccess &settings)
{
    if (!settings.read)
        return;
    const auto &params = detectorParameters();
    for (int i = 0; i < int(params.size()); ++i)
        m_boxes[i]->setText(settings.read(QString::fromLatin1(params[i].setting)));
}

bool DetectorPanel::apply(const DetectorSettingsAccess &settings) const
{
    const auto &params = detectorParameters();
    if (settings.write) {
        for (int i = 0; i < int(params.size()); ++i)
            settings.write(QString::fromLatin1(params[i].setting), m_boxes[i]->text());
    }
    return settings.save ? settings.save() : false;
}
