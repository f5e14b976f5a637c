#pragma once
// One entry of the per-document timing list (Config::Timing_Files) and the observable
// list that holds the entries.

#include "settings/SettingsTable.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class TimingFilesCfg : public QObject {
    Q_OBJECT
    TV_RECORD_SUPPORT(TV_TIMING_FILE_SETTINGS)

public:
    TimingFilesCfg() = default;

    // FileTitle: the document title used as the lookup key (a file name, with or without extension).
    TV_TIMING_FILE_SETTINGS(TV_SETTING_ACCESSORS)

    // Copies every value into target through its setters; a null target throws
    // std::invalid_argument("target").
    void CopyTo(TimingFilesCfg* target) const;
    void Dispose() {}

    // Value equality over the six values (texts ordinal, null only equal to null).
    bool Equals(const TimingFilesCfg& other) const;
    bool Equals(const TimingFilesCfg* other) const { return other && Equals(*other); }
    std::size_t GetHashCode() const;

signals:
    void PropertyChanged(const QString& name);

private:
    void tvChanged(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

    TV_TIMING_FILE_SETTINGS(TV_SETTING_SLOT)
};

using TimingFilesCfgPtr = std::shared_ptr<TimingFilesCfg>;

// What a collection change did (the kinds an observable list reports).
enum class CollectionChange { Add, Remove, Replace, Move, Reset };

// The observable per-document list. The container itself is safe to read from any
// thread (snapshot()); changes of its contents are made while holding the owning
// Config's Timing_FilesLock. Null entries are never stored (adding one does nothing).
// CollectionChanged is raised on the changing thread after the change, outside the
// list's own lock.
class TimingFilesList : public QObject {
    Q_OBJECT
public:
    TimingFilesList() = default;

    int count() const;
    bool isEmpty() const { return count() == 0; }
    // The entry at index, nullptr when out of range.
    TimingFilesCfgPtr at(int index) const;
    // A copy of the list of entries (the entries themselves are shared).
    QList<TimingFilesCfgPtr> snapshot() const;

    void append(const TimingFilesCfgPtr& item);
    void insert(int index, const TimingFilesCfgPtr& item);
    void replace(int index, const TimingFilesCfgPtr& item);
    void removeAt(int index);
    // Removes the first entry equal in value (TimingFilesCfg::Equals); true when one was found.
    bool remove(const TimingFilesCfg& value);
    // Index of the first entry equal in value, -1 when none.
    int indexOf(const TimingFilesCfg& value) const;
    bool contains(const TimingFilesCfg& value) const { return indexOf(value) >= 0; }
    void move(int from, int to);
    void clear();

signals:
    // newItems/oldItems as in the change (Add: the added entry at newIndex; Remove: the
    // removed one at oldIndex; Replace: both; Move: the moved entry, oldIndex -> newIndex;
    // Reset: nothing, the list was cleared).
    void CollectionChanged(CollectionChange action, const QList<TimingFilesCfgPtr>& newItems,
                           const QList<TimingFilesCfgPtr>& oldItems, int newIndex, int oldIndex);

private:
    mutable std::mutex m_mutex;
    // A plain vector: snapshots are real copies, never buffers shared with later changes.
    std::vector<TimingFilesCfgPtr> m_items;
};

using ObservableCollectionTimingFilesCfg = TimingFilesList;
