// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Helpers the screenshot tool's parts share.

#include <QString>

#include <functional>

class QWidget;

namespace kavero {
class CScriptedMessageBox;
class COrvelPDFRecDlgProjDlg;
class COrvelPDFRecModeDlg;
}

namespace shots {

// Writes a picture of w as <name>.png into the output folder.
void Save(QWidget* w, const QString& name);
// Processes events until done() (or about ten seconds).
void WaitUntil(const std::function<bool()>& done);
void Hover(QWidget* w);
// Reports a picture that could not be taken; the tool then ends with 1.
void Fail(const QString& what);
void Unhover(QWidget* w);

// The pages that run the recovery jobs:
// - the save page of a list while it saves (from the list's mode page),
//   and the message that ends the run;
// - the preview page while it makes thumbnails and with its thumbnails,
//   and the save page of one file (from the home page, with file chosen).
void TakeListSaveShots(kavero::COrvelPDFRecModeDlg* listModePage, kavero::CScriptedMessageBox& boxes,
                       const QString& destination);
void TakeSingleFileShots(kavero::COrvelPDFRecDlgProjDlg& home, const QString& file, const QString& destination);

}  // namespace shots
