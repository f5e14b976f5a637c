/*
 * Implements one timing entry and the mutex-guarded list that shares such entries by pointer. An
 * entry compares by value, and the list's searches rely on that comparison rather than on pointer
 * identity. A list change is made under the list's mutex and announced by signal once the mutex is
 * released, so a directly connected slot can call back into the list. The mutex covers the vector
 * of pointers, not the values inside the entries.
 */
#include "settings/TimingFilesCfg.h"

#include <QHashFunctions>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {
// The rule of a row of the table.
#define TV_ROW_RULE(name, stored, T, def, chk, copy, access) \
    if (key == TimingFilesCfg::Key::name) return tv::rule::chk;
// The table macro expands to one if per row, so a key without a matching row falls through to the
// none rule.
tv::Rule ruleOf(TimingFilesCfg::Key key) {
    TV_TIMING_FILE_SETTINGS(TV_ROW_RULE)
    return tv::rule::none;
}
#undef TV_ROW_RULE
}  // namespace

void TimingFilesCfg::setTiming_Duration(int value) {
    // A list holds many entries: a value out of range is named by its entry's title
    // ("Setting Timing_Duration of "talk.pptx" out of range: ...").
    const QByteArray key = QByteArrayLiteral("Timing_Duration of \"") + FileTitle().toUtf8() + '"';
    // The named key must stay alive through this call, because constData() only points into its
    // buffer.
    tvSet_Timing_Duration(tv::checked(ruleOf(Key::Timing_Duration), key.constData(), value, 0));
}

void TimingFilesCfg::CopyTo(TimingFilesCfg* target) const {
    if (!target) throw std::invalid_argument("target");
    TV_TIMING_FILE_SETTINGS(TV_SETTING_COPY)
}

bool TimingFilesCfg::Equals(const TimingFilesCfg& other) const {
    if (&other == this) return true;
    return IsSelected() == other.IsSelected() && tv::sameText(FileTitle(), other.FileTitle()) &&
           Timing_Duration() == other.Timing_Duration() && bTiming_Down() == other.bTiming_Down() &&
           bTiming_OnePage() == other.bTiming_OnePage() && tv::sameText(DocPath(), other.DocPath());
}

std::size_t TimingFilesCfg::GetHashCode() const {
    const QString title = FileTitle();
    const QString path = DocPath();
    size_t seed = 0;
    // The isNull() flags are mixed in because a null and an empty text hash alike, though Equals
    // tells them apart.
    seed = qHashMulti(seed, IsSelected(), title, title.isNull(), Timing_Duration(), bTiming_Down(), bTiming_OnePage(),
                      path, path.isNull());
    return seed;
}

// ---- TimingFilesList ----

int TimingFilesList::count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_items.size());
}

TimingFilesCfgPtr TimingFilesList::at(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_items.size())) return nullptr;
    return m_items[index];
}

QList<TimingFilesCfgPtr> TimingFilesList::snapshot() const {
    std::lock_guard lock(m_mutex);
    return QList<TimingFilesCfgPtr>(m_items.begin(), m_items.end());
}

// The largest int is clamped to the current size inside insert, so the end position is determined
// under the same lock that inserts.
void TimingFilesList::append(const TimingFilesCfgPtr& item) { insert(std::numeric_limits<int>::max(), item); }

void TimingFilesList::insert(int index, const TimingFilesCfgPtr& item) {
    if (!item) return;
    {
        std::lock_guard lock(m_mutex);
        // With three entries, -2 becomes 0 and 9 becomes 3; the signal reports this clamped index.
        index = std::clamp(index, 0, static_cast<int>(m_items.size()));
        m_items.insert(m_items.begin() + index, item);
    }
    emit CollectionChanged(CollectionChange::Add, {item}, {}, index, -1);
}

void TimingFilesList::replace(int index, const TimingFilesCfgPtr& item) {
    if (!item) return;
    TimingFilesCfgPtr old;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(m_items.size())) return;
        old = std::exchange(m_items[index], item);
    }
    emit CollectionChanged(CollectionChange::Replace, {item}, {old}, index, index);
}

void TimingFilesList::removeAt(int index) {
    TimingFilesCfgPtr old;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(m_items.size())) return;
        old = std::move(m_items[index]);
        m_items.erase(m_items.begin() + index);
    }
    emit CollectionChanged(CollectionChange::Remove, {}, {old}, -1, index);
}

int TimingFilesList::indexOf(const TimingFilesCfg& value) const {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Equals(value)) return static_cast<int>(i);
    return -1;
}

bool TimingFilesList::remove(const TimingFilesCfg& value) {
    TimingFilesCfgPtr old;
    int index = -1;
    {
        // Search and erase share one lock so the index cannot go stale; calling indexOf here would
        // lock the non-recursive mutex twice.
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i]->Equals(value)) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (index < 0) return false;
        old = std::move(m_items[index]);
        m_items.erase(m_items.begin() + index);
    }
    emit CollectionChanged(CollectionChange::Remove, {}, {old}, -1, index);
    return true;
}

void TimingFilesList::move(int from, int to) {
    TimingFilesCfgPtr item;
    {
        std::lock_guard lock(m_mutex);
        const int n = static_cast<int>(m_items.size());
        if (from < 0 || from >= n || to < 0 || to >= n) return;
        item = std::move(m_items[from]);
        m_items.erase(m_items.begin() + from);
        // The target is the position after removal: moving 0 to 2 in A B C D gives B C D, then B C
        // A D. Equal positions leave the order unchanged but still raise the signal.
        m_items.insert(m_items.begin() + to, item);
    }
    emit CollectionChanged(CollectionChange::Move, {item}, {item}, to, from);
}

void TimingFilesList::clear() {
    std::vector<TimingFilesCfgPtr> old;
    {
        std::lock_guard lock(m_mutex);
        // Swapping keeps the old entries alive until the function returns, so their release
        // happens outside the lock and after the signal.
        old.swap(m_items);
    }
    emit CollectionChanged(CollectionChange::Reset, {}, {}, -1, -1);
}
