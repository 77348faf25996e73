// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/message_boxes.h"

#include "resources/resources.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace kavero {

// Copies each character. After '/' or '\\', and after every 32nd character in a row that is not a
// space, it appends U+200B. Example: "a/b" becomes "a/", a zero-width space, then "b". A 70-letter
// word gets one after letters 32 and 64.
QString BreakableText(const QString& text)
{
    // Longest run of characters without a break opportunity.
    constexpr int kMaxRun = 32;
    const QChar zeroWidthSpace(0x200B);
    QString out;
    // One extra character per eight is only a first estimate. A longer result still grows as
    // needed.
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        // Because of the short-circuit, a separator never increments run. It resets the count just
        // as a break does.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || ++run >= kMaxRun) {
            out += zeroWidthSpace;
            run = 0;
        }
    }
    return out;
}

// Returns a new box whose parent is owner. The caller owns it; the Show methods here hold it in a
// unique_ptr around exec().
QMessageBox* CQtMessageBox::Build(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind)
{
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(QString::fromLatin1(kAppTitle));
    // Plain text: a file name is never read as markup. Long paths wrap.
    box->setTextFormat(Qt::PlainText);
    box->setText(BreakableText(text));
    // The standard icon is the fallback. When the named bitmap loads, setIconPixmap replaces it.
    box->setIcon(kind == MessageKind::Question ? QMessageBox::Question : QMessageBox::Information);
    // Our own icons, in the wizard's colours.
    const QPixmap icon = LoadNamedBitmap(kind == MessageKind::Question ? QStringLiteral("message-question")
                                                                     : QStringLiteral("message-info"));
    if (!icon.isNull()) box->setIconPixmap(icon);
    // Yes is the default button, so Enter answers Yes. Any buttons value other than YesNo gets a
    // single OK.
    if (buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    return box;
}

// Starts from Build's information box, then sets the warning icon. That replaces the information
// pixmap, so the standard warning icon shows if the warning bitmap fails to load.
QMessageBox* CQtMessageBox::BuildWarning(QWidget* owner, const QString& text)
{
    QMessageBox* box = Build(owner, text, MessageButtons::Ok, MessageKind::Information);
    box->setIcon(QMessageBox::Warning);
    const QPixmap icon = LoadNamedBitmap(QStringLiteral("message-warning"));
    if (!icon.isNull()) box->setIconPixmap(icon);
    return box;
}

void CQtMessageBox::ShowWarning(QWidget* owner, const QString& text)
{
    std::unique_ptr<QMessageBox> box(BuildWarning(owner, text));
    box->exec();
}

// Each extra button appears only when the report asks for it. ShowReport tells them apart by
// object name, not by role.
QMessageBox* CQtMessageBox::BuildReport(QWidget* owner, const CSaveReport& report)
{
    QMessageBox* box = report.m_bWarning ? BuildWarning(owner, report.m_strText)
                                         : Build(owner, report.m_strText, MessageButtons::Ok, MessageKind::Information);
    // The details area scrolls, and its text can be selected and copied.
    if (!report.m_strDetails.isEmpty()) box->setDetailedText(report.m_strDetails);
    if (report.m_bOfferOtherFolder)
        box->addButton(QString::fromLatin1(kChooseOtherFolderText), QMessageBox::AcceptRole)
            ->setObjectName(QStringLiteral("chooseOtherFolder"));
    if (!report.m_strFolder.isEmpty())
        box->addButton(QString::fromLatin1(kOpenFolderText), QMessageBox::ActionRole)
            ->setObjectName(QStringLiteral("openFolder"));
    return box;
}

ReportAnswer CQtMessageBox::ShowReport(QWidget* owner, const CSaveReport& report)
{
    std::unique_ptr<QMessageBox> box(BuildReport(owner, report));
    box->exec();
    // clickedButton can be null when no button was clicked. That case, and the OK button, give Ok
    // below.
    const QAbstractButton* clicked = box->clickedButton();
    if (clicked && clicked->objectName() == QLatin1String("openFolder")) return ReportAnswer::OpenFolder;
    if (clicked && clicked->objectName() == QLatin1String("chooseOtherFolder")) return ReportAnswer::ChooseOtherFolder;
    return ReportAnswer::Ok;
}

// While exec() runs its loop, the timer calls stillAsked every 100 ms. Once it turns false,
// done(No) closes the box.
MessageAnswer CQtMessageBox::AskWhile(QWidget* owner, const QString& text, const std::function<bool()>& stillAsked)
{
    std::unique_ptr<QMessageBox> box(Build(owner, text, MessageButtons::YesNo, MessageKind::Information));
    // A question about work that has ended answers itself.
    constexpr int kLookEveryMs = 100;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, box.get(), [&] {
        if (!stillAsked()) box->done(QMessageBox::No);
    });
    look.start(kLookEveryMs);
    // Tested before exec, so a question about work that has already ended is never shown.
    if (!stillAsked()) return MessageAnswer::No;
    const int result = box->exec();
    // Tested again after a Yes. The work may have ended between the last poll and the click, and a
    // Yes about ended work then counts as No.
    return result == QMessageBox::Yes && stillAsked() ? MessageAnswer::Yes : MessageAnswer::No;
}

