#pragma once

#include "detection/detectionchoice.h"

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

// How the window reaches the settings record without depending on it: read and write a
// setting by its key, and write the whole settings file.
struct DetectorSettingsAccess
{
    std::function<QString(const QString &key)> read;
    std::function<void(const QString &key, const QString &value)> write;
    std::function<bool()> save;
    // Detector and tone plan in force, and taking a changed choice into use (both optional).
    std::function<DetectionChoice()> readDetection;
    std::function<bool(const DetectionChoice &)> applyDetection;
};

// One of the twelve call-progress detector settings shown on the panel.
struct DetectorParameter
{
    const char *label;   // "Param1:" ...
    const char *boxName; // object name of its text box
    const char *setting; // key in the settings record
};

// In label order, Param1 first.
const std::array<DetectorParameter, 12> &detectorParameters();

// The "Advanced Setting " tab: twelve free-text boxes in three rows of four columns
// (Param1-3 down the first column, Param4-6 the second, ...), a note and Apply.
class DetectorPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DetectorPanel(QWidget *parent = nullptr);

    // Box of the n-th parameter (0 = Param1) or by setting key; nullptr when unknown.
    QLineEdit *box(int index) const { return m_boxes.value(index); }
    QLineEdit *boxForSetting(const QString &key) const;
    const QList<QLineEdit *> &boxes() const { return m_boxes; }
    QPushButton *applyButton() const { return m_apply; }
    QComboBox *detectorBox() const { return m_detector; }
    QComboBox *planBox() const { return m_plan; }
    QComboBox *onMachineBox() const { return m_onMachine; }

    // The choice the three combo boxes show.
    DetectionChoice detection() const;
    void showDetection(const DetectionChoice &choice);
    // Fills the twelve boxes with the values that suit the plan's network ("auto" changes none).
    void fillPreset(const QString &plan);

    // Shows each setting exactly as the settings record holds it.
    void fill(const DetectorSettingsAccess &settings);
    // Copies every box's text, unchanged and unchecked, into its setting, then saves all
    // settings once; a changed detector or plan is then applied. Returns what saving returned.
    bool apply(const DetectorSettingsAccess &settings) const;

private:
    QList<QLineEdit *> m_boxes;
    QPushButton *m_apply = nullptr;
    QComboBox *m_detector = nullptr;
    QComboBox *m_plan = nullptr;
    QComboBox *m_onMachine = nullptr; // OnMachine; its first item, the detector's default, keeps the key unset
    mutable DetectionChoice m_shown;  // as filled, so Apply writes the section only after a change
};
