// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// CWizardPage: what every page of the wizard shares. A page is a borderless
// top-level window of its template's size, built from its template in res/,
// with the banner, the left panel and the bottom strip, the title-bar
// minimise and close buttons, the Help menu button and a Close button. It is
// dragged by its background; Enter and Escape do nothing on it. Tab walks
// its controls as they read, from the page's main control, which has the
// focus when the page opens; the title bar's buttons come last.
//
// Navigation: a page owns the pages it opens (one per kind, replaced on each
// Next); Back shows the parent and destroys only this page's window; Home
// ends this page and shows the home page. A new page appears where the page
// it replaces was, as large as it or maximised like it.
//
// Threads: a page may run one worker at a time and owns it. Workers change
// the page only through the GUI thread (the control operations below are
// safe from any thread and keep their order). A page with a worker refuses
// to go away until the worker has ended; if it is destroyed anyway, the
// worker is released from any wait and joined first.

#include "platform/message_box.h"
#include "widgets/page_builder.h"
#include "widgets/step_panel.h"
#include "widgets/window_drag.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

class QEventLoop;

namespace kavero {

class CGuiBridge;

class CWizardPage : public QWidget, public IMessageBox {
    Q_OBJECT
public:
    CWizardPage(int templateId, CWizardPage* parentPage);
    ~CWizardPage() override;

    // ---- Window life -------------------------------------------------
    // Builds the window from the template, runs the common initialisation
    // and then OnInitDialog(). The page stays hidden. False (with the reason
    // in CreateError()) when the template is missing or malformed.
    bool Create();
    bool IsCreated() const { return m_bCreated; }
    QString CreateError() const { return m_strCreateError; }
    int TemplateId() const { return m_nTemplateId; }

    CWizardPage* ParentPage() const { return m_pParentPage; }
    // The page at the top of the parent chain.
    CWizardPage* HomePage();

    // Moves the page to pos, shows, raises and activates it.
    void ShowPageAt(const QPoint& pos);
    // Shows the page in the place of previous: its position, its size and
    // whether it is maximised.
    void ShowPageInPlaceOf(const QWidget& previous);
    // The smallest size of every page: the templates' size, narrowed to
    // fit an 800 x 600 screen.
    static QSize MinimumPageSize();
    // Maximises the page, or gives it back its size (the title bar's
    // maximise button and a double click on the surface).
    void ToggleMaximized();
    // Next's tail: creates child's window if needed, shows it where this
    // page is, hides this page. False when the child could not be created.
    bool ShowChildPage(CWizardPage* child);
    // Back's tail: shows the parent where this page is and destroys this
    // page's window.
    void ReturnToParent();
    // Home's tail: ends this page and shows the home page where it was.
    void ReturnHome();
    // Hides the page and, when it runs modally, ends its loop with result.
    void EndDialog(int result);
    // Shows the page and runs it as the application's one modal loop, until
    // EndDialog or the application's quit.
    int RunModal();
    // Destroys the window of the page; the page object stays with its owner
    // until the owner replaces it.
    void DestroyPageWindow();
    bool IsWindowDestroyed() const { return m_bWindowDestroyed; }

    // ---- The side panel's steps ---------------------------------------
    // Marks step current (from 0) of flow on the side panel.
    void SetStep(WizardFlow flow, int current);
    // Null until SetStep was called.
    CStepPanel* StepPanel() const { return m_pStepPanel; }

    // ---- Controls by resource id -------------------------------------
    QWidget* GetDlgItem(int id) const;
    template <class T> T* Item(int id) const { return dynamic_cast<T*>(GetDlgItem(id)); }
    std::vector<int> ControlIds() const;
    // The controls Tab walks, in its order: the page's controls as they
    // read, row by row and left to right, then the title bar's buttons.
    const std::vector<QWidget*>& TabChain() const { return m_vecTabChain; }
    // The control the focus is on when the page first opens: its main
    // control (the template's "focus"), or when that is hidden or disabled
    // the next one Tab reaches. Null when no control takes the focus.
    QWidget* FirstFocusControl() const;

    // Safe from any thread: done at once on the GUI thread, otherwise queued
    // to it in call order. (The signatures match the jobs' IJobPage, so a
    // page that a job drives forwards those calls here.)
    void ShowControl(int id, bool show);
    void EnableControl(int id, bool enable);
    void SetDlgItemText(int id, const QString& text);
    // Progress bars: a range whose maximum is not above its minimum shows an
    // empty bar; positions outside the range are clamped into it. A position
    // queued from a worker that equals the last one queued for the same bar
    // is dropped (engines report the same position many times over); a
    // range change or a move on the GUI thread forgets the last one.
    void SetProgressRange(int id, int minimum, int maximum);
    void SetProgressPos(int id, int pos);
    // GUI thread only.
    QString GetDlgItemText(int id) const;
    bool IsChecked(int id) const;
    void SetCheck(int id, bool checked);
    bool IsControlVisible(int id) const;  // shown state, whether or not the page is
    bool IsControlEnabled(int id) const;

