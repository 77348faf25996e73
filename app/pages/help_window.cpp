// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/help_window.h"

#include "resources/resource_ids.h"
#include "resources/resources.h"

#include "platform/message_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavero {

namespace {
// Shown through a QLabel in rich-text mode, so its line breaks count as spaces and only the tags
// shape the layout.
const char* const kHelpText = R"(
<h3 style="color:#ffb84d">How Kavero PDF Recovery works</h3>
<p>The wizard repairs damaged PDF files in a few steps. <b>Next</b> goes on,
<b>Back</b> returns to the page before, and <b>Home</b> starts again.</p>
<p><b>1. Select files.</b> Choose <i>Select single PDF file</i> and type or
browse the path of one file, or choose <i>Select multiple PDF files</i> to
build a list.</p>
<p><b>2. The file list</b> (for several files). <i>Add files</i> picks files,
<i>Search files</i> finds every PDF file in a folder and its subfolders.
<i>Remove files</i> takes the selected files off the list, <i>Remove All</i>
empties it. <i>Stop</i> ends a long search; the files found so far stay.</p>
<p><b>3. Recovery mode.</b></p>
<ul>
<li><b>Standard Mode</b> finds every object the file still has, makes one
simple page list from them and writes a new file. It is quick and keeps the
objects exactly as they were.</li>
<li><b>Advanced Mode</b> rebuilds the whole file: the page tree from each
page's own parent entry, stand-ins for missing objects and a new
cross-reference table. It recovers as much as possible from badly broken
files.</li>
</ul>
<p><b>4. Preview</b> (one file). The repaired file's pages and images appear
as thumbnails, one after the other as they are drawn (hold the mouse over one
to see which page or image it is), and you can open the repaired copy in your
PDF viewer.</p>
<p><b>5. Save.</b> Choose a destination folder, or save each repaired file
beside its original. Every save goes into a new folder named after the time
of the save, so nothing is overwritten; the original files are never
changed. A file from which no page could be recovered is reported as failed
and leaves no repaired file (its images are still saved when you asked for
them).</p>
)";
}  // namespace

QWidget* CreateHelpWindow(QWidget* owner)
{
    // The flags give a title bar with only a close button, and no minimize or maximize buttons.
    auto* dialog = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing destroys the dialog, so the pointer returned to the caller must not be used after
    // the window is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromLatin1(kAppTitle));
    dialog->setWindowIcon(LoadIcon(IDR_MAINFRAME));
    dialog->setObjectName(QStringLiteral("kaveroHelpWindow"));

    auto* text = new QLabel(QString::fromUtf8(kHelpText));
    text->setWordWrap(true);
    // Rich text is forced rather than detected, so the tags are never shown as plain text.
    text->setTextFormat(Qt::RichText);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->setContentsMargins(4, 0, 8, 0);

    auto* scroll = new QScrollArea;
    scroll->setWidget(text);
    // The label takes the viewport's width, so word wrap follows the window's width and a scroll
    // bar appears only when the text is taller than the view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Both backgrounds are turned off so that the dialog's own background shows behind the text.
    scroll->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The text is set explicitly so the button reads Close, whatever label the platform's standard
    // button would carry.
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Close"));
    // The Close button has the reject role, so clicking it emits rejected. close() then ends in
    // the delete-on-close set above.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);

    // Building the layout with dialog as its parent installs it there. Every widget added to it
    // becomes the dialog's child and is deleted with it.
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    // This is only the starting size; a smaller window scrolls the text.
    dialog->resize(470, 500);
    return dialog;
}

}  // namespace kavero
