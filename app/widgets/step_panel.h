// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The side panel's list of steps: the steps of the flow the user is in (one
// file: select, mode, preview, save; a list: select, file list, mode, save),
// the current one marked. It lies over the panel picture and lets the mouse
// through, so the page is still dragged by its panel.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace kavero {

enum class WizardFlow { SingleFile, FileList };

struct WizardStep {
    QString m_strTitle;
    QString m_strDetail;
};

std::vector<WizardStep> FlowSteps(WizardFlow flow);

class CStepPanel : public QWidget {
    Q_OBJECT
public:
    explicit CStepPanel(QWidget* parent);

    // current counts from 0; out of range marks no step.
    void SetSteps(WizardFlow flow, int current);
    WizardFlow Flow() const { return m_flow; }
    int Current() const { return m_nCurrent; }
    QStringList Titles() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WizardFlow m_flow = WizardFlow::SingleFile;
    int m_nCurrent = 0;
};

}  // namespace kavero
