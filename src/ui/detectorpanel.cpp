/*
 * Builds the advanced detector tab and moves its values to and from the settings through
 * DetectorSettingsAccess callbacks. detectorParameters is the one table that ties each box's
 * position, label, object name and settings key together; the constructor, boxForSetting, fill and
 * apply all index it and m_boxes in step. fill remembers the detection choice it showed, and apply
 * compares against it, so the detection section is written only after the operator changed a combo
 * box. Choosing a tone plan by hand copies that plan's classic preset into the twelve boxes.
 */
#include "ui/detectorpanel.h"

#include "detection/toneplans.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

const std::array<DetectorParameter, 12> &detectorParameters()
{
    // Built once, on the first call. The order here is the box order and the tab order, and
    // fillPreset reads a plan's classicPreset in this same order.
    static const std::array<DetectorParameter, 12> params {{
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
    // Fills down before across: index i goes to row i % 3 and to the label/box column pair
    // starting at (i / 3) * 2. For example, Param5 (i = 4) lands in row 1, with its label in
    // column 2 and its box in column 3.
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
        // m_boxes[i] belongs to params[i], and every later loop relies on that pairing.
        m_boxes.append(edit);
    }
    // Keyboard focus walks the boxes in label order, column by column.
    for (int i = 1; i < m_boxes.size(); ++i)
        setTabOrder(m_boxes[i - 1], m_boxes[i]);

    // Which detector listens, and which network's tones it expects; a plan also offers values
    // for the twelve boxes that suit the classic detector on that network.
    m_detector = new QComboBox(this);
    m_detector->setObjectName(QStringLiteral("cboDetector"));
    // Item data holds the stored names and the shown text is only for the operator; detection and
    // showDetection work on the data.
    m_detector->addItem(QStringLiteral("Classic"), QString::fromLatin1(DetectionChoice::classic));
    m_detector->addItem(QStringLiteral("Adaptive"), QString::fromLatin1(DetectionChoice::adaptive));
    m_plan = new QComboBox(this);
    m_plan->setObjectName(QStringLiteral("cboTonePlan"));
    for (const TonePlan &plan : TonePlans::all())
        m_plan->addItem(plan.label, plan.name);
    m_plan->addItem(QStringLiteral("Automatic (all plans)"), QString::fromLatin1(TonePlans::autoName));
    // activated fires only on a user's choice, not on setCurrentIndex, so showDetection during
    // fill never overwrites the boxes with a preset.
    connect(m_plan, &QComboBox::activated, this, [this](int index) { fillPreset(m_plan->itemData(index).toString()); });
    // What to do once an answering machine took the call; unset, the detector's own default
    // holds (off with the classic detector, the message with the adaptive one).
    m_onMachine = new QComboBox(this);
    m_onMachine->setObjectName(QStringLiteral("cboOnMachine"));
    m_onMachine->addItem(QStringLiteral("Detector default"), QString());
    m_onMachine->addItem(QStringLiteral("Leave the message"), OnMachineSetting::name(OnMachine::Message));
    m_onMachine->addItem(QStringLiteral("Hang up"), OnMachineSetting::name(OnMachine::HangUp));
    m_onMachine->addItem(QStringLiteral("Treat as a person"), OnMachineSetting::name(OnMachine::Person));
    m_onMachine->addItem(QStringLiteral("Off (no person-or-machine check)"), OnMachineSetting::name(OnMachine::Off));
    auto *choices = new QHBoxLayout;
    auto *detectorLabel = new QLabel(QStringLiteral("Detector:"), this);
    detectorLabel->setBuddy(m_detector);
    auto *planLabel = new QLabel(QStringLiteral("Tone plan:"), this);
    planLabel->setBuddy(m_plan);
    choices->addWidget(detectorLabel);
    choices->addWidget(m_detector);
    choices->addSpacing(16);
    choices->addWidget(planLabel);
    choices->addWidget(m_plan);
    auto *onMachineLabel = new QLabel(QStringLiteral("Answering machine:"), this);
    onMachineLabel->setBuddy(m_onMachine);
    choices->addSpacing(16);
    choices->addWidget(onMachineLabel);
    choices->addWidget(m_onMachine);
    choices->addStretch(1);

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
    layout->addLayout(choices);
    layout->addStretch(1);
    layout->addWidget(note);
    layout->addLayout(bottom);
}

QLineEdit *DetectorPanel::boxForSetting(const QString &key) const
{
    const auto &params = detectorParameters();
    // Linear search by settings key; an unknown key falls through to nullptr.
    for (int i = 0; i < int(params.size()); ++i) {
        if (key == QLatin1String(params[i].setting))
            return m_boxes.value(i);
    }
    return nullptr;
}

DetectionChoice DetectorPanel::detection() const
{
    DetectionChoice choice;
    choice.detector = m_detector->currentData().toString();
    choice.plan = m_plan->currentData().toString();
    choice.onMachine = m_onMachine->currentData().toString();
    return choice;
}

void DetectorPanel::showDetection(const DetectionChoice &choice)
{
    // findData gives -1 for a name that no item carries, and std::max then selects the first item
    // (Classic, the first listed plan, Detector default), so an empty or unknown choice still
    // shows something.
    m_detector->setCurrentIndex(std::max(0, m_detector->findData(choice.detector)));
    m_plan->setCurrentIndex(std::max(0, m_plan->findData(choice.plan)));
    m_onMachine->setCurrentIndex(std::max(0, m_onMachine->findData(choice.onMachine)));
}

void DetectorPanel::fillPreset(const QString &plan)
{
    const TonePlan *p = TonePlans::find(plan);
    // Unknown names and plans without a classic preset leave the boxes as they are.
    if (!p || !p->hasClassicPreset())
        return;
    for (int i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setText(p->classicPreset[size_t(i)]);
}

void DetectorPanel::fill(const DetectorSettingsAccess &settings)
{
    // Without a readDetection callback, the default-constructed choice is shown and remembered.
    m_shown = settings.readDetection ? settings.readDetection() : DetectionChoice();
    showDetection(m_shown);
    // Without read, the boxes keep their text and only the combo boxes are refreshed.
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
    // Without a save callback the result is false, even though write may have run.
    const bool saved = settings.save ? settings.save() : false;
    // The [Detection] section is written only when the operator changed the choice.
    if (settings.applyDetection && !(detection() == m_shown) && settings.applyDetection(detection()))
        m_shown = detection();
    return saved;
}
