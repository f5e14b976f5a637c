/*
 * Declares three QObject classes whose private slots QtTest finds through the meta-object and
 * calls as tests. A slot ending in _data fills a table for the slot of the same name without that
 * ending, which then runs once per row. The two free functions let test sources compare the key
 * order of a written settings text with one shared list.
 */
#pragma once
// The settings area's test classes (run by one executable, see main.cpp).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

const QStringList& configKeysInOrder();
QStringList configFileKeys(const QString& text);

class TestConfigModel : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void everyDefaultPinned();
    void opacityRules_data();
    void opacityRules();
    void endActionsExclusive_data();
    void endActionsExclusive();
    void notQuitTimingSecNeverNegative();
    void windowRectMinimum();
    void nestedChangeNames();
    void nullRecordsBecomeDefaults();
    void languageFromCulture_data();
    void languageFromCulture();
    void languageDerivedSilently();
    void perDocumentLookups_data();
    void perDocumentLookups();
    void lookupSkipsNullTitles();
    void copyToKeepsTargetObjects();
    void recordRules();
    void colourRule_data();
    void colourRule();
    void numberRules_data();
    void numberRules();
};

class TestJsonContract : public QObject {
    Q_OBJECT
private slots:
    void configKeysAndRoundTrip();
    void storedFileLoadsUnchanged();
    void everySettingRoundTrips();
    void settersRunInTextOrder();
    void strictness_data();
    void strictness();
    void nullsAndMissingKeys();
    void outputEscaping();
    void windowList();
    void messagesAndTables();
    void messagesRoundTrip_data();
    void messagesRoundTrip();
    void messageStrictness_data();
    void messageStrictness();
};

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before and cleanup after each test function and each of its data rows;
    // they are not tests themselves.
    void init();
    void cleanup();
    void firstStartWritesDefaults();
    void loadQuirks();
    void outOfRangeValuesFollowTheirRules();
    void unreadableFileKeptAside();
    void unreadFileLeftAlone_data();
    void unreadFileLeftAlone();
    void saveToOtherPath();
    void saveFailures();
    void fullDiskKeepsTheOldFiles();
    void oversizedFileKeptAside();
    void portFileCatchesUpAtStart();
    void restoreFromBackup();
    void adoptConfiguration();
    void concurrentCommits();

private:
    QString dataFile(const QString& name) const;
    // A QTemporaryDir removes its directory when destroyed unless auto-removal is off, so
    // resetting this pointer discards the files.
    std::unique_ptr<QTemporaryDir> m_home;
};
