// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A job page that records every control change as one line of text, in the
// order the job made them, so tests can compare the visible order.

#include "jobs/job_page.h"

#include <QImage>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavero::testpage {

// Turns each page call it overrides into one line in m_events, kept under m_mutex. It also keeps
// side state (texts, list items, tool tips, thumbnails, messages) that tests read back through the
// copying getters below.
class RecorderPage : public IJobPage {
public:
    // Called after each event is recorded (on the job's thread): tests use it
    // to press Stop at a given moment.
    std::function<void(const std::string& event)> onEvent;

    void ShowControl(int id, bool show) override { Record((show ? "show " : "hide ") + std::to_string(id)); }
    void EnableControl(int id, bool enable) override
    {
        Record((enable ? "enable " : "disable ") + std::to_string(id));
    }
    void SetControlText(int id, const std::string& text) override
    {
        {
            std::lock_guard lock(m_mutex);
            // The text is stored before the event is recorded, so an onEvent handler can already
            // read it through Text().
            m_texts[id] = text;
        }
        Record("text " + std::to_string(id) + " " + text);
    }
    void SetProgressRange(int id, int lower, int upper) override
    {
        Record("range " + std::to_string(id) + " " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void SetProgressPos(int id, int pos) override
    {
        // Positions set while SendMessage is forwarding to IJobPage are tagged "engine-pos". This
        // lets tests tell progress reported from inside that call from the job's own, and
        // Structure drops both kinds.
        Record((m_bInEngineMessage ? "engine-pos " : "pos ") + std::to_string(id) + " " + std::to_string(pos));
    }
    void ListDeleteAllItems(int id) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.clear();
        }
        Record("list-clear " + std::to_string(id));
    }
    void ListInsertItem(int id, int index, const std::string& text, int image) override
    {
        {
            std::lock_guard lock(m_mutex);
            // index must lie in [0, ListItemCount()]. m_items is one list whatever the id, which
            // matches ListItemCount ignoring its id.
            m_items.insert(m_items.begin() + index, {text, image});
        }
        Record("insert " + std::to_string(id) + " " + std::to_string(index) + " " + text + " " + std::to_string(image));
    }
    void ListSetItemToolTip(int id, int index, const std::string& text) override
    {
        {
            std::lock_guard lock(m_mutex);
            // Tool tips are keyed by item index alone and ListDeleteAllItems does not clear them.
            m_tips[index] = text;
        }
        Record("tip " + std::to_string(id) + " " + std::to_string(index) + " " + text);
    }
    int ListItemCount(int /*id*/) override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_items.size());
    }
    void ListAttachThumbnails(int id) override { Record("attach " + std::to_string(id)); }
    void ThumbnailsClear() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_thumbs.clear();
        }
        Record("thumbs-clear");
    }
    int ThumbnailsAdd(const QImage& image) override
    {
        int index;
        {
            std::lock_guard lock(m_mutex);
            m_thumbs.push_back(image);
            // The returned index is the thumbnail's position: the first add after ThumbnailsClear
            // returns 0, the next returns 1.
            index = static_cast<int>(m_thumbs.size()) - 1;
        }
        Record("thumb-add " + std::to_string(index));
        return index;
    }
    int ThumbnailsCount() override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_thumbs.size());
    }
    MessageAnswer ShowMessageBox(const std::string& text, MessageButtons, MessageKind) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(text);
        }
        Record("message " + text);
        // Every box is answered at once with Ok, whatever buttons or kind are passed.
        return MessageAnswer::Ok;
    }
    void ShowWarningBox(const std::string& text) override
    {
        {
            std::lock_guard lock(m_mutex);
            // A warning goes into both lists, so Messages() holds every box in the order shown and
            // Warnings() only the warnings.
            m_messages.push_back(text);
            m_warnings.push_back(text);
        }
        Record("warning " + text);
    }
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        // The flag is set only for the duration of the base call, and m_nEngineMessages counts
        // calls once they return. Both are plain members used without m_mutex.
        m_bInEngineMessage = true;
        const std::intptr_t result = IJobPage::SendMessage(message, wParam, lParam);
        m_bInEngineMessage = false;
        ++m_nEngineMessages;
        return result;
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so callers can iterate while the job keeps
        // recording.
        return m_events;
    }
    // The events without progress positions: what the order tests compare.
    std::vector<std::string> Structure() const
    {
        std::vector<std::string> out;
        for (const std::string& e : Events()) {
            // Both prefixes are checked because "engine-pos " does not begin with "pos ".
            if (e.rfind("pos ", 0) == 0 || e.rfind("engine-pos ", 0) == 0) continue;
            out.push_back(e);
        }
        return out;
    }
    std::vector<QImage> Thumbnails() const
    {
        std::lock_guard lock(m_mutex);
        return m_thumbs;
    }
    std::vector<std::pair<std::string, int>> Items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    std::vector<std::string> Messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> Warnings() const
    {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }
    std::string ToolTip(int index) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tips.find(index);
        // An index that never got a tip yields an empty string, the same as a tip set to empty
        // text.
        return it == m_tips.end() ? std::string() : it->second;
    }
    std::string Text(int id) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_texts.find(id);
        // An id never given text yields an empty string, so "" cannot tell "cleared" from "never
        // set".
        return it == m_texts.end() ? std::string() : it->second;
    }
    long EngineMessages() const { return m_nEngineMessages; }

private:
    // The handler is called after the lock is released, so it may call Events(), Text() or other
    // locking getters without deadlocking on the non-recursive std::mutex.
    void Record(std::string event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        }
        if (onEvent) onEvent(event);
    }

    // It is mutable so the const getters can lock it. It guards every container below, but not the
    // two engine-message fields.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<QImage> m_thumbs;
    std::vector<std::pair<std::string, int>> m_items;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_warnings;
    std::unordered_map<int, std::string> m_tips;
    std::unordered_map<int, std::string> m_texts;
    bool m_bInEngineMessage = false;
    long m_nEngineMessages = 0;
};

// True when events matches expected, where an expected line ending in '*'
// matches any event that begins with the rest. On a mismatch, *why says
// where.
bool Matches(const std::vector<std::string>& events, const std::vector<std::string>& expected, std::string* why);

}  // namespace kavero::testpage
