// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/wizard_page.h"

#include "build_settings.h"
#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/user_places.h"
#include "pages/about_box.h"
#include "pages/gui_bridge.h"
#include "pages/help_window.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "widgets/button_st.h"
#include "widgets/controls.h"
#include "widgets/dialog_units.h"
#include "widgets/key_filter.h"
#include "widgets/window_drag.h"

#include "jobs/work_folder.h"
#include "platform/run_state.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <exception>

namespace kavero {

namespace {
// The side panel picture's size in pixels (bitmap 179).
constexpr int kStepPanelWidth = 160;
constexpr int kStepPanelHeight = 450;
// The smallest window: the templates' 801 x 566 pixels less the one column
// that would leave an 800-pixel-wide screen.
constexpr int kMinimumPageWidth = 800;
constexpr int kMinimumPageHeight = 566;
// The banner across the top of every page, in dialog units.
constexpr int kBannerHeightDu = 45;
constexpr const char* kMaximizeTip = "Maximize the window";
constexpr const char* kRestoreTip = "Restore the window to its size";
}  // namespace

CWizardPage::CWizardPage(int templateId, CWizardPage* parentPage)
    // Pages are top-level windows of their own (each listed on the
    // taskbar); the parent page owns this object, not Qt.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_nTemplateId(templateId),
      m_pParentPage(parentPage),
      m_pBridge(std::make_shared<CGuiBridge>(this))
{
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
    SwallowEnterAndEscape(this);
}

CWizardPage::~CWizardPage()
{
    AbandonWorker();
    delete m_pHelpWindow;
}

void CWizardPage::AbandonWorker()
{
    m_pBridge->Close();
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
}

bool CWizardPage::Create()
{
    if (m_bCreated) return true;
    const std::optional<CPageTemplate> tpl = LoadPageTemplate(m_nTemplateId, &m_strCreateError);
    if (!tpl) return false;
    // The controls are laid out for the template's size and then follow
    // the window from its smallest size on.
    const QSize least = MinimumPageSize().boundedTo(DuToPx(tpl->m_sizeDu));
    setMinimumSize(least);
    resize(least);
    // Each built control reports its click by id to the virtual OnCommand, so a page's override
    // sees it before the base.
    m_mapControls = BuildControls(this, *tpl, [this](int id) { OnCommand(id); });
    // Positions are captured at the minimum size the window was just given; resizeEvent later
    // moves the controls relative to it. This must follow the resize above.
    m_layout.Capture(this, least);
    ArrangeTabChain();
    // When several controls are marked as focus, the last one in the template wins.
    for (const CControlTemplate& c : tpl->m_vecControls)
        if (c.m_bFocus) m_pMainControl = GetDlgItem(c.m_nId);
    setMouseTracking(true);  // the resize cursor along the edges
    UpdateMaximizeButton();
    // Set only now, so the resize above did not reach m_layout.Apply before Capture ran. Later
    // resizes do apply the layout.
    m_bCreated = true;
    // The images, icons and tooltips of the frame's buttons came with the
    // template; the window text is the last common step.
    setWindowTitle(QString::fromLatin1(kAppTitle));
    OnInitDialog();
    // Given now, the focus is there when the window first becomes active
    // (rather than on the first control Qt finds, a title-bar button).
    if (QWidget* first = FirstFocusControl()) first->setFocus(Qt::OtherFocusReason);
    return true;
}

void CWizardPage::ArrangeTabChain()
{
    // Controls without Tab focus (labels, pictures) are left out of both lists.
    std::vector<QWidget*> content, titleBar;
    for (const auto& [id, w] : m_mapControls) {
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        const bool inTitleBar = id == IDC_TITLE_MINIMIZE || id == IDC_TITLE_MAXIMIZE || id == IDC_TITLE_CLOSE;
        (inTitleBar ? titleBar : content).push_back(w);
    }
    m_vecTabChain = InReadingOrder(std::move(content));
    for (QWidget* w : InReadingOrder(std::move(titleBar))) m_vecTabChain.push_back(w);
    SetTabChain(m_vecTabChain);
}

QWidget* CWizardPage::FirstFocusControl() const
{
    if (m_vecTabChain.empty()) return nullptr;
    // m_pMainControl may be null or not in the chain; find then returns end and the walk starts at
    // index 0.
    const auto main = std::find(m_vecTabChain.begin(), m_vecTabChain.end(), m_pMainControl.data());
    const std::size_t start = main == m_vecTabChain.end() ? 0 : std::size_t(main - m_vecTabChain.begin());
    // The walk wraps around the chain. Example: five controls with the main one at index 3 hidden
    // are tried 3, 4, 0, 1, 2, and the first shown and enabled one is returned. isHidden tests the
    // control's own flag, so this works before the page is shown.
    for (std::size_t i = 0; i < m_vecTabChain.size(); ++i) {
        QWidget* w = m_vecTabChain[(start + i) % m_vecTabChain.size()];
        if (!w->isHidden() && w->isEnabled()) return w;
    }
    return nullptr;
}

CWizardPage* CWizardPage::HomePage()
{
    CWizardPage* page = this;
    while (page->m_pParentPage) page = page->m_pParentPage;
    return page;
}

void CWizardPage::ShowPageAt(const QPoint& pos)
{
    if (!m_bCreated && !Create()) return;
    // A page hidden by DestroyPageWindow can be shown again with the controls it already has,
    // because Create is not rerun.
    m_bWindowDestroyed = false;
    move(pos);
    show();
    raise();
    activateWindow();
}

void CWizardPage::ShowPageInPlaceOf(const QWidget& previous)
{
    if (!m_bCreated && !Create()) return;
    m_bWindowDestroyed = false;
    // setGeometry gives previous's restored geometry, so un-maximising this page returns to the
    // size the previous page had.
    if (previous.isMaximized()) {
        // Restored, it takes the size the previous page had before.
        setGeometry(previous.normalGeometry());
        showMaximized();
    } else {
        // This page may still be maximised from an earlier showing. It is restored first so the
        // geometry below applies to its normal state.
        if (isMaximized()) showNormal();
        setGeometry(previous.geometry());
        show();
    }
    raise();
    activateWindow();
}

QSize CWizardPage::MinimumPageSize()
{
    return {kMinimumPageWidth, kMinimumPageHeight};
}

void CWizardPage::ToggleMaximized()
{
    if (isMaximized()) showNormal();
    else showMaximized();
}

void CWizardPage::UpdateMaximizeButton()
{
    auto* button = Item<CButtonST>(IDC_TITLE_MAXIMIZE);
    if (!button) return;
    if (isMaximized()) {
        button->SetIcons(IDI_RESTORE_HOT, IDI_RESTORE);
        button->SetTipText(QString::fromLatin1(kRestoreTip));
    } else {
        button->SetIcons(IDI_MAXIMIZE_HOT, IDI_MAXIMIZE);
        button->SetTipText(QString::fromLatin1(kMaximizeTip));
    }
}

bool CWizardPage::ShowChildPage(CWizardPage* child)
{
    // The child's window is built on its first showing only.
    if (!child || (!child->IsCreated() && !child->Create())) return false;
    child->ShowPageInPlaceOf(*this);
    hide();
    return true;
}

void CWizardPage::ReturnToParent()
{
    // Without a parent only this window is hidden.
    if (m_pParentPage) m_pParentPage->ShowPageInPlaceOf(*this);
    DestroyPageWindow();
}

void CWizardPage::ReturnHome()
{
    // EndDialog hides this page and, when it runs RunModal's loop, ends it. The home page then
    // takes this page's place; a hidden widget keeps its geometry.
    EndDialog(IDC_CLOSE);
    CWizardPage* home = HomePage();
    if (home != this) home->ShowPageInPlaceOf(*this);
}

void CWizardPage::EndDialog(int result)
{
    hide();
    // loop.exec in RunModal returns this result.
    if (m_pModalLoop) m_pModalLoop->exit(result);
}

int CWizardPage::RunModal()
{
    // -1 tells the caller the template could not be built.
    if (!m_bCreated && !Create()) return -1;
    // The first page opens in the middle of the screen, as large as the
    // window was when the wizard last closed; every later page takes the
    // place of the page it replaces.
    const QSize kept = UserPlaces().WindowSize();
    if (QScreen* where = screen()) {
        const QRect area = where->availableGeometry();
        // The kept size is held between the minimum and the screen's free area. Example: kept 2000
        // x 1200 on a 1920 x 1040 area gives 1920 x 1040; kept 600 x 400 gives 800 x 566.
        if (kept.isValid()) resize(kept.expandedTo(minimumSize()).boundedTo(area.size().expandedTo(minimumSize())));
        // Centres the window on the screen's free area, whatever size it ended with.
        move(area.center() - rect().center());
    }
    if (UserPlaces().WindowMaximized()) showMaximized();
    else show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_pModalLoop = &loop;
    const int result = loop.exec();
    // Cleared once the loop returns, so a later EndDialog does not reach the loop after it is
    // gone.
    m_pModalLoop = nullptr;
    return result;
}

void CWizardPage::DestroyPageWindow()
{
    hide();
    m_bWindowDestroyed = true;
}

void CWizardPage::SetStep(WizardFlow flow, int current)
{
    // Made on the first call. Raised on every call so it stays above the panel picture and the
    // template's controls.
    if (!m_pStepPanel) {
        // Over the panel picture (0,45 in the templates), as large as it.
        m_pStepPanel = new CStepPanel(this);
        m_pStepPanel->setGeometry(QRect(DuToPx(QPoint(0, 45)), QSize(kStepPanelWidth, kStepPanelHeight)));
        m_pStepPanel->show();
    }
    m_pStepPanel->raise();
    m_pStepPanel->SetSteps(flow, current);
}

QWidget* CWizardPage::GetDlgItem(int id) const
{
    const auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

std::vector<int> CWizardPage::ControlIds() const
{
    std::vector<int> ids;
    for (const auto& [id, w] : m_mapControls) ids.push_back(id);
    return ids;
}

void CWizardPage::ShowControl(int id, bool show)
{
    // Each of these posts runs later on the GUI thread. An id this page's template lacks is
    // ignored.
    PostToGui([this, id, show] {
        if (QWidget* w = GetDlgItem(id)) w->setVisible(show);
    });
}

void CWizardPage::EnableControl(int id, bool enable)
{
    PostToGui([this, id, enable] {
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
    });
}

void CWizardPage::SetDlgItemText(int id, const QString& text)
{
    PostToGui([this, id, text] {
        QWidget* w = GetDlgItem(id);
        // The types are tried in this order and the first match takes the text, so a CLabel goes
        // through its own SetText. Any other kind of widget keeps its text.
        if (auto* label = dynamic_cast<CLabel*>(w)) label->SetText(text);
        else if (auto* button = dynamic_cast<QAbstractButton*>(w)) button->setText(text);
        else if (auto* edit = dynamic_cast<QLineEdit*>(w)) edit->setText(text);
        else if (auto* plain = dynamic_cast<QLabel*>(w)) plain->setText(text);
    });
}

void CWizardPage::ForgetProgress(int id)
{
    std::lock_guard<std::mutex> lock(m_mutexProgress);
    m_mapLastProgress.erase(id);
}

void CWizardPage::SetProgressRange(int id, int minimum, int maximum)
{
    ForgetProgress(id);  // the range may clamp the position
    PostToGui([this, id, minimum, maximum] {
        auto* bar = Item<QProgressBar>(id);
        if (!bar) return;
        // Qt shows an equal minimum and maximum as a busy animation; the
        // wizard means an empty bar. A position outside the new range is
        // moved to its nearest end (Qt would reset the bar instead).
        const int old = bar->value();
        // Example: a range of 0..0 becomes 0..1 and the bar shows empty instead of Qt's busy
        // animation.
        bar->setRange(minimum, maximum > minimum ? maximum : minimum + 1);
        // Example: a bar at 80 given the range 0..50 is put at 50.
        bar->setValue(qBound(bar->minimum(), old, bar->maximum()));
    });
}

void CWizardPage::SetProgressPos(int id, int pos)
{
    // On the GUI thread the position is applied at once and the cache entry dropped. A worker that
    // later posts the value it posted before is then not skipped, even though the bar has moved
    // since.
    if (m_pBridge->IsGuiThread()) {
        ForgetProgress(id);
    } else {
        std::lock_guard<std::mutex> lock(m_mutexProgress);
        // The first position for a bar is stored and posted. A repeat of the stored value returns
        // here without posting, so no GUI work is queued for it.
        auto [it, inserted] = m_mapLastProgress.try_emplace(id, pos);
        if (!inserted) {
            if (it->second == pos) return;
            it->second = pos;
        }
    }
    PostToGui([this, id, pos] {
        auto* bar = Item<QProgressBar>(id);
        if (!bar) return;
        bar->setValue(qBound(bar->minimum(), pos, bar->maximum()));
    });
}

QString CWizardPage::GetDlgItemText(int id) const
{
    QWidget* w = GetDlgItem(id);
    // An unknown id or another kind of widget gives an empty string.
    if (auto* button = dynamic_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) return edit->text();
    if (auto* label = dynamic_cast<QLabel*>(w)) return label->text();
    return {};
}

bool CWizardPage::IsChecked(int id) const
{
    auto* button = Item<QAbstractButton>(id);
    return button && button->isChecked();
}

void CWizardPage::SetCheck(int id, bool checked)
{
    if (auto* button = Item<QAbstractButton>(id)) {
        // Made checkable first because Qt's setChecked does nothing on a button that is not
        // checkable.
        button->setCheckable(true);
        button->setChecked(checked);
    }
}

bool CWizardPage::IsControlVisible(int id) const
{
    QWidget* w = GetDlgItem(id);
    return w && !w->isHidden();
}

bool CWizardPage::IsControlEnabled(int id) const
{
    QWidget* w = GetDlgItem(id);
    return w && w->isEnabled();
}

MessageAnswer CWizardPage::ShowMessageBox(const QString& text, MessageButtons buttons, MessageKind kind)
{
    return WizardMessageBox().ShowOwned(this, text, buttons, kind);
}

bool CWizardPage::AskToStop(const QString& text, const std::function<bool()>& stillAsked)
{
    // Only a Yes counts as a stop. The box closing itself because stillAsked turned false gives
    // No.
    return WizardMessageBox().AskWhile(this, text, stillAsked) == MessageAnswer::Yes;
}

bool CWizardPage::RefuseIfBusy(const QString& text)
{
    if (!IsBusy()) return false;
    Info(text);
    return true;
}

bool CWizardPage::IsBusy() const
{
    // Either the shared run flag (any job, on any page) or this page's own worker makes the page
    // busy.
    return RunState().m_nProcessRunning.load() == 1 || IsWorkerRunning();
}

MessageAnswer CWizardPage::Show(const std::string& text, MessageButtons buttons, MessageKind kind)
{
    MessageAnswer answer = buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    // The lambda writes answer on the GUI thread while this thread waits inside CallOnGui, so the
    // reference stays alive for the whole call.
    CallOnGui([&] { answer = ShowMessageBox(QString::fromStdString(text), buttons, kind); });
    return answer;
}

void CWizardPage::OnCommand(int id)
{
    switch (id) {
    case IDC_TITLE_MINIMIZE:
        showMinimized();
        break;
    case IDC_TITLE_MAXIMIZE:
        ToggleMaximized();
        break;
    case IDC_TITLE_CLOSE:
    case IDC_CLOSE:
        // OnCloseCommand is virtual, so a page's refusal while busy covers the title-bar close and
        // Close alike.
        OnCloseCommand();
        break;
    case IDC_HELP_MENU:
        // The menu's chosen command is read after the button's click; OnHelpMenuCommand ignores 0.
        if (auto* help = Item<CMenuButton>(IDC_HELP_MENU)) OnHelpMenuCommand(help->MenuResult());
        break;
    default:
        break;
    }
}

void CWizardPage::OnCloseCommand()
{
    AskToCloseApplication();
}

void CWizardPage::AskToCloseApplication()
{
    if (ShowMessageBox(QStringLiteral("Do you want to close the application?"), MessageButtons::YesNo,
                       MessageKind::Question) == MessageAnswer::Yes)
        CloseApplication(this);
}

void CWizardPage::OnHelpMenuCommand(int command)
{
    if (command == ID_HELP_ABOUT) {
        ShowAboutBox();
    } else if (command == ID_HELP_HELP) {
        // QPointer turns null when the help window is destroyed elsewhere, and the window is then
        // made again.
        if (!m_pHelpWindow) m_pHelpWindow = CreateHelpWindow(this);
        m_pHelpWindow->show();
        m_pHelpWindow->raise();
        m_pHelpWindow->activateWindow();
    }
}

void CWizardPage::ClickControl(int id)
{
    if (auto* button = Item<QAbstractButton>(id)) button->click();
}

bool CWizardPage::StartWorker(std::function<void(std::stop_token)> body)
{
    // A closed bridge means the page is going away, so no new worker may start then.
    if (IsWorkerRunning() || m_pBridge->IsClosed()) return false;
    // The flag is cleared a little before the thread returns, so this join may wait for that short
    // tail.
    if (m_worker.joinable()) m_worker.join();  // the last one has ended; reap it
    // Set before the thread exists so IsBusy is already true when StartWorker returns.
    m_bWorkerRunning.store(true, std::memory_order_release);
    m_worker = std::jthread([this, body = std::move(body)](std::stop_token stop) {
        // Exceptions are caught so the flag is still cleared and OnWorkerFinished still posted. An
        // exception escaping a std::jthread body would call std::terminate.
        try {
            body(stop);
        } catch (const std::exception& e) {
            qWarning("kavero: a worker ended with an error: %s", e.what());
        } catch (...) {
            qWarning("kavero: a worker ended with an unknown error");
        }
        // The release store pairs with the acquire load in IsWorkerRunning.
        m_bWorkerRunning.store(false, std::memory_order_release);
        // Posted after the flag is cleared so OnWorkerFinished sees no running worker. It is
        // dropped when the bridge has been closed.
        m_pBridge->Post([this] { OnWorkerFinished(); });
    });
    return true;
}

void CWizardPage::PostToGui(std::function<void()> fn)
{
    if (m_pBridge->IsGuiThread()) {
        fn();
        return;
    }
    m_pBridge->Post(std::move(fn));
}

bool CWizardPage::IsGuiBridgeClosed() const
{
    return m_pBridge->IsClosed();
}

bool CWizardPage::CallOnGui(const std::function<void()>& fn)
{
    return m_pBridge->Call(fn);
}

void CWizardPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x26, 0x29, 0x2e));
    // A thin border: the pages have no system frame.
    p.setPen(QColor(0x0b, 0x0c, 0x0e));
    // Shrunk by one pixel so the right and bottom border lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CWizardPage::mousePressEvent(QMouseEvent* event)
{
    // The page's own surface (and its pictures) works as a caption bar.
    if (m_drag.Press(this, event)) event->accept();
    else QWidget::mousePressEvent(event);
}

