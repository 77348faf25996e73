// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Message boxes of the wizard. Every box has the application title as its
// caption. Pages ask through IWizardMessageBox, so the program shows real
// boxes and tests answer them (CScriptedMessageBox) without a modal loop.
// All calls are made on the GUI thread; pages hand calls from their workers
// over to it.

#include "platform/message_box.h"

#include <QString>

#include <deque>
#include <functional>
#include <vector>

class QMessageBox;
class QWidget;

namespace kavero {

// The end of a save: the message, a details area that scrolls and can be
// copied (every failed file, every note), a button that opens the folder the
// files went to, and, when the destination could not be written, one that
// chooses another folder.
struct CSaveReport {
    QString m_strText;
    QString m_strDetails;  // empty: no details area
    bool m_bWarning = false;
    QString m_strFolder;   // empty: no "Open Folder" button
    bool m_bOfferOtherFolder = false;
};
enum class ReportAnswer { Ok, OpenFolder, ChooseOtherFolder };
inline constexpr const char* kOpenFolderText = "Open Folder";
inline constexpr const char* kChooseOtherFolderText = "Choose Another Folder...";

// text with break opportunities (zero-width spaces) after path separators
// and inside long unbroken runs, so that a box wraps a long path instead of
// growing past the screen. Only for display: copied text keeps its own form
// in the details area.
QString BreakableText(const QString& text);

class IWizardMessageBox : public IMessageBox {
public:
    virtual ReportAnswer ShowReport(QWidget* owner, const CSaveReport& report) = 0;
    // A Yes/No question about work that may end while it is asked (Stop):
    // the box closes itself, answered No, once stillAsked turns false.
    virtual MessageAnswer AskWhile(QWidget* owner, const QString& text, const std::function<bool()>& stillAsked) = 0;
    // owner may be null: the box then belongs to no window.
    virtual MessageAnswer ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind) = 0;
    // An information box with an OK button and a "Do not show again" check
    // box; returns whether the box was left with the check box ticked.
    virtual bool ShowDontShowAgain(QWidget* owner, const QString& text) = 0;
    // An OK box with a warning icon: something was not recovered, or the
    // viewer could not be started.
    virtual void ShowWarning(QWidget* owner, const QString& text) = 0;

    MessageAnswer Show(const std::string& text, MessageButtons buttons, MessageKind kind) override
    {
        return ShowOwned(nullptr, QString::fromStdString(text), buttons, kind);
    }
};

inline constexpr const char* kDontShowAgainText = "Do not show again";

// The real boxes.
class CQtMessageBox final : public IWizardMessageBox {
public:
    MessageAnswer ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind) override;
    bool ShowDontShowAgain(QWidget* owner, const QString& text) override;
    void ShowWarning(QWidget* owner, const QString& text) override;
    ReportAnswer ShowReport(QWidget* owner, const CSaveReport& report) override;
    MessageAnswer AskWhile(QWidget* owner, const QString& text, const std::function<bool()>& stillAsked) override;

    // The box as it would be shown, not yet run (for pictures of the look).
    static QMessageBox* Build(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind);
    static QMessageBox* BuildWarning(QWidget* owner, const QString& text);
    static QMessageBox* BuildReport(QWidget* owner, const CSaveReport& report);
};

// Boxes that tests answer: each call is recorded, and the answer comes from
// a queue (or the default when the queue is empty). A hook runs while a box
// "is open", so a test can act at exactly that moment.
class CScriptedMessageBox final : public IWizardMessageBox {
public:
    struct Shown {
        QString m_strText;
        MessageButtons m_buttons;
        MessageKind m_kind;
        QWidget* m_pOwner;
        bool m_bDontShowAgainBox;
        bool m_bWarning = false;
        bool m_bReport = false;
        CSaveReport m_report;
        bool m_bClosedItself = false;  // AskWhile: the work ended while it was asked
    };

    MessageAnswer ShowOwned(QWidget* owner, const QString& text, MessageButtons buttons, MessageKind kind) override;
    bool ShowDontShowAgain(QWidget* owner, const QString& text) override;
    void ShowWarning(QWidget* owner, const QString& text) override;
    ReportAnswer ShowReport(QWidget* owner, const CSaveReport& report) override;
    MessageAnswer AskWhile(QWidget* owner, const QString& text, const std::function<bool()>& stillAsked) override;

    void QueueReportAnswer(ReportAnswer answer) { m_queueReportAnswers.push_back(answer); }
    void QueueAnswer(MessageAnswer answer) { m_queueAnswers.push_back(answer); }
    void QueueDontShowAgain(bool ticked) { m_queueTicks.push_back(ticked); }
    MessageAnswer m_defaultAnswer = MessageAnswer::Ok;  // Yes/No boxes: Ok counts as No
    bool m_bDefaultTick = false;
    std::function<void(const Shown&)> m_fnWhileOpen;

    const std::vector<Shown>& Boxes() const { return m_vecShown; }
    QStringList Texts() const;
    void Clear() { m_vecShown.clear(); }

private:
    std::vector<Shown> m_vecShown;
    std::deque<MessageAnswer> m_queueAnswers;
    std::deque<bool> m_queueTicks;
    std::deque<ReportAnswer> m_queueReportAnswers;
};

}  // namespace kavero
