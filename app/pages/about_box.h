// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The about box: the product banner, the application title, links to the
// maker's web site and its support and sales addresses, a notice line, the
// licence (the GNU AGPL, version 3 or later) with a link to the program's
// source, and OK. The addresses and the notice are values of the build.

#include "widgets/page_builder.h"
#include "widgets/window_drag.h"

#include <QDialog>
#include <QFont>
#include <QString>

namespace kavero {

// The licence's text, on the site of its authors.
inline constexpr const char* kLicenceUrl = "https://www.gnu.org/licenses/agpl-3.0.html";

// What the about box shows beyond its fixed texts.
struct AboutValues {
    QString m_strWebsite;
    QString m_strSupportEmail;
    QString m_strSalesEmail;
    QString m_strNotice;
    QString m_strVersion;
    QString m_strSourceUrl;
};

// The values this program was built with.
AboutValues BuildAboutValues();

class COrvelAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit COrvelAboutDlg(QWidget* parent = nullptr, const AboutValues& values = BuildAboutValues());

    QWidget* GetDlgItem(int id) const;
    template <class T> T* Item(int id) const { return dynamic_cast<T*>(GetDlgItem(id)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnInitDialog(const AboutValues& values);

    QFont m_font;  // title and notice
    ControlMap m_mapControls;
    CSurfaceDrag m_drag;
};

// Runs the about box modally, with no owner, and returns when it closes.
void ShowAboutBox();

}  // namespace kavero