void CWizardPage::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag.Move(this, event)) event->accept();
    else QWidget::mouseMoveEvent(event);
}

void CWizardPage::mouseReleaseEvent(QMouseEvent* event)
{
    // The release always ends a drag and also reaches the base class.
    m_drag.Release();
    QWidget::mouseReleaseEvent(event);
}

void CWizardPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // As on a caption bar: a double click on the banner maximises.
    if (event->button() == Qt::LeftButton && event->position().y() < DuToPxY(kBannerHeightDu) &&
        !ResizeEdgesAt(this, event->position().toPoint())) {
        // The resize-edge test keeps a double click at the window's edge from toggling the size.
        ToggleMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CWizardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before Create has captured the layout there is nothing to apply.
    if (m_bCreated) m_layout.Apply(size());
}

void CWizardPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) UpdateMaximizeButton();
}

void CWizardPage::closeEvent(QCloseEvent* event)
{
    // A close from the window manager goes the way of the Close button.
    event->ignore();
    // A hidden page ignores the close request without asking anything.
    if (isVisible()) OnCloseCommand();
}

void CloseApplication(QWidget* page)
{
    CloseApplication(page, QString::fromUtf8(ProductPageUrl));
}

void CloseApplication(QWidget* page, const QString& productPageUrl)
{
    // normalGeometry keeps the restored size even while maximised; RunModal reads these values
    // back on the next start.
    if (page) UserPlaces().RememberWindow(page->normalGeometry().size(), page->isMaximized());
    CleanWorkFolder();
    // An empty URL opens nothing; the quit is posted either way.
    if (!productPageUrl.isEmpty()) Desktop().OpenWithShell(productPageUrl);
    Desktop().PostQuit();
}

}  // namespace kavero
