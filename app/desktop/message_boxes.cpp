// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/message_boxes.h"

#include "resources/resources.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QStringList>

namespace kavero {

QMessageBox* CQtMessageBox::Build(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind)
{
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(QString::fromLatin1(kAppTitle));
    box->setText(text);
    box->setIcon(kind == MessageKind::Question ? QMessageBox::Question : QMessageBox::Information);
    // Our own icons, in the wizard's colours.
    const QPixmap icon = LoadNamedBitmap(kind == MessageKind::Question ? QStringLiteral("message-question")
                                                                     : QStringLiteral("message-info"));
    if (!icon.isNull()) box->setIconPixmap(icon);
    if (buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    return box;
}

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

MessageAnswer CQtMessageBox::ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind)
{
    std::unique_ptr<QMessageBox> box(Build(owner, text, buttons, kind));
    const int result = box->exec();
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

bool CQtMessageBox::ShowDontShowAgain(QWidget* owner, const QString& text)
{
    std::unique_ptr<QMessageBox> box(Build(owner, text, MessageButtons::Ok, MessageKind::Information));
    auto* check = new QCheckBox(QString::fromLatin1(kDontShowAgainText));
    box->setCheckBox(check);  // the box owns it
    box->exec();
    return check->isChecked();
}

MessageAnswer CScriptedMessageBox::ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind)
{
    m_vecShown.push_back({text, buttons, kind, owner, false});
    const Shown shown = m_vecShown.back();
    if (m_fnWhileOpen) m_fnWhileOpen(shown);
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
    bool ticked = m_bDefaultTick;
    if (!m_queueTicks.empty()) {
        ticked = m_queueTicks.front();
        m_queueTicks.pop_front();
    }
    return ticked;
}

void CScriptedMessageBox::ShowWarning(QWidget* owner, const QString& text)
{
    Shown shown{text, MessageButtons::Ok, MessageKind::Information, owner, false, true};
    m_vecShown.push_back(shown);
    if (m_fnWhileOpen) m_fnWhileOpen(shown);
}

QStringList CScriptedMessageBox::Texts() const
{
    QStringList texts;
    for (const Shown& s : m_vecShown) texts << s.m_strText;
    return texts;
}

}  // namespace kavero
