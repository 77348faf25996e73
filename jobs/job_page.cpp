// SPDX-License-Identifier: AGPL-3.0-or-later
#include "job_page.h"

#include <limits>

namespace kavero {

std::intptr_t IJobPage::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/)
{
    if (message != WM_JOB_PROGRESS) return 0;
    // A position of 0 moves nothing: engine B sends it after every block.
    if (wParam != 0) {
        const int pos = wParam > static_cast<std::uintptr_t>(std::numeric_limits<int>::max())
                            ? std::numeric_limits<int>::max()
                            : static_cast<int>(wParam);
        SetProgressPos(IDC_JOB_PROGRESS, pos);
    }
    return 1;
}

bool CProgressFilter::Pass(int id, int pos)
{
    auto [it, inserted] = m_last.try_emplace(id, pos);
    if (inserted) return true;
    if (it->second == pos) return false;
    it->second = pos;
    return true;
}

int CProgressCoalescer::Update::Take()
{
    // Taken first, then read: a position stored before this read is shown
    // now; one stored after it sees the flag and gets an update of its own.
    m_bTaken.store(true);
    return m_nValue.load();
}

std::shared_ptr<CProgressCoalescer::Update> CProgressCoalescer::Offer(int id, int pos)
{
    if (m_pOpen && m_nOpenId == id) {
        m_pOpen->m_nValue.store(pos);
        if (!m_pOpen->m_bTaken.load()) return nullptr;
    }
    auto update = std::make_shared<Update>();
    update->m_nValue.store(pos);
    m_pOpen = update;
    m_nOpenId = id;
    return update;
}

}  // namespace kavero
