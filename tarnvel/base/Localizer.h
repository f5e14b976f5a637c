#pragma once
// Interface texts in the current language, looked up by key in the built-in
// language tables (:/Assets/i18n/<code>.json).

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Localizer : public QObject {
    Q_OBJECT
public:
    // The one instance for the process, created on first use.
    static Localizer& Instance();

    // Loads the built-in table of the language code. False (nothing else changes
    // but Language()) when there is no such table. A table that is not a JSON
    // object of texts throws std::runtime_error.
    bool LoadLanguage(const QString& code);
    // The language a user chose (a value from the settings file, which may name a language
    // this build has no table for, or hold a broken one): loads it, else en-US with one
    // Warning, so no text shows as "code:key". Returns the code in use.
    QString LoadLanguageOrDefault(const QString& code);
    static constexpr const char* DefaultLanguage = "en-US";

    // The text of the key in the current table (a literal backslash + "n" becomes a
    // line break), else Language() + ":" + key.
    QString Item(const QString& key) const;
    QString operator[](const QString& key) const { return Item(key); }
    QString operator[](const char* key) const { return Item(QString::fromUtf8(key)); }

    // The language code last asked for (set even when the load failed); null before any.
    QString Language() const;
    void setLanguage(const QString& code);

    // Raises the change as after a load: PropertyChanged("Item"), then ("Item[]").
    void Invalidate();

    // Resource path of a language's table.
    static QString TablePath(const QString& code);

signals:
    void PropertyChanged(const QString& name);

private:
    Localizer() = default;
    using Table = QHash<QString, QString>;
    mutable QMutex m_mutex;
    std::shared_ptr<const Table> m_table;
    QString m_language;
};

namespace tv {

// Keeps `property` of `target` set to the text of `key` (with `context`, the key
// becomes context + "/" + key) and sets it again on every language change.
// The binding ends with the target.
void bindText(QObject* target, const char* property, const QString& key, const QString& context = QString());

// The same for a setter of any kind, e.g. a QAction's setToolTip; `owner` limits
// the binding's life.
void bindText(QObject* owner, const QString& key, std::function<void(const QString&)> apply);

}  // namespace tv