    // ---- Messages ----------------------------------------------------
    // GUI thread: a box owned by this page with the application title.
    MessageAnswer ShowMessageBox(const QString& text, MessageButtons buttons = MessageButtons::Ok,
                                 MessageKind kind = MessageKind::Information);
    void Info(const QString& text) { ShowMessageBox(text); }
    // The Stop question; it closes itself (No) once stillAsked turns false.
    bool AskToStop(const QString& text, const std::function<bool()>& stillAsked);
    // Shows text and returns true when the page is busy.
    bool RefuseIfBusy(const QString& text);
    // Busy: a job runs (the run flag is 1) or this page's worker has not
    // ended yet.
    virtual bool IsBusy() const;
    // IMessageBox, safe from any thread (a worker waits for the answer).
    // When the page goes away first the answer is No (or Ok).
    MessageAnswer Show(const std::string& text, MessageButtons buttons, MessageKind kind) override;

    // ---- Commands ----------------------------------------------------
    // Every click on a control with an id arrives here. The base handles
    // the frame: minimise, the title-bar close and Close (both run
    // OnCloseCommand) and the Help menu button. Pages handle their own ids
    // and pass the rest on.
    virtual void OnCommand(int id);
    // Close: refuse while busy (pages add their message), then the close
    // question and CloseApplication.
    virtual void OnCloseCommand();
    // The close question; Yes runs CloseApplication with this page.
    void AskToCloseApplication();
    // A command chosen in the Help menu: About shows the about box, Help
    // the help window, 0 (nothing chosen) does nothing.
    void OnHelpMenuCommand(int command);
    // Presses a control the way a click does (for keyboardless callers).
    void ClickControl(int id);

    // ---- Worker --------------------------------------------------------
    // Starts body on a new thread owned by this page; false when a worker is
    // still running. OnWorkerFinished runs on the GUI thread after it ends.
    bool StartWorker(std::function<void(std::stop_token)> body);
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(std::memory_order_acquire); }
    // Any thread: queue fn to the GUI thread / run it there and wait (false
    // when the page went away first).
    void PostToGui(std::function<void()> fn);
    bool CallOnGui(const std::function<void()>& fn);
    // Any thread: the page has closed its bridge (it is going away); what
    // was posted is dropped and will not run.
    bool IsGuiBridgeClosed() const;

protected:
    // Runs once, after the controls exist and the common steps are done.
    virtual void OnInitDialog() {}
    virtual void OnWorkerFinished() {}
    // Closes the page's bridge to the GUI thread (queued calls are dropped,
    // every thread waiting in CallOnGui or Show wakes with "not run"), asks
    // the page's worker to stop and joins it. Pages whose workers or jobs
    // call into them from other threads call this first in their
    // destructors, before any member that joins a thread goes away, so no
    // thread waits on a page that is being destroyed or sees its members
    // vanish.
    void AbandonWorker();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateMaximizeButton();
    void ArrangeTabChain();

    void ForgetProgress(int id);

    const int m_nTemplateId;
    CWizardPage* const m_pParentPage;
    ControlMap m_mapControls;
    bool m_bCreated = false;
    bool m_bWindowDestroyed = false;
    QString m_strCreateError;
    QEventLoop* m_pModalLoop = nullptr;
    std::shared_ptr<CGuiBridge> m_pBridge;
    std::jthread m_worker;
    std::atomic<bool> m_bWorkerRunning{false};
    // The last position queued per progress bar from other threads.
    std::mutex m_mutexProgress;
    std::unordered_map<int, int> m_mapLastProgress;
    CSurfaceDrag m_drag;
    CAnchorLayout m_layout;
    QPointer<QWidget> m_pHelpWindow;
    CStepPanel* m_pStepPanel = nullptr;
    std::vector<QWidget*> m_vecTabChain;
    QPointer<QWidget> m_pMainControl;
};

// The common tail of every page's Close, after the user said Yes: keeps the
// window's size and whether it is maximised for the next start, removes the
// work folder, opens the product page when the build names one, and
// posts the quit that ends the home page's loop.
void CloseApplication(QWidget* page);
void CloseApplication(QWidget* page, const QString& productPageUrl);

}  // namespace kavero