MessageAnswer CQtMessageBox::ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind)
{
    std::unique_ptr<QMessageBox> box(Build(owner, text, buttons, kind));
    const int result = box->exec();
    // An Ok box answers Ok whatever exec returned. A Yes/No box answers Yes only for the Yes
    // button; closing it counts as No.
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

bool CQtMessageBox::ShowDontShowAgain(QWidget* owner, const QString& text)
{
    std::unique_ptr<QMessageBox> box(Build(owner, text, MessageButtons::Ok, MessageKind::Information));
    // The check box is created without a parent; setCheckBox gives it to the box. It is read after
    // exec, while the box still exists.
    auto* check = new QCheckBox(QString::fromLatin1(kDontShowAgainText));
    box->setCheckBox(check);  // the box owns it
    box->exec();
    return check->isChecked();
}

MessageAnswer CScriptedMessageBox::ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind)
{
    m_vecShown.push_back({text, buttons, kind, owner, false});
    // The hook gets a copy. If the hook opens another box, push_back may move the vector, and a
    // reference to back() would not survive that.
    const Shown shown = m_vecShown.back();
    if (m_fnWhileOpen) m_fnWhileOpen(shown);
    // An answer is taken from the queue even for an Ok box, which still returns Ok. Example: with
    // the queue [Yes], an Ok box followed by a Yes/No box leaves the second box with the default.
    MessageAnswer answer = m_defaultAnswer;
    if (!m_queueAnswers.empty()) {
        answer = m_queueAnswers.front();
        m_queueAnswers.pop_front();
    }
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer == MessageAnswer::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

bool CScriptedMessageBox::ShowDontShowAgain(QWidget* owner, const QString& text)
{
    m_vecShown.push_back({text, MessageButtons::Ok, MessageKind::Information, owner, true});
    const Shown shown = m_vecShown.back();
    if (m_fnWhileOpen) m_fnWhileOpen(shown);
    // Ticks come from their own queue, apart from the Yes/No answers.
    bool ticked = m_bDefaultTick;
    if (!m_queueTicks.empty()) {
        ticked = m_queueTicks.front();
        m_queueTicks.pop_front();
    }
    return ticked;
}

void CScriptedMessageBox::ShowWarning(QWidget* owner, const QString& text)
{
    // Marked as a warning. A warning consumes no queued answer.
    Shown shown{text, MessageButtons::Ok, MessageKind::Information, owner, false, true};
    m_vecShown.push_back(shown);
    if (m_fnWhileOpen) m_fnWhileOpen(shown);
}

ReportAnswer CScriptedMessageBox::ShowReport(QWidget* owner, const CSaveReport& report)
{
    // The whole report is recorded, so a test can check its details, folder and buttons. The
    // answer comes from the report queue, or Ok when that queue is empty.
    Shown shown{report.m_strText, MessageButtons::Ok, MessageKind::Information, owner, false, report.m_bWarning};
    shown.m_bReport = true;
    shown.m_report = report;
    m_vecShown.push_back(shown);
    if (m_fnWhileOpen) m_fnWhileOpen(shown);
    ReportAnswer answer = ReportAnswer::Ok;
    if (!m_queueReportAnswers.empty()) {
        answer = m_queueReportAnswers.front();
        m_queueReportAnswers.pop_front();
    }
    return answer;
}

MessageAnswer CScriptedMessageBox::AskWhile(QWidget* owner, const QString& text,
                                            const std::function<bool()>& stillAsked)
{
    m_vecShown.push_back({text, MessageButtons::YesNo, MessageKind::Information, owner, false});
    // The hook runs first, so a test can end the work from inside it, as if it ended while the box
    // was open.
    if (m_fnWhileOpen) m_fnWhileOpen(m_vecShown.back());
    MessageAnswer answer = m_defaultAnswer;
    // The queued answer is consumed even when the box then closes itself.
    if (!m_queueAnswers.empty()) {
        answer = m_queueAnswers.front();
        m_queueAnswers.pop_front();
    }
    if (!stillAsked()) {
        // Marks the record so a test can tell a self-closed question from one answered No.
        m_vecShown.back().m_bClosedItself = true;
        return MessageAnswer::No;
    }
    return answer == MessageAnswer::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

QStringList CScriptedMessageBox::Texts() const
{
    QStringList texts;
    // Texts come back in the order the boxes were shown, until Clear() empties the record.
    for (const Shown& s : m_vecShown) texts << s.m_strText;
    return texts;
}

}  // namespace kavero
