// SPDX-License-Identifier: AGPL-3.0-or-later
#include "job_pages_fixture.h"

#include "desktop/path_text.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "pages/preview_page.h"
#include "pages/save_page.h"
#include "resources/resource_ids.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace kavero {

sample::SamplePdfOptions SmallSample(int pages, int images)
{
    sample::SamplePdfOptions options;
    options.m_nPages = pages;
    options.m_nImages = images;
    options.m_nPageWidth = 200;
    options.m_nPageHeight = 260;
    options.m_nImageWidth = 24;
    options.m_nImageHeight = 18;
    return options;
}

namespace {
// Joins the relative path onto the test's temporary folder and creates its parent folders, but not
// the file itself; the path is returned even when mkpath fails.
QString PrepareFile(const CWizardTestEnv& env, const QString& relativePath)
{
    const QString path = QDir(env.m_tmp.path()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}
}  // namespace

// An empty string when the sample cannot be written, so a test can check the result before using
// it.
QString MakeSample(const CWizardTestEnv& env, const QString& relativePath, const sample::SamplePdfOptions& options)
{
    const QString path = PrepareFile(env, relativePath);
    return sample::WriteSamplePdf(ToPath(path), options) ? path : QString();
}

QString MakeNotAPdf(const CWizardTestEnv& env, const QString& relativePath)
{
    const QString path = PrepareFile(env, relativePath);
    return sample::WriteNotAPdf(ToPath(path)) ? path : QString();
}

// qWaitFor keeps processing events until done returns true, giving up after 60 seconds with false.
bool WaitLong(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 60000);
}

bool WaitUntilIdle(const CWizardPage* page)
{
    return WaitLong([page] { return !page->IsBusy(); });
}

// Every preview page the factory makes from now on gets observer on its job page before the page
// is handed back, so its first run is already observed; observer is copied into the factory.
void ObservePreviewPages(CQtJobPage::Observer observer)
{
    RegisterPageFactory(PageKind::Preview, [observer](CWizardPage* parent) -> std::unique_ptr<CWizardPage> {
        auto page = std::make_unique<COrvelPDFFilePreviewDlg>(parent);
        page->JobPage().SetObserver(observer);
        return page;
    });
}

// Null when the mode page did not open, or when the preview page is not a COrvelPDFFilePreviewDlg,
// because dynamic_cast then gives null.
COrvelPDFFilePreviewDlg* GoToPreview(COrvelPDFRecDlgProjDlg& home, const QString& file, int modeRadio)
{
    home.ClickControl(IDC_RADIO_SINGLE);
    home.SetDlgItemText(IDC_EDIT_PATH, file);
    home.ClickControl(IDC_NEXT);
    COrvelPDFRecModeDlg* mode = home.ModePage();
    if (!mode) return nullptr;
    mode->ClickControl(modeRadio);
    mode->ClickControl(IDC_NEXT);
    return dynamic_cast<COrvelPDFFilePreviewDlg*>(mode->PreviewPage());
}

// The files are queued on the fake desktop before Add Files is clicked, so its chooser returns
// them; Next waits until the list is no longer busy, and a timed-out wait gives null.
COrvelPDFSaveFileDlg* GoToListSave(COrvelPDFRecDlgProjDlg& home, CWizardTestEnv& env, const QStringList& files,
                                   int modeRadio)
{
    home.ClickControl(IDC_RADIO_MULTIPLE);
    home.ClickControl(IDC_NEXT);
    COrvelMultiplePDFFilesDlg* list = home.FileListPage();
    if (!list) return nullptr;
    env.m_desktop.m_queueOpenFiles.push_back(files);
    list->ClickControl(IDC_ADD_FILES);
    if (!WaitLong([list] { return !list->IsBusy(); })) return nullptr;
    list->ClickControl(IDC_NEXT);
    COrvelPDFRecModeDlg* mode = list->ModePage();
    if (!mode) return nullptr;
    mode->ClickControl(modeRadio);
    mode->ClickControl(IDC_NEXT);
    return dynamic_cast<COrvelPDFSaveFileDlg*>(mode->SavePage());
}

// Hidden entries are included, while "." and ".." are not.
QStringList Entries(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists()) return {};
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// State sits in a shared_ptr so that observer lambdas still running on a job thread keep it alive
// after the gate is gone.
CJobGate::CJobGate(std::string prefix) : m_pState(std::make_shared<State>())
{
    m_pState->m_strPrefix = std::move(prefix);
}

// Releasing here means a job still held at the gate is never left waiting for ever.
CJobGate::~CJobGate()
{
    Release();
}

// rfind(prefix, 0) == 0 tests whether call starts with the prefix. Only the first such call sets
// m_bReached and blocks on the condition variable until released. Every call after that, and every
// call once released, returns at once. With prefix "Render", "RenderPage" is held but "PreRender"
// is not.
CQtJobPage::Observer CJobGate::Observer() const
{
    std::shared_ptr<State> state = m_pState;
    return [state](const std::string& call) {
        std::unique_lock lock(state->m_mutex);
        if (state->m_bReached || state->m_bReleased || call.rfind(state->m_strPrefix, 0) != 0) return;
        state->m_bReached = true;
        state->m_cv.wait(lock, [&] { return state->m_bReleased; });
    };
}

bool CJobGate::Reached() const
{
    std::lock_guard lock(m_pState->m_mutex);
    return m_pState->m_bReached;
}

// Polls Reached while processing events, for up to 60 seconds.
bool CJobGate::WaitReached() const
{
    return WaitLong([this] { return Reached(); });
}

// The flag is set under the lock and notify_all is called after it. The wait's predicate reads the
// flag, so a release that comes before the job reaches the gate is not lost. Calling this again
// changes nothing.
void CJobGate::Release()
{
    {
        std::lock_guard lock(m_pState->m_mutex);
        m_pState->m_bReleased = true;
    }
    m_pState->m_cv.notify_all();
}

}  // namespace kavero
